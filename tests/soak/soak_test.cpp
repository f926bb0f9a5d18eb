// One processor and controller pair from the built bundle through a long host session: thousands
// of blocks of many sizes with automation of all five parameters (first points, last points,
// points between, values outside the range), activation and deactivation at several sample
// rates (one with the input bus off, one activated twice, one after terminate and initialize),
// and state saved and loaded from a second thread: at block edges, and continuously while
// blocks without automation run. Every block's output is compared, bit for bit, with the engine
// driven directly with the values the host's changes stand for at the same block edges. At the
// end the module's heap calls must balance and the audio thread must have made none (where the
// build can watch them; sanitizer builds have the leak checker instead).
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine.h"
#include "engine_rig.h"
#include "expected_params.h"
#include "heap_watch.h"
#include "memory_stream.h"
#include "module_loader.h"
#include "mono_block.h"
#include "param_changes.h"
#include "plugin_host.h"
#include "results.h"
#include "state_blob.h"

namespace {

using namespace hostlib;
using namespace soak;

// ---------------------------------------------------------------------------------------------
// The parameters as the host knows them and the plain values the host's changes stand for, state
// blobs, and the engine driven directly as the processor must drive it: the shared test kit.

using testsupport::blobFloat;
using testsupport::blobOf;
using testsupport::kParams;

using testsupport::hostConstrained;
using testsupport::hostNormalizedOf;
using testsupport::hostParamIndex;
using testsupport::hostPlainOf;

struct Reference : testsupport::EngineRig {
    Reference() : EngineRig(kAsProcessor) {}
};

// What the processor holds: the audio thread's values, the state operations' values and a load
// not yet taken; the engine follows the audio thread's values.
struct Model {
    float params[5] = {};
    float state[5] = {};
    bool loaded = false;
    Reference ref;

    void reset() {
        ref.init();
        for (int k = 0; k < 5; ++k) {
            params[k] = state[k] = float(kParams[k].def);
        }
        loaded = false;
    }
    // One parameter pass that owns the lock. Returns the points it applied, for the controller.
    void pass(ParamChanges& changes, bool before, std::vector<std::pair<int, double>>* applied) {
        const testsupport::ScopedMxcsr modes(testsupport::kMxcsrProcessorModes);
        if (loaded) {
            for (int k = 0; k < 5; ++k) {
                params[k] = state[k];
                ref.set(k, params[k]);
            }
            loaded = false;
        }
        for (const ParamQueue& q : changes.queues) {
            if (q.points.empty()) {
                continue;
            }
            const ParamQueue::Point& p = before ? q.points.front() : q.points.back();
            const int k = hostParamIndex(q.id);
            if ((before ? p.offset != 0 : p.offset < 1) || k < 0) {
                continue;
            }
            applied->push_back({k, p.value});
            const double plain = hostConstrained(k, hostPlainOf(k, p.value));
            if (plain == double(params[k])) {
                continue;
            }
            params[k] = float(plain);
            state[k] = params[k];
            ref.set(k, params[k]);
        }
    }
};

// ---------------------------------------------------------------------------------------------
// The second host thread: state operations handed over one at a time (the main thread waits),
// or repeated without pause while the main thread processes blocks.

class StateThread {
public:
    explicit StateThread(IComponent* comp) : comp_(comp), thread_([this] { loop(); }) {}
    ~StateThread() {
        stopRepeating();
        {
            std::lock_guard<std::mutex> l(m_);
            quit_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

    std::vector<uint8_t> getState() {
        std::vector<uint8_t> bytes;
        run([&] { bytes = read(); });
        ++gets;
        return bytes;
    }
    tresult setState(const std::vector<uint8_t>& bytes) {
        tresult r = kFalse;
        run([&] {
            MemoryStream s(bytes);
            r = comp_->vtbl->setState(comp_, s.stream());
        });
        ++sets;
        return r;
    }
    // getState, then setState with what it wrote, over and over until stopRepeating. Each
    // snapshot must be `expected`: nothing changes the values meanwhile.
    void startRepeating(const std::vector<uint8_t>& expected) {
        stop_ = false;
        started_ = 0;
        post([this, expected] {
            while (!stop_) {
                const std::vector<uint8_t> bytes = read();
                ++started_;
                ++repeatedGets;
                if (bytes != expected) {
                    ++inconsistent;
                }
                MemoryStream s(bytes);
                if (comp_->vtbl->setState(comp_, s.stream()) != kOk) {
                    ++failures;
                }
                ++repeatedSets;
            }
        });
        while (started_ == 0) { // overlap the blocks from the first one on
            std::this_thread::yield();
        }
        repeating_ = true;
    }
    void stopRepeating() {
        if (repeating_) {
            stop_ = true;
            wait();
            repeating_ = false;
        }
    }
    bool repeating() const { return repeating_; }

    int gets = 0, sets = 0;
    std::atomic<int64_t> repeatedGets{0}, repeatedSets{0}, inconsistent{0}, failures{0};

private:
    std::vector<uint8_t> read() {
        MemoryStream s;
        if (comp_->vtbl->getState(comp_, s.stream()) != kOk) {
            ++failures;
        }
        return s.data;
    }
    void post(std::function<void()> job) {
        std::lock_guard<std::mutex> l(m_);
        job_ = std::move(job);
        pending_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [this] { return !pending_; });
    }
    void run(std::function<void()> job) {
        post(std::move(job));
        wait();
    }
    void loop() {
        std::unique_lock<std::mutex> l(m_);
        for (;;) {
            cv_.wait(l, [this] { return pending_ || quit_; });
            if (quit_) {
                return;
            }
            std::function<void()> job = job_;
            l.unlock();
            job();
            l.lock();
            pending_ = false;
            cv_.notify_all();
        }
    }

    IComponent* comp_;
    std::mutex m_;
    std::condition_variable cv_;
    std::function<void()> job_;
    bool pending_ = false, quit_ = false, repeating_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> started_{0};
    std::thread thread_;
};

// ---------------------------------------------------------------------------------------------
// The session

struct Segment {
    double rate;
    bool inputBus; // false: only the output bus is active, the processor outputs silence
    bool activateTwice;
    bool reinitialize; // terminate and initialize both objects first
    int blocks;
};

const Segment kSegments[] = {
    {44100.0, true, false, false, 2400}, {48000.0, true, true, false, 2400},
    {96000.0, true, false, false, 2100}, {22050.0, false, false, false, 600},
    {48000.0, true, false, true, 2400},  {192000.0, true, false, false, 1500},
    {8000.0, true, false, false, 2400},  {44100.0, true, true, false, 1800},
};

const int32_t kBlockSizes[] = {1, 7, 32, 64, 100, 128, 256, 441, 512, 1024, 2048, 0, 64, 480};

// Blocks without automation in which the state thread repeats its operations: positions 30 to
// 44 of every 60. They hold no load at their edge either: a load must reach the engine in the
// pass before its block, and a repeated state operation could hold the lock at that moment
// (the repeated loads themselves carry the values already in effect, so whichever pass takes
// them, the engine hears nothing new).
bool quietBlock(int b) {
    return b % 60 >= 30 && b % 60 < 45;
}

class SoakTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(loadBundle(defaultBundlePath(), &module, &error)) << error;
        watching = heapWatchAvailable() && heapWatchModule(module.factory);
        before = heapCounts();
    }
    void TearDown() override { unloadBundle(&module); }

    Module module;
    bool watching = false;
    HeapCounts before;
};

TEST_F(SoakTest, LongHostSession) {
    std::mt19937 rng(0x5eed);
    std::uniform_real_distribution<double> anyValue(-0.05, 1.05);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);

    int64_t blocks = 0, samples = 0, mismatchedBlocks = 0, loads = 0, refusedLoads = 0;
    int firstMismatch = -1, activations = 0;
    {
        Instance inst;
        std::string error;
        ASSERT_TRUE(inst.create(module.factory, &error)) << error;
        ASSERT_TRUE(inst.initialize());
        ASSERT_TRUE(inst.syncController());
        IComponent* comp = inst.component;
        IAudioProcessor* proc = inst.processor;
        IEditController* ctl = inst.controller;

        Model m;
        m.reset();
        double ctlPlain[5];
        auto resetController = [&] {
            for (int k = 0; k < 5; ++k) {
                ctlPlain[k] = kParams[k].def;
            }
        };
        resetController();
        auto checkController = [&](const char* when) {
            for (int k = 0; k < 5; ++k) {
                EXPECT_EQ(hostNormalizedOf(k, ctlPlain[k]),
                          ctl->vtbl->getParamNormalized(ctl, kParams[k].id))
                    << when << ", parameter " << k;
            }
        };

        StateThread st(comp);
        std::vector<float> in, out, expected;

        for (const Segment& seg : kSegments) {
            if (seg.reinitialize) {
                ASSERT_EQ(kOk, comp->vtbl->terminate(comp));
                ASSERT_EQ(kOk, ctl->vtbl->terminate(ctl));
                ASSERT_EQ(kOk, comp->vtbl->initialize(comp, hostContext()));
                ASSERT_EQ(kOk, ctl->vtbl->initialize(ctl, hostContext()));
                m.reset();
                resetController();
                checkController("after initialize");
            }
            ProcessSetup setup{};
            setup.processMode = kRealtime;
            setup.symbolicSampleSize = kSample32;
            setup.maxSamplesPerBlock = 2048;
            setup.sampleRate = seg.rate;
            ASSERT_EQ(kOk, proc->vtbl->setupProcessing(proc, &setup));
            ASSERT_EQ(kOk, comp->vtbl->activateBus(comp, kAudio, kInput, 0, seg.inputBus));
            ASSERT_EQ(kOk, comp->vtbl->activateBus(comp, kAudio, kOutput, 0, 1));
            for (int i = 0; i < (seg.activateTwice ? 2 : 1); ++i) {
                ASSERT_EQ(kOk, comp->vtbl->setActive(comp, 1));
                ++activations;
                m.ref.activate(float(seg.rate));
            }

            for (int b = 0; b < seg.blocks; ++b) {
                if (b % 60 == 30) {
                    st.startRepeating(blobOf(m.state));
                } else if (b % 60 == 45) {
                    st.stopRepeating();
                }
                const bool quiet = quietBlock(b);

                // A load at this block edge: values anywhere, sometimes infinite or NaN.
                if (!quiet && b % 97 == 13) {
                    float v[5];
                    for (int k = 0; k < 5; ++k) {
                        const double r = chance(rng);
                        v[k] = r < 0.05   ? INFINITY
                               : r < 0.1  ? -INFINITY
                               : r < 0.12 ? NAN
                                          : float(hostPlainOf(k, anyValue(rng)));
                    }
                    const std::vector<uint8_t> blob = blobOf(v);
                    bool valid = true;
                    for (int k = 0; k < 5; ++k) {
                        valid = valid && !isnan(v[k]);
                    }
                    ASSERT_EQ(valid ? kOk : kFalse, st.setState(blob));
                    MemoryStream s(blob);
                    ASSERT_EQ(valid ? kOk : kFalse, ctl->vtbl->setComponentState(ctl, s.stream()));
                    ++loads;
                    if (valid) {
                        for (int k = 0; k < 5; ++k) {
                            m.state[k] = float(hostConstrained(k, double(v[k])));
                            ctlPlain[k] = hostConstrained(k, double(v[k]));
                        }
                        m.loaded = true;
                    } else {
                        ++refusedLoads;
                    }
                }
                if (!quiet && b % 33 == 7) {
                    ASSERT_EQ(blobOf(m.state), st.getState()) << "block " << b;
                }

                // The block: size, signal, automation.
                const int32_t n =
                    kBlockSizes[size_t(blocks + b) % (sizeof kBlockSizes / sizeof kBlockSizes[0])];
                in.resize(size_t(n));
                for (float& x : in) {
                    x = sample(rng);
                }
                out.assign(size_t(n), 7.0f);
                const bool inPlace = b % 5 == 4;
                ParamChanges changes;
                if (!quiet) {
                    for (int k = 0; k < 5; ++k) {
                        if (chance(rng) > 0.35) {
                            continue;
                        }
                        const double first =
                            chance(rng) < 0.15 ? hostNormalizedOf(k, m.params[k]) : anyValue(rng);
                        if (chance(rng) < 0.6) {
                            changes.add(kParams[k].id, 0, first);
                        }
                        if (n > 2 && chance(rng) < 0.3) {
                            changes.add(kParams[k].id, n / 2, anyValue(rng));
                        }
                        if (n > 0 && chance(rng) < 0.6) {
                            changes.add(kParams[k].id, 1 + int32_t(rng() % uint32_t(n)),
                                        anyValue(rng));
                        }
                    }
                }

                std::vector<std::pair<int, double>> applied;
                m.pass(changes, true, &applied);
                expected.assign(size_t(n), 0.0f);
                if (seg.inputBus) {
                    float dummy = 0.0f;
                    m.ref.process(n ? in.data() : &dummy, n ? expected.data() : &dummy, size_t(n));
                }
                m.pass(changes, false, &applied);

                std::vector<float> signal = in; // processed in place, `in` becomes the output
                testsupport::MonoBlock block(in.data(), inPlace ? in.data() : out.data(), n,
                                             changes.changes());
                markAudioThread(true);
                const tresult r = proc->vtbl->process(proc, &block.data);
                markAudioThread(false);
                ASSERT_EQ(kOk, r);

                const float* result = block.outChannel[0];
                if (memcmp(result, expected.data(), size_t(n) * sizeof(float)) != 0) {
                    ++mismatchedBlocks;
                    if (firstMismatch < 0) {
                        firstMismatch = int(blocks + b);
                    }
                }
                if (!inPlace) {
                    EXPECT_TRUE(in == signal) << "input changed in block " << blocks + b;
                }
                for (size_t i = 0; i < size_t(n); ++i) {
                    if (!isfinite(result[i])) {
                        ADD_FAILURE() << "sample " << i << " of block " << blocks + b;
                        break;
                    }
                }
                // The host shows the automation in its controls through the controller.
                for (const auto& [k, value] : applied) {
                    ASSERT_EQ(kOk, ctl->vtbl->setParamNormalized(ctl, kParams[k].id, value));
                    ctlPlain[k] = hostConstrained(k, hostPlainOf(k, value));
                }
                if (b % 100 == 99) {
                    checkController("during the session");
                }
                samples += n;
            }
            st.stopRepeating();
            blocks += seg.blocks;
            ASSERT_EQ(kOk, comp->vtbl->setActive(comp, 0));
        }

        // The saved state is the model's, and the controller takes it over as hosts do.
        const std::vector<uint8_t> finalState = st.getState();
        EXPECT_EQ(blobOf(m.state), finalState);
        MemoryStream s(finalState);
        ASSERT_EQ(kOk, ctl->vtbl->setComponentState(ctl, s.stream()));
        for (int k = 0; k < 5; ++k) {
            ctlPlain[k] = hostConstrained(k, double(blobFloat(finalState, k)));
        }
        checkController("after the final hand-over");

        printf("soak: %lld blocks, %lld samples, %d activations; state: %d reads and %d loads "
               "at block edges (%lld refused), %lld reads and %lld loads during processing\n",
               (long long)blocks, (long long)samples, activations, st.gets, st.sets,
               (long long)refusedLoads, (long long)st.repeatedGets.load(),
               (long long)st.repeatedSets.load());
        EXPECT_EQ(0, mismatchedBlocks) << "first at block " << firstMismatch;
        EXPECT_EQ(0, st.inconsistent.load());
        EXPECT_EQ(0, st.failures.load());
        EXPECT_GT(st.repeatedGets.load(), 0);
        EXPECT_GT(loads, 0);
        RecordProperty("blocks", int(blocks));
        RecordProperty("state_operations",
                       int(st.gets + st.sets + st.repeatedGets.load() + st.repeatedSets.load()));
    }

    if (watching) {
        const HeapCounts after = heapCounts();
        const int64_t allocations = after.moduleAllocations - before.moduleAllocations;
        const int64_t frees = after.moduleFrees - before.moduleFrees;
        printf("soak heap: %lld allocations and %lld frees by the module, %lld heap calls on the "
               "audio thread\n",
               (long long)allocations, (long long)frees,
               (long long)(after.audioCalls - before.audioCalls));
        EXPECT_GT(allocations, 0);
        EXPECT_EQ(allocations, frees) << "blocks left allocated by the module";
        EXPECT_EQ(0, after.audioCalls - before.audioCalls) << "heap calls inside process";
    } else {
        printf("soak heap: not watched in this build (the leak checker of the sanitizer build "
               "covers it)\n");
    }
}

} // namespace
