// libFuzzer target: kavlor-info verify against mode U on the same bytes and trees (see
// fuzz_harness.h); any difference in the lines or the exit status aborts.
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fh::info_one(data, size);
}
