// Test helpers for the DSP engine: the reference engine of tests/support (bare: no defaults, the
// caller's MXCSR modes), bit-pattern helpers under short names, and an impulse.
#pragma once

#include <stdint.h>

#include <vector>

#include "engine_rig.h"
#include "signals.h"

using Rig = testsupport::EngineRig;

inline uint32_t bits(float x) {
    return testsupport::bitsOf(x);
}
inline float from_bits(uint32_t b) {
    return testsupport::floatOf(b);
}

inline std::vector<float> impulse(size_t n, float amplitude = 1.0f) {
    std::vector<float> x(n, 0.0f);
    if (n != 0) {
        x[0] = amplitude;
    }
    return x;
}
