// combvane.lv2 in JUCE 7's LV2 host, headless: JUCE finds the plug-in by its URI in the bundle's
// folder, instantiates it, reports the five parameters and the factory presets, processes audio
// with parameter changes at 44.1 and 48 kHz exactly as JUCE's VST 3 host processes the VST 3
// bundle with the same changes, and moves its state into a second instance.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "juce_test_support.h"

// main() is juce_host_test.cpp's: the main thread is JUCE's message thread.
namespace {

using namespace jucetest;

const char kUri[] = "https://quimbrel.example/plugins/combvane";

juce::LV2PluginFormat& lv2Format() {
    static juce::LV2PluginFormat f;
    return f;
}

// JUCE looks in the folder that holds the bundle (once: a second look reloads the plug-in);
// the plug-in is then known by its URI.
std::unique_ptr<juce::PluginDescription> scanLv2() {
    static const juce::StringArray uris = lv2Format().searchPathsForPlugins(
        juce::FileSearchPath(
            juce::File(COMBVANE_LV2_BUNDLE).getParentDirectory().getFullPathName()),
        true);
    EXPECT_TRUE(uris.contains(kUri)) << uris.joinIntoString(" ");
    juce::OwnedArray<juce::PluginDescription> types;
    lv2Format().findAllTypesForFile(types, kUri);
    if (types.size() != 1) {
        ADD_FAILURE() << "JUCE found " << types.size() << " LV2 plug-ins for " << kUri;
        return nullptr;
    }
    return std::make_unique<juce::PluginDescription>(*types[0]);
}

std::unique_ptr<juce::AudioPluginInstance> instantiateLv2(double rate, int block) {
    return instantiate(lv2Format(), scanLv2().get(), rate, block);
}

TEST(JuceLv2Scan, FindsThePluginByUri) {
    auto d = scanLv2();
    ASSERT_TRUE(d != nullptr);
    EXPECT_EQ(d->pluginFormatName, "LV2");
    EXPECT_EQ(d->name, "Lumendrift comb filter example");
    EXPECT_EQ(d->manufacturerName, "Quimbrel");
    EXPECT_EQ(d->fileOrIdentifier, kUri);
    EXPECT_FALSE(d->isInstrument);
    EXPECT_EQ(d->numInputChannels, 1);
    EXPECT_EQ(d->numOutputChannels, 1);
    // JUCE names the category by the plug-in's LV2 class; it reads no version.
    EXPECT_TRUE(d->category.contains("Comb")) << d->category;
}

// The parameter table as JUCE shows it: the VST 3 titles, normalized defaults over the ports'
// ranges, and values that follow what is set.
TEST(JuceLv2Parameters, NamesDefaultsAndRanges) {
    auto p = instantiateLv2(48000.0, 512);
    ASSERT_TRUE(p != nullptr);
    EXPECT_EQ(p->getTotalNumInputChannels(), 1);
    EXPECT_EQ(p->getTotalNumOutputChannels(), 1);
    EXPECT_EQ(p->getLatencySamples(), 0);
    ASSERT_EQ(p->getParameters().size(), 5);
    struct Row {
        const char* name;
        float def;     // normalized
        float quarter; // the plain value at normalized 0.25
    };
    const Row rows[] = {
        {"Feedforward delay", 0.0f, 250.0f},      {"Feedback delay", 0.0f, 250.0f},
        {"Blend coefficient", 1.0f, 0.25f},       {"Feedforward coefficient", 0.5f, -0.5f},
        {"Feedback coefficient", 0.5f, -0.4995f},
    };
    int index = 0;
    for (const Row& r : rows) {
        auto* q = p->getParameters()[index++];
        ASSERT_TRUE(q != nullptr);
        EXPECT_EQ(q->getName(100), r.name);
        EXPECT_EQ(q->getDefaultValue(), r.def) << r.name;
        EXPECT_EQ(q->getValue(), r.def) << r.name;
        EXPECT_TRUE(q->isAutomatable()) << r.name;
        EXPECT_FALSE(q->isDiscrete()) << r.name;
        EXPECT_FLOAT_EQ(q->getText(0.25f, 100).getFloatValue(), r.quarter) << r.name;
    }
    param(*p, "Feedback delay")->setValueNotifyingHost(0.125f);
    EXPECT_EQ(param(*p, "Feedback delay")->getValue(), 0.125f);
}

// The presets file as JUCE's programs: the three labels, and choosing one sets its values.
TEST(JuceLv2Presets, ProgramsSetTheirValues) {
    auto p = instantiateLv2(48000.0, 512);
    ASSERT_TRUE(p != nullptr);
    juce::StringArray names;
    for (int i = 0; i < p->getNumPrograms(); ++i) {
        names.add(p->getProgramName(i));
    }
    const int slapback = names.indexOf("Slap-back echo");
    names.sort(false);
    const juce::StringArray expected{"220 Hz resonator", "Dub feedback echo",
                                     "Flanger-like short comb", "Slap-back echo",
                                     "Through-zero comb"};
    EXPECT_EQ(names, expected) << names.joinIntoString("|");
    ASSERT_GE(slapback, 0);
    p->setCurrentProgram(slapback);
    // Plain 110 ms, 0 ms, 1, 0.5, 0 as normalized values over the ports' ranges.
    EXPECT_FLOAT_EQ(param(*p, "Feedforward delay")->getValue(), 0.11f);
    EXPECT_FLOAT_EQ(param(*p, "Feedback delay")->getValue(), 0.0f);
    EXPECT_FLOAT_EQ(param(*p, "Blend coefficient")->getValue(), 1.0f);
    EXPECT_FLOAT_EQ(param(*p, "Feedforward coefficient")->getValue(), 0.75f);
    EXPECT_FLOAT_EQ(param(*p, "Feedback coefficient")->getValue(), 0.5f);
}

struct ProcessCase {
    const char* name;
    double rate;
    int block;
    // Normalized values JUCE sets in both editions. JUCE's LV2 host turns them into port values
    // in float arithmetic (min + (max - min) * v), the VST 3 processor in double precision
    // before rounding to float: these values give the same float both ways (0.75 on the
    // feedback coefficient would not: 1.5 * 0.999f is not exact in float).
    std::vector<std::pair<const char*, float>> sets;
    const char* ramped; // this one moves from 0 to 1 over the blocks, in steps of 1/64
};

void PrintTo(const ProcessCase& c, std::ostream* os) {
    *os << c.name;
}

class JuceLv2Process : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(JuceLv2Process, SameAudioAsTheVst3Bundle) {
    const ProcessCase& c = GetParam();
    const int blocks = 65;
    const std::vector<float> in = testSignal(blocks * c.block - c.block / 2);
    std::vector<float> outs[2];
    for (int edition = 0; edition < 2; ++edition) {
        auto p = edition == 0 ? instantiateLv2(c.rate, c.block) : instantiateVst3(c.rate, c.block);
        ASSERT_TRUE(p != nullptr);
        p->prepareToPlay(c.rate, c.block);
        for (const auto& [name, v] : c.sets) {
            auto* q = param(*p, name);
            ASSERT_TRUE(q != nullptr);
            q->setValueNotifyingHost(v);
        }
        auto* ramped = param(*p, c.ramped);
        ASSERT_TRUE(ramped != nullptr);
        outs[edition] = render(*p, in, c.block, [&](int b, int n) {
            ramped->setValueNotifyingHost(float(double(b) / double(n - 1)));
        });
        p->releaseResources();
    }
    expectSameAudio(outs[1], outs[0], c.name);
    double diff = 0.0;
    for (size_t i = 0; i < in.size(); ++i) {
        diff = std::max(diff, std::fabs(double(outs[0][i]) - double(in[i])));
    }
    EXPECT_GT(diff, 0.01) << "the LV2 edition passed the input through";
}

INSTANTIATE_TEST_SUITE_P(Rates, JuceLv2Process,
                         ::testing::Values(ProcessCase{"rate44100",
                                                       44100.0,
                                                       256,
                                                       {{"Feedforward delay", 0.25f},
                                                        {"Feedback delay", 0.0625f},
                                                        {"Feedforward coefficient", 0.25f},
                                                        {"Feedback coefficient", 0.25f}},
                                                       "Blend coefficient"},
                                           ProcessCase{"rate48000",
                                                       48000.0,
                                                       512,
                                                       {{"Blend coefficient", 0.5f},
                                                        {"Feedforward coefficient", 1.0f},
                                                        {"Feedback delay", 0.125f},
                                                        {"Feedback coefficient", 0.25f}},
                                                       "Feedforward delay"}),
                         [](const ::testing::TestParamInfo<ProcessCase>& info) {
                             return std::string(info.param.name);
                         });

// JUCE's LV2 state (the port values) from one instance into a fresh one: the same values and the
// same audio.
TEST(JuceLv2State, RoundTripIntoASecondInstance) {
    const double rate = 48000.0;
    const int block = 480;
    const std::vector<float> in = testSignal(24000);
    const std::pair<const char*, float> values[] = {{"Feedforward delay", 0.25f},
                                                    {"Feedback delay", 0.0625f},
                                                    {"Blend coefficient", 0.5f},
                                                    {"Feedforward coefficient", 0.25f},
                                                    {"Feedback coefficient", 0.75f}};
    auto a = instantiateLv2(rate, block);
    ASSERT_TRUE(a != nullptr);
    a->prepareToPlay(rate, block);
    for (const auto& [name, v] : values) {
        param(*a, name)->setValueNotifyingHost(v);
    }
    const std::vector<float> outA = render(*a, in, block, [](int, int) {});
    a->releaseResources();
    juce::MemoryBlock state;
    a->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);

    auto b = instantiateLv2(rate, block);
    ASSERT_TRUE(b != nullptr);
    b->setStateInformation(state.getData(), int(state.getSize()));
    for (const auto& [name, v] : values) {
        EXPECT_FLOAT_EQ(param(*b, name)->getValue(), v) << name;
    }
    b->prepareToPlay(rate, block);
    const std::vector<float> outB = render(*b, in, block, [](int, int) {});
    b->releaseResources();
    expectSameAudio(outA, outB, "second instance");
}

} // namespace
