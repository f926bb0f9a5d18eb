// What both JUCE tests do as a host: JUCE's VST 3 host on the bundle under test, instances,
// parameters by name, the test material, block-by-block processing and the sample-by-sample
// comparison of two renders.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "signals.h"

namespace jucetest {

inline juce::VST3PluginFormat& vst3Format() {
    static juce::VST3PluginFormat f;
    return f;
}

// The one plug-in JUCE finds in the VST 3 bundle, or null (a failure).
inline std::unique_ptr<juce::PluginDescription> scanVst3() {
    juce::OwnedArray<juce::PluginDescription> types;
    vst3Format().findAllTypesForFile(types, COMBVANE_BUNDLE);
    if (types.size() != 1) {
        ADD_FAILURE() << "JUCE found " << types.size() << " VST 3 plug-ins in " << COMBVANE_BUNDLE;
        return nullptr;
    }
    return std::make_unique<juce::PluginDescription>(*types[0]);
}

// An instance of `description` (null: what the scan failed to find) from `format`, or null (a
// failure, with JUCE's reason).
inline std::unique_ptr<juce::AudioPluginInstance>
instantiate(juce::AudioPluginFormat& format, const juce::PluginDescription* description,
            double rate, int block) {
    if (!description) {
        return nullptr;
    }
    juce::String error;
    auto instance = format.createInstanceFromDescription(*description, rate, block, error);
    EXPECT_TRUE(instance != nullptr) << error;
    return instance;
}

inline std::unique_ptr<juce::AudioPluginInstance> instantiateVst3(double rate, int block) {
    return instantiate(vst3Format(), scanVst3().get(), rate, block);
}

inline juce::AudioProcessorParameter* param(juce::AudioPluginInstance& p,
                                            const juce::String& name) {
    for (auto* q : p.getParameters()) {
        if (q->getName(100) == name) {
            return q;
        }
    }
    ADD_FAILURE() << "JUCE shows no parameter " << name;
    return nullptr;
}

// Deterministic material: noise bursts and a low tone.
inline std::vector<float> testSignal(int frames) {
    return testsupport::burstsOverTone(size_t(frames), {.seed = 0x2545F491u,
                                                        .noiseLevel = 0.4,
                                                        .burstPeriod = 4000,
                                                        .decaySamples = 500.0,
                                                        .toneLevel = 0.2,
                                                        .toneStep = 0.013});
}

// Processes `in` block by block; before each block `before(b, blocks)` may change parameters,
// which JUCE hands the processor as points at offset 0 of that block.
template <typename Before>
std::vector<float> render(juce::AudioPluginInstance& p, const std::vector<float>& in, int block,
                          Before before) {
    std::vector<float> out;
    juce::MidiBuffer midi;
    const int blocks = int((in.size() + size_t(block) - 1) / size_t(block));
    for (int b = 0; b < blocks; ++b) {
        const int n = std::min(block, int(in.size()) - b * block);
        juce::AudioBuffer<float> buffer(1, n);
        buffer.copyFrom(0, 0, in.data() + size_t(b) * size_t(block), n);
        before(b, blocks);
        p.processBlock(buffer, midi);
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
    }
    return out;
}

inline void expectSameAudio(const std::vector<float>& expected, const std::vector<float>& found,
                            const char* what) {
    ASSERT_EQ(expected.size(), found.size()) << what;
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != found[i] && differing++ == 0) {
            first = i;
        }
    }
    EXPECT_EQ(differing, 0u) << what << ": first difference at sample " << first << " ("
                             << expected[first] << " vs " << found[first] << ")";
}

} // namespace jucetest
