// Fast reciprocal, bit-mask rounding and the position split.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp_rig.h"
#include "lx_math.h"
#include "lx_smoother.h"

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct ReciprocalCase {
    float x;
    uint32_t expected_bits; // the value to eight significant digits in the comment
};

TEST(DspReciprocal, KnownValues) {
    const ReciprocalCase cases[] = {
        {0.05f, 0x419ffffbu}, // 19.999990
        {2.0f, 0x3effff35u},  // 0.49999395
        {3.0f, 0x3eaaaa97u},  // 0.33333275
    };
    for (const ReciprocalCase& c : cases) {
        const float r = lx_fast_reciprocal(c.x);
        EXPECT_EQ(bits(r), c.expected_bits) << "x = " << c.x;
    }
}

// The smoother cutoff is 1/(2 pi) times the fast reciprocal of 0.05 s (a true division would
// give 3.1830988, another float, which is why the constant is kept).
TEST(DspReciprocal, SmootherCutoff) {
    const float cutoff = LX_INV_2PI * lx_fast_reciprocal(0.05f);
    EXPECT_EQ(bits(cutoff), 0x404bb7ddu);
}

// Relative error below 1.3e-5 for positive normals up to about 8e37, checked on every 1021st
// pattern of that range.
TEST(DspReciprocal, RelativeErrorBound) {
    const uint32_t first = bits(std::numeric_limits<float>::min());
    const uint32_t last = bits(8e37f);
    double worst = 0.0;
    for (uint32_t b = first; b <= last; b += 1021) {
        const float x = from_bits(b);
        const double exact = 1.0 / (double)x;
        const double err = std::fabs((double)lx_fast_reciprocal(x) - exact) / exact;
        worst = err > worst ? err : worst;
    }
    EXPECT_LT(worst, 1.3e-5);
    EXPECT_GT(worst, 1e-6); // it is an approximation, not a division in disguise
}

struct RoundingCase {
    float x, trunc, floor, ceil;
};

// Compared as bit patterns, so the sign of every zero counts.
TEST(DspRounding, TruncFloorCeilTable) {
    const float two23 = 8388608.0f;
    const RoundingCase cases[] = {
        {0.75f, 0.0f, 0.0f, 1.0f},
        {-0.75f, -0.0f, -1.0f, -0.0f},
        {2.5f, 2.0f, 2.0f, 3.0f},
        {-2.5f, -2.0f, -3.0f, -2.0f},
        {3.0f, 3.0f, 3.0f, 3.0f},
        {-3.0f, -3.0f, -3.0f, -3.0f},
        {0.0f, 0.0f, 0.0f, 0.0f},
        {-0.0f, -0.0f, -0.0f, -0.0f},
        {-0.5f, -0.0f, -1.0f, -0.0f},
        {1.0f, 1.0f, 1.0f, 1.0f},
        {1.5f, 1.0f, 1.0f, 2.0f},
        {1e-45f, 0.0f, 0.0f, 1.0f},     // smallest subnormal
        {-1e-45f, -0.0f, -1.0f, -0.0f}, // and its negative
        {8388607.5f, 8388607.0f, 8388607.0f, two23},
        {-8388607.5f, -8388607.0f, -two23, -8388607.0f},
        {two23, two23, two23, two23}, // 2^23 and above: no fraction bits left
        {two23 + 1.0f, two23 + 1.0f, two23 + 1.0f, two23 + 1.0f},
        {-16777216.0f, -16777216.0f, -16777216.0f, -16777216.0f},
        {1.5f * 1073741824.0f, 1.5f * 1073741824.0f, 1.5f * 1073741824.0f, 1.5f * 1073741824.0f},
        {1e30f, 1e30f, 1e30f, 1e30f},
        {kInf, kInf, kInf, kInf},
        {-kInf, -kInf, -kInf, -kInf},
    };
    for (const RoundingCase& c : cases) {
        EXPECT_EQ(bits(lx_trunc(c.x)), bits(c.trunc)) << "trunc " << c.x;
        EXPECT_EQ(bits(lx_floor(c.x)), bits(c.floor)) << "floor " << c.x;
        EXPECT_EQ(bits(lx_ceil(c.x)), bits(c.ceil)) << "ceil " << c.x;
    }
    EXPECT_TRUE(std::isnan(lx_trunc(kNaN)));
    EXPECT_TRUE(std::isnan(lx_floor(kNaN)));
    EXPECT_TRUE(std::isnan(lx_ceil(kNaN)));
}

// Same bit patterns as the C library for finite floats: every 257th pattern of all 2^32, which
// passes through every exponent with many mantissas and both signs.
TEST(DspRounding, MatchesLibraryOnFiniteFloats) {
    for (uint64_t b = 0; b <= 0xffffffffu; b += 257) {
        const float x = from_bits((uint32_t)b);
        if (!std::isfinite(x)) {
            continue;
        }
        ASSERT_EQ(bits(lx_trunc(x)), bits(std::trunc(x))) << std::hex << b;
        ASSERT_EQ(bits(lx_floor(x)), bits(std::floor(x))) << std::hex << b;
        ASSERT_EQ(bits(lx_ceil(x)), bits(std::ceil(x))) << std::hex << b;
    }
}

struct SplitCase {
    float t;
    uint64_t integer_part;
    float fraction;
};

TEST(DspSplitPosition, IntegerAndFraction) {
    const float two63 = 9223372036854775808.0f;
    const SplitCase cases[] = {
        {480.25f, 480, 0.25f},
        {0.0f, 0, 0.0f},
        {0.75f, 0, 0.75f},
        {1024.0f, 1024, 0.0f}, // already integral
        {23999.5f, 23999, 0.5f},
        {8388608.0f, 8388608, 0.0f},
        {two63, 9223372036854775808ull, 0.0f}, // 2^63 and above convert as unsigned values
        {1.5f * two63, 13835058055282163712ull, 0.0f},
        {from_bits(0x5f7fffffu), 18446742974197923840ull, 0.0f}, // largest float below 2^64
    };
    for (const SplitCase& c : cases) {
        uint64_t i = 7;
        float f = -1.0f;
        lx_split_position(c.t, &i, &f);
        EXPECT_EQ(i, c.integer_part) << "t = " << c.t;
        EXPECT_EQ(bits(f), bits(c.fraction)) << "t = " << c.t;
    }
}

// The tap updates use a shorter split for t > 0; it must give the same integer part and fraction
// for every positive float (every 61st pattern, up to infinity).
TEST(DspSplitPosition, PositiveShortcutMatches) {
    const uint32_t edges[] = {0x5effffffu, 0x5f000000u, 0x5f000001u, 0x5f7fffffu,
                              0x5f800000u, 0x7f800000u}; // around 2^63 and 2^64, infinity
    for (uint32_t k = 0; k < 35000000 + 6; ++k) {
        const uint32_t b = k < 6 ? edges[k] : 1 + (k - 6) * 61;
        const float t = from_bits(b);
        uint64_t i1 = 0, i2 = 1;
        float f1 = 0.0f, f2 = 1.0f;
        lx_split_position(t, &i1, &f1);
        lx_split_positive(t, &i2, &f2);
        ASSERT_EQ(i1, i2) << t;
        ASSERT_EQ(bits(f1), bits(f2)) << t;
    }
}

// Outside what a conversion can represent (never reached by the comb filter's own taps) the
// integer part saturates instead of being undefined.
TEST(DspSplitPosition, SaturatesOutsideUint64) {
    struct Case {
        float t;
        uint64_t integer_part;
    };
    const Case cases[] = {
        {18446744073709551616.0f, UINT64_MAX}, // 2^64
        {1e30f, UINT64_MAX},
        {kInf, UINT64_MAX},
        {kNaN, 0},
        {-3.5f, 0},
        {-kInf, 0},
    };
    for (const Case& c : cases) {
        uint64_t i = 7;
        float f = 0.0f;
        lx_split_position(c.t, &i, &f);
        EXPECT_EQ(i, c.integer_part) << "t = " << c.t;
    }
}

} // namespace
