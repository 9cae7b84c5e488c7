// libFuzzer's entry point for one target, chosen at build time
// (QUAVIN_FUZZ_TARGET names one of the functions of FuzzTargets.h).
#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QUAVIN_FUZZ_TARGET(fuzz::Input(data, size));
    return 0;
}
