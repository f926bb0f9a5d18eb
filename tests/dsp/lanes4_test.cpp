// The four-lane layer against the scalar operations, lane by lane, in every floating-point mode
// the engine may run in: each flush mode with each rounding direction. The kernels compute their
// lanes with these operations and must match the per-sample form bit for bit, so a lane must give
// the scalar operation's bits on the awkward inputs too: NaNs with payloads of both signs
// (signalling ones included), infinities, denormals, signed zeros, sums and products that round
// differently in each direction, integers that a float cannot hold. The same test runs against
// the SSE2 implementation on x86-64 and the NEON one on aarch64 (under qemu in the cross build).
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lx_lanes4.h"
#include "lx_math.h"
#include "mxcsr.h"

namespace {

#if LX_LANES4

using testsupport::kMxcsrDaz;
using testsupport::kMxcsrFtz;
using testsupport::kMxcsrModeBits;
using testsupport::ScopedMxcsr;

// Operands, as bit patterns.
constexpr uint32_t kValueBits[] = {
    0x00000000, 0x80000000,                         // +0, -0
    0x3f800000, 0xbf800000, 0x3f800001, 0xbf7fffff, // +-1 and their neighbours
    0x33800000, 0x33800001, 0xb3800000,             // 2^-24 (half an ulp of 1) and around it
    0x3eaaaaab, 0xc0490fdb, 0x4b800001,             // 1/3, -pi, 2^24 + 2
    0x00000001, 0x80000001, 0x007fffff, 0x807fffff, // denormals, smallest and largest
    0x00800000, 0x80800000, 0x1f800000, 0x9f800000, // smallest normal, +-2^-64 (products underflow)
    0x7e7fffff, 0x7e800000, 0x7f7fffff, 0xff7fffff, // below 2^126, 2^126, +-largest (sums overflow)
    0x4effffff, 0x4f000000, 0xcf000000, 0xcf000001, // around +-2^31
    0x7f800000, 0xff800000,                         // +-infinity
    0x7fc00000, 0xffc00000, 0x7fc12345, 0xffe54321, // quiet NaNs with payloads of both signs
    0x7f800001, 0xff812345,                         // signalling NaNs
};
constexpr int kValueCount = sizeof kValueBits / sizeof kValueBits[0];

constexpr int32_t kIntValues[] = {
    0,          1,          -1,        16777216,  16777217,      16777219,   -16777219,  123456789,
    -987654321, 0x7fffffc0, INT32_MAX, INT32_MIN, INT32_MIN + 1, 0x40000001, -0x40000041};
constexpr int kIntCount = sizeof kIntValues / sizeof kIntValues[0];

// The modes: no flushing, FTZ, DAZ and both (one FPCR.FZ bit on aarch64), each with the four
// rounding directions.
constexpr uint32_t kFlushModes[] = {0, kMxcsrFtz, kMxcsrDaz, kMxcsrFtz | kMxcsrDaz};
constexpr uint32_t kRoundings[] = {0x0000, 0x2000, 0x4000, 0x6000}; // nearest, down, up, zero

// Read behind the compiler's back, so that nothing is folded at build time (when the compiler
// would round to nearest whatever the mode) or moved out of the mode's scope.
float opaque(uint32_t bits) {
    volatile uint32_t v = bits;
    return lx_bits_to_float(v);
}
uint32_t bitsOf(float f) {
    return lx_float_to_bits(f);
}

std::string describe(uint32_t mode, uint32_t a, uint32_t b) {
    char text[96];
    snprintf(text, sizeof text, "mode 0x%04x, a 0x%08x, b 0x%08x", mode, a, b);
    return text;
}

enum Binary { kAdd, kMul, kSub, kEq, kGt, kGe, kLt, kBinaryCount };
const char* const kBinaryNames[] = {"add", "mul", "sub", "eq", "gt", "ge", "lt"};

uint32_t scalarBinary(Binary op, float a, float b) {
    switch (op) {
    case kAdd:
        return bitsOf(lx_add(a, b));
    case kMul:
        return bitsOf(lx_mul(a, b));
    case kSub:
        return bitsOf(a - b);
    case kEq:
        return a == b ? 0xffffffffu : 0u;
    case kGt:
        return a > b ? 0xffffffffu : 0u;
    case kGe:
        return a >= b ? 0xffffffffu : 0u;
    default:
        return a < b ? 0xffffffffu : 0u;
    }
}

void storeMask(uint32_t* out, lx_m4 m) {
    const lx_f4 ones = lx_f4_set1(lx_bits_to_float(0xffffffffu));
    lx_f4_store(reinterpret_cast<float*>(out), lx_f4_select(m, ones, lx_f4_zero()));
}

void vectorBinary(Binary op, const float* a, const float* b, uint32_t* out) {
    const lx_f4 x = lx_f4_load(a);
    const lx_f4 y = lx_f4_load(b);
    switch (op) {
    case kAdd:
        lx_f4_store(reinterpret_cast<float*>(out), lx_f4_add(x, y));
        break;
    case kMul:
        lx_f4_store(reinterpret_cast<float*>(out), lx_f4_mul(x, y));
        break;
    case kSub:
        lx_f4_store(reinterpret_cast<float*>(out), lx_f4_sub(x, y));
        break;
    case kEq:
        storeMask(out, lx_f4_eq(x, y));
        break;
    case kGt:
        storeMask(out, lx_f4_gt(x, y));
        break;
    case kGe:
        storeMask(out, lx_f4_ge(x, y));
        break;
    default:
        storeMask(out, lx_f4_lt(x, y));
        break;
    }
}

// Every ordered pair of operands, four pairs to a vector (each pair in each lane position in
// turn), against the scalar operation on the same pair, in every mode.
TEST(Lanes4, ArithmeticAndComparesMatchTheScalarOperationInEveryMode) {
    constexpr int kPairs = kValueCount * kValueCount;
    for (uint32_t flush : kFlushModes) {
        for (uint32_t rounding : kRoundings) {
            const uint32_t mode = flush | rounding;
            for (int op = 0; op < kBinaryCount; ++op) {
                static uint32_t lane[kPairs + 3], scalar[kPairs + 3];
                {
                    ScopedMxcsr scope(mode, kMxcsrModeBits);
                    for (int p = 0; p < kPairs; p += 4) {
                        float a[4], b[4];
                        for (int k = 0; k < 4; ++k) {
                            const int q = (p + k) % kPairs;
                            a[k] = opaque(kValueBits[q / kValueCount]);
                            b[k] = opaque(kValueBits[q % kValueCount]);
                        }
                        uint32_t out[4];
                        vectorBinary(Binary(op), a, b, out);
                        for (int k = 0; k < 4; ++k) {
                            lane[p + k] = out[k];
                            scalar[p + k] = scalarBinary(Binary(op), a[k], b[k]);
                        }
                    }
                }
                for (int q = 0; q < kPairs; ++q) {
                    EXPECT_EQ(lane[q], scalar[q])
                        << kBinaryNames[op] << ", "
                        << describe(mode, kValueBits[q / kValueCount], kValueBits[q % kValueCount]);
                }
            }
        }
    }
}

// int -> float rounds in the current direction, as the scalar conversion does; the truncating
// conversion is compared only where the kernels use it (finite, inside the int32 range).
TEST(Lanes4, ConversionsMatchTheScalarConversionsInEveryMode) {
    for (uint32_t flush : kFlushModes) {
        for (uint32_t rounding : kRoundings) {
            const uint32_t mode = flush | rounding;
            uint32_t toFloat[kIntCount + 3], toFloatScalar[kIntCount + 3];
            int32_t toInt[kValueCount + 3], toIntScalar[kValueCount + 3];
            {
                ScopedMxcsr scope(mode, kMxcsrModeBits);
                for (int i = 0; i < kIntCount; i += 4) {
                    int32_t n[4];
                    for (int k = 0; k < 4; ++k) {
                        n[k] = (int32_t)bitsOf(opaque((uint32_t)kIntValues[(i + k) % kIntCount]));
                    }
                    const lx_f4 f = lx_i4_to_f4(lx_i4_setr(n[0], n[1], n[2], n[3]));
                    const float lanes[4] = {lx_f4_lane0(f), lx_f4_lane1(f), lx_f4_lane2(f),
                                            lx_f4_lane3(f)};
                    for (int k = 0; k < 4; ++k) {
                        toFloat[i + k] = bitsOf(lanes[k]);
                        toFloatScalar[i + k] = bitsOf((float)n[k]);
                    }
                }
                for (int i = 0; i < kValueCount; i += 4) {
                    float f[4];
                    for (int k = 0; k < 4; ++k) {
                        f[k] = opaque(kValueBits[(i + k) % kValueCount]);
                    }
                    const lx_i4 n = lx_f4_to_i4_trunc(lx_f4_load(f));
                    for (int k = 0; k < 4; ++k) {
                        const bool accepted = f[k] >= -2147483648.0f && f[k] < 2147483648.0f;
                        toInt[i + k] = (int32_t)lx_i4_lane(n, k);
                        toIntScalar[i + k] = accepted ? (int32_t)f[k] : toInt[i + k];
                    }
                }
            }
            for (int i = 0; i < kIntCount; ++i) {
                EXPECT_EQ(toFloat[i], toFloatScalar[i])
                    << "int " << kIntValues[i] << " to float, mode " << mode;
            }
            for (int i = 0; i < kValueCount; ++i) {
                EXPECT_EQ(toInt[i], toIntScalar[i])
                    << "truncation, " << describe(mode, kValueBits[i], 0);
            }
        }
    }
}

std::vector<uint32_t> lanesOf(lx_f4 v) {
    uint32_t out[4];
    lx_f4_store(reinterpret_cast<float*>(out), v);
    return {out[0], out[1], out[2], out[3]};
}

// Moving lanes about copies their bits, NaN payloads and denormals included, in the strictest
// flush mode: none of these operations is arithmetic.
TEST(Lanes4, LaneMovesCopyTheBits) {
    ScopedMxcsr scope(kMxcsrFtz | kMxcsrDaz, kMxcsrModeBits);
    const uint32_t A[4] = {0x7fc12345, 0x00000001, 0x80000000, 0xff812345};
    const uint32_t B[4] = {0xffe54321, 0x807fffff, 0x7f800001, 0x3f800001};
    const uint32_t C[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    const uint32_t D[4] = {0x55555555, 0x66666666, 0x77777777, 0x08888888};
    float a[5], b[4], c[4], d[4];
    for (int k = 0; k < 4; ++k) {
        a[k] = opaque(A[k]);
        b[k] = opaque(B[k]);
        c[k] = opaque(C[k]);
        d[k] = opaque(D[k]);
    }
    a[4] = opaque(0x12345678);
    const lx_f4 va = lx_f4_load(a), vb = lx_f4_load(b), vc = lx_f4_load(c), vd = lx_f4_load(d);
    using V = std::vector<uint32_t>;
    EXPECT_EQ(lanesOf(lx_f4_load(a + 1)), (V{A[1], A[2], A[3], 0x12345678})); // unaligned
    EXPECT_EQ(lanesOf(lx_f4_load_pair(a + 1)), (V{A[1], A[2], 0, 0}));
    EXPECT_EQ(lanesOf(lx_f4_set1(a[0])), (V{A[0], A[0], A[0], A[0]}));
    EXPECT_EQ(lanesOf(lx_f4_setr(a[3], b[2], a[1], b[0])), (V{A[3], B[2], A[1], B[0]}));
    EXPECT_EQ(lanesOf(lx_f4_zero()), (V{0, 0, 0, 0}));
    EXPECT_EQ((V{bitsOf(lx_f4_lane0(vb)), bitsOf(lx_f4_lane1(vb)), bitsOf(lx_f4_lane2(vb)),
                 bitsOf(lx_f4_lane3(vb))}),
              (V{B[0], B[1], B[2], B[3]}));
    EXPECT_EQ(lanesOf(lx_f4_with_lane0(va, vb)), (V{B[0], A[1], A[2], A[3]}));
    EXPECT_EQ(lanesOf(lx_f4_shift_in(b[2], va)), (V{B[2], A[0], A[1], A[2]}));
    EXPECT_EQ(lanesOf(lx_f4_ext<0>(va, vb)), (V{A[0], A[1], A[2], A[3]}));
    EXPECT_EQ(lanesOf(lx_f4_ext<1>(va, vb)), (V{A[1], A[2], A[3], B[0]}));
    EXPECT_EQ(lanesOf(lx_f4_ext<2>(va, vb)), (V{A[2], A[3], B[0], B[1]}));
    EXPECT_EQ(lanesOf(lx_f4_ext<3>(va, vb)), (V{A[3], B[0], B[1], B[2]}));
    lx_f4 l0, l1;
    lx_f4_gather01(va, vb, vc, vd, &l0, &l1);
    EXPECT_EQ(lanesOf(l0), (V{A[0], B[0], C[0], D[0]}));
    EXPECT_EQ(lanesOf(l1), (V{A[1], B[1], C[1], D[1]}));
    EXPECT_EQ(lanesOf(lx_f4_gather2(va, vb, vc, vd)), (V{A[2], B[2], C[2], D[2]}));
    const lx_m4 m = lx_i4_eq(lx_i4_setr(1, 0, 0, 1), lx_i4_set1(1));
    EXPECT_EQ(lanesOf(lx_f4_select(m, va, vb)), (V{A[0], B[1], B[2], A[3]}));
    EXPECT_EQ(lanesOf(lx_f4_select(lx_m4_true(), va, vb)), (V{A[0], A[1], A[2], A[3]}));
}

TEST(Lanes4, IntegerLanes) {
    const lx_i4 a = lx_i4_setr(INT32_MAX, -1, 7, INT32_MIN);
    const lx_i4 b = lx_i4_setr(1, -1, -9, 1);
    const lx_i4 sum = lx_i4_add(a, b), diff = lx_i4_sub(a, b);
    const uint32_t sums[4] = {0x80000000u, 0xfffffffeu, 0xfffffffeu, 0x80000001u};
    const uint32_t diffs[4] = {0x7ffffffeu, 0u, 16u, 0x7fffffffu};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(lx_i4_lane(sum, k), sums[k]) << k;
        EXPECT_EQ(lx_i4_lane(diff, k), diffs[k]) << k;
        EXPECT_EQ(lx_i4_lane(lx_i4_set1(-5), k), 0xfffffffbu) << k;
    }
    // Negative indices wrap by the ring length; others stay.
    const lx_i4 wrapped = lx_i4_wrap(lx_i4_setr(-1, 0, 5, -4096), lx_i4_set1(4096));
    const uint32_t wraps[4] = {4095u, 0u, 5u, 0u};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(lx_i4_lane(wrapped, k), wraps[k]) << k;
    }
}

// all / any over every combination of set lanes, and the masks' logic.
TEST(Lanes4, MaskTests) {
    for (int bits = 0; bits < 16; ++bits) {
        const lx_m4 m = lx_i4_eq(
            lx_i4_setr(bits & 1, (bits >> 1) & 1, (bits >> 2) & 1, (bits >> 3) & 1), lx_i4_set1(1));
        const lx_m4 n = lx_i4_eq(lx_i4_setr(bits & 1, 1, 0, (bits >> 3) & 1), lx_i4_set1(1));
        EXPECT_EQ(lx_m4_all(m), bits == 15) << bits;
        EXPECT_EQ(lx_m4_any(m), bits != 0) << bits;
        // m & n: lanes 0, 1 and 3 of m (n's lane 2 is clear); m | n: m with lane 1 set.
        EXPECT_FALSE(lx_m4_all(lx_m4_and(m, n))) << bits;
        EXPECT_EQ(lx_m4_any(lx_m4_and(m, n)), (bits & 0b1011) != 0) << bits;
        EXPECT_EQ(lx_m4_all(lx_m4_or(m, n)), (bits | 0b0010) == 15) << bits;
        EXPECT_TRUE(lx_m4_any(lx_m4_or(m, n))) << bits;
    }
    EXPECT_TRUE(lx_m4_all(lx_m4_true()));
}

// The two whole-vector tests on each value in each lane position, the other lanes holding a
// value that passes both (+0 for the first, 1 for the second).
TEST(Lanes4, WholeVectorValueTests) {
    for (int v = 0; v < kValueCount; ++v) {
        const uint32_t bits = kValueBits[v];
        const uint32_t exponent = (bits >> 23) & 0xffu;
        const bool plusZero = bits == 0;
        const bool normalBelow2To126 = exponent >= 1 && exponent <= 252;
        for (int k = 0; k < 4; ++k) {
            float zeros[4] = {0.0f, 0.0f, 0.0f, 0.0f}, ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            zeros[k] = opaque(bits);
            ones[k] = opaque(bits);
            EXPECT_EQ(lx_f4_all_plus_zero(lx_f4_load(zeros)), plusZero) << describe(0, bits, k);
            EXPECT_EQ(lx_f4_all_normal_below_2_126(lx_f4_load(ones)), normalBelow2To126)
                << describe(0, bits, k);
        }
    }
}

TEST(Lanes4, RoundingDirectionTest) {
    for (uint32_t flush : kFlushModes) {
        for (uint32_t rounding : kRoundings) {
            bool down;
            {
                ScopedMxcsr scope(flush | rounding, kMxcsrModeBits);
                down = lx_fp_rounds_toward_negative();
            }
            EXPECT_EQ(down, rounding == 0x2000) << describe(flush | rounding, 0, 0);
        }
    }
}

#else

TEST(Lanes4, NoImplementationForThisProcessor) {
    GTEST_SKIP() << "no four-lane implementation is built for this processor";
}

#endif

} // namespace
