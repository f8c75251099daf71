// libFuzzer target: an old and a new file through mode C and back through mode U (see
// fuzz_harness.h).
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fh::create_one(data, size);
}
