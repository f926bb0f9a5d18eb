// Test helpers for the DSP engine: an engine with its own ring memory, driven like the processor
// drives it, and bit-pattern helpers.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include "engine.h"

inline uint32_t bits(float x) {
    uint32_t b;
    memcpy(&b, &x, sizeof b);
    return b;
}

inline float from_bits(uint32_t b) {
    float x;
    memcpy(&x, &b, sizeof x);
    return x;
}

// One engine plus the heap block the processor would own. Parameters are in the engine's own
// units (ms for the delays).
struct Rig {
    engine e;
    std::vector<float> ring;

    Rig() { engine_init(&e); }
    Rig(const Rig&) = delete; // the engine points into `ring`; a move keeps that block
    Rig(Rig&&) = default;

    // The activation sequence: rate, request, allocate, attach, reset.
    void activate(float fs) {
        engine_set_sample_rate(&e, fs);
        const size_t bytes = engine_mem_req(&e);
        ring.assign(bytes / sizeof(float), 0.0f);
        if (bytes != 0) {
            engine_mem_set(&e, ring.data());
        }
        engine_reset(&e);
    }

    void set(uint32_t index, float value) { engine_set_parameter(&e, index, value); }

    void process(const float* x, float* y, size_t n) {
        const float* in[1] = {x};
        float* out[1] = {y};
        engine_process(&e, in, out, n);
    }

    // Runs x through the engine in one block and returns the output.
    std::vector<float> run(const std::vector<float>& x) {
        std::vector<float> y(x.size());
        process(x.data(), y.data(), x.size());
        return y;
    }

    lx_comb_coeffs& comb() { return e.comb_coeffs; }
};

inline std::vector<float> impulse(size_t n, float amplitude = 1.0f) {
    std::vector<float> x(n, 0.0f);
    if (n != 0) {
        x[0] = amplitude;
    }
    return x;
}
