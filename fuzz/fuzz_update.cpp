// libFuzzer target: arbitrary bytes as a difference file for mode U (see fuzz_harness.h).
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fh::update_one(data, size);
}
