// The libFuzzer entry of one target; COMBVANE_FUZZ_TARGET names the target's function.
#include <stddef.h>
#include <stdint.h>

#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::COMBVANE_FUZZ_TARGET(data, size);
}
