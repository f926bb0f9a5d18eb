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
#include <xmmintrin.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../support/expected_params.h"
#include "engine.h"
#include "memory_stream.h"
#include "module_loader.h"
#include "param_changes.h"
#include "plugin_host.h"
#include "results.h"
#include "vst_ids.h"

namespace ptest {

// ---------------------------------------------------------------------------------------------
// The parameters as the host knows them: identifiers and plain ranges, in table order.

using testsupport::HostParam;
using testsupport::kParams;
// Written into output buffers before a block, so that every sample the processor writes shows.
inline constexpr float kMarker = 7.0f;

enum : uint32_t { kFfDelay = 0, kFbDelay = 1, kBlend = 2, kFfCoeff = 3, kFbCoeff = 4 };

// The plain value, as a 32-bit float, that a host normalized value stands for.
inline float plainOf(uint32_t param, double normalized) {
    const HostParam& p = kParams[param];
    double v = p.min + normalized * (p.max - p.min);
    if (v < p.min) {
        v = p.min;
    } else if (v > p.max) {
        v = p.max;
    }
    return static_cast<float>(v);
}

inline uint32_t bitsOf(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

// ---------------------------------------------------------------------------------------------
// StateBlob: five little-endian floats.

inline std::vector<uint8_t> blobOf(const float (&values)[5]) {
    std::vector<uint8_t> bytes(20);
    for (int i = 0; i < 5; ++i) {
        const uint32_t b = bitsOf(values[i]);
        for (int k = 0; k < 4; ++k) {
            bytes[size_t(4 * i + k)] = uint8_t(b >> (8 * k));
        }
    }
    return bytes;
}

inline std::vector<float> valuesOf(const std::vector<uint8_t>& bytes) {
    std::vector<float> v;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        const uint32_t b = uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 |
                           uint32_t(bytes[i + 2]) << 16 | uint32_t(bytes[i + 3]) << 24;
        float f;
        memcpy(&f, &b, 4);
        v.push_back(f);
    }
    return v;
}

// ---------------------------------------------------------------------------------------------
// The MXCSR of the test thread.

enum : uint32_t { kDaz = 0x40, kFtz = 0x8000 };

// Runs a scope with flush-to-zero and denormals-are-zero set, as the processor runs the engine.
struct FlushDenormals {
    uint32_t saved;
    FlushDenormals() : saved(_mm_getcsr()) { _mm_setcsr(saved | kFtz | kDaz); }
    ~FlushDenormals() { _mm_setcsr(saved); }
};

// ---------------------------------------------------------------------------------------------
// The engine driven directly, in the order the processor must use.

struct RefEngine {
    engine e{};
    void* memory = nullptr;

    RefEngine() {
        engine_init(&e);
        for (uint32_t i = 0; i < 5; ++i) {
            engine_set_parameter(&e, i, static_cast<float>(kParams[i].def));
        }
    }
    ~RefEngine() { free(memory); }
    RefEngine(const RefEngine&) = delete;
    RefEngine& operator=(const RefEngine&) = delete;

    void activate(float rate) {
        engine_set_sample_rate(&e, rate);
        const size_t bytes = engine_mem_req(&e);
        free(memory);
        memory = nullptr;
        if (bytes) {
            memory = malloc(bytes);
            engine_mem_set(&e, memory);
        }
        engine_reset(&e);
    }
    void set(uint32_t param, float value) {
        FlushDenormals f;
        engine_set_parameter(&e, param, value);
    }
    std::vector<float> process(const std::vector<float>& in) {
        FlushDenormals f;
        std::vector<float> out(in.size());
        const float* ins[1] = {in.data()};
        float* outs[1] = {out.data()};
        engine_process(&e, ins, outs, in.size());
        return out;
    }
};

// True once the engine is more than an empty shell (it asks for delay memory): comparisons that
// must tell two settings apart need it.
inline bool engineWorks() {
    engine e{};
    engine_init(&e);
    engine_set_sample_rate(&e, 48000.0f);
    return engine_mem_req(&e) != 0;
}

// A deterministic test signal in [-1, 1).
inline std::vector<float> noise(size_t n, uint32_t seed = 12345) {
    std::vector<float> v(n);
    uint32_t s = seed;
    for (size_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        v[i] = static_cast<float>(int32_t(s >> 8) - (1 << 23)) / float(1 << 23);
    }
    return v;
}

inline bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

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
    void SetUp() override {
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
    void TearDown() override {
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
