// Delay line: sizing, reset fill, reads at integer and fractional delays, wrapping.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "dsp_rig.h"
#include "lx_delay.h"

namespace {

// The ring's length (ceil(1 s * fs) + 1 samples) and its bytes, and for rates no host sends: the
// length never wraps to 0 and a ring that cannot be addressed asks for no memory at all.
TEST(DspDelayLine, LengthAndBytesPerRate) {
    struct Case {
        float fs;
        uint64_t length;
        size_t bytes;
    };
    const Case cases[] = {
        {44100.0f, 44101, 176404},
        {44100.5f, 44102, 176408}, // the ceiling rounds the half sample up
        {48000.0f, 48001, 192004},
        {96000.0f, 96001, 384004},
        {0.0f, 1, 4},
        {-48000.0f, 1, 4},
        {std::numeric_limits<float>::quiet_NaN(), 1, 4},
        {4611686018427387904.0f, 4611686018427387905ull, 0}, // 2^62 samples: bytes overflow
        {1e30f, UINT64_MAX, 0},
        {std::numeric_limits<float>::infinity(), UINT64_MAX, 0},
    };
    for (const Case& c : cases) {
        lx_delay_coeffs d;
        lx_delay_init(&d, 1.0f);
        lx_delay_set_sample_rate(&d, c.fs);
        EXPECT_EQ(d.length, c.length) << c.fs;
        EXPECT_EQ(lx_delay_mem_req(&d), c.bytes) << c.fs;
    }
}

// A ring of 9 samples (1 s at 8 Hz) is small enough to check slot by slot.
struct SmallRing {
    lx_delay_coeffs c;
    lx_delay_state s;
    std::vector<float> mem;

    explicit SmallRing(float x0 = 0.0f) {
        lx_delay_init(&c, 1.0f);
        lx_delay_set_sample_rate(&c, 8.0f);
        mem.assign(lx_delay_mem_req(&c) / sizeof(float), -99.0f);
        lx_delay_mem_set(&s, mem.data());
        lx_delay_reset_state(&c, &s, x0);
    }
    float read(uint64_t di, float df) const { return lx_delay_read(&c, &s, di, df); }
    void write(float x) { lx_delay_write(&c, &s, x); }
};

TEST(DspDelayLine, ResetFillReadsEverywhere) {
    SmallRing r(0.375f);
    ASSERT_EQ(r.c.length, 9u);
    EXPECT_EQ(r.s.write_index, 0u);
    for (uint64_t di = 0; di <= r.c.length; ++di) {
        for (const float df : {0.0f, 0.25f, 0.999f}) {
            EXPECT_EQ(bits(r.read(di, df)), bits(0.375f)) << di << " " << df;
        }
    }
}

// Write index runs 1, 2, ..., length - 1, 0, 1, ... after a reset.
TEST(DspDelayLine, WriteIndexWraps) {
    SmallRing r;
    for (uint64_t k = 1; k <= 20; ++k) {
        r.write((float)k);
        EXPECT_EQ(r.s.write_index, k % 9);
        EXPECT_EQ(r.mem[k % 9], (float)k);
    }
}

// After writing 1, 2, ..., 12 into the 9-slot ring (the sample k writes ago is 12 - k).
TEST(DspDelayLine, ReadsAtIntegerAndFractionalDelays) {
    SmallRing r;
    for (int k = 1; k <= 12; ++k) {
        r.write((float)k);
    }
    struct Case {
        uint64_t di;
        float df;
        float expected;
    };
    const Case cases[] = {
        {0, 0.0f, 12.0f},   // the sample just written
        {8, 0.0f, 4.0f},    // length - 1: the oldest, next to be overwritten
        {9, 0.0f, 12.0f},   // di = length is a full turn, the same as 0
        {3, 0.0f, 9.0f},    // slot 0: n = 0
        {3, 0.5f, 8.5f},    // its older neighbour comes from the last slot
        {0, 0.25f, 11.75f}, // the fraction blends towards the older sample, never the newer
        {5, 0.75f, 6.25f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits(r.read(c.di, c.df)), bits(c.expected)) << c.di << " " << c.df;
    }
    // Interpolation is ((x1 - x0) * df) + x0, rounded in that order.
    r.write(0.1f);
    const float df = 0.3f;
    EXPECT_EQ(bits(r.read(0, df)), bits(((12.0f - 0.1f) * df) + 0.1f));
}

TEST(DspDelayLine, MemoryStaysTheCallers) {
    SmallRing r;
    float other[9] = {};
    lx_delay_mem_set(&r.s, other);
    lx_delay_reset_state(&r.c, &r.s, 2.0f);
    r.write(5.0f);
    EXPECT_EQ(other[1], 5.0f);
    EXPECT_EQ(r.mem[1], 0.0f); // the first block is no longer touched
}

} // namespace
