// The block routine skips work whose result cannot change (values at a fixed point of their
// smoothing step). It must match the one-sample-at-a-time form bit for bit, in every state and
// with denormals flushed as the processor runs it.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <vector>

#include "dsp_rig.h"
#include "scenario.h"

namespace {

// Two engines on their own rings, one run by lx_comb_process, one by lx_comb_process_each.
struct Pair {
    Rig fast, each;

    void set(uint32_t index, float value) {
        fast.set(index, value);
        each.set(index, value);
    }
    void activate(float fs) {
        fast.activate(fs);
        each.activate(fs);
    }
};

bool same_sample(float a, float b) {
    return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b));
}

void expect_same_state(const Pair& p, const char* what) {
    EXPECT_EQ(memcmp(&p.fast.e, &p.each.e, offsetof(engine, comb_state.delay.buffer)), 0) << what;
    EXPECT_EQ(p.fast.e.comb_state.delay.write_index, p.each.e.comb_state.delay.write_index);
}

void run_scenario(uint64_t seed, bool nan_input) {
    ScenarioRandom r{seed};
    Pair p;
    for (uint32_t i = 0; i < 5; ++i) {
        p.set(i, scenario_value(r, i));
    }
    p.activate(scenario_rate(r));
    std::vector<float> x, y_fast, y_each;
    const uint32_t kind = r.next();
    for (int block = 0; block < 60; ++block) {
        for (uint32_t i = 0; i < 5; ++i) {
            if (r.chance(15)) {
                p.set(i, scenario_value(r, i));
            }
        }
        const size_t n = r.chance(5) ? 0 : r.next() % 700;
        x.resize(n);
        for (float& v : x) {
            v = scenario_input(r, kind);
        }
        if (nan_input && n != 0 && r.chance(10)) {
            x[r.next() % n] = std::numeric_limits<float>::quiet_NaN();
        }
        y_fast.assign(n, 0.0f);
        y_each.assign(n, 0.0f);
        lx_comb_process(&p.fast.e.comb_coeffs, &p.fast.e.comb_state, x.data(), y_fast.data(), n);
        lx_comb_process_each(&p.each.e.comb_coeffs, &p.each.e.comb_state, x.data(), y_each.data(),
                             n);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_TRUE(same_sample(y_fast[i], y_each[i]))
                << "seed " << seed << " block " << block << " sample " << i;
        }
        expect_same_state(p, "after a block");
        if (!nan_input) { // NaN payloads in the ring are not pinned down, only NaN-ness
            ASSERT_EQ(p.fast.ring, p.each.ring) << "seed " << seed << " block " << block;
        }
    }
}

TEST(DspFastPath, MatchesPerSampleForm) {
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        run_scenario(seed, false);
    }
}

TEST(DspFastPath, MatchesPerSampleFormWithDenormalsFlushed) {
    const unsigned int saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8040u); // flush-to-zero and denormals-are-zero, as in the processor
    for (uint64_t seed = 101; seed <= 130; ++seed) {
        run_scenario(seed, false);
    }
    _mm_setcsr(saved);
}

TEST(DspFastPath, MatchesPerSampleFormWithNaNInput) {
    for (uint64_t seed = 201; seed <= 220; ++seed) {
        run_scenario(seed, true);
    }
}

// Settled glides (delays short of their targets, coefficients at their fixed points) are where
// the skipping happens; a long run there must stay identical too.
TEST(DspFastPath, SettledGlidesStayIdentical) {
    Pair p;
    p.set(1, 20.0f);
    p.set(4, 0.7f);
    p.activate(48000.0f);
    p.set(0, 500.0f);
    p.set(1, 250.7f);
    p.set(2, 0.3f);
    p.set(3, 0.9f);
    p.set(4, -0.6f);
    ScenarioRandom r{7};
    std::vector<float> x(2048), a(2048), b(2048);
    for (int block = 0; block < 60; ++block) {
        for (float& v : x) {
            v = r.uniform(-1.0f, 1.0f);
        }
        lx_comb_process(&p.fast.e.comb_coeffs, &p.fast.e.comb_state, x.data(), a.data(), 2048);
        lx_comb_process_each(&p.each.e.comb_coeffs, &p.each.e.comb_state, x.data(), b.data(), 2048);
        ASSERT_EQ(a, b) << "block " << block;
    }
    expect_same_state(p, "settled");
    EXPECT_NE(p.fast.comb().ff_delay_cur, p.fast.comb().ff_delay); // short of the target
}

} // namespace
