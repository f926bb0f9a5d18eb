// The exchange between the audio thread and the state operations under load, through the built
// bundle: one thread processes blocks with parameter changes while two others run getState and
// setState without pause. Bounded in iterations; it must end (no deadlock), every blob written
// must be one consistent snapshot, and loaded values must reach the engine at the next pass
// that gets the lock. Meant to run under ThreadSanitizer as well.
#include <atomic>
#include <chrono>
#include <thread>
#include <unordered_map>

#include "processor_support.h"

using namespace hostlib;
using namespace ptest;

namespace {

// Every value in the test is a "generation" g: parameter j holds the plain value of the
// normalized g / 32768, so one number names all five values and each field tells its generation.
// Audio generations are 4b+1 (first point of block b) and 4b+2 (last point); loaded generations
// are 4s+3.
constexpr int kGenerations = 32768;
constexpr int kBlocks = 3000;
constexpr int kBlockSize = 64;
constexpr int kMaxStateIterations = 200000;

double normalizedOf(int g) {
    return double(g) / double(kGenerations);
}

struct Decoder {
    std::unordered_map<uint32_t, int> byBits[5];
    Decoder() {
        for (int g = 0; g < kGenerations; ++g) {
            for (uint32_t j = 0; j < 5; ++j) {
                byBits[j].emplace(bitsOf(plainOf(j, normalizedOf(g))), g);
            }
        }
    }
    // The generation of a blob, or -1 when its fields disagree or name none.
    int generation(const std::vector<uint8_t>& blob) const {
        if (blob.size() != 20) {
            return -1;
        }
        const std::vector<float> v = valuesOf(blob);
        int g = -1;
        for (uint32_t j = 0; j < 5; ++j) {
            auto it = byBits[j].find(bitsOf(v[j]));
            if (it == byBits[j].end() || (g >= 0 && it->second != g)) {
                return -1;
            }
            g = it->second;
        }
        return g;
    }
};

std::vector<uint8_t> blobOfGeneration(int g) {
    float v[5];
    for (uint32_t j = 0; j < 5; ++j) {
        v[j] = plainOf(j, normalizedOf(g));
    }
    return blobOf(v);
}

// One thread's record of what its getState calls saw.
struct Observations {
    int snapshots = 0;
    int inconsistent = 0;
    int audioGoingBack = 0; // an audio generation older than one seen before
    int loadedSeen = 0;
    int failures = 0; // a state call that did not give kResultOk
    int lastAudio = 0;
    void see(const Decoder& d, const std::vector<uint8_t>& blob) {
        ++snapshots;
        const int g = d.generation(blob);
        if (g < 0) {
            ++inconsistent;
            return;
        }
        if (g % 4 == 3) {
            ++loadedSeen;
        } else {
            if (g < lastAudio) {
                ++audioGoingBack;
            }
            lastAudio = g;
        }
    }
};

std::vector<uint8_t> readState(IComponent* comp, int* failures) {
    MemoryStream s;
    if (comp->vtbl->getState(comp, s.stream()) != kOk) {
        ++*failures;
    }
    return s.data;
}

TEST_F(ProcessorTest, StateOperationsDuringProcessing) {
    const Decoder decoder;
    for (int g = 1; g < kGenerations; ++g) {
        ASSERT_EQ(decoder.generation(blobOfGeneration(g)), g) << "generations must be distinct";
    }
    start(48000);
    // A known starting point: loaded generation 3, taken by one block.
    ASSERT_EQ(kOk, setState(blobOfGeneration(3)));
    run(noise(kBlockSize));
    ASSERT_EQ(3, decoder.generation(getState()));

    std::atomic<bool> go{false}, audioDone{false};
    std::atomic<int> ready{0}, loaderRounds{0}, readerRounds{0};
    Observations loader, reader;
    // Every thread starts only once all three are running, so that they overlap.
    auto waitForAll = [&] {
        ++ready;
        while (!go) {
            std::this_thread::yield();
        }
    };

    std::thread audio([&] {
        ProcessBuffers b;
        b.resize(kBlockSize);
        b.in[0] = noise(kBlockSize);
        waitForAll();
        for (int block = 1; block <= kBlocks; ++block) {
            ParamChanges changes;
            for (uint32_t j = 0; j < 5; ++j) {
                changes.add(kParams[j].id, 0, normalizedOf(4 * block + 1));
                changes.add(kParams[j].id, kBlockSize - 1, normalizedOf(4 * block + 2));
            }
            proc->vtbl->process(proc, b.get(changes.changes()));
        }
        // On a loaded machine the state threads may not have run yet: blocks go on, without new
        // changes, until each has taken a few rounds against them.
        while (loaderRounds < 8 || readerRounds < 8) {
            proc->vtbl->process(proc, b.get(nullptr));
            std::this_thread::yield();
        }
        audioDone = true;
    });
    // Loads and reads, alternately.
    std::thread loaderThread([&] {
        waitForAll();
        for (int i = 0; i < kMaxStateIterations && !audioDone; ++i) {
            const int g = 4 * (i % (kGenerations / 4)) + 3;
            MemoryStream s(blobOfGeneration(g));
            if (comp->vtbl->setState(comp, s.stream()) != kOk) {
                ++loader.failures;
            }
            loader.see(decoder, readState(comp, &loader.failures));
            ++loaderRounds;
        }
    });
    // Reads only: two state operations on different threads share the same lock.
    std::thread readerThread([&] {
        waitForAll();
        for (int i = 0; i < kMaxStateIterations && !audioDone; ++i) {
            reader.see(decoder, readState(comp, &reader.failures));
            ++readerRounds;
        }
    });
    while (ready < 3) {
        std::this_thread::yield();
    }
    go = true;
    audio.join();
    loaderThread.join();
    readerThread.join();

    printf("snapshots: loader %d (%d loaded), reader %d (%d loaded)\n", loader.snapshots,
           loader.loadedSeen, reader.snapshots, reader.loadedSeen);
    for (const Observations* o : {&loader, &reader}) {
        EXPECT_GT(o->snapshots, 0);
        EXPECT_EQ(0, o->inconsistent);
        EXPECT_EQ(0, o->audioGoingBack);
        EXPECT_EQ(0, o->failures);
    }
    // Settle: one pass that owns the lock reconciles whatever the last passes recorded alone
    // (the audio thread's last passes may all have found the lock taken, most often on a loaded
    // machine, where a state thread can lose the processor while it holds the lock). Then the
    // state holds the last block's last points, unless a load came later (then a loaded
    // generation); afterwards state, parameter values and engine agree and stay put.
    run(noise(kBlockSize));
    const std::vector<uint8_t> settled = getState();
    const int v = decoder.generation(settled);
    ASSERT_GE(v, 0);
    EXPECT_TRUE(v == 4 * kBlocks + 2 || v % 4 == 3) << v;
    run(noise(kBlockSize));
    EXPECT_EQ(settled, getState());

    // The engine holds exactly the settled values: reset on them, it matches a reference reset on
    // the same values; and a load reaches it, all five values, at the very next pass.
    ASSERT_EQ(kOk, setActive(true));
    const int loaded = 4 * 1234 + 3;
    ASSERT_EQ(kOk, setState(blobOfGeneration(loaded)));
    RefEngine ref;
    for (uint32_t j = 0; j < 5; ++j) {
        ref.set(j, plainOf(j, normalizedOf(v)));
    }
    ref.activate(48000.0f);
    for (uint32_t j = 0; j < 5; ++j) {
        ref.set(j, plainOf(j, normalizedOf(loaded)));
    }
    std::vector<float> impulse(2048, 0.0f);
    impulse[0] = 1.0f;
    EXPECT_TRUE(sameBits(ref.run(impulse), run(impulse)));
    EXPECT_EQ(loaded, decoder.generation(getState()));
}

// A parameter change that arrives while getState holds the state lock reaches both the engine
// and the next saved state. A second thread saves the state without pause while the host sends
// one change at offset 0; when the pass before the block finds the lock taken, the block runs at
// the old value and the engine takes the change one pass late, which the output shows. Such
// blocks must occur, and in every trial the next block and the next saved state carry the
// change. The lock is held for a few nanoseconds of each save, so how many trials it takes to see
// a late block varies widely from run to run (tens usually, over a thousand at times): the trials
// go on until three late blocks or 20 s.
TEST_F(ProcessorTest, ChangeWhileGetStateHoldsTheLockReachesEngineAndState) {
    const float target = plainOf(kFfCoeff, 0.9);
    const std::vector<float> in = noise(kBlockSize, 21), next = noise(kBlockSize, 22);
    // The two possible histories: the change before the block, or between it and the next.
    RefEngine onTime, late;
    onTime.activate(48000.0f);
    late.activate(48000.0f);
    onTime.set(kFfCoeff, target);
    const std::vector<float> onTimeOut = onTime.run(in), lateOut = late.run(in);
    late.set(kFfCoeff, target);
    const std::vector<float> onTimeNext = onTime.run(next), lateNext = late.run(next);
    ASSERT_FALSE(sameBits(onTimeOut, lateOut));

    int lateBlocks = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int trial = 0; lateBlocks < 3 && std::chrono::steady_clock::now() < deadline; ++trial) {
        SCOPED_TRACE(trial);
        freshProcessor();
        start(48000);
        std::atomic<bool> stop{false};
        std::atomic<int> saves{0};
        std::thread saver([&] {
            while (!stop) {
                MemoryStream s;
                comp->vtbl->getState(comp, s.stream());
                ++saves;
            }
        });
        while (saves < 2) {
            std::this_thread::yield();
        }
        ParamChanges changes;
        changes.add(kParams[kFfCoeff].id, 0, 0.9);
        const std::vector<float> out = run(in, changes.changes());
        stop = true;
        saver.join();
        const bool wasLate = !sameBits(out, onTimeOut);
        lateBlocks += wasLate ? 1 : 0;
        ASSERT_TRUE(sameBits(out, wasLate ? lateOut : onTimeOut));
        ASSERT_TRUE(sameBits(run(next), wasLate ? lateNext : onTimeNext));
        ASSERT_EQ(bitsOf(target), bitsOf(stateValues()[kFfCoeff]));
    }
    EXPECT_GT(lateBlocks, 0) << "no pass ever found the lock held by getState";
}

} // namespace
