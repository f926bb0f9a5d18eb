// The engine states the benchmarks measure, at 48 kHz. Shared by the Google Benchmark target and
// the fixed-run program used for instruction counts.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "engine.h"
#include "expected_params.h"
#include "signals.h"

enum BenchState : int {
    kDefaults = 0,   // pass-through, nothing gliding
    kSettled = 1,    // fractional delays 10.3 ms / 250.7 ms, all set before the reset
    kGliding = 2,    // every parameter gets a new target every block
    kFbMinimum = 3,  // feedback at its one-sample minimum, settled
    kCoeffGlide = 4, // delays of kSettled fixed, the three coefficients get new targets every block
    kShortFb = 5, // coefficients of kSettled, a feedback delay of `fb_samples` (1 to 16), settled
    kStateCount = 6,
};

inline const char* bench_state_name(int s) {
    switch (s) {
    case kDefaults:
        return "defaults";
    case kSettled:
        return "settled";
    case kGliding:
        return "gliding";
    case kFbMinimum:
        return "fb_minimum";
    case kCoeffGlide:
        return "coeff_glide";
    default:
        return "short_fb";
    }
}

// A delay in seconds whose product with fs is exactly `samples`, where a float has one near
// samples / fs: the tap then sits exactly where the name of the case says.
inline float bench_delay_s(float samples, float fs) {
    float s = samples / fs;
    for (int i = 0; i < 64 && s * fs != samples; ++i) {
        s = s * fs < samples ? __builtin_nextafterf(s, 1.0f) : __builtin_nextafterf(s, 0.0f);
    }
    return s;
}

struct BenchEngine {
    engine e;
    std::vector<float> ring;
    int state;
    uint64_t block = 0;

    // fb_samples: the feedback delay of kShortFb in samples at 48 kHz, whole or fractional.
    explicit BenchEngine(int s, float fb_samples = 0.0f) : state(s) {
        engine_init(&e);
        // Parameter defaults, as the processor gives them at initialisation.
        for (uint32_t i = 0; i < 5; ++i) {
            engine_set_parameter(&e, i, (float)testsupport::kParams[i].def);
        }
        if (s == kSettled || s == kGliding || s == kCoeffGlide) {
            engine_set_parameter(&e, 0, 10.3f);
            engine_set_parameter(&e, 1, 250.7f);
            engine_set_parameter(&e, 2, 0.7f);
            engine_set_parameter(&e, 3, 0.5f);
            engine_set_parameter(&e, 4, 0.6f);
        } else if (s == kFbMinimum) {
            engine_set_parameter(&e, 0, 10.3f);
            engine_set_parameter(&e, 1, 0.0f);
            engine_set_parameter(&e, 2, 0.7f);
            engine_set_parameter(&e, 3, 0.5f);
            engine_set_parameter(&e, 4, 0.6f);
        }
        if (s == kShortFb) {
            engine_set_parameter(&e, 0, 10.3f);
            engine_set_parameter(&e, 2, 0.7f);
            engine_set_parameter(&e, 3, 0.5f);
            engine_set_parameter(&e, 4, 0.6f);
            lx_comb_set_fb_delay(&e.comb_coeffs, bench_delay_s(fb_samples, 48000.0f));
        }
        engine_set_sample_rate(&e, 48000.0f);
        ring.assign(engine_mem_req(&e) / sizeof(float), 0.0f);
        engine_mem_set(&e, ring.data());
        engine_reset(&e);
    }

    // Called before every block: in the gliding states each block brings new targets.
    void before_block() {
        const bool odd = (block & 1) != 0;
        if (state == kGliding) {
            engine_set_parameter(&e, 0, odd ? 12.0f : 10.3f);
            engine_set_parameter(&e, 1, odd ? 240.0f : 250.7f);
        }
        if (state == kGliding || state == kCoeffGlide) {
            engine_set_parameter(&e, 2, odd ? 0.3f : 0.7f);
            engine_set_parameter(&e, 3, odd ? -0.5f : 0.5f);
            engine_set_parameter(&e, 4, odd ? 0.5f : 0.6f);
        }
        ++block;
    }
};

// Deterministic noise in [-1, 1).
inline std::vector<float> bench_input(size_t n) {
    return testsupport::noise(n, 0x2545f491u);
}
