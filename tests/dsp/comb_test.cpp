// Comb filter: impulse responses, gliding delays and coefficients, reset fill, non-finite input.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp_rig.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Parameters in engine units, all set before the reset so nothing glides.
struct Settings {
    float ff_ms, fb_ms, blend, ff, fb;
};

Rig make_rig(float fs, const Settings& p) {
    Rig r;
    r.set(0, p.ff_ms);
    r.set(1, p.fb_ms);
    r.set(2, p.blend);
    r.set(3, p.ff);
    r.set(4, p.fb);
    r.activate(fs);
    return r;
}

// The fraction a delay of `ms` gets at `fs`, computed independently of the engine.
float tap_fraction(float ms, float fs, float minus) {
    const float t = (ms * 0.001f) * fs - minus;
    return t - std::floor(t);
}

struct Echo {
    size_t at;
    float value;
};

struct ImpulseCase {
    const char* name;
    float fs;
    Settings p;
    size_t length;
    std::vector<Echo> echoes; // every other sample of the response is exactly 0
};

TEST(DspComb, ImpulseResponses) {
    const float f_ff = tap_fraction(10.3f, 48000.0f, 0.0f);  // feedforward tap fraction
    const float f_fb = tap_fraction(250.7f, 48000.0f, 1.0f); // feedback tap fraction
    const std::vector<ImpulseCase> cases = {
        {"feedforward 0.5 s", 48000.0f, {500, 0, 0, 1, 0}, 30000, {{24000, 1.0f}}},
        {"feedforward with blend",
         48000.0f,
         {500, 0, 0.25f, -0.5f, 0},
         30000,
         {{0, 0.25f}, {24000, -0.5f}}},
        {"feedback 0.5 s",
         48000.0f,
         {0, 500, 1, 0, 0.5f},
         50000,
         {{0, 1.0f}, {24000, 0.5f}, {48000, 0.25f}}},
        {"feedback negative",
         48000.0f,
         {0, 500, 1, 0, -0.75f},
         50000,
         {{0, 1.0f}, {24000, -0.75f}, {48000, -0.75f * -0.75f}}},
        {"feedback 1 s fits the ring",
         48000.0f,
         {0, 1000, 1, 0, 0.5f},
         48001,
         {{0, 1.0f}, {48000, 0.5f}}},
        {"fractional feedforward",
         48000.0f,
         {10.3f, 0, 0, 1, 0},
         600,
         {{494, 1.0f - f_ff}, {495, f_ff}}},
        {"fractional feedback, first echo",
         48000.0f,
         {0, 250.7f, 1, 0, 0.5f},
         12035,
         {{0, 1.0f}, {12033, 0.5f * (1.0f - f_fb)}, {12034, 0.5f * f_fb}}},
    };
    for (const ImpulseCase& c : cases) {
        Rig r = make_rig(c.fs, c.p);
        const std::vector<float> y = r.run(impulse(c.length));
        std::vector<float> expected(c.length, 0.0f);
        for (const Echo& e : c.echoes) {
            expected[e.at] = e.value;
        }
        for (size_t i = 0; i < c.length; ++i) {
            ASSERT_EQ(bits(y[i]), bits(expected[i])) << c.name << " at sample " << i;
        }
    }
}

// The taps of the fractional rows are where the response says, with the weights 1 - f and f.
TEST(DspComb, FractionalTapPositions) {
    Rig r = make_rig(48000.0f, {10.3f, 250.7f, 1, 0, 0});
    EXPECT_EQ(r.comb().ff_int, 494u);
    EXPECT_EQ(bits(r.comb().ff_frac), bits(tap_fraction(10.3f, 48000.0f, 0.0f)));
    EXPECT_EQ(r.comb().fb_int, 12032u); // one short of the 12033.6-sample delay
    EXPECT_EQ(bits(r.comb().fb_frac), bits(tap_fraction(250.7f, 48000.0f, 1.0f)));
}

// Feedback delays of one sample and less all give v[n] = x[n] + g v[n - 1].
TEST(DspComb, FeedbackOneSampleMinimum) {
    struct Case {
        float fs, fb_ms;
    };
    const Case cases[] = {
        {48000.0f, 0.0f},
        {48000.0f, 0.01f}, // about half a sample
        {1000.0f, 1.0f},   // exactly one sample
        {48000.0f, -5.0f}, // negative (only by a direct call) acts as 0
    };
    for (const Case& c : cases) {
        Rig r = make_rig(c.fs, {0, c.fb_ms, 1, 0, 0.5f});
        EXPECT_EQ(r.comb().fb_int, 0u);
        EXPECT_EQ(r.comb().fb_frac, 0.0f);
        const std::vector<float> y = r.run(impulse(40));
        float expected = 1.0f;
        for (size_t i = 0; i < y.size(); ++i) {
            ASSERT_EQ(bits(y[i]), bits(expected)) << c.fs << " Hz, " << c.fb_ms << " ms, " << i;
            expected *= 0.5f;
        }
    }
}

// With the feedforward delay at 0 the tap reads the sample just written: y = ff v + blend v.
TEST(DspComb, FeedforwardDelayZero) {
    Rig r = make_rig(48000.0f, {0, 0, 0.25f, 0.3f, 0});
    std::vector<float> x(64);
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = 0.1f * (float)i - 1.7f;
    }
    const std::vector<float> y = r.run(x);
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(bits(y[i]), bits((0.3f * x[i]) + (0.25f * x[i]))) << i;
    }
}

// A delay above the ring's maximum (only by direct calls) sits at the ring length: feedforward
// reads the current v, feedback the previous v.
TEST(DspComb, DelayAboveMaximum) {
    Rig ff;
    lx_comb_set_ff_delay(&ff.comb(), 3.0f);
    ff.set(2, 0.0f);
    ff.set(3, 1.0f);
    ff.activate(48000.0f);
    EXPECT_EQ(ff.comb().ff_int, ff.comb().delay.length);
    EXPECT_EQ(ff.comb().ff_frac, 0.0f);
    const std::vector<float> x = {0.5f, -1.0f, 0.25f, 2.0f};
    EXPECT_EQ(ff.run(x), x);

    Rig fb;
    lx_comb_set_fb_delay(&fb.comb(), 3.0f);
    fb.set(4, 0.5f);
    fb.activate(48000.0f);
    EXPECT_EQ(fb.comb().fb_int, fb.comb().delay.length);
    const std::vector<float> y = fb.run(impulse(8));
    EXPECT_EQ(y, (std::vector<float>{1.0f, 0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f, 0.015625f,
                                     0.0078125f}));
}

// Per-sample smoothed delay and taps while a new feedforward target glides in.
struct Glide {
    std::vector<float> cur;
    std::vector<uint64_t> tap_int;
    std::vector<float> tap_frac;
};

Glide glide_ff(float fs, float from_ms, float to_ms, size_t samples) {
    Rig r = make_rig(fs, {from_ms, 0, 1, 0, 0});
    r.start();
    r.set(0, to_ms);
    Glide g;
    float x = 0.0f, y = 0.0f;
    for (size_t i = 0; i < samples; ++i) {
        r.process(&x, &y, 1);
        g.cur.push_back(r.comb().ff_delay_cur);
        g.tap_int.push_back(r.comb().ff_int);
        g.tap_frac.push_back(r.comb().ff_frac);
    }
    return g;
}

// Short glides come within 1e-6 s and snap: from then on the smoothed delay is the target
// exactly and the tap stays where a reset onto the target would put it.
TEST(DspComb, ShortDelayGlideSnaps) {
    struct Case {
        float from_ms, to_ms;
    };
    const Case cases[] = {{0, 1}, {0, 5}, {0, 7}, {5, 0}, {3, 2}, {6, 1}};
    for (const Case& c : cases) {
        const float target = c.to_ms * 0.001f;
        const Glide g = glide_ff(48000.0f, c.from_ms, c.to_ms, 30000);
        size_t snap = 0;
        while (snap < g.cur.size() && bits(g.cur[snap]) != bits(target)) {
            ++snap;
        }
        ASSERT_LT(snap, g.cur.size()) << c.from_ms << " -> " << c.to_ms;
        ASSERT_GT(snap, 0u);
        EXPECT_LT(std::fabs(g.cur[snap - 1] - target), 1.1e-6f); // jumped from just outside
        EXPECT_NE(bits(g.cur[snap - 1]), bits(target));
        const Rig settled = make_rig(48000.0f, {c.to_ms, 0, 1, 0, 0});
        for (size_t i = snap; i < g.cur.size(); ++i) {
            ASSERT_EQ(bits(g.cur[i]), bits(target));
            ASSERT_EQ(g.tap_int[i], settled.e.comb_coeffs.ff_int);
            ASSERT_EQ(bits(g.tap_frac[i]), bits(settled.e.comb_coeffs.ff_frac));
        }
    }
}

// A glide that comes within the snap threshold lands exactly on its target, the boundary
// included: at 48 kHz one step from 1.00042394e-06 s (pattern 0x3586464e) towards 0 s ends
// exactly 1e-6 s away, whose square equals the squared threshold, so the delay snaps to 0. Each
// delay alone (the other one settled at 10 ms) and both together, through the block routine
// (blocks of 1, 4 and 9 samples) and the per-sample form.
TEST(DspComb, DelaySnapIncludesTheThreshold) {
    const float from = from_bits(0x3586464eu);
    struct Case {
        const char* name;
        bool ff, fb; // which delays glide from `from` towards 0
    };
    const Case cases[] = {
        {"feedforward", true, false}, {"feedback", false, true}, {"both", true, true}};
    for (const Case& c : cases) {
        for (bool each : {false, true}) {
            for (size_t n : {1u, 4u, 9u}) {
                SCOPED_TRACE(testing::Message()
                             << c.name << (each ? " per sample" : " block") << " n " << n);
                Rig r = make_rig(48000.0f,
                                 {c.ff ? 0.0f : 10.0f, c.fb ? 0.0f : 10.0f, 0.5f, 0.5f, 0.25f});
                r.start();
                if (c.ff) {
                    r.comb().ff_delay_cur = from;
                }
                if (c.fb) {
                    r.comb().fb_delay_cur = from;
                }
                r.e.memo.valid = 0; // the filter moved past the engine, which keeps no memo then
                std::vector<float> x(n, 0.5f), y(n);
                if (each) {
                    r.processEach(x.data(), y.data(), n);
                } else {
                    r.process(x.data(), y.data(), n);
                }
                EXPECT_EQ(bits(r.comb().ff_delay_cur), bits(r.comb().ff_delay));
                EXPECT_EQ(bits(r.comb().fb_delay_cur), bits(r.comb().fb_delay));
            }
        }
    }
}

// Longer glides reach the point where the rounded step would no longer move the smoothed delay
// outside the snap threshold (0 -> 500 ms: about 1.7 samples short at 48 kHz); there they land on
// the target, and from then on the delay and its tap are exactly those a reset onto the target
// gives. Before that sample every value is the plain sticky recursion.
TEST(DspComb, LongDelayGlideLandsOnTarget) {
    struct Case {
        float from_ms, to_ms;
    };
    const Case cases[] = {{0, 8}, {0, 20}, {0, 500}, {0, 1000}, {1000, 500}, {0, 250.7f}};
    for (const Case& c : cases) {
        const float fs = 48000.0f;
        const float target = c.to_ms * 0.001f;
        const Glide g = glide_ff(fs, c.from_ms, c.to_ms, 60000);
        size_t land = 0;
        while (land < g.cur.size() && bits(g.cur[land]) != bits(target)) {
            ++land;
        }
        ASSERT_LT(land, g.cur.size()) << c.to_ms;
        ASSERT_GT(land, 0u);
        // The step before the landing would not have moved the delay, which was further from
        // the target than the snap threshold.
        const float before = g.cur[land - 1];
        const float a = make_rig(fs, {0, 0, 1, 0, 0}).e.comb_coeffs.delay_smoother.coeff;
        EXPECT_EQ(bits(((before - target) * a) + target), bits(before)) << c.to_ms;
        EXPECT_GT(std::fabs(before - target), 1e-6f) << c.to_ms;
        const Rig settled = make_rig(fs, {c.to_ms, 0, 1, 0, 0});
        for (size_t i = land; i < g.cur.size(); ++i) {
            ASSERT_EQ(bits(g.cur[i]), bits(target));
            ASSERT_EQ(g.tap_int[i], settled.e.comb_coeffs.ff_int);
            ASSERT_EQ(bits(g.tap_frac[i]), bits(settled.e.comb_coeffs.ff_frac));
        }
    }
}

TEST(DspComb, FeedbackDelayGlideLandsOnTarget) {
    Rig r = make_rig(48000.0f, {0, 0, 1, 0, 0});
    r.start();
    r.set(1, 500.0f);
    std::vector<float> x(60000, 0.0f);
    r.run(x);
    const Rig settled = make_rig(48000.0f, {0, 500, 1, 0, 0});
    EXPECT_EQ(bits(r.comb().fb_delay_cur), bits(0.5f));
    EXPECT_EQ(r.comb().fb_int, settled.e.comb_coeffs.fb_int);
    EXPECT_EQ(bits(r.comb().fb_frac), bits(settled.e.comb_coeffs.fb_frac));
}

// A coefficient change ramps: blend 1 -> 0 on a constant input gives the smoother's curve.
TEST(DspComb, CoefficientChangeRamps) {
    Rig r = make_rig(48000.0f, {0, 0, 1, 0, 0});
    r.start();
    r.set(2, 0.0f);
    const std::vector<float> y = r.run(std::vector<float>(5000, 1.0f));
    const float a = r.comb().blend.smoother.coeff;
    EXPECT_EQ(bits(y[0]), bits(a)); // ((1 - 0) a) + 0
    for (size_t i = 1; i < y.size(); ++i) {
        ASSERT_LT(y[i], y[i - 1]);
        ASSERT_LE(y[i - 1] - y[i], 1.0f - a);
    }
    EXPECT_GT(y[2358], 0.36787944f);
    EXPECT_LT(y[2359], 0.36787944f);
}

// The ring is filled with what v settles to for a constant input, x0 / (1 - g); g = +-1 has no
// steady state and gets a silent ring.
TEST(DspComb, ResetFill) {
    struct Case {
        float g, x0, fill;
    };
    const Case cases[] = {
        {0.5f, 0.25f, 0.5f},
        {0.5f, -1.0f, -2.0f},
        {1.0f, 0.3f, 0.0f},
        {-1.0f, 0.3f, 0.0f},
        {0.0f, 0.7f, 0.7f},
        {-0.5f, 0.3f, 0.3f / 1.5f},
        {0.999f, 1.0f, 1.0f / (1.0f - 0.999f)},
    };
    for (const Case& c : cases) {
        Rig r = make_rig(48000.0f, {0, 10, 1, 0, c.g});
        lx_comb_reset_state(&r.comb(), &r.e.comb_state, c.x0);
        EXPECT_EQ(r.e.comb_state.delay.write_index, 0u);
        for (size_t i = 0; i < r.ring.size(); ++i) {
            ASSERT_EQ(bits(r.ring[i]), bits(c.fill)) << c.g << " " << c.x0 << " slot " << i;
        }
    }
}

// After a fill for g = 0.5 a constant input passes without transient: v stays 2 x0.
TEST(DspComb, SteadyInputAfterFill) {
    Rig r = make_rig(48000.0f, {0, 10, 1, 0, 0.5f});
    lx_comb_reset_state(&r.comb(), &r.e.comb_state, 0.25f);
    const std::vector<float> y = r.run(std::vector<float>(2000, 0.25f));
    for (size_t i = 0; i < y.size(); ++i) {
        ASSERT_EQ(y[i], 0.5f) << i;
    }
}

// No guard against non-finite input: the sample is stored, both products are formed even with a
// zero coefficient (0 * NaN and 0 * inf are NaN), so it recurs through the feedback tap once per
// feedback delay and through the feedforward tap, until a reset refills the ring. A read blends
// two neighbours even at fraction 0 (((x1 - x0) * 0) + x0 is NaN when x1 is), so each pass also
// spoils the sample after it: the run of NaNs grows by one sample per round trip. With the
// one-sample feedback minimum every later sample is NaN.
TEST(DspComb, NonFiniteInputPropagates) {
    struct Case {
        float input;
        float fb_ms;
        size_t fb_samples;
    };
    const Case cases[] = {
        {kNaN, 125.0f, 6000}, {kInf, 125.0f, 6000}, {kNaN, 0.0f, 1}, {-kInf, 0.0f, 1}};
    const size_t ff_samples = 3000; // 62.5 ms
    const size_t n = 20000;
    for (const Case& c : cases) {
        Rig r = make_rig(48000.0f, {62.5f, c.fb_ms, 1, 0, 0});
        const std::vector<float> y = r.run(impulse(n, c.input));
        // Which v and y are not finite, from the taps each one reads (integer taps, so a read
        // touches the sample at the tap and the one before it).
        std::vector<bool> bad_v(n), bad_y(n);
        auto bad = [&](size_t i, size_t back) { return i >= back && bad_v[i - back]; };
        for (size_t i = 0; i < n; ++i) {
            bad_v[i] = i == 0 || bad(i, c.fb_samples) || bad(i, c.fb_samples + 1);
            bad_y[i] = bad_v[i] || bad(i, ff_samples) || bad(i, ff_samples + 1);
        }
        EXPECT_TRUE(std::isnan(y[0]) == std::isnan(c.input) && !std::isfinite(y[0]));
        size_t nans = 0;
        for (size_t i = 1; i < n; ++i) {
            ASSERT_EQ(std::isnan(y[i]), bad_y[i]) << c.input << " at " << i;
            ASSERT_TRUE(bad_y[i] || y[i] == 0.0f) << c.input << " at " << i;
            nans += std::isnan(y[i]) ? 1u : 0u;
        }
        // 6000-sample loop: 3000-3001, 6000-6001, 9000-9002, 12000-12002, 15000-15003,
        // 18000-18003.
        EXPECT_EQ(nans, c.fb_samples == 1 ? n - 1 : 18u);
        engine_reset(&r.e);
        for (const float v : r.run(std::vector<float>(n, 0.0f))) {
            ASSERT_EQ(v, 0.0f);
        }
    }
}

} // namespace
