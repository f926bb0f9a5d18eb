// combvane.lv2 as an LV2 host drives it: the module loaded from the built bundle, its one
// descriptor, and each instance's calls in the orders hosts really make them, including the
// ones a careless host makes (ports left unconnected, blocks of 0 samples, values outside the
// ranges or not a number, extreme sample rates, a refused allocation). The engine driven
// directly is the reference for the audio.
#include <dlfcn.h>
#include <math.h>
#include <string.h>

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine.h"
#include "engine_rig.h"
#include "expected_params.h"
#include "lv2_abi.h"
#include "signals.h"

#if !COMBVANE_SANITIZED
// malloc of this program and of the module it loads: the C library's, except that blocks of
// 64 KiB and more are refused while refuseLargeBlocks is set (the delay ring at 48 kHz is
// 192004 bytes).
static bool refuseLargeBlocks = false;
extern "C" void* __libc_malloc(size_t size);
extern "C" void* malloc(size_t size) {
    if (refuseLargeBlocks && size >= (size_t(64) << 10)) {
        return nullptr;
    }
    return __libc_malloc(size);
}
#endif

namespace {

const char kUri[] = "https://quimbrel.example/plugins/combvane";
constexpr uint32_t kControls = 5, kPortIn = 5, kPortOut = 6;

const LV2_Descriptor* descriptorAt(uint32_t index) {
    static void* module = dlopen(COMBVANE_LV2_BUNDLE "/combvane.so", RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        ADD_FAILURE() << dlerror();
        return nullptr;
    }
    using Entry = const LV2_Descriptor* (*)(uint32_t);
    auto entry = reinterpret_cast<Entry>(dlsym(module, "lv2_descriptor"));
    if (!entry) {
        ADD_FAILURE() << "no lv2_descriptor export";
        return nullptr;
    }
    return entry(index);
}

const LV2_Descriptor* plugin() {
    return descriptorAt(0);
}

// Deterministic material: decaying noise bursts over a low tone.
std::vector<float> testSignal(size_t frames) {
    return testsupport::burstsOverTone(frames, {.seed = 0x9E3779B9u,
                                                .noiseLevel = 0.5,
                                                .burstPeriod = 3000,
                                                .decaySamples = 400.0,
                                                .toneLevel = 0.2,
                                                .toneStep = 0.01});
}

// One instance with its control ports owned here: `controls` are what the host writes.
struct Instance {
    const LV2_Descriptor* d = nullptr;
    LV2_Handle h = nullptr;
    float controls[kControls] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

    explicit Instance(double rate, bool connectControls = true) : d(plugin()) {
        if (!d) {
            return;
        }
        h = d->instantiate(d, rate, COMBVANE_LV2_BUNDLE, nullptr);
        if (h && connectControls) {
            for (uint32_t i = 0; i < kControls; ++i) {
                d->connect_port(h, i, &controls[i]);
            }
        }
    }
    ~Instance() {
        if (h) {
            d->deactivate(h);
            d->cleanup(h);
        }
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    void run(const float* in, float* out, uint32_t n) {
        d->connect_port(h, kPortIn, const_cast<float*>(in));
        d->connect_port(h, kPortOut, out);
        d->run(h, n);
    }
    // `in` through the plug-in in blocks of `block` samples (the last one shorter).
    std::vector<float> render(const std::vector<float>& in, size_t block) {
        std::vector<float> out(in.size());
        for (size_t at = 0; at < in.size(); at += block) {
            const size_t n = std::min(block, in.size() - at);
            run(in.data() + at, out.data() + at, uint32_t(n));
        }
        return out;
    }
};

// The engine driven directly, as the plug-in should drive it: defaults at the reset, then the
// values at the start of the first block, which apply from its first sample as if set before the
// reset, every block with denormals flushed.
std::vector<float> reference(const std::vector<float>& in, double rate, const float values[5]) {
    testsupport::EngineRig rig(testsupport::EngineRig::kAsProcessor);
    rig.activate(float(rate));
    for (uint32_t i = 0; i < kControls; ++i) {
        rig.set(i, values[i]);
    }
    return rig.run(in);
}

void expectSame(const std::vector<float>& expected, const std::vector<float>& found,
                const std::string& what) {
    ASSERT_EQ(expected.size(), found.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        // Bit patterns: NaN must never appear, and -0 is not +0.
        uint32_t a, b;
        memcpy(&a, &expected[i], 4);
        memcpy(&b, &found[i], 4);
        ASSERT_EQ(a, b) << what << ": sample " << i << " (" << expected[i] << " vs " << found[i]
                        << ")";
    }
}

bool allFinite(const std::vector<float>& v) {
    for (float s : v) {
        if (!std::isfinite(s)) {
            return false;
        }
    }
    return true;
}

TEST(Lv2Descriptor, OnePluginWithEveryEntry) {
    const LV2_Descriptor* d = plugin();
    ASSERT_TRUE(d != nullptr);
    EXPECT_STREQ(d->URI, kUri);
    EXPECT_TRUE(d->instantiate && d->connect_port && d->activate && d->run && d->deactivate &&
                d->cleanup && d->extension_data);
    // No extension: a host that asks for any gets nothing.
    EXPECT_EQ(d->extension_data("http://lv2plug.in/ns/ext/state#interface"), nullptr);
    EXPECT_EQ(d->extension_data(""), nullptr);
    EXPECT_EQ(descriptorAt(1), nullptr);
    EXPECT_EQ(descriptorAt(UINT32_MAX), nullptr);
    EXPECT_EQ(plugin(), d); // the same descriptor every time
}

TEST(Lv2Audio, MatchesTheEngineAtEveryBlockSize) {
    const std::vector<float> in = testSignal(20000);
    const float values[5] = {12.5f, 4.5f, 0.5f, -0.5f, 0.9f};
    const std::vector<float> expected = reference(in, 48000.0, values);
    for (size_t block : {size_t(1), size_t(7), size_t(64), size_t(4096)}) {
        Instance p(48000.0);
        ASSERT_TRUE(p.h != nullptr);
        memcpy(p.controls, values, sizeof values);
        p.d->activate(p.h);
        expectSame(expected, p.render(in, block), "block " + std::to_string(block));
    }
}

// Hosts such as Ardour hand the same buffer for input and output.
TEST(Lv2Audio, InPlaceEqualsSeparateBuffers) {
    const std::vector<float> in = testSignal(6000);
    Instance a(44100.0), b(44100.0);
    ASSERT_TRUE(a.h && b.h);
    const float values[5] = {3.0f, 2.0f, 0.7f, 0.7f, 0.5f};
    memcpy(a.controls, values, sizeof values);
    memcpy(b.controls, values, sizeof values);
    a.d->activate(a.h);
    b.d->activate(b.h);
    const std::vector<float> separate = a.render(in, 256);
    std::vector<float> inPlace = in;
    for (size_t at = 0; at < inPlace.size(); at += 256) {
        const size_t n = std::min<size_t>(256, inPlace.size() - at);
        b.run(inPlace.data() + at, inPlace.data() + at, uint32_t(n));
    }
    expectSame(separate, inPlace, "in place");
}

// activate is a fresh start whatever ran before: the same input gives the same output as on a
// new instance at the same values.
TEST(Lv2Lifecycle, ActivateAgainForgetsTheHistory) {
    const std::vector<float> in = testSignal(8000);
    Instance used(48000.0), fresh(48000.0);
    ASSERT_TRUE(used.h && fresh.h);
    const float values[5] = {100.0f, 50.0f, 0.5f, 0.5f, 0.8f};
    memcpy(used.controls, values, sizeof values);
    used.d->activate(used.h);
    used.render(in, 512);
    used.d->deactivate(used.h);
    used.d->activate(used.h);
    // The engine holds the values now, so no glide follows this activation; on the fresh
    // instance the values arrive before its activation's reset through one 0-sample block.
    memcpy(fresh.controls, values, sizeof values);
    fresh.d->activate(fresh.h);
    fresh.run(nullptr, nullptr, 0);
    fresh.d->activate(fresh.h);
    expectSame(fresh.render(in, 512), used.render(in, 512), "after a second activation");
}

// Ports are connected after activate by some hosts, and a careless one runs with some missing:
// nothing is read from or written to a port that is not connected.
// The port values a host has written when the first run comes (set before activate, or changed
// after a run of no samples) apply from sample 0 as values set before the activation do; a
// change in the second block glides as any later change does.
TEST(Lv2Audio, FirstValuesApplyFromSampleZero) {
    const float values[5] = {110.0f, 4.54f, 0.7f, 0.45f, 0.9f};
    const std::vector<float> first = testSignal(3000), second = testSignal(6000);
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        for (const bool emptyRunFirst : {false, true}) {
            const std::string what = std::to_string(rate) + (emptyRunFirst ? " empty run" : "");
            Instance p(rate);
            ASSERT_TRUE(p.h != nullptr);
            p.d->activate(p.h);
            float none = 0.0f;
            if (emptyRunFirst) {
                p.run(&none, &none, 0);
            }
            memcpy(p.controls, values, sizeof values);
            const std::vector<float> got = p.render(first, 512);
            testsupport::EngineRig rig(testsupport::EngineRig::kAsProcessor);
            for (uint32_t i = 0; i < kControls; ++i) {
                rig.set(i, values[i]);
            }
            rig.activate(float(rate));
            expectSame(rig.run(first), got, what);
            p.controls[4] = 0.2f;
            rig.set(4, 0.2f);
            expectSame(rig.run(second), p.render(second, 512), what + ", second block");
            EXPECT_NE(rig.comb().fb.current, 0.2f) << what; // still gliding
        }
    }
}

// Automation from the defaults to a long feedback delay at a high feedback coefficient lands on
// the values exactly: with a silent first second, the render from 1 s on is the one with the
// values written before activation.
TEST(Lv2Audio, AutomatedGlidesLandOnTheValues) {
    const double rate = 96000.0;
    const size_t block = 512, frames = size_t(3 * rate);
    std::vector<float> in = testSignal(frames);
    std::fill(in.begin(), in.begin() + long(rate), 0.0f);
    std::vector<std::vector<float>> renders;
    for (const bool automated : {false, true}) {
        Instance p(rate);
        ASSERT_TRUE(p.h != nullptr);
        if (!automated) {
            p.controls[1] = 250.7f;
            p.controls[4] = 0.999f;
        }
        p.d->activate(p.h);
        std::vector<float> out(frames);
        for (size_t at = 0; at < frames; at += block) {
            if (automated && at == block) {
                p.controls[1] = 250.7f;
                p.controls[4] = 0.999f;
            }
            p.run(in.data() + at, out.data() + at, uint32_t(std::min(block, frames - at)));
        }
        renders.push_back(std::vector<float>(out.begin() + long(rate), out.end()));
    }
    expectSame(renders[0], renders[1], "from 1 s on");
}

TEST(Lv2Robustness, PortsNotConnected) {
    const std::vector<float> in = testSignal(512);
    {
        Instance p(48000.0, false);
        ASSERT_TRUE(p.h != nullptr);
        p.d->activate(p.h); // nothing connected yet
        p.d->run(p.h, 0);
        p.d->run(p.h, 512); // still nothing: no buffer to read or write
        std::vector<float> out(512, 7.0f);
        p.d->connect_port(p.h, kPortOut, out.data());
        p.d->run(p.h, 512); // an output without an input: silence
        EXPECT_EQ(out, std::vector<float>(512, 0.0f));
        // Controls still unconnected: the defaults, so the output is the input.
        p.run(in.data(), out.data(), 512);
        EXPECT_EQ(out, in);
    }
    {
        Instance p(48000.0);
        ASSERT_TRUE(p.h != nullptr);
        p.d->activate(p.h);
        std::vector<float> sentinel(64, 3.0f);
        p.d->connect_port(p.h, kPortIn, nullptr); // an input disconnected again
        p.d->connect_port(p.h, kPortOut, sentinel.data());
        p.d->run(p.h, 64);
        EXPECT_EQ(sentinel, std::vector<float>(64, 0.0f));
        // Indices past the last port are ignored.
        float stray = 5.0f;
        p.d->connect_port(p.h, 7, &stray);
        p.d->connect_port(p.h, UINT32_MAX, &stray);
        p.run(in.data(), sentinel.data(), 64);
        EXPECT_EQ(stray, 5.0f);
    }
}

// A block of 0 samples touches no sample and, placed between two blocks, changes nothing: the
// values it takes would have been taken by the next block at the same sample.
TEST(Lv2Robustness, ZeroSampleBlocks) {
    const std::vector<float> in = testSignal(2048);
    Instance a(48000.0), b(48000.0);
    ASSERT_TRUE(a.h && b.h);
    a.d->activate(a.h);
    b.d->activate(b.h);
    std::vector<float> outA(2048), outB(2048);
    float untouched = 9.0f;
    a.run(&untouched, &untouched, 0);
    EXPECT_EQ(untouched, 9.0f);
    a.run(in.data(), outA.data(), 1024);
    b.run(in.data(), outB.data(), 1024);
    a.controls[1] = 10.0f;
    a.controls[4] = 0.7f;
    b.controls[1] = 10.0f;
    b.controls[4] = 0.7f;
    a.run(nullptr, nullptr, 0);
    a.run(in.data() + 1024, outA.data() + 1024, 0);
    a.run(in.data() + 1024, outA.data() + 1024, 1024);
    b.run(in.data() + 1024, outB.data() + 1024, 1024);
    expectSame(outB, outA, "with 0-sample blocks between");
}

// Values outside a port's range sound exactly like the range's end; a NaN is ignored: the
// parameter keeps the value it had, nothing that is not a number reaches the delay ring, and the
// output stays finite.
TEST(Lv2Robustness, OutOfRangeAndNaNControlValues) {
    const std::vector<float> in = testSignal(12000);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float base[5] = {20.0f, 7.0f, 0.6f, 0.4f, 0.5f};
    struct Case {
        uint32_t port;
        float written;  // what the host writes into the port
        float expected; // the value that must be heard: a range end, or the value kept
    };
    const Case cases[] = {
        {0, 1500.0f, 1000.0f}, {0, -3.0f, 0.0f},   {0, inf, 1000.0f},    {0, nan, 20.0f},
        {1, 2000.0f, 1000.0f}, {1, -inf, 0.0f},    {1, nan, 7.0f},       {2, 1.5f, 1.0f},
        {2, -0.5f, 0.0f},      {2, nan, 0.6f},     {3, 2.0f, 1.0f},      {3, -inf, -1.0f},
        {3, -nan, 0.4f},       {4, 1.0f, 0.999f},  {4, -1.0f, -0.999f},  {4, inf, 0.999f},
        {4, nan, 0.5f},        {4, 1e30f, 0.999f}, {0, 1000.5f, 1000.0f}};
    for (const Case& c : cases) {
        const std::string what =
            "port " + std::to_string(c.port) + " = " + std::to_string(c.written);
        // The written value arrives in the second block, after the first has run at `base`.
        Instance written(48000.0), heard(48000.0);
        ASSERT_TRUE(written.h && heard.h);
        memcpy(written.controls, base, sizeof base);
        memcpy(heard.controls, base, sizeof base);
        written.d->activate(written.h);
        heard.d->activate(heard.h);
        std::vector<float> outW(in.size()), outH(in.size());
        written.run(in.data(), outW.data(), 4000);
        heard.run(in.data(), outH.data(), 4000);
        written.controls[c.port] = c.written;
        heard.controls[c.port] = c.expected;
        written.run(in.data() + 4000, outW.data() + 4000, 8000);
        heard.run(in.data() + 4000, outH.data() + 4000, 8000);
        expectSame(outH, outW, what);
        EXPECT_TRUE(allFinite(outW)) << what;
    }
    // NaN in every port from the first block on: the defaults, so the input passes unchanged.
    Instance p(48000.0);
    ASSERT_TRUE(p.h != nullptr);
    for (float& v : p.controls) {
        v = nan;
    }
    p.d->activate(p.h);
    expectSame(in, p.render(in, 1000), "NaN everywhere");
}

// The sample rate comes from instantiate and is taken as the VST 3 processor takes it: rounded to
// float, then a positive number up to 10 MHz. Any other rate gets no instance; every such rate
// gets a working one.
TEST(Lv2Robustness, ExtremeSampleRates) {
    const double refused[] = {0.0,
                              -0.0,
                              -48000.0,
                              std::numeric_limits<double>::denorm_min(), // 0 as a float
                              1e-300,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              10000001.0,
                              1e300};
    for (double rate : refused) {
        const LV2_Descriptor* d = plugin();
        ASSERT_TRUE(d != nullptr);
        LV2_Handle h = d->instantiate(d, rate, COMBVANE_LV2_BUNDLE, nullptr);
        EXPECT_EQ(h, nullptr) << rate;
        if (h) {
            d->cleanup(h);
        }
    }
    // 10000000.4 rounds to the limit itself.
    const double accepted[] = {1e-30, 1.0, 8000.0, 44100.0, 384000.0, 10000000.0, 10000000.4};
    const std::vector<float> in = testSignal(4096);
    for (double rate : accepted) {
        Instance p(rate);
        ASSERT_TRUE(p.h != nullptr) << rate;
        p.controls[0] = 1000.0f; // the longest delays the ring holds at this rate
        p.controls[1] = 1000.0f;
        p.controls[3] = 0.5f;
        p.controls[4] = 0.9f;
        p.d->activate(p.h);
        const std::vector<float> out = p.render(in, 1024);
        EXPECT_TRUE(allFinite(out)) << rate;
    }
}

// A refused allocation in instantiate gives no instance (and no half-made one). The test program
// refuses large blocks on request (refuseLargeBlocks below); the instance record itself is small.
TEST(Lv2Robustness, RefusedAllocationGivesNoInstance) {
#if COMBVANE_SANITIZED
    GTEST_SKIP() << "the sanitizer run-time owns the allocator";
#else
    const LV2_Descriptor* d = plugin();
    ASSERT_TRUE(d != nullptr);
    refuseLargeBlocks = true;
    LV2_Handle refused = d->instantiate(d, 48000.0, COMBVANE_LV2_BUNDLE, nullptr);
    refuseLargeBlocks = false;
    EXPECT_EQ(refused, nullptr);
    if (refused) {
        d->cleanup(refused);
    }
    LV2_Handle granted = d->instantiate(d, 48000.0, COMBVANE_LV2_BUNDLE, nullptr);
    EXPECT_NE(granted, nullptr);
    if (granted) {
        d->cleanup(granted);
    }
#endif
}

} // namespace
