// The reference engine: the DSP engine with its own ring memory, driven directly in the order
// the processor drives it (rate, request, allocate, attach, reset), for tests and tools that
// predict the processor's output or compare the block routine with the per-sample form.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "engine.h"
#include "expected_params.h"
#include "mxcsr.h"

namespace testsupport {

struct EngineRig {
    // How the rig is started and run, by name.
    enum Options : uint32_t {
        kBare = 0,           // engine_init only; calls run in the caller's MXCSR modes
        kHostDefaults = 1,   // the five defaults set after engine_init, as initialize() does
        kProcessorModes = 2, // every engine call runs under flush-to-zero and denormals-are-zero
        kAsProcessor = kHostDefaults | kProcessorModes,
    };

    engine e;
    std::vector<float> ring;
    uint32_t options;

    explicit EngineRig(uint32_t opts = kBare) : options(opts) { init(); }
    EngineRig(const EngineRig&) = delete; // the engine points into `ring`; a move keeps that block
    EngineRig(EngineRig&&) = default;

    // engine_init, then the defaults when asked for: the state initialize() leaves.
    void init() {
        engine_init(&e);
        if (options & kHostDefaults) {
            for (uint32_t k = 0; k < kHostParamCount; ++k) {
                set(k, static_cast<float>(kParams[k].def));
            }
        }
    }

    // The activation sequence. A rate whose ring cannot be addressed gets no memory.
    void activate(float fs) {
        engine_set_sample_rate(&e, fs);
        const size_t bytes = engine_mem_req(&e);
        ring.assign(bytes / sizeof(float), 0.0f);
        if (bytes != 0) {
            engine_mem_set(&e, ring.data());
        }
        engine_reset(&e);
    }

    // A plain value in the engine's units (ms for the delays) for engine parameter `index`.
    void set(uint32_t index, float value) {
        const ScopedMxcsr modes(modeBits());
        engine_set_parameter(&e, index, value);
    }

    // One block through engine_process; x and y may be the same buffer.
    void process(const float* x, float* y, size_t n) {
        const ScopedMxcsr modes(modeBits());
        const float* in[1] = {x};
        float* out[1] = {y};
        engine_process(&e, in, out, n);
    }
    // The first sample after the reset, a silent one: values given from then on glide instead of
    // applying at once.
    void start() {
        const float x = 0.0f;
        float y = 0.0f;
        process(&x, &y, 1);
    }
    // One block through the one-sample-at-a-time form of the comb filter, started as
    // engine_process starts the first samples after a reset.
    void processEach(const float* x, float* y, size_t n) {
        const ScopedMxcsr modes(modeBits());
        if (n != 0 && e.start_on_targets) {
            engine_start_on_targets(&e);
        }
        lx_comb_process_each(&e.comb_coeffs, &e.comb_state, x, y, n);
    }

    // x through the engine in one block; the output.
    std::vector<float> run(const std::vector<float>& x) {
        std::vector<float> y(x.size());
        process(x.data(), y.data(), x.size());
        return y;
    }

    lx_comb_coeffs& comb() { return e.comb_coeffs; }

private:
    uint32_t modeBits() const { return (options & kProcessorModes) ? kMxcsrProcessorModes : 0u; }
};

} // namespace testsupport
