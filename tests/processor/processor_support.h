// Shared pieces of the processor tests: the bundle loaded once, a fixture that owns one processor
// (no controller) and talks to it only through its function tables, the parameters as the host
// knows them, and a reference engine driven directly, the way the processor should drive it.
#pragma once

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine.h"
#include "engine_rig.h"
#include "expected_params.h"
#include "memory_stream.h"
#include "module_loader.h"
#include "mono_block.h"
#include "param_changes.h"
#include "plugin_host.h"
#include "results.h"
#include "signals.h"
#include "state_blob.h"
#include "vst_ids.h"

namespace ptest {

// ---------------------------------------------------------------------------------------------
// The parameters as the host knows them, the reference engine, signals, state blobs and the
// MXCSR of the test thread: the shared kit of tests/support.

using testsupport::blobOf;
using testsupport::HostParam;
using testsupport::kFfDelay, testsupport::kFbDelay, testsupport::kBlend, testsupport::kFfCoeff,
    testsupport::kFbCoeff;
using testsupport::kMxcsrDaz, testsupport::kMxcsrFtz;
using testsupport::kParams;
using testsupport::noise;
using testsupport::sameBits;

// Written into output buffers before a block, so that every sample the processor writes shows.
inline constexpr float kMarker = 7.0f;

// The plain value, as a 32-bit float, that a host normalized value stands for.
inline float plainOf(uint32_t param, double normalized) {
    return static_cast<float>(
        testsupport::hostConstrained(param, testsupport::hostPlainOf(param, normalized)));
}

inline uint32_t bitsOf(float f) {
    return testsupport::bitsOf(f);
}

inline std::vector<float> valuesOf(const std::vector<uint8_t>& bytes) {
    return testsupport::blobValues(bytes);
}

// The engine driven directly, started and run the way the processor must do it.
struct RefEngine : testsupport::EngineRig {
    RefEngine() : EngineRig(kAsProcessor) {}
};

// ---------------------------------------------------------------------------------------------
// The bundle, loaded once per test program.

inline IPluginFactory* bundleFactory() {
    static hostlib::Module module;
    static std::string error;
    static const bool loaded = hostlib::loadBundle(hostlib::defaultBundlePath(), &module, &error);
    if (!loaded) {
        fprintf(stderr, "bundle not loaded: %s\n", error.c_str());
        return nullptr;
    }
    return module.factory;
}

// One processor from the bundle's factory, driven the way a host does. The controller that
// hostlib::Instance creates alongside is released at once: these tests concern the processor.
class ProcessorTest : public ::testing::Test {
protected:
    void SetUp() override { createProcessor(); }
    void TearDown() override { releaseProcessor(); }

    // Releases this test's processor and creates another from the factory, so that each case of
    // a loop starts from a new object, as a host's next instance does.
    void freshProcessor() {
        releaseProcessor();
        createProcessor();
    }

    void createProcessor() {
        IPluginFactory* factory = bundleFactory();
        ASSERT_NE(nullptr, factory);
        std::string error;
        ASSERT_TRUE(inst.create(factory, &error)) << error;
        if (inst.controller) {
            inst.controller->vtbl->release(inst.controller);
            inst.controller = nullptr;
        }
        comp = inst.component;
        proc = inst.processor;
        const hostlib::Id16 iid = hostlib::makeId(hostlib::kIProcessContextRequirements);
        void* obj = nullptr;
        ASSERT_EQ(hostlib::kOk, comp->vtbl->queryInterface(comp, iid.data(), &obj));
        contextReq = static_cast<IProcessContextRequirements*>(obj);
    }
    void releaseProcessor() {
        if (contextReq) {
            contextReq->vtbl->release(contextReq);
            contextReq = nullptr;
        }
        inst.destroy();
    }

    tresult initialize(void* context = hostlib::hostContext()) {
        const tresult r = comp->vtbl->initialize(comp, context);
        if (r == hostlib::kOk) {
            inst.initialized = true;
        }
        return r;
    }
    tresult terminate() {
        inst.initialized = false;
        return comp->vtbl->terminate(comp);
    }
    tresult setup(double rate, int32_t maxBlock = 4096) {
        ProcessSetup s{};
        s.processMode = kRealtime;
        s.symbolicSampleSize = kSample32;
        s.maxSamplesPerBlock = maxBlock;
        s.sampleRate = rate;
        return proc->vtbl->setupProcessing(proc, &s);
    }
    tresult activateBus(int32_t dir, bool on) {
        return comp->vtbl->activateBus(comp, kAudio, dir, 0, on ? 1 : 0);
    }
    tresult setActive(bool on) {
        const tresult r = comp->vtbl->setActive(comp, on ? 1 : 0);
        inst.active = on && r == hostlib::kOk;
        return r;
    }
    // initialize, setup, both buses on, setActive(true).
    void start(double rate = 48000.0) {
        ASSERT_EQ(hostlib::kOk, initialize());
        ASSERT_EQ(hostlib::kOk, setup(rate));
        ASSERT_EQ(hostlib::kOk, activateBus(kInput, true));
        ASSERT_EQ(hostlib::kOk, activateBus(kOutput, true));
        ASSERT_EQ(hostlib::kOk, setActive(true));
    }
    // A fresh processor initialized, set up at 48 kHz and activated with each bus as given.
    void freshWithBuses(bool input, bool output) {
        freshProcessor();
        ASSERT_EQ(hostlib::kOk, initialize());
        ASSERT_EQ(hostlib::kOk, setup(48000));
        ASSERT_EQ(hostlib::kOk, activateBus(kInput, input));
        ASSERT_EQ(hostlib::kOk, activateBus(kOutput, output));
        ASSERT_EQ(hostlib::kOk, setActive(true));
    }
    tresult process(ProcessData* data) { return proc->vtbl->process(proc, data); }
    // One mono block: `in` through the processor, the output returned. The output buffer starts
    // filled with kMarker, so that silence shows as written zeros.
    std::vector<float> run(const std::vector<float>& in, IParameterChanges* changes = nullptr) {
        buffers.resize(int32_t(in.size()));
        buffers.in[0] = in;
        buffers.out[0].assign(in.size(), kMarker);
        EXPECT_EQ(hostlib::kOk, process(buffers.get(changes)));
        return buffers.out[0];
    }
    std::vector<uint8_t> getState() {
        hostlib::MemoryStream s;
        EXPECT_EQ(hostlib::kOk, comp->vtbl->getState(comp, s.stream()));
        return s.data;
    }
    std::vector<float> stateValues() { return valuesOf(getState()); }

    // While the engine does not run (no activation, or a refused or failed one): a block gives n
    // samples of silence, and its blend change (to 0.5) still reaches the state.
    void expectSilenceThatKeepsChanges(size_t n) {
        hostlib::ParamChanges changes;
        changes.add(kParams[kBlend].id, 0, 0.5);
        EXPECT_EQ(std::vector<float>(n, 0.0f), run(noise(n), changes.changes()));
        EXPECT_EQ(0.5f, stateValues()[kBlend]);
    }
    // After expectSilenceThatKeepsChanges, once an activation at 48 kHz has succeeded: the output
    // is the reference engine's, started with the blend the silent block kept.
    void expectRecoveredLikeReference() {
        RefEngine ref;
        ref.set(kBlend, 0.5f);
        ref.activate(48000.0f);
        const std::vector<float> in = noise(256);
        EXPECT_TRUE(sameBits(ref.run(in), run(in)));
    }
    tresult setState(const std::vector<uint8_t>& bytes) {
        hostlib::MemoryStream s(bytes);
        return comp->vtbl->setState(comp, s.stream());
    }

    hostlib::Instance inst;
    IComponent* comp = nullptr;
    IAudioProcessor* proc = nullptr;
    IProcessContextRequirements* contextReq = nullptr;
    hostlib::ProcessBuffers buffers;
};

} // namespace ptest
