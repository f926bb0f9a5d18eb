// Deterministic test signals and random choices, the same on every platform and build, and the
// bit patterns of floats.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace testsupport {

inline uint32_t bitsOf(float x) {
    uint32_t b;
    memcpy(&b, &x, sizeof b);
    return b;
}
inline float floatOf(uint32_t b) {
    float x;
    memcpy(&x, &b, sizeof x);
    return x;
}

// Identical samples, NaN payloads included.
inline bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// A 64-bit linear congruential generator for random scenarios: values, sizes and choices.
struct TestRandom {
    uint64_t state;
    // 31 random bits.
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    // In [0, 1), 23 bits.
    double unit() { return static_cast<double>(next() >> 8) * 0x1p-23; }
    // In [lo, hi) for lo < hi.
    float uniform(float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(next() >> 8) * 0x1p-23f;
    }
    bool chance(uint32_t percent) { return next() % 100 < percent; }
};

// Noise in [-1, 1), in steps of 2^-23 times the amplitude (an exact power of two keeps it on
// that grid), from a 32-bit linear congruential generator: the same seed gives the same samples.
inline std::vector<float> noise(size_t n, uint32_t seed = 12345, float amplitude = 1.0f) {
    std::vector<float> v(n);
    uint32_t s = seed;
    for (size_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        const float unit = static_cast<float>(static_cast<int32_t>(s >> 8) - (1 << 23)) /
                           static_cast<float>(1 << 23);
        v[i] = unit * amplitude;
    }
    return v;
}

} // namespace testsupport
