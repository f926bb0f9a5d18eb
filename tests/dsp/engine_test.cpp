// The engine as the processor drives it: activation, parameter mapping, block handling and
// running without memory.
#include <gtest/gtest.h>

#include <stddef.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "dsp_rig.h"

namespace {

using testsupport::noise;

// An engine given no value at all (engine_init only) is at the defaults: a pass-through from the
// first sample, on a ring of 1 s.
TEST(DspEngine, WithoutValuesIsAPassThrough) {
    Rig r;
    r.activate(48000.0f);
    EXPECT_EQ(engine_mem_req(&r.e), 192004u);
    const std::vector<float> x = noise(4096);
    EXPECT_EQ(r.run(x), x);
    EXPECT_EQ(r.run(x), x);
}

// The one rule by which every front end takes the host's rate: rounded to float once, then
// positive, finite and at most ENGINE_MAX_SAMPLE_RATE_HZ.
TEST(DspEngine, HostRatesAcceptedAndRefused) {
    struct Case {
        double hz;
        bool usable;
        float fs; // what the engine is prepared for, where usable
    };
    const Case cases[] = {
        {48000.0, true, 48000.0f},
        {44100.0, true, 44100.0f},
        {1.0, true, 1.0f},
        {1e-300, false, 0.0f}, // rounds to 0
        {10000000.0, true, 10000000.0f},
        {10000000.4, true, 10000000.0f}, // rounds onto the limit
        {10000001.0, false, 0.0f},
        {1e39, false, 0.0f}, // beyond float: an infinity, not an out-of-range conversion
        {0.0, false, 0.0f},
        {-48000.0, false, 0.0f},
        {-1e39, false, 0.0f},
        {std::numeric_limits<double>::infinity(), false, 0.0f},
        {std::numeric_limits<double>::quiet_NaN(), false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        const float fs = engine_rate_from_host(c.hz);
        EXPECT_EQ(c.usable, engine_rate_usable(fs));
        if (c.usable) {
            EXPECT_EQ(c.fs, fs);
        }
    }
    EXPECT_EQ(std::numeric_limits<float>::infinity(), engine_rate_from_host(1e39));
    EXPECT_EQ(-std::numeric_limits<float>::infinity(), engine_rate_from_host(-1e39));
}

TEST(DspEngine, MemoryRequestPerRate) {
    struct Case {
        float fs;
        size_t bytes;
    };
    for (const Case& c : {Case{48000.0f, 192004}, Case{44100.0f, 176404}, Case{96000.0f, 384004}}) {
        Rig r;
        engine_set_sample_rate(&r.e, c.fs);
        EXPECT_EQ(engine_mem_req(&r.e), c.bytes);
    }
}

// Defaults are a pass-through, block after block.
TEST(DspEngine, DefaultsPassThrough) {
    Rig r;
    r.set(0, 0.0f);
    r.set(1, 0.0f);
    r.set(2, 1.0f);
    r.set(3, 0.0f);
    r.set(4, 0.0f);
    r.activate(48000.0f);
    const std::vector<float> x = noise(4096);
    for (int block = 0; block < 4; ++block) {
        EXPECT_EQ(r.run(x), x);
    }
}

TEST(DspEngine, ParameterMapping) {
    struct Case {
        uint32_t index;
        float value;
        size_t offset; // field of lx_comb_coeffs that receives it
        float stored;
    };
    const Case cases[] = {
        {0, 500.0f, offsetof(lx_comb_coeffs, ff_delay), 0.5f},
        {1, 1000.0f, offsetof(lx_comb_coeffs, fb_delay), 1.0f}, // exactly 1 s
        {0, 10.3f, offsetof(lx_comb_coeffs, ff_delay), 10.3f * 0.001f},
        {2, 0.25f, offsetof(lx_comb_coeffs, blend.target), 0.25f},
        {3, -1.0f, offsetof(lx_comb_coeffs, ff.target), -1.0f},
        {4, 0.4995f, offsetof(lx_comb_coeffs, fb.target), 0.4995f},
        {4, 1.5f, offsetof(lx_comb_coeffs, fb.target), 1.5f}, // no clamping
    };
    for (const Case& c : cases) {
        Rig r;
        r.set(c.index, c.value);
        float stored;
        memcpy(&stored, (const char*)&r.comb() + c.offset, sizeof stored);
        EXPECT_EQ(bits(stored), bits(c.stored)) << c.index << " " << c.value;
    }
}

// The 1 s feedback delay's tap (47999, read before the write) fits the 48001-sample ring.
TEST(DspEngine, LongestFeedbackDelayFits) {
    Rig r;
    r.set(1, 1000.0f);
    r.activate(48000.0f);
    EXPECT_EQ(r.comb().fb_int, 47999u);
    EXPECT_EQ(r.comb().fb_frac, 0.0f);
    EXPECT_LT(r.comb().fb_int, r.comb().delay.length);
}

TEST(DspEngine, UnknownIndexChangesNothing) {
    Rig r;
    r.activate(48000.0f);
    const engine before = r.e;
    for (const uint32_t index : {5u, 6u, 1000u, 0xffffffffu}) {
        r.set(index, 123.0f);
        EXPECT_EQ(memcmp(&before, &r.e, sizeof before), 0) << index;
    }
}

// A change between two blocks glides from the first sample of the next block.
TEST(DspEngine, ChangeBetweenBlocksGlidesFromNextBlock) {
    Rig r;
    r.activate(48000.0f);
    const std::vector<float> ones(256, 1.0f);
    EXPECT_EQ(r.run(ones), ones);
    r.set(2, 0.0f);
    const std::vector<float> y = r.run(ones);
    const float a = r.comb().blend.smoother.coeff;
    EXPECT_EQ(bits(y[0]), bits(a));
    EXPECT_EQ(bits(y[1]), bits(a * a));
}

// n = 0: the output is untouched and the whole record and ring are unchanged (only stale values
// would be recomputed, and after a reset there are none).
TEST(DspEngine, EmptyBlock) {
    Rig r;
    r.set(0, 10.3f);
    r.set(1, 250.7f);
    r.activate(48000.0f);
    r.start();
    r.set(4, 0.5f);
    r.run(noise(1000));
    const engine before = r.e;
    const std::vector<float> ring_before = r.ring;
    float out = 42.0f;
    const float in = 1.0f;
    r.process(&in, &out, 0);
    EXPECT_EQ(out, 42.0f);
    EXPECT_EQ(memcmp(&before, &r.e, sizeof before), 0);
    EXPECT_EQ(r.ring, ring_before);

    // Stale values are the one thing an empty block still refreshes.
    r.comb().ff.smoother.stale = LX_SMOOTHER_STALE_ALL;
    r.comb().ff.smoother.coeff = 0.0f;
    r.process(&in, &out, 0);
    EXPECT_EQ(r.comb().ff.smoother.stale, 0u);
    EXPECT_EQ(bits(r.comb().ff.smoother.coeff), 0x3f7fe43bu);
}

TEST(DspEngine, InPlaceMatchesOutOfPlace) {
    Rig a, b;
    for (Rig* r : {&a, &b}) {
        r->set(0, 10.3f);
        r->set(1, 250.7f);
        r->set(4, 0.6f);
        r->activate(48000.0f);
        r->start();
        r->set(0, 3.0f);
        r->set(2, 0.5f);
        r->set(3, -0.7f);
    }
    const std::vector<float> x = noise(20000);
    std::vector<float> inplace = x;
    a.process(inplace.data(), inplace.data(), inplace.size());
    EXPECT_EQ(inplace, b.run(x));
}

// The same signal in blocks of 1, 7, 64 and 4096 samples gives the same output.
TEST(DspEngine, BlockSizeIndependence) {
    const std::vector<float> x = noise(30000);
    std::vector<float> reference;
    for (const size_t block : {size_t(1), size_t(7), size_t(64), size_t(4096)}) {
        Rig r;
        r.set(1, 20.0f);
        r.set(4, -0.8f);
        r.activate(48000.0f);
        r.start();
        r.set(0, 250.7f);
        r.set(1, 3.3f);
        r.set(2, 0.2f);
        r.set(3, 0.9f);
        std::vector<float> y(x.size());
        for (size_t i = 0; i < x.size(); i += block) {
            const size_t n = x.size() - i < block ? x.size() - i : block;
            r.process(x.data() + i, y.data() + i, n);
        }
        if (reference.empty()) {
            reference = y;
        } else {
            EXPECT_EQ(y, reference) << "block " << block;
        }
    }
}

// Re-activating at another rate gives a ring of the new length, zero-filled, every smoother on
// its target, and the same output as a fresh engine at that rate: no history survives.
TEST(DspEngine, SecondActivationAtAnotherRate) {
    Rig r;
    r.set(1, 100.0f);
    r.set(4, 0.9f);
    r.activate(48000.0f);
    r.start();
    r.set(0, 400.0f);
    r.set(3, 0.5f);
    r.run(noise(30000));

    r.activate(96000.0f);
    EXPECT_EQ(r.comb().delay.length, 96001u);
    EXPECT_EQ(r.ring.size(), 96001u);
    for (const float v : r.ring) {
        ASSERT_EQ(v, 0.0f);
    }
    EXPECT_EQ(r.e.comb_state.delay.write_index, 0u);
    EXPECT_EQ(bits(r.comb().ff.current), bits(0.5f));
    EXPECT_EQ(bits(r.comb().ff_delay_cur), bits(0.4f));
    EXPECT_EQ(r.comb().ff_int, 38400u);
    EXPECT_EQ(bits(r.comb().blend.smoother.coeff), 0x3f7ff1e2u);

    Rig fresh;
    fresh.set(0, 400.0f);
    fresh.set(1, 100.0f);
    fresh.set(3, 0.5f);
    fresh.set(4, 0.9f);
    fresh.activate(96000.0f);
    const std::vector<float> x = noise(10000);
    EXPECT_EQ(r.run(x), fresh.run(x));
}

// Without ring memory the engine touches none: the output is zeros, and a block attached for an
// earlier rate is left alone.
TEST(DspEngine, RunsWithoutMemory) {
    struct Case {
        const char* name;
        float fs;
        bool attach_null;
    };
    const Case cases[] = {
        {"request 0 (rate beyond 2^64 samples)", 1e30f, false},
        {"request 0 (infinite rate)", std::numeric_limits<float>::infinity(), false},
        {"null attached", 48000.0f, true},
    };
    for (const Case& c : cases) {
        Rig r;
        r.set(1, 0.0f);
        r.set(4, 0.5f);
        r.activate(48000.0f);
        std::vector<float> old_block(r.ring.size(), 7.0f);
        engine_mem_set(&r.e, old_block.data());

        engine_set_sample_rate(&r.e, c.fs);
        const size_t bytes = engine_mem_req(&r.e);
        if (c.attach_null) {
            engine_mem_set(&r.e, nullptr);
        } else {
            EXPECT_EQ(bytes, 0u) << c.name;
            float decoy[4] = {};
            engine_mem_set(&r.e, decoy); // a request of 0 attaches nothing
        }
        EXPECT_EQ(r.e.comb_state.delay.buffer, nullptr) << c.name;
        engine_reset(&r.e);
        std::vector<float> y(512, 3.0f);
        const std::vector<float> x = noise(512);
        r.process(x.data(), y.data(), y.size());
        EXPECT_EQ(y, std::vector<float>(512, 0.0f)) << c.name;
        EXPECT_EQ(old_block, std::vector<float>(old_block.size(), 7.0f)) << c.name;
    }
}

} // namespace

namespace {

// Whether every smoothed value of the engine equals its target, bit for bit.
bool on_targets(const lx_comb_coeffs& c) {
    return bits(c.blend.current) == bits(c.blend.target) &&
           bits(c.ff.current) == bits(c.ff.target) && bits(c.fb.current) == bits(c.fb.target) &&
           bits(c.ff_delay_cur) == bits(c.ff_delay) && bits(c.fb_delay_cur) == bits(c.fb_delay);
}

} // namespace

// Every glide lands exactly on its target, from the defaults and from the other end of the
// range, at every rate: within 1 s (a coefficient gliding to 0 decays geometrically, never stops
// short and reaches 0 where it underflows, after about 4.4 s with flush-to-zero). From then on the
// engine is the one a reset with the same values gives: with the ring it has filled, the output
// of both is the same bit for bit.
TEST(DspEngine, GlidesLandOnTheirTargets) {
    struct Case {
        uint32_t index;
        float target, other_end;
    };
    const Case cases[] = {
        {0, 0.1f, 1000.0f},   {0, 4.54f, 1000.0f},  {0, 10.3f, 1000.0f}, {0, 250.7f, 1000.0f},
        {0, 1000.0f, 0.0f},   {1, 0.1f, 1000.0f},   {1, 4.54f, 1000.0f}, {1, 10.3f, 1000.0f},
        {1, 250.7f, 1000.0f}, {1, 1000.0f, 0.0f},   {2, 0.0f, 1.0f},     {2, 1.0f, 0.0f},
        {3, -1.0f, 1.0f},     {3, -0.999f, 1.0f},   {3, 0.5f, -1.0f},    {3, 0.999f, -1.0f},
        {3, 1.0f, -1.0f},     {4, -0.999f, 0.999f}, {4, 0.5f, -0.999f},  {4, 0.999f, -0.999f},
    };
    const float rates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f, 384000.0f};
    const size_t block = 512;
    for (const float fs : rates) {
        const std::vector<float> x = testsupport::noise(block, 99);
        std::vector<float> y(block), y_reset(block);
        for (const Case& c : cases) {
            for (const bool from_other_end : {false, true}) {
                Rig r(Rig::kAsProcessor);
                if (from_other_end) {
                    r.set(c.index, c.other_end);
                }
                r.activate(fs);
                r.start();
                r.set(c.index, c.target);
                const double limit_s = c.target == 0.0f ? 4.5 : 1.0;
                size_t samples = 0;
                while (!on_targets(r.comb()) && samples < limit_s * fs) {
                    r.process(x.data(), y.data(), block);
                    samples += block;
                }
                ASSERT_TRUE(on_targets(r.comb()))
                    << fs << " Hz, index " << c.index << " to " << c.target << " from "
                    << (from_other_end ? c.other_end : -1.0f);
                Rig reset(Rig::kAsProcessor);
                reset.set(c.index, c.target);
                reset.activate(fs);
                std::copy(r.ring.begin(), r.ring.end(), reset.ring.begin());
                reset.e.comb_state.delay.write_index = r.e.comb_state.delay.write_index;
                for (int k = 0; k < 4; ++k) {
                    r.process(x.data(), y.data(), block);
                    reset.process(x.data(), y_reset.data(), block);
                    ASSERT_TRUE(testsupport::sameBits(y, y_reset))
                        << fs << " Hz, index " << c.index << " to " << c.target;
                }
            }
        }
    }
}

// Values given after a reset but before the first sample processed after it (directly, or around
// blocks of no samples) apply as if given before the reset: from sample 0 the output is that of
// an engine set up with them. A change after the first sample glides.
TEST(DspEngine, ValuesBeforeTheFirstSampleStartOnTheirTargets) {
    const float values[] = {10.3f, 4.54f, 0.7f, 0.5f, 0.9f};
    const std::vector<float> x = noise(30000);
    Rig before(Rig::kAsProcessor);
    for (uint32_t k = 0; k < 5; ++k) {
        before.set(k, values[k]);
    }
    before.activate(48000.0f);
    const std::vector<float> expected = before.run(x);
    for (int empty_blocks = 0; empty_blocks <= 2; ++empty_blocks) {
        Rig r(Rig::kAsProcessor);
        r.activate(48000.0f);
        for (uint32_t k = 0; k < 5; ++k) {
            float none = 0.0f;
            if (empty_blocks == 2 && k == 2) {
                r.process(&none, &none, 0);
            }
            r.set(k, values[k]);
        }
        for (int i = 0; i < empty_blocks; ++i) {
            float none = 0.0f;
            r.process(&none, &none, 0);
        }
        EXPECT_TRUE(testsupport::sameBits(r.run(x), expected)) << empty_blocks << " empty blocks";
    }
    // After the first sample the same values glide in from the defaults.
    Rig late(Rig::kAsProcessor);
    late.activate(48000.0f);
    late.start();
    for (uint32_t k = 0; k < 5; ++k) {
        late.set(k, values[k]);
    }
    late.run(std::vector<float>(x.begin(), x.begin() + 200));
    EXPECT_LT(late.comb().ff_delay_cur, 10.3f * 0.001f);
    EXPECT_GT(late.comb().blend.current, 0.7f);
}
