// The processor's routines at unit level, on a PluginObject made here the way the factory makes
// it, so that the exchange with the state operations can be checked at each step: which pass
// owns the state lock, what it does with the two value arrays and the two flags, and stateRead
// on its own.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "memory_stream.h"
#include "param_changes.h"
#include "processor.h"
#include "state_codec.h"
#include "processor_support.h"

using namespace hostlib;
using namespace ptest;

namespace {

// A parameter-change list that runs a hook at every getParameterCount call (once per pass, from
// inside the pass) and otherwise answers from a ParamChanges list.
struct HookedChanges {
    const IParameterChangesVtbl* vtbl;
    ParamChanges inner;
    std::vector<void (*)(PluginObject*)> hooks; // one per pass; null: nothing
    PluginObject* object = nullptr;
    size_t calls = 0;

    static HookedChanges* self(void* p) { return static_cast<HookedChanges*>(p); }
    static tresult VSTCALL qi(void*, const char*, void** obj) {
        *obj = nullptr;
        return kNoIface;
    }
    static uint32_t VSTCALL one(void*) { return 1; }
    static int32_t VSTCALL count(void* p) {
        HookedChanges* h = self(p);
        if (h->calls < h->hooks.size() && h->hooks[h->calls]) {
            h->hooks[h->calls](h->object);
        }
        ++h->calls;
        IParameterChanges* c = h->inner.changes();
        return c->vtbl->getParameterCount(c);
    }
    static IParamValueQueue* VSTCALL data(void* p, int32_t i) {
        IParameterChanges* c = self(p)->inner.changes();
        return c->vtbl->getParameterData(c, i);
    }
    static IParamValueQueue* VSTCALL add(void*, const ParamID*, int32_t*) { return nullptr; }
    static constexpr IParameterChangesVtbl table = {qi, one, one, count, data, add};
    HookedChanges() : vtbl(&table) {}
    IParameterChanges* changes() { return reinterpret_cast<IParameterChanges*>(this); }
};

class ProcessorUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        p = static_cast<PluginObject*>(calloc(1, sizeof(PluginObject)));
        ASSERT_NE(nullptr, p);
        p->vtblIComponent = &pluginVtblIComponent;
        p->vtblIAudioProcessor = &pluginVtblIAudioProcessor;
        p->vtblIProcessContextRequirements = &pluginVtblIProcessContextRequirements;
        p->refCount = 1;
        comp = reinterpret_cast<IComponent*>(p);
        proc = reinterpret_cast<IAudioProcessor*>(&p->vtblIAudioProcessor);
        ASSERT_EQ(kOk, comp->vtbl->initialize(comp, hostContext()));
        ProcessSetup s{kRealtime, kSample32, 4096, 48000.0};
        ASSERT_EQ(kOk, proc->vtbl->setupProcessing(proc, &s));
        ASSERT_EQ(kOk, comp->vtbl->activateBus(comp, kAudio, kInput, 0, 1));
        ASSERT_EQ(kOk, comp->vtbl->activateBus(comp, kAudio, kOutput, 0, 1));
        ASSERT_EQ(kOk, comp->vtbl->setActive(comp, 1));
        ref.activate(48000.0f);
    }
    void TearDown() override {
        if (p) {
            comp->vtbl->setActive(comp, 0);
            comp->vtbl->terminate(comp);
            comp->vtbl->release(comp);
        }
    }

    std::vector<float> block(const std::vector<float>& in, IParameterChanges* changes) {
        buffers.resize(int32_t(in.size()));
        buffers.in[0] = in;
        EXPECT_EQ(kOk, proc->vtbl->process(proc, buffers.get(changes)));
        return buffers.out[0];
    }
    std::vector<float> params() const {
        return std::vector<float>(p->paramValues, p->paramValues + 5);
    }
    std::vector<float> state() const {
        return std::vector<float>(p->stateValues, p->stateValues + 5);
    }

    PluginObject* p = nullptr;
    IComponent* comp = nullptr;
    IAudioProcessor* proc = nullptr;
    ProcessBuffers buffers;
    RefEngine ref;
};

const std::vector<float> kDefaults = {0, 0, 1, 0, 0};

TEST_F(ProcessorUnitTest, FlagsThroughTheLifecycle) {
    EXPECT_EQ(0, p->stateLock);
    EXPECT_EQ(1, p->stateSynced);
    EXPECT_EQ(0, p->stateLoaded);
    EXPECT_EQ(kDefaults, params());
    EXPECT_EQ(kDefaults, state());

    MemoryStream out;
    ASSERT_EQ(kOk, comp->vtbl->getState(comp, out.stream()));
    EXPECT_EQ(0, p->stateSynced);
    EXPECT_EQ(0, p->stateLoaded);
    EXPECT_EQ(0, p->stateLock);

    const float v[5] = {1, 2, 0.5f, 0.25f, 0.125f};
    MemoryStream in(blobOf(v));
    ASSERT_EQ(kOk, comp->vtbl->setState(comp, in.stream()));
    EXPECT_EQ(0, p->stateSynced);
    EXPECT_EQ(1, p->stateLoaded);
    EXPECT_EQ(0, p->stateLock);
    EXPECT_EQ(kDefaults, params()); // not yet taken

    block(noise(8), nullptr);
    EXPECT_EQ(1, p->stateSynced);
    EXPECT_EQ(0, p->stateLoaded);
    EXPECT_EQ(0, p->stateLock);
    EXPECT_EQ(std::vector<float>(v, v + 5), params());

    // A refused setState changes neither flag.
    MemoryStream bad(std::vector<uint8_t>(19, 0));
    EXPECT_EQ(kFalse, comp->vtbl->setState(comp, bad.stream()));
    EXPECT_EQ(1, p->stateSynced);
    EXPECT_EQ(0, p->stateLoaded);
}

// getState holds the lock during the whole block: the change goes to paramValues only, both
// flags stay, and the lock is not released by passes that did not take it.
TEST_F(ProcessorUnitTest, ChangeWhileGetStateHoldsTheLock) {
    p->stateLock = 1; // getState, between its exchange and its release
    p->stateSynced = 0;
    HookedChanges changes;
    changes.object = p;
    changes.inner.add(kParams[kFfCoeff].id, 0, 0.9);
    const std::vector<float> in = noise(64, 1);
    // The engine does not hear the change during this block.
    EXPECT_TRUE(sameBits(ref.run(in), block(in, changes.changes())));
    EXPECT_EQ(1, p->stateLock);
    EXPECT_EQ(0, p->stateSynced);
    EXPECT_EQ(plainOf(kFfCoeff, 0.9), params()[kFfCoeff]);
    EXPECT_EQ(kDefaults, state());

    // getState releases; the next pass pushes the difference into the state and the engine.
    p->stateLock = 0;
    const std::vector<float> in2 = noise(64, 2);
    ref.set(kFfCoeff, plainOf(kFfCoeff, 0.9));
    EXPECT_TRUE(sameBits(ref.run(in2), block(in2, nullptr)));
    EXPECT_EQ(params(), state());
    EXPECT_EQ(1, p->stateSynced);
}

// Released between the passes of one block: the change reaches the engine at the pass after
// the same block.
TEST_F(ProcessorUnitTest, ChangeReachesTheEngineOnePassLate) {
    p->stateLock = 1;
    p->stateSynced = 0;
    HookedChanges changes;
    changes.object = p;
    // getState releases the lock while the before-pass runs (from inside its first host call).
    changes.hooks = {[](PluginObject* o) { o->stateLock = 0; }};
    changes.inner.add(kParams[kFbCoeff].id, 0, 0.8);
    const std::vector<float> in = noise(64, 3);
    EXPECT_TRUE(sameBits(ref.run(in), block(in, changes.changes())));
    // The before-pass did not own the lock (taken by "getState") and so did not release it either;
    // the hook released it, and the after-pass took it and pushed the value.
    EXPECT_EQ(0, p->stateLock);
    EXPECT_EQ(1, p->stateSynced);
    EXPECT_EQ(plainOf(kFbCoeff, 0.8), state()[kFbCoeff]);
    ref.set(kFbCoeff, plainOf(kFbCoeff, 0.8));
    const std::vector<float> in2 = noise(64, 4);
    EXPECT_TRUE(sameBits(ref.run(in2), block(in2, nullptr)));
}

// setState finishing while a change was recorded without the lock: the loaded values win, all
// five of them.
TEST_F(ProcessorUnitTest, LoadedStateReplacesChangesMadeMeanwhile) {
    p->stateLock = 1; // setState holds it
    HookedChanges changes;
    changes.object = p;
    changes.inner.add(kParams[kBlend].id, 0, 0.3);
    const std::vector<float> first = noise(16, 6);
    EXPECT_TRUE(sameBits(ref.run(first), block(first, changes.changes())));
    EXPECT_EQ(0.3f, params()[kBlend]);
    const float loaded[5] = {3, 4, 0.75f, -0.5f, 0.25f};
    memcpy(p->stateValues, loaded, sizeof(loaded));
    p->stateSynced = 0;
    p->stateLoaded = 1;
    p->stateLock = 0;
    const std::vector<float> in = noise(64, 5);
    for (uint32_t i = 0; i < 5; ++i) {
        ref.set(i, loaded[i]);
    }
    EXPECT_TRUE(sameBits(ref.run(in), block(in, nullptr)));
    EXPECT_EQ(std::vector<float>(loaded, loaded + 5), params());
    EXPECT_EQ(std::vector<float>(loaded, loaded + 5), state());
    EXPECT_EQ(1, p->stateSynced);
    EXPECT_EQ(0, p->stateLoaded);
}

// After a getState every differing entry is pushed, a NaN counting as different.
TEST_F(ProcessorUnitTest, ReconcilePushesEveryDifference) {
    p->paramValues[kFfDelay] = 12.0f;
    p->paramValues[kFbCoeff] = NAN;
    p->stateSynced = 0;
    block(std::vector<float>(4, 0.0f), nullptr);
    EXPECT_EQ(12.0f, state()[kFfDelay]);
    EXPECT_TRUE(isnan(state()[kFbCoeff]));
    EXPECT_EQ(1.0f, state()[kBlend]);
}

// A point equal to the current value writes nothing: here the state deliberately differs from
// paramValues (with the flags saying they agree), and stays so.
TEST_F(ProcessorUnitTest, PointAtTheCurrentValueWritesNothing) {
    p->stateValues[kBlend] = 0.125f;
    HookedChanges changes;
    changes.object = p;
    changes.inner.add(kParams[kBlend].id, 0, 1.0); // the current value, 1
    block(noise(8), changes.changes());
    EXPECT_EQ(1.0f, params()[kBlend]);
    EXPECT_EQ(0.125f, state()[kBlend]);
}

// The channel arrays are rewritten only by blocks with active buses.
TEST_F(ProcessorUnitTest, ChannelArraysFollowActiveBlocks) {
    block(noise(8), nullptr);
    EXPECT_EQ(buffers.in[0].data(), p->inputChannels[0]);
    EXPECT_EQ(buffers.out[0].data(), p->outputChannels[0]);
    const float* lastIn = p->inputChannels[0];
    float* lastOut = p->outputChannels[0];
    ASSERT_EQ(kOk, comp->vtbl->activateBus(comp, kAudio, kOutput, 0, 0));
    ASSERT_EQ(kOk, comp->vtbl->setActive(comp, 1));
    ProcessBuffers other;
    other.resize(8);
    ASSERT_EQ(kOk, proc->vtbl->process(proc, other.get()));
    EXPECT_EQ(lastIn, p->inputChannels[0]);
    EXPECT_EQ(lastOut, p->outputChannels[0]);
}

TEST_F(ProcessorUnitTest, EngineRunsOnlyWithItsMemory) {
    EXPECT_EQ(1, p->busesActive);
    EXPECT_NE(nullptr, p->delayMemory);
    ASSERT_EQ(kOk, comp->vtbl->setActive(comp, 0));
    EXPECT_EQ(0, p->busesActive);
    EXPECT_EQ(nullptr, p->delayMemory);
    ASSERT_EQ(kOk, comp->vtbl->setActive(comp, 1));
    EXPECT_EQ(1, p->busesActive);
    ASSERT_EQ(kOk, comp->vtbl->terminate(comp));
    EXPECT_EQ(0, p->busesActive);
    EXPECT_EQ(nullptr, p->delayMemory);
    EXPECT_EQ(nullptr, p->hostContext);
    // A host that still calls process gets silence.
    const std::vector<float> out = block(noise(16), nullptr);
    EXPECT_EQ(std::vector<float>(16, 0.0f), out);
    // initialize with a null context while active gives the block back.
    ASSERT_EQ(kOk, comp->vtbl->initialize(comp, nullptr));
    ASSERT_EQ(kOk, comp->vtbl->setActive(comp, 1));
    EXPECT_NE(nullptr, p->delayMemory);
    ASSERT_EQ(kOk, comp->vtbl->initialize(comp, nullptr));
    EXPECT_EQ(nullptr, p->delayMemory);
    EXPECT_EQ(0, p->busesActive);
    ASSERT_EQ(kOk, comp->vtbl->initialize(comp, hostContext()));
}

TEST_F(ProcessorUnitTest, SetupStoresTheRateAsFloat) {
    struct Case {
        double in;
        float stored; // NaN: expect NaN
    };
    const Case cases[] = {{44100.0, 44100.0f}, {44100.5, 44100.5f}, {48000.000001, 48000.0f},
                          {1e300, INFINITY},   {-1e300, -INFINITY}, {NAN, NAN},
                          {-0.0, -0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        ProcessSetup s{kRealtime, kSample32, 512, c.in};
        EXPECT_EQ(kOk, proc->vtbl->setupProcessing(proc, &s));
        if (isnan(c.stored)) {
            EXPECT_TRUE(isnan(p->sampleRate));
        } else {
            EXPECT_EQ(bitsOf(c.stored), bitsOf(p->sampleRate));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// stateRead

TEST(StateRead, WholeStreamFromItsFirstByte) {
    struct Case {
        const char* name;
        size_t size;
        int64_t position;
    };
    const Case cases[] = {{"empty", 0, 0},
                          {"20", 20, 0},
                          {"20 at end", 20, 20},
                          {"7 in middle", 7, 3},
                          {"4096", 4096, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(c.size);
        for (size_t i = 0; i < c.size; ++i) {
            bytes[i] = uint8_t(i * 7 + 1);
        }
        MemoryStream s(bytes);
        s.position = c.position;
        void* data = reinterpret_cast<void*>(1);
        int64_t length = -1;
        ASSERT_EQ(0, stateRead(s.stream(), &data, &length));
        EXPECT_EQ(int64_t(c.size), length);
        if (c.size == 0) {
            EXPECT_EQ(nullptr, data);
            EXPECT_EQ(0, s.reads);
        } else {
            ASSERT_NE(nullptr, data);
            EXPECT_EQ(0, memcmp(bytes.data(), data, c.size));
            EXPECT_EQ(1, s.reads);
        }
        free(data);
    }
}

TEST(StateRead, Failures) {
    struct Case {
        const char* name;
        void (*configure)(MemoryStream&);
    };
    const Case cases[] = {
        {"seek fails", [](MemoryStream& s) { s.failSeek = true; }},
        {"tell fails", [](MemoryStream& s) { s.failTell = true; }},
        {"short pieces", [](MemoryStream& s) { s.maxReadChunk = 10; }},
        {"one byte short", [](MemoryStream& s) { s.maxReadChunk = 19; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream s(std::vector<uint8_t>(20, 1));
        c.configure(s);
        void* data = reinterpret_cast<void*>(1);
        int64_t length = 0;
        EXPECT_EQ(-1, stateRead(s.stream(), &data, &length));
        EXPECT_EQ(nullptr, data);
    }
    void* data = nullptr;
    int64_t length = 0;
    EXPECT_EQ(-1, stateRead(nullptr, &data, &length));
}

// A stream that claims a length and counts what it is asked for, storing nothing.
struct ClaimingStream {
    const IBStreamVtbl* vtbl;
    int64_t length;
    std::vector<int32_t> requests;
    static ClaimingStream* self(void* p) { return static_cast<ClaimingStream*>(p); }
    static tresult VSTCALL qi(void*, const char*, void** obj) {
        *obj = nullptr;
        return kNoIface;
    }
    static uint32_t VSTCALL one(void*) { return 1; }
    static tresult VSTCALL read(void* p, void*, int32_t n, int32_t* got) {
        self(p)->requests.push_back(n);
        *got = n;
        return kOk;
    }
    static tresult VSTCALL write(void*, void*, int32_t, int32_t* written) {
        *written = 0;
        return kFalse;
    }
    static tresult VSTCALL seek(void*, int64_t, int32_t, int64_t*) { return kOk; }
    static tresult VSTCALL tell(void* p, int64_t* pos) {
        *pos = self(p)->length;
        return kOk;
    }
    static constexpr IBStreamVtbl table = {qi, one, one, read, write, seek, tell};
    explicit ClaimingStream(int64_t n) : vtbl(&table), length(n) {}
    IBStream* stream() { return reinterpret_cast<IBStream*>(this); }
};

// Reads ask for at most 2^31 - 1 bytes each. The block is never touched by this stream, so the
// large allocation stays virtual; where even that is refused the check is skipped. AddressSanitizer
// would write shadow memory for all of it, so it is skipped there too.
#if defined(__SANITIZE_ADDRESS__)
#define COMBVANE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COMBVANE_TEST_ASAN 1
#endif
#endif

TEST(StateRead, LongStreamsAreReadInPieces) {
#if defined(COMBVANE_TEST_ASAN)
    GTEST_SKIP() << "a 2 GiB block under AddressSanitizer";
#endif
    ClaimingStream s(int64_t(2147483647) + 6);
    void* data = nullptr;
    int64_t length = 0;
    const int r = stateRead(s.stream(), &data, &length);
    if (r != 0 && s.requests.empty()) {
        GTEST_SKIP() << "no address space for the block";
    }
    ASSERT_EQ(0, r);
    EXPECT_EQ(int64_t(2147483647) + 6, length);
    EXPECT_EQ((std::vector<int32_t>{2147483647, 6}), s.requests);
    free(data);
    // A negative length counts as empty.
    ClaimingStream negative(-5);
    ASSERT_EQ(0, stateRead(negative.stream(), &data, &length));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(-5, length);
    EXPECT_TRUE(negative.requests.empty());
}

} // namespace
