// The block routine (lx_comb_process) takes shortcuts: it skips the smoothing of values that have
// settled on their targets, runs settled filters on plain pointers between ring wraps and in
// groups of four samples where the processor has four lanes, and keeps gliding state in
// registers. None of that may change
// a bit: every test here runs it next to the one-sample-at-a-time form (lx_comb_process_each) on
// the same settings, block sizes and signals and requires identical output bits, identical ring
// contents and an identical engine record afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dsp_rig.h"
#include "mxcsr.h"
#include "scenario.h"

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kMaxFloat = std::numeric_limits<float>::max();

// MXCSR modes the engine may run under: the processor sets flush-to-zero and
// denormals-are-zero, direct callers may leave either clear, and a host may even have changed
// the rounding direction (bits 13-14). No shortcut may depend on any of them.
struct CsrMode {
    const char* name;
    unsigned int bits;
};
const CsrMode kCsrModes[] = {{"ieee", 0u},         {"ftz", 0x8000u},         {"daz", 0x40u},
                             {"ftz+daz", 0x8040u}, {"down", 0x2000u},        {"up", 0x4000u},
                             {"zero", 0x6000u},    {"zero+ftz+daz", 0xe040u}};

// A parameter's name in test names and messages, not its bytes (its address changes per run).
void PrintTo(const CsrMode& m, std::ostream* os) {
    *os << m.name;
}

struct ScopedCsr : testsupport::ScopedMxcsr {
    explicit ScopedCsr(unsigned int bits) : ScopedMxcsr(bits, testsupport::kMxcsrModeBits) {}
};

// A NaN with a chosen payload and sign.
float nan_with(uint32_t payload, bool negative) {
    return from_bits((negative ? 0xff800000u : 0x7f800000u) | 0x00400000u | (payload & 0x3fffffu));
}

// Input signals: each block picks one kind, so a block of DC or silence lets glides settle on a
// steady signal and the special values arrive both alone and in runs.
enum SignalKind : uint32_t {
    kNoise,
    kImpulses,
    kDc,
    kSilence,
    kDenormal,
    kNaN,
    kInfinity,
    kHuge,
    kMixed,
    kSignalKinds
};

float special_value(ScenarioRandom& r) {
    switch (r.next() % 9) {
    case 0:
        return nan_with(r.next(), r.chance(50));
    case 1:
        return r.chance(50) ? kInf : -kInf;
    case 2:
        return from_bits(r.next() & 0x807fffffu); // denormal or signed zero
    case 3:
        return r.chance(50) ? kMaxFloat : -kMaxFloat;
    case 4:
        return r.chance(50) ? 0.0f : -0.0f;
    case 5:
        return std::numeric_limits<float>::min() * r.uniform(-2.0f, 2.0f); // around FLT_MIN
    default:
        return r.uniform(-1.0f, 1.0f);
    }
}

void fill_signal(ScenarioRandom& r, uint32_t kind, std::vector<float>& x) {
    const float dc = r.uniform(-1.0f, 1.0f);
    for (size_t i = 0; i < x.size(); ++i) {
        float v = 0.0f;
        switch (kind) {
        case kNoise:
            v = r.uniform(-1.0f, 1.0f);
            break;
        case kImpulses:
            v = r.chance(3) ? r.uniform(-1.0f, 1.0f) : 0.0f;
            break;
        case kDc:
            v = dc;
            break;
        case kSilence:
            v = 0.0f;
            break;
        case kDenormal:
            v = from_bits(r.next() & 0x807fffffu);
            break;
        case kNaN:
            v = r.chance(5) ? nan_with(r.next(), r.chance(50)) : r.uniform(-1.0f, 1.0f);
            break;
        case kInfinity:
            v = r.chance(5) ? (r.chance(50) ? kInf : -kInf) : r.uniform(-1.0f, 1.0f);
            break;
        case kHuge:
            v = r.uniform(-1.0f, 1.0f) * 1e38f;
            break;
        default:
            v = r.chance(10) ? special_value(r) : r.uniform(-1.0f, 1.0f);
            break;
        }
        x[i] = v;
    }
}

// Mostly the ordinary signals; the non-finite kinds rarely, since one NaN in the ring stays there
// (and, through the feedback tap, spreads) until the next reset.
uint32_t pick_kind(ScenarioRandom& r) {
    const uint32_t p = r.next() % 100;
    if (p < 30) {
        return kNoise;
    }
    if (p < 45) {
        return kImpulses;
    }
    if (p < 60) {
        return kDc;
    }
    if (p < 70) {
        return kSilence;
    }
    if (p < 80) {
        return kDenormal;
    }
    if (p < 86) {
        return kHuge;
    }
    if (p < 90) {
        return kMixed;
    }
    return p < 95 ? kNaN : kInfinity;
}

// Block sizes: the small ones (0 to 5) that leave groups of four incomplete, odd sizes, host
// sizes, and a long one that crosses several ring wraps on a small ring.
size_t pick_block(ScenarioRandom& r) {
    const uint32_t p = r.next() % 100;
    if (p < 25) {
        return r.next() % 6;
    }
    if (p < 70) {
        return r.next() % 300;
    }
    if (p < 90) {
        const size_t host[] = {32, 64, 128, 256, 512, 1024};
        return host[r.next() % 6];
    }
    return 1000 + r.next() % 4000;
}

// Two engines on their own rings, one run by the block routine, one by the per-sample form.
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
    // Delay targets in seconds, straight to the comb filter (exact tap positions).
    void set_delays_s(float ff_s, float fb_s) {
        lx_comb_set_ff_delay(&fast.comb(), ff_s);
        lx_comb_set_ff_delay(&each.comb(), ff_s);
        lx_comb_set_fb_delay(&fast.comb(), fb_s);
        lx_comb_set_fb_delay(&each.comb(), fb_s);
        fast.e.memo.valid = 0; // the filter touched past the engine: the memo's caller clears it
    }
};

// The engine records must match in every byte but the ring pointer, which points at each side's
// own ring; the rings must match sample for sample, NaN payloads included.
::testing::AssertionResult same_engine(const Pair& p) {
    engine a = p.fast.e;
    engine b = p.each.e;
    a.comb_state.delay.buffer = nullptr;
    b.comb_state.delay.buffer = nullptr;
    a.memo = {}; // only the block routine keeps one
    b.memo = {};
    if (memcmp(&a, &b, sizeof a) != 0) {
        return ::testing::AssertionFailure() << "engine records differ";
    }
    if (p.fast.ring.size() != p.each.ring.size() ||
        (!p.fast.ring.empty() &&
         memcmp(p.fast.ring.data(), p.each.ring.data(), p.fast.ring.size() * sizeof(float)) != 0)) {
        return ::testing::AssertionFailure() << "rings differ";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (bits(a[i]) != bits(b[i])) {
            return ::testing::AssertionFailure()
                   << "sample " << i << ": " << std::hex << bits(a[i]) << " vs " << bits(b[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

// One block through both sides, the block routine with the engine's memo of its settled choice
// (as engine_process runs it). In place (output array = input array) when asked.
::testing::AssertionResult run_block(Pair& p, const std::vector<float>& x, bool in_place) {
    const size_t n = x.size();
    std::vector<float> a(x), b(x); // in place: the routine overwrites its own input
    std::vector<float> ya(n, 1.0f), yb(n, 1.0f);
    float* out_a = in_place ? a.data() : ya.data();
    float* out_b = in_place ? b.data() : yb.data();
    lx_comb_process_memo(&p.fast.e.comb_coeffs, &p.fast.e.comb_state, a.data(), out_a, n,
                         &p.fast.e.memo);
    lx_comb_process_each(&p.each.e.comb_coeffs, &p.each.e.comb_state, b.data(), out_b, n);
    ::testing::AssertionResult r = in_place ? same_bits(a, b) : same_bits(ya, yb);
    if (!r) {
        return r;
    }
    return same_engine(p);
}

// Any parameter value, now and then outside its range or not finite (direct engine calls can
// deliver those; the processor never does).
float wild_value(ScenarioRandom& r, uint32_t index) {
    const uint32_t p = r.next() % 100;
    if (p < 85) {
        return scenario_value(r, index);
    }
    switch (p % 6) {
    case 0:
        return nan_with(r.next(), r.chance(50));
    case 1:
        return r.chance(50) ? kInf : -kInf;
    case 2:
        return -r.uniform(0.0f, 100.0f);
    case 3:
        return index <= 1 ? r.uniform(1000.0f, 5000.0f) : r.uniform(-3.0f, 3.0f);
    case 4:
        return r.chance(50) ? -0.0f : 0.0f;
    default:
        return from_bits(r.next() & 0x807fffffu);
    }
}

float pick_rate(ScenarioRandom& r) {
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 8000.0f, 22050.0f, 192000.0f,
                           100.0f,   128.0f,   1000.0f,  1.5f,    3.0f,     4.0f,
                           5.0f,     6.0f,     0.0f,     44100.5f};
    return rates[r.next() % 16];
}

struct ScenarioOptions {
    bool wild_values;   // non-finite and out-of-range targets
    bool special_input; // NaN, infinities and the rest in the signal
};

// Random settings before the reset, then blocks of random size with targets changed at random
// block edges, sometimes a long hold so glides reach their fixed points, now and then a new
// activation at another rate.
void run_scenario(uint64_t seed, const ScenarioOptions& o) {
    ScenarioRandom r{seed};
    Pair p;
    auto value = [&](uint32_t i) {
        return o.wild_values ? wild_value(r, i) : scenario_value(r, i);
    };
    for (uint32_t i = 0; i < 5; ++i) {
        p.set(i, value(i));
    }
    p.activate(pick_rate(r));
    std::vector<float> x;
    uint32_t hold = 0;
    for (int block = 0; block < 120; ++block) {
        if (hold > 0) {
            --hold;
        } else {
            for (uint32_t i = 0; i < 5; ++i) {
                if (r.chance(20)) {
                    p.set(i, value(i));
                }
            }
            if (r.chance(10)) {
                hold = 5 + r.next() % 30;
            }
            if (r.chance(2)) {
                p.activate(pick_rate(r));
            }
        }
        x.resize(pick_block(r));
        uint32_t kind = pick_kind(r);
        if (!o.special_input && kind >= kNaN) {
            kind = kNoise;
        }
        fill_signal(r, kind, x);
        ASSERT_TRUE(run_block(p, x, r.chance(30)))
            << "seed " << seed << " block " << block << " size " << x.size() << " kind " << kind;
    }
}

class DspFastPathCsr : public ::testing::TestWithParam<CsrMode> {};

TEST_P(DspFastPathCsr, RandomScenarios) {
    ScopedCsr csr(GetParam().bits);
    for (uint64_t seed = 1; seed <= 80; ++seed) {
        run_scenario(seed, {false, false});
    }
}

TEST_P(DspFastPathCsr, RandomScenariosWithSpecialInput) {
    ScopedCsr csr(GetParam().bits);
    for (uint64_t seed = 1001; seed <= 1060; ++seed) {
        run_scenario(seed, {false, true});
    }
}

TEST_P(DspFastPathCsr, RandomScenariosWithWildTargets) {
    ScopedCsr csr(GetParam().bits);
    for (uint64_t seed = 2001; seed <= 2060; ++seed) {
        run_scenario(seed, {true, true});
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, DspFastPathCsr, ::testing::ValuesIn(kCsrModes),
                         [](const ::testing::TestParamInfo<CsrMode>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 ch = ch == '+' ? '_' : ch;
                             }
                             return name;
                         });

// Settled filters at the tap positions where the grouped path changes its mind: feedback taps
// around the four-sample minimum and around the ring length, feedforward taps at 0 to 4 and at
// the last slots of the ring, integral and fractional. The rate is a power of two, so delays of
// k / fs seconds give tap positions of exactly k samples.
TEST(DspFastPath, SettledAtTapBoundaries) {
    const float fs = 64.0f; // ring of 65 slots
    const float length = 65.0f;
    const float ff_taps[] = {0,          1,          2,          3,          4,
                             5,          length - 6, length - 5, length - 4, length - 3,
                             length - 2, length - 1, length,     length + 3};
    // Feedback delays in samples: the tap sits one sample shorter.
    const float fb_delays[] = {0, 1,          1.5f,       2,      3,          3.5f,      4,
                               5, length - 2, length - 1, length, length + 1, length + 7};
    const float fracs[] = {0.0f, 0.25f};
    ScenarioRandom r{99};
    std::vector<float> x;
    int cases = 0;
    for (float ff : ff_taps) {
        for (float fb : fb_delays) {
            for (float frac : fracs) {
                Pair p;
                p.set(2, r.uniform(-1.0f, 1.0f));
                p.set(3, r.uniform(-1.0f, 1.0f));
                p.set(4, r.uniform(-0.999f, 0.999f));
                p.set_delays_s((ff + frac) / fs, (fb + frac) / fs);
                p.activate(fs);
                for (int block = 0; block < 12; ++block) {
                    x.resize(pick_block(r) % 200);
                    fill_signal(r, pick_kind(r) % kNaN, x);
                    ASSERT_TRUE(run_block(p, x, r.chance(30)))
                        << "ff " << ff << " fb " << fb << " frac " << frac << " block " << block;
                }
                ++cases;
            }
        }
    }
    EXPECT_EQ(cases, 14 * 13 * 2);
}

// A settled filter whose ring is wrapped many times in one block: each wrap cuts the grouped run,
// and the cuts fall at every offset within a group of four.
TEST(DspFastPath, SettledAcrossManyWraps) {
    const float rates[] = {5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 11.0f, 64.0f, 100.0f};
    ScenarioRandom r{5};
    for (float fs : rates) {
        Pair p;
        p.set(0, r.uniform(0.0f, 1000.0f));
        p.set(1, r.uniform(500.0f, 1000.0f));
        p.set(2, 0.5f);
        p.set(3, -0.75f);
        p.set(4, 0.9f);
        p.activate(fs);
        std::vector<float> x;
        for (int block = 0; block < 20; ++block) {
            x.resize(1 + r.next() % 1500);
            fill_signal(r, kNoise, x);
            ASSERT_TRUE(run_block(p, x, block % 2 == 0)) << "fs " << fs << " block " << block;
        }
    }
}

// An output array that starts a few samples after the input array: every output write lands on
// an input the per-sample form reads later, so a group of four must not read ahead of it.
TEST(DspFastPath, OverlappingOutputArray) {
    for (const bool glide : {false, true}) {
        for (size_t shift = 1; shift <= 5; ++shift) {
            Pair p;
            if (glide) { // from the defaults: both delays and the coefficients glide
                p.activate(48000.0f);
            }
            p.set(0, 10.3f);
            p.set(1, 250.7f);
            p.set(2, 0.7f);
            p.set(3, 0.5f);
            p.set(4, 0.6f);
            if (!glide) {
                p.activate(48000.0f);
            }
            ScenarioRandom r{shift};
            for (int block = 0; block < 4; ++block) {
                const size_t n = 256;
                std::vector<float> a(n + shift), b;
                fill_signal(r, kNoise, a);
                b = a;
                lx_comb_process(&p.fast.e.comb_coeffs, &p.fast.e.comb_state, a.data(),
                                a.data() + shift, n);
                lx_comb_process_each(&p.each.e.comb_coeffs, &p.each.e.comb_state, b.data(),
                                     b.data() + shift, n);
                ASSERT_TRUE(same_bits(a, b))
                    << (glide ? "gliding" : "settled") << " shift " << shift << " block " << block;
                ASSERT_TRUE(same_engine(p));
            }
        }
    }
}

// The settled choice kept from block to block (lx_comb_memo) while the floating-point modes,
// the arrays (apart, in place, the output one to three samples after the input) and the signal
// change between blocks, for the settled states that have kernels of their own: the defaults'
// pass-through, a feedback coefficient of +-0 at the one-sample minimum, short feedback taps, long
// ones, and coefficients whose settling depends on the modes (a denormal target, kept by no
// memo). Every block is checked against the per-sample form.
TEST(DspFastPath, RememberedChoiceAcrossModesAndArrays) {
    struct Settings {
        float ff_ms, fb_ms, blend, ff, fb;
    };
    const float denormal = from_bits(0x00012345u);
    const Settings settings[] = {
        {0.0f, 0.0f, 1.0f, 0.0f, 0.0f},      {0.0f, 0.0f, 1.0f, -0.0f, -0.0f},
        {10.3f, 0.0f, 0.7f, 0.5f, 0.0f},     {10.3f, 0.01f, 0.7f, 0.5f, 0.6f},
        {10.3f, 0.0625f, 0.7f, 0.5f, 0.6f},  {0.0625f, 0.2f, -0.4f, 0.9f, -0.95f},
        {10.3f, 250.7f, 0.7f, 0.5f, 0.6f},   {10.3f, 250.7f, 0.7f, denormal, 0.6f},
        {0.0f, 0.0f, denormal, 0.0f, -0.0f}, {1000.0f, 1000.0f, 1.0f, 1.0f, -1.0f},
    };
    const size_t sizes[] = {1, 2, 3, 4, 5, 7, 16, 32, 64, 256, 1000};
    const uint32_t kinds[] = {kNoise, kSilence, kDc, kDenormal, kImpulses};
    ScenarioRandom r{4242};
    for (const Settings& st : settings) {
        Pair p;
        p.set(0, st.ff_ms);
        p.set(1, st.fb_ms);
        p.set(2, st.blend);
        p.set(3, st.ff);
        p.set(4, st.fb);
        p.activate(48000.0f);
        const bool mode_dependent =
            bits(st.ff) == bits(denormal) || bits(st.blend) == bits(denormal);
        int remembered = 0; // blocks run on a kept choice
        for (int block = 0; block < 300; ++block) {
            const CsrMode& mode = kCsrModes[r.next() % 8];
            const ScopedCsr csr(mode.bits);
            const size_t n = sizes[r.next() % 11];
            const size_t layout = r.next() % 5; // 0 apart, 1 in place, 2..4 output shifted by 1..3
            std::vector<float> x(n + 3);
            fill_signal(r, kinds[r.next() % 5], x);
            std::vector<float> a(x), b(x);
            std::vector<float> ya(n, 1.0f), yb(n, 1.0f);
            remembered += p.fast.e.memo.valid;
            float* out_a = layout == 0 ? ya.data() : a.data() + (layout - 1);
            float* out_b = layout == 0 ? yb.data() : b.data() + (layout - 1);
            lx_comb_process_memo(&p.fast.e.comb_coeffs, &p.fast.e.comb_state, a.data(), out_a, n,
                                 &p.fast.e.memo);
            lx_comb_process_each(&p.each.e.comb_coeffs, &p.each.e.comb_state, b.data(), out_b, n);
            ASSERT_TRUE(same_bits(a, b) && same_bits(ya, yb))
                << st.ff_ms << "/" << st.fb_ms << " " << mode.name << " block " << block << " size "
                << n << " layout " << layout;
            ASSERT_TRUE(same_engine(p)) << st.ff_ms << "/" << st.fb_ms << " block " << block;
        }
#if !defined(LX_COMB_REFERENCE) // the reference build keeps no memo
        if (mode_dependent) {
            EXPECT_EQ(remembered, 0) << st.ff_ms << "/" << st.fb_ms;
        } else {
            EXPECT_GT(remembered, 250) << st.ff_ms << "/" << st.fb_ms;
        }
#else
        EXPECT_EQ(remembered, 0);
        (void)mode_dependent;
#endif
    }
}

// Glides at a host rate held long enough to land on their targets, long delays (which land from
// outside the snap threshold) and coefficients included, so that the fast path takes its settled
// kernels after every glide. Then new targets while the ring is full of signal.
TEST(DspFastPath, LongGlidesLandOnTheirTargets) {
    const ScopedCsr csr(0x8040u);
    struct Targets {
        float ff_ms, fb_ms, blend, ff, fb;
    };
    const Targets steps[] = {{500.0f, 250.7f, 0.3f, 0.9f, -0.6f},
                             {10.3f, 0.01f, 1.0f, 0.0f, 0.0f},
                             {1000.0f, 1000.0f, 0.0f, 1.0f, 0.999f},
                             {0.0f, 3.0f, 0.5f, -1.0f, -0.999f},
                             {0.02f, 0.0f, 0.25f, 0.25f, 0.25f}};
    Pair p;
    p.set(1, 20.0f);
    p.set(4, 0.7f);
    p.activate(48000.0f);
    ScenarioRandom r{7};
    std::vector<float> x(2048);
    for (const Targets& t : steps) {
        p.set(0, t.ff_ms);
        p.set(1, t.fb_ms);
        p.set(2, t.blend);
        p.set(3, t.ff);
        p.set(4, t.fb);
        for (int block = 0; block < 40; ++block) { // 1.7 s, about 35 time constants
            fill_signal(r, block % 5 == 4 ? kDc : kNoise, x);
            ASSERT_TRUE(run_block(p, x, false)) << "target " << t.ff_ms << " block " << block;
        }
        const lx_comb_coeffs& c = p.fast.comb();
        EXPECT_EQ(bits(c.ff_delay_cur), bits(c.ff_delay)) << t.ff_ms;
        EXPECT_EQ(bits(c.fb_delay_cur), bits(c.fb_delay)) << t.fb_ms;
        // A coefficient gliding to 0 decays geometrically and never stops short; it reaches 0
        // only where it underflows, after about 4.4 s with flush-to-zero.
        for (const lx_smoothed_coeff* k : {&c.blend, &c.ff, &c.fb}) {
            if (k->target != 0.0f) {
                EXPECT_EQ(bits(k->current), bits(k->target)) << k->target;
            }
        }
    }
}

// NaN in the signal with distinct payloads and signs, through settled filters of each kind (the
// one-sample feedback minimum, short and long feedback taps): the payloads that come out and stay
// in the ring are those of the per-sample form.
TEST(DspFastPath, NaNPayloadsFollowThePerSampleForm) {
    struct Case {
        float ff_ms, fb_ms;
    };
    const Case cases[] = {{0.0f, 0.0f},    {10.3f, 0.0f}, {0.0f, 250.7f},
                          {10.3f, 250.7f}, {0.02f, 0.1f}, {1000.0f, 1000.0f}};
    for (const Case& k : cases) {
        Pair p;
        p.set(0, k.ff_ms);
        p.set(1, k.fb_ms);
        p.set(2, 0.7f);
        p.set(3, 0.5f);
        p.set(4, 0.6f);
        p.activate(48000.0f);
        ScenarioRandom r{11};
        std::vector<float> x(256);
        for (int block = 0; block < 250; ++block) {
            fill_signal(r, kNoise, x);
            for (int j = 0; j < 3; ++j) {
                x[r.next() % x.size()] = nan_with(r.next(), r.chance(50));
            }
            ASSERT_TRUE(run_block(p, x, block % 3 == 0))
                << "ff " << k.ff_ms << " fb " << k.fb_ms << " block " << block;
        }
    }
}

// Silence reaching a settled filter at the one-sample feedback minimum, right after a v of +0
// whose predecessor is not 0: the feedback read still blends in that predecessor (fraction 0.5),
// so the silent samples that follow are not silent inside the filter. With feedback 0.5 and a
// delay of 1.5 samples, inputs 1 and -0.25 give v = 1 and then v = 0.25 - 0.25 = +0; the table
// places that pair at the end of a block (the next one starts on it) and inside one, at every
// offset within a group of four, and adds an infinite coefficient state (a glide that
// overflowed) and the other rounding directions.
TEST(DspFastPath, SilenceAfterSignalAtTheOneSampleMinimum) {
    struct Case {
        float fb;
        unsigned int csr;
    };
    const Case cases[] = {{0.5f, 0u},      {0.5f, 0x2000u}, {0.5f, 0x4000u},
                          {0.5f, 0x6000u}, {-0.5f, 0u},     {-0.5f, 0x2000u}};
    for (const Case& k : cases) {
        ScopedCsr csr(k.csr);
        for (size_t at = 0; at < 8; ++at) {
            Pair p;
            p.set(2, 0.7f);
            p.set(3, 0.5f);
            p.set(4, k.fb);
            p.set_delays_s(0.0f, 1.5f / 64.0f);
            p.activate(64.0f);
            // The pair ends the first block, so the next block starts on it.
            std::vector<float> x(at + 2, 0.0f);
            x[at] = 1.0f;
            x[at + 1] = k.fb > 0.0f ? -0.25f : 0.25f;
            ASSERT_TRUE(run_block(p, x, false)) << "fb " << k.fb << " at " << at;
            ASSERT_TRUE(run_block(p, std::vector<float>(64, 0.0f), true));
            // And inside a block, followed by silence.
            x.assign(80, 0.0f);
            x[at + 20] = 1.0f;
            x[at + 21] = k.fb > 0.0f ? -0.25f : 0.25f;
            ASSERT_TRUE(run_block(p, x, false)) << "fb " << k.fb << " at " << at;
        }
    }
    // An infinite coefficient state (+0 times it is NaN): the first step of a glide overflows to
    // +infinity, which the next step cannot move, so it lands on the target.
    Pair p;
    p.set(4, 3e38f);
    p.set_delays_s(0.0f, 0.0f);
    p.activate(64.0f);
    p.set(4, -3e38f);
    ASSERT_TRUE(run_block(p, std::vector<float>(1, 0.0f), false));
    ASSERT_TRUE(std::isinf(p.fast.comb().fb.current));
    ASSERT_TRUE(run_block(p, std::vector<float>(64, 0.0f), false));
    ASSERT_EQ(bits(p.fast.comb().fb.current), bits(-3e38f));
}

// A feedback coefficient of exactly +0 or -0 at the one-sample minimum and just above it (the
// pass-through defaults, and any feedforward-only comb): v is x itself for normal inputs, and
// everything else (zeros of either sign, denormals, huge values, infinities, NaN) must come out
// as the per-sample form makes it, in every MXCSR mode, at every feedforward tap near 0 and near
// the end of the ring.
TEST(DspFastPath, ZeroFeedbackCoefficient) {
    const float fs = 64.0f; // ring of 65 slots
    const float ff_taps[] = {0.0f, 0.5f, 1.0f, 2.0f, 3.0f, 4.0f, 60.0f, 61.0f, 64.0f, 65.0f};
    const float fb_delays[] = {0.0f, 0.5f, 1.0f, 1.25f, 1.5f};
    const float coeffs[] = {0.0f, -0.0f};
    ScenarioRandom r{4242};
    std::vector<float> x;
    for (const CsrMode& mode : kCsrModes) {
        ScopedCsr csr(mode.bits);
        for (float ff : ff_taps) {
            for (float fb : fb_delays) {
                for (float g : coeffs) {
                    Pair p;
                    p.set(2, r.uniform(-1.0f, 1.0f));
                    p.set(3, r.uniform(-1.0f, 1.0f));
                    p.set(4, g);
                    p.set_delays_s(ff / fs, fb / fs);
                    p.activate(fs);
                    for (int block = 0; block < 8; ++block) {
                        x.resize(4 + r.next() % 150);
                        const uint32_t kind = block % 3 == 0 ? kNoise : pick_kind(r);
                        fill_signal(r, kind, x);
                        if (block % 2 == 1) { // special values now and then among the noise
                            for (int j = 0; j < 4; ++j) {
                                x[r.next() % x.size()] = special_value(r);
                            }
                        }
                        ASSERT_TRUE(run_block(p, x, r.chance(30)))
                            << mode.name << " ff " << ff << " fb " << fb << " g " << g << " block "
                            << block;
                    }
                }
            }
        }
    }
}

// A NaN or infinite smoothing state (from a NaN or infinite target) never counts as settled; its
// glide and whatever it does to the signal follow the per-sample form.
TEST(DspFastPath, NonFiniteSmootherStates) {
    const float values[] = {nan_with(1, false), nan_with(0x1234, true), kInf, -kInf};
    for (uint32_t index = 0; index < 5; ++index) {
        for (float v : values) {
            Pair p;
            p.set(0, 10.3f);
            p.set(1, 250.7f);
            p.set(2, 0.7f);
            p.set(3, 0.5f);
            p.set(4, 0.6f);
            p.activate(48000.0f);
            ScenarioRandom r{index};
            std::vector<float> x(300);
            for (int block = 0; block < 10; ++block) {
                if (block == 3) {
                    p.set(index, v);
                }
                if (block == 7) {
                    p.set(index, 0.5f); // a finite target again: a NaN state stays NaN
                }
                fill_signal(r, kNoise, x);
                ASSERT_TRUE(run_block(p, x, false))
                    << "index " << index << " value " << v << " block " << block;
            }
        }
    }
}

// Settled filters with short feedback delays, 1 to 16 samples, whole and fractional, where the
// recursion reads samples written one to four groups of four earlier: every MXCSR mode, block
// sizes that put the block edges at every offset within a group, in place and not. The rate is a
// power of two, so the delays are exact.
// Settled coefficients first; then the same with the coefficients gliding (new targets after the
// activation and again halfway), where the short taps meet the kernels that step them.
TEST(DspFastPath, ShortFeedbackDelays) {
    const float fs = 1024.0f;
    const float fracs[] = {0.0f, 0.25f, 0.5f, 0.75f};
    ScenarioRandom r{1717};
    std::vector<float> x;
    auto set_coefficients = [&](Pair& p) {
        p.set(2, r.uniform(-1.0f, 1.0f));
        p.set(3, r.uniform(-1.0f, 1.0f));
        p.set(4, r.chance(50) ? 0.9f : r.uniform(-0.999f, 0.999f));
    };
    for (const bool gliding : {false, true}) {
        for (const CsrMode& mode : kCsrModes) {
            ScopedCsr csr(mode.bits);
            for (int d = 1; d <= 16; ++d) {
                for (float frac : fracs) {
                    Pair p;
                    set_coefficients(p);
                    p.set_delays_s(r.chance(50) ? 0.0f : (float)(r.next() % 40) / fs,
                                   ((float)d + frac) / fs);
                    p.activate(fs);
                    for (int block = 0; block < 16; ++block) {
                        if (gliding && block % 8 == 0) {
                            set_coefficients(p);
                        }
                        x.resize(1 + (size_t)block % 9 + (block % 4 == 3 ? 64 : 0));
                        fill_signal(r, block % 5 == 4 ? pick_kind(r) % kNaN : kNoise, x);
                        ASSERT_TRUE(run_block(p, x, block % 3 == 0))
                            << (gliding ? "gliding " : "") << mode.name << " delay " << d << " + "
                            << frac << " block " << block;
                    }
                }
            }
        }
    }
}

// The defaults (pass-through: blend 1, feedforward and feedback 0, both delays 0) under every
// MXCSR mode and every kind of input, zeros of either sign, denormals, huge values, infinities and
// NaN among them; then one parameter at a time leaves its default at a block edge and comes back,
// so the blocks around each edge run both the pass-through and the general kernels.
TEST(DspFastPath, DefaultsPassThrough) {
    const float defaults[5] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    const float away[5] = {0.05f, 0.05f, 0.999f, -0.0f, 1e-30f};
    ScenarioRandom r{2424};
    std::vector<float> x;
    for (const CsrMode& mode : kCsrModes) {
        ScopedCsr csr(mode.bits);
        Pair p;
        for (uint32_t i = 0; i < 5; ++i) {
            p.set(i, defaults[i]);
        }
        p.activate(48000.0f);
        for (int block = 0; block < 60; ++block) {
            x.resize(block % 7 == 0 ? 256 : 1 + r.next() % 40);
            fill_signal(r, block % 2 == 0 ? kNoise : pick_kind(r), x);
            if (block % 3 == 1) {
                for (int j = 0; j < 3; ++j) {
                    x[r.next() % x.size()] = special_value(r);
                }
            }
            ASSERT_TRUE(run_block(p, x, r.chance(50))) << mode.name << " block " << block;
            if (block % 12 == 5) {
                const uint32_t k = (uint32_t)(block / 12) % 5;
                p.set(k, away[k]);
            } else if (block % 12 == 8) {
                p.set((uint32_t)(block / 12) % 5, defaults[(block / 12) % 5]);
            }
        }
    }
}

// A change at every block edge, of every parameter in turn, with blocks of 0 to 12 samples and
// now and then a long one: glides start at every offset within a group of four and within a
// chunk, and the kernels are chosen anew at each edge.
TEST(DspFastPath, ChangesAtEveryBlockEdge) {
    struct Start {
        float ff_ms, fb_ms;
    };
    const Start starts[] = {{0.0f, 0.0f}, {10.3f, 0.1f}, {0.02f, 250.7f}, {1000.0f, 0.33f}};
    ScenarioRandom r{3131};
    std::vector<float> x;
    for (const Start& st : starts) {
        for (const CsrMode& mode : {kCsrModes[0], kCsrModes[3], kCsrModes[4]}) {
            ScopedCsr csr(mode.bits);
            Pair p;
            p.set(0, st.ff_ms);
            p.set(1, st.fb_ms);
            p.set(2, 0.7f);
            p.set(3, 0.5f);
            p.set(4, 0.6f);
            p.activate(48000.0f);
            for (int block = 0; block < 150; ++block) {
                const uint32_t k = (uint32_t)block % 5;
                p.set(k, scenario_value(r, k));
                x.resize(block % 25 == 24 ? 700 : (size_t)(block % 13));
                fill_signal(r, block % 4 == 3 ? kDc : kNoise, x);
                ASSERT_TRUE(run_block(p, x, block % 2 == 0))
                    << mode.name << " start " << st.ff_ms << "/" << st.fb_ms << " block " << block;
            }
        }
    }
}

} // namespace
