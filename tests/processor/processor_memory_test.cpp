// The processor's heap use as a host sees it, through the built bundle: the delay memory taken at
// activation and given back at deactivation and termination, nothing allocated or freed on the
// audio thread, the state operations' blocks released, and every allocation failure answered.
//
// This program replaces malloc and free (forwarding to the C library's own allocator) to watch
// the calls the plug-in makes, so it is built only without sanitizers, which bring their own.
#include "processor_support.h"

using namespace hostlib;
using namespace ptest;

extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* block);

namespace {

struct Block {
    void* p;
    size_t size;
};

// What malloc and free saw while `watching` was on. Blocks allocated while watching stay tracked
// until they are freed, watching or not. Single-threaded use only.
struct Recorder {
    bool watching = false;
    size_t failSize = 0; // while watching, a request of exactly this many bytes fails
    int mallocs = 0;
    int frees = 0;
    Block live[64] = {};
    int liveCount = 0;

    void start(size_t fail = 0) {
        mallocs = 0;
        frees = 0;
        failSize = fail;
        watching = true;
    }
    void stop() { watching = false; }
    int liveOfSize(size_t size) const {
        int n = 0;
        for (int i = 0; i < liveCount; ++i) {
            n += live[i].size == size ? 1 : 0;
        }
        return n;
    }
};

Recorder recorder;

} // namespace

extern "C" void* malloc(size_t size) {
    if (!recorder.watching) {
        return __libc_malloc(size);
    }
    ++recorder.mallocs;
    if (recorder.failSize != 0 && size == recorder.failSize) {
        return nullptr;
    }
    void* p = __libc_malloc(size);
    if (p && recorder.liveCount < 64) {
        recorder.live[recorder.liveCount++] = {p, size};
    }
    return p;
}

extern "C" void free(void* p) {
    if (p) {
        if (recorder.watching) {
            ++recorder.frees;
        }
        for (int i = 0; i < recorder.liveCount; ++i) {
            if (recorder.live[i].p == p) {
                recorder.live[i] = recorder.live[--recorder.liveCount];
                break;
            }
        }
    }
    __libc_free(p);
}

namespace {

size_t ringBytes(float rate) {
    engine e{};
    engine_init(&e);
    engine_set_sample_rate(&e, rate);
    return engine_mem_req(&e);
}

class ProcessorMemoryTest : public ProcessorTest {
protected:
    void SetUp() override {
        // The replacement is in effect only if calls from this program reach it.
        recorder.start();
        void* volatile probe = malloc(3);
        recorder.stop();
        free(probe);
        if (recorder.mallocs != 1) {
            GTEST_SKIP() << "malloc cannot be watched in this environment";
        }
        ProcessorTest::SetUp();
    }
    // Runs one plug-in call while watching.
    template <typename F>
    auto watched(F call, size_t failSize = 0) {
        recorder.start(failSize);
        auto r = call();
        recorder.stop();
        return r;
    }
};

TEST_F(ProcessorMemoryTest, ActivationTakesAndGivesBackTheRing) {
    const size_t bytes = ringBytes(48000.0f);
    ASSERT_EQ(192004u, bytes);
    ASSERT_EQ(kOk, initialize());
    ASSERT_EQ(kOk, setup(48000));

    // Never activated: nothing to give back.
    EXPECT_EQ(kOk, watched([&] { return setActive(false); }));
    EXPECT_EQ(0, recorder.mallocs);
    EXPECT_EQ(0, recorder.frees);

    EXPECT_EQ(kOk, watched([&] { return setActive(true); }));
    EXPECT_EQ(1, recorder.mallocs);
    EXPECT_EQ(1, recorder.liveOfSize(bytes));

    // Again: the first block goes back, a fresh one is taken.
    EXPECT_EQ(kOk, watched([&] { return setActive(true); }));
    EXPECT_EQ(1, recorder.mallocs);
    EXPECT_EQ(1, recorder.frees);
    EXPECT_EQ(1, recorder.liveOfSize(bytes));

    EXPECT_EQ(kOk, watched([&] { return setActive(false); }));
    EXPECT_EQ(0, recorder.mallocs);
    EXPECT_EQ(1, recorder.frees);
    EXPECT_EQ(0, recorder.liveOfSize(bytes));

    // Termination gives back a block still held.
    ASSERT_EQ(kOk, setup(96000));
    EXPECT_EQ(kOk, watched([&] { return setActive(true); }));
    EXPECT_EQ(1, recorder.liveOfSize(ringBytes(96000.0f)));
    inst.active = false;
    EXPECT_EQ(kOk, watched([&] { return terminate(); }));
    EXPECT_EQ(1, recorder.frees);
    EXPECT_EQ(0, recorder.liveOfSize(ringBytes(96000.0f)));
}

// A host that initializes with a null context (the object then still counts as not initialised)
// and again after each activation, 50 times: every initialize gives back the ring the activation
// before it took, so the heap ends where it was.
TEST_F(ProcessorMemoryTest, InitializeAfterActivationGivesBackTheRing) {
    const size_t bytes = ringBytes(48000.0f);
    recorder.start();
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(kOk, initialize(nullptr));
        ASSERT_EQ(kOk, setup(48000));
        ASSERT_EQ(kOk, setActive(true));
        ASSERT_EQ(1, recorder.liveOfSize(bytes));
    }
    ASSERT_EQ(kOk, initialize(nullptr));
    inst.active = false; // initialize gave the ring back; nothing is active any more
    recorder.stop();
    EXPECT_EQ(0, recorder.liveCount); // every block taken while watching was given back
}

// A host that releases active processors without setActive(false) or terminate: the last
// release gives each ring back, so 50 instances at 96 kHz leave nothing behind.
TEST_F(ProcessorMemoryTest, LastReleaseWhileActiveGivesBackTheRing) {
    const size_t bytes = ringBytes(96000.0f);
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        hostlib::Instance abandoned;
        ASSERT_TRUE(abandoned.create(bundleFactory()));
        ASSERT_TRUE(abandoned.initialize());
        ASSERT_TRUE(watched([&] { return abandoned.activate(96000.0); }));
        ASSERT_EQ(1, recorder.liveOfSize(bytes));
        abandoned.active = false; // the host skips setActive(false) and terminate
        abandoned.initialized = false;
        watched([&] {
            abandoned.destroy();
            return 0;
        });
        EXPECT_EQ(0, recorder.liveOfSize(bytes));
    }
}

// The largest accepted rate takes a bounded block; a refused rate takes none.
TEST_F(ProcessorMemoryTest, SampleRateBoundsTheRing) {
    ASSERT_EQ(kOk, initialize());
    ASSERT_EQ(kOk, setup(10000000.0));
    EXPECT_EQ(kOk, watched([&] { return setActive(true); }));
    EXPECT_EQ(1, recorder.liveOfSize(40000004u));
    ASSERT_EQ(kOk, setup(1e9));
    EXPECT_EQ(kFalse, watched([&] { return setActive(true); }));
    EXPECT_EQ(0, recorder.mallocs);
    EXPECT_EQ(1, recorder.frees); // the previous block
    EXPECT_EQ(0, recorder.liveCount);
}

TEST_F(ProcessorMemoryTest, FailedActivationNeverRunsTheEngine) {
    const size_t bytes = ringBytes(48000.0f);
    ASSERT_EQ(kOk, initialize());
    ASSERT_EQ(kOk, setup(48000));
    ASSERT_EQ(kOk, activateBus(kInput, true));
    ASSERT_EQ(kOk, activateBus(kOutput, true));
    ASSERT_EQ(kOk, setActive(true));
    EXPECT_EQ(kNoMemory, watched([&] { return setActive(true); }, bytes));
    EXPECT_EQ(0, recorder.liveOfSize(bytes));
    expectSilenceThatKeepsChanges(64);
    // A later activation recovers.
    ASSERT_EQ(kOk, setActive(true));
    expectRecoveredLikeReference();
}

// The audio thread allocates and frees nothing, whatever the block brings.
TEST_F(ProcessorMemoryTest, ProcessNeverAllocates) {
    start(48000);
    ParamChanges changes;
    for (uint32_t i = 0; i < 5; ++i) {
        changes.add(kParams[i].id, 0, 0.3);
        changes.add(kParams[i].id, 17, 0.6);
    }
    const float loaded[5] = {1, 2, 0.5f, 0.5f, 0.5f};
    ASSERT_EQ(kOk, setState(blobOf(loaded))); // the next pass takes the loaded values
    buffers.resize(512);
    buffers.in[0] = noise(512);
    ProcessData* d = buffers.get(changes.changes());
    EXPECT_EQ(kOk, watched([&] { return process(d); }));
    EXPECT_EQ(0, recorder.mallocs);
    EXPECT_EQ(0, recorder.frees);
    getState(); // the next pass compares the two value arrays
    d = buffers.get(nullptr);
    EXPECT_EQ(kOk, watched([&] { return process(d); }));
    EXPECT_EQ(0, recorder.mallocs);
    EXPECT_EQ(0, recorder.frees);
    ASSERT_EQ(kOk, setActive(false));
    EXPECT_EQ(kOk, watched([&] { return process(d); }));
    EXPECT_EQ(0, recorder.mallocs + recorder.frees);
}

TEST_F(ProcessorMemoryTest, StateOperationsReleaseTheirBlocks) {
    ASSERT_EQ(kOk, initialize());
    const float v[5] = {1, 2, 0.5f, 0.5f, 0.5f};
    std::vector<uint8_t> long21 = blobOf(v);
    long21.push_back(0);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        tresult expected;
    };
    const Case cases[] = {{"good", blobOf(v), kOk}, {"21 bytes", long21, kFalse}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream s(c.bytes);
        EXPECT_EQ(c.expected, watched([&] { return comp->vtbl->setState(comp, s.stream()); }));
        EXPECT_EQ(1, recorder.mallocs);
        EXPECT_EQ(1, recorder.frees);
        EXPECT_EQ(0, recorder.liveCount);
    }
    MemoryStream out;
    out.data.reserve(64); // the stream's own growth stays out of the count
    EXPECT_EQ(kOk, watched([&] { return comp->vtbl->getState(comp, out.stream()); }));
    EXPECT_EQ(1, recorder.mallocs);
    EXPECT_EQ(1, recorder.frees);
    EXPECT_EQ(blobOf(v), out.data);
    MemoryStream shortWrite;
    shortWrite.writeLimit = 19;
    shortWrite.data.reserve(64);
    EXPECT_EQ(kFalse, watched([&] { return comp->vtbl->getState(comp, shortWrite.stream()); }));
    EXPECT_EQ(1, recorder.mallocs);
    EXPECT_EQ(1, recorder.frees);
    // An empty stream needs no block.
    MemoryStream empty;
    EXPECT_EQ(kFalse, watched([&] { return comp->vtbl->setState(comp, empty.stream()); }));
    EXPECT_EQ(0, recorder.mallocs);
}

TEST_F(ProcessorMemoryTest, StateOperationsWithoutMemory) {
    ASSERT_EQ(kOk, initialize());
    const float v[5] = {1, 2, 0.5f, 0.5f, 0.5f};
    MemoryStream in(blobOf(v));
    EXPECT_EQ(kFalse, watched([&] { return comp->vtbl->setState(comp, in.stream()); }, 20));
    EXPECT_EQ(0, in.reads);
    EXPECT_EQ((std::vector<float>{0, 0, 1, 0, 0}), stateValues());
    MemoryStream out;
    EXPECT_EQ(kFalse, watched([&] { return comp->vtbl->getState(comp, out.stream()); }, 20));
    EXPECT_EQ(0, out.writes);
    // Neither kept the lock: blocks and state operations go on as usual.
    ParamChanges changes;
    changes.add(kParams[kBlend].id, 0, 0.5);
    run(noise(8), changes.changes());
    EXPECT_EQ(kOk, setState(blobOf(v)));
    EXPECT_EQ(blobOf(v), getState());
}

} // namespace
