// One-pole smoother: pole coefficients, smoothing times, the sticky snap and the stale mask.
#include <gtest/gtest.h>

#include <cmath>

#include "dsp_rig.h"
#include "lx_smoother.h"

namespace {

lx_smoothed_coeff make_coeff(float fs, float target) {
    lx_smoothed_coeff c;
    lx_smoothed_coeff_init(&c, target);
    lx_smoothed_coeff_set_sample_rate(&c, fs);
    lx_smoothed_coeff_reset(&c);
    return c;
}

struct RateCase {
    float fs;
    uint32_t fs_over_2pi_bits;
    double fs_over_2pi;
    double fs_over_2pi_half_unit; // half a unit in the last written digit
    uint32_t coeff_bits;
    double coeff;
    int samples_to_63_percent;
};

const RateCase kRates[] = {
    {44100.0f, 0x45db55ddu, 7018.7329, 0.5e-4, 0x3f7fe24au, 0.99954665, 2206},
    {48000.0f, 0x45eebb7fu, 7639.4370, 0.5e-4, 0x3f7fe43bu, 0.99957627, 2360},
    {96000.0f, 0x466ebb7fu, 15278.874, 0.5e-3, 0x3f7ff1e2u, 0.99978459, 4642},
};

TEST(DspSmoother, PoleCoefficientPerRate) {
    for (const RateCase& r : kRates) {
        const lx_smoothed_coeff c = make_coeff(r.fs, 0.0f);
        EXPECT_EQ(bits(c.smoother.fs_over_2pi), r.fs_over_2pi_bits) << r.fs;
        EXPECT_NEAR(c.smoother.fs_over_2pi, r.fs_over_2pi, r.fs_over_2pi_half_unit);
        EXPECT_EQ(bits(c.smoother.coeff), r.coeff_bits) << r.fs;
        EXPECT_NEAR(c.smoother.coeff, r.coeff, 0.5e-8) << r.fs;
        EXPECT_EQ(bits(c.smoother.cutoff), 0x404bb7ddu);
        EXPECT_EQ(c.smoother.stale, 0u);
    }
}

// A step from 0 to 1 passes 1 - 1/e after exactly this many samples, not one earlier.
TEST(DspSmoother, TimeConstantInSamples) {
    const float reached = 1.0f - 0.36787944f;
    for (const RateCase& r : kRates) {
        lx_smoothed_coeff c = make_coeff(r.fs, 0.0f);
        lx_smoothed_coeff_set(&c, 1.0f);
        int n = 0;
        while (c.current < reached && n < 100000) {
            lx_smoothed_coeff_process(&c);
            ++n;
        }
        EXPECT_EQ(n, r.samples_to_63_percent) << r.fs;
    }
}

TEST(DspSmoother, FirstStepAt48k) {
    lx_smoothed_coeff c = make_coeff(48000.0f, 0.0f);
    lx_smoothed_coeff_set(&c, 1.0f);
    const float first = lx_smoothed_coeff_process(&c);
    EXPECT_NEAR(first, 0.00042373, 0.5e-8);
    EXPECT_EQ(bits(first), bits(1.0f - c.smoother.coeff)); // ((0 - 1) a) + 1
}

// After a reset the value sits exactly on its target and stepping keeps it there, the sign of a
// zero included: -0 - -0 is +0 and +0 + -0 is +0, a step that does not move the value as such.
TEST(DspSmoother, ResetSitsOnTarget) {
    const float targets[] = {0.0f, -0.0f, 1.0f, -0.999f, 0.4995f, 0.999f, -1.0f};
    for (const float target : targets) {
        lx_smoothed_coeff k = make_coeff(48000.0f, target);
        EXPECT_EQ(bits(k.current), bits(target));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(bits(lx_smoothed_coeff_process(&k)), bits(target)) << target;
        }
    }
}

// The rounded recursion ((current - target) * coeff) + target alone would stop where the product
// no longer moves the sum, within about 1e-4 of the target but not on it. The step follows that
// recursion bit for bit up to the sample where it would stop and lands on the target there, at
// every rate, from below and from above.
TEST(DspSmoother, PlainGlideLandsOnTarget) {
    struct Case {
        float from, to;
    };
    const Case cases[] = {
        {0.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.999f}, {-0.999f, 0.5f}, {1.0f, -1.0f}};
    for (const RateCase& r : kRates) {
        for (const Case& k : cases) {
            lx_smoothed_coeff c = make_coeff(r.fs, k.from);
            lx_smoothed_coeff_set(&c, k.to);
            float plain = k.from; // the recursion without the landing
            int n = 0;
            for (;; ++n) {
                ASSERT_LT(n, 1000000) << r.fs;
                const float next = ((plain - k.to) * c.smoother.coeff) + k.to;
                const float y = lx_smoothed_coeff_process(&c);
                if (bits(next) == bits(plain)) {
                    EXPECT_EQ(bits(y), bits(k.to)) << r.fs << " " << k.to;
                    break;
                }
                ASSERT_EQ(bits(y), bits(next)) << r.fs << " sample " << n;
                plain = next;
            }
            EXPECT_NE(bits(plain), bits(k.to)); // the recursion alone stops short
            EXPECT_EQ(bits(lx_smoothed_coeff_process(&c)), bits(k.to)); // and stays there
        }
    }
}

// The sticky step snaps when the squared distance after the step is at most thresh^2.
TEST(DspSmoother, StickyStepSnaps) {
    struct Case {
        float thresh, state, x;
        bool snaps;
    };
    // A target small enough that a step from 1.1e-6 away still moves the value (near 0.6 it
    // would not: such a state lands, see below).
    const float a = 1e-3f;
    const Case cases[] = {
        {1e-6f, a + 0.9e-6f, a, true},  // within the threshold after the step
        {1e-6f, a - 0.9e-6f, a, true},  // from below as well
        {1e-6f, a + 1.1e-6f, a, false}, // just outside
        {1e-6f, a - 1.1e-6f, a, false},
        {1e-6f, 0.3f, 0.3f, true},               // already there
        {0.0f, 0.3f, 0.3f, true},                // threshold 0: only an exact hit
        {0.0f, 0.99992967f, 1.0f, true},         // a state the step cannot move lands on the target
        {1e-6f, 0.63212163f, 0.63212055f, true}, // the same outside the snap threshold
    };
    for (const Case& c : cases) {
        lx_smoother_coeffs s;
        lx_smoother_init(&s, LX_SMOOTHER_CUTOFF_HZ, c.thresh);
        lx_smoother_set_sample_rate(&s, 48000.0f);
        lx_smoother_reset_coeffs(&s);
        float state = c.state;
        const float y = lx_smoother_step_sticky(&s, &state, c.x);
        EXPECT_EQ(bits(y), bits(state));
        EXPECT_EQ(bits(y) == bits(c.x), c.snaps) << c.thresh << " " << c.state << " " << c.x;
        if (c.snaps) { // from then on the state stays on the target
            EXPECT_EQ(bits(lx_smoother_step_sticky(&s, &state, c.x)), bits(c.x));
        } else {
            float plain = c.state;
            EXPECT_EQ(bits(y), bits(lx_smoother_step(&s, &plain, c.x)));
        }
    }
}

// Cutoffs above 1e9/(2 pi) Hz give coefficient 0: the value follows its input at once.
TEST(DspSmoother, CutoffAboveLimitFollowsInput) {
    struct Case {
        float cutoff;
        bool zero;
    };
    const Case cases[] = {
        {LX_SMOOTHER_MAX_CUTOFF_HZ, false}, // the limit itself still smooths
        {from_bits(bits(LX_SMOOTHER_MAX_CUTOFF_HZ) + 1), true},
        {1e9f, true},
    };
    for (const Case& c : cases) {
        lx_smoother_coeffs s;
        lx_smoother_init(&s, c.cutoff, 0.0f);
        lx_smoother_set_sample_rate(&s, 48000.0f);
        lx_smoother_reset_coeffs(&s);
        EXPECT_EQ(s.coeff == 0.0f, c.zero) << c.cutoff;
        if (c.zero) {
            float state = 0.0f;
            for (const float x : {1.0f, -0.5f, 0.25f}) {
                EXPECT_EQ(bits(lx_smoother_step(&s, &state, x)), bits(x));
            }
        }
    }
}

// Only flagged values are recomputed, and only while the mask is non-zero.
TEST(DspSmoother, StaleMask) {
    lx_smoother_coeffs s;
    lx_smoother_init(&s, LX_SMOOTHER_CUTOFF_HZ, 1e-6f);
    EXPECT_EQ(s.stale, LX_SMOOTHER_STALE_ALL);
    lx_smoother_set_sample_rate(&s, 48000.0f);
    lx_smoother_reset_coeffs(&s);
    EXPECT_EQ(s.stale, 0u);
    const float coeff48 = s.coeff;
    EXPECT_EQ(s.thresh2, 1e-6f * 1e-6f);

    lx_smoother_set_sample_rate(&s, 96000.0f);
    lx_smoother_update_coeffs(&s); // nothing stale: nothing recomputed
    EXPECT_EQ(bits(s.coeff), bits(coeff48));

    s.thresh = 2e-6f;
    s.stale = LX_SMOOTHER_STALE_COEFF;
    lx_smoother_update_coeffs(&s);
    EXPECT_EQ(bits(s.coeff), 0x3f7ff1e2u); // the 96 kHz coefficient
    EXPECT_EQ(s.thresh2, 1e-6f * 1e-6f);   // not flagged
    EXPECT_EQ(s.stale, 0u);

    s.stale = LX_SMOOTHER_STALE_THRESH2;
    lx_smoother_update_coeffs(&s);
    EXPECT_EQ(s.thresh2, 2e-6f * 2e-6f);
    EXPECT_EQ(s.stale, 0u);
}

// A target set twice before the next step: the glide starts from current towards the last one.
TEST(DspSmoother, LastTargetWins) {
    lx_smoothed_coeff c = make_coeff(48000.0f, 0.25f);
    lx_smoothed_coeff_set(&c, 0.75f);
    EXPECT_EQ(bits(c.current), bits(0.25f)); // setting changes nothing else
    lx_smoothed_coeff_set(&c, -0.5f);
    const float a = c.smoother.coeff;
    EXPECT_EQ(bits(lx_smoothed_coeff_process(&c)), bits(((0.25f + 0.5f) * a) + -0.5f));
}

} // namespace
