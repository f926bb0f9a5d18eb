// Deterministic test signals and random choices, the same on every platform and build, and the
// bit patterns of floats.
#pragma once

#include <math.h>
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

// Decaying noise bursts over a low tone, from a 32-bit xorshift generator: transients and a
// steady part for delays and feedback to work on. Every step is in double precision, rounded
// to float once per sample.
struct BurstsOverTone {
    uint32_t seed;        // non-zero
    double noiseLevel;    // the noise's level where a burst starts
    uint32_t burstPeriod; // samples from one burst to the next
    double decaySamples;  // a burst falls by 1/e over this many samples
    double toneLevel;
    double toneStep; // radians per sample
};

inline std::vector<float> burstsOverTone(size_t frames, const BurstsOverTone& b) {
    std::vector<float> s(frames);
    uint32_t x = b.seed;
    for (size_t i = 0; i < frames; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const double noise = double(int32_t(x)) / 2147483648.0;
        s[i] = float(b.noiseLevel * noise * exp(-double(i % b.burstPeriod) / b.decaySamples) +
                     b.toneLevel * sin(double(i) * b.toneStep));
    }
    return s;
}

} // namespace testsupport
