// combvane in JUCE 7's VST 3 host, headless: JUCE scans the bundle, instantiates it, reports
// the five parameters, processes audio with parameter changes at 44.1 and 48 kHz (compared
// sample by sample with combvane-host rendering the same settings), and moves its state into a
// second instance. JUCE ignores the plug-in's result codes, so everything is checked on what
// JUCE reports and on the audio.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "juce_test_support.h"

namespace {

using namespace jucetest;

juce::String bundlePath() {
    return COMBVANE_BUNDLE;
}

// Clears what an earlier run left, so an old host.wav can't pass for a new rendering.
juce::File workDir(const juce::String& name) {
    juce::File dir = juce::File(COMBVANE_JUCE_WORK).getChildFile(name);
    dir.deleteRecursively();
    dir.createDirectory();
    return dir;
}

void writeWav(const juce::File& file, const std::vector<float>& samples, double rate) {
    // A JUCE FileOutputStream on an existing file starts at its end, so without this the new audio
    // would be appended to the old.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer takes over the stream. At 32 bits JUCE writes floating-point WAV, so the samples
    // reach the host unrounded. The file is complete once the writer is destroyed on return,
    // before hostRender starts its child.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), rate, 1, 32, {}, 0));
    ASSERT_TRUE(writer != nullptr);
    const float* channels[1] = {samples.data()};
    ASSERT_TRUE(writer->writeFromFloatArrays(channels, 1, int(samples.size())));
}

std::vector<float> readWav(const juce::File& file, double* rate) {
    juce::WavAudioFormat wav;
    // The reader owns the stream; the second argument has the stream deleted if no reader can be
    // made.
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::FileInputStream(file), true));
    if (!reader) {
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return {};
    }
    EXPECT_EQ(reader->numChannels, 1u);
    // Integer samples would have been rounded, and the sample-by-sample comparison would no longer
    // be between the real outputs.
    EXPECT_TRUE(reader->usesFloatingPointData);
    *rate = reader->sampleRate;
    juce::AudioBuffer<float> buffer(1, int(reader->lengthInSamples));
    // Reads only the left channel of the reader into the buffer, which is all there is in a mono
    // file.
    reader->read(&buffer, 0, int(reader->lengthInSamples), 0, true, false);
    return std::vector<float>(buffer.getReadPointer(0),
                              buffer.getReadPointer(0) + buffer.getNumSamples());
}

// combvane-host's rendering of the same input and settings.
std::vector<float> hostRender(const juce::File& dir, const std::vector<float>& in, double rate,
                              int block, const juce::StringArray& settings) {
    const juce::File inFile = dir.getChildFile("in.wav"), outFile = dir.getChildFile("host.wav");
    writeWav(inFile, in, rate);
    // The arguments are passed as a list, so titles with spaces such as "Feedback delay=62.5" need
    // no quoting.
    juce::StringArray args{COMBVANE_HOST,
                           "render",
                           bundlePath(),
                           "--in",
                           inFile.getFullPathName(),
                           "--out",
                           outFile.getFullPathName(),
                           "--block",
                           juce::String(block),
                           "--quiet"};
    args.addArray(settings);
    juce::ChildProcess child;
    EXPECT_TRUE(child.start(args));
    // Reads until the child closes its output, and has to come before the wait: a child blocked on
    // a full pipe would never finish. The text is shown if the exit code is wrong.
    const juce::String output = child.readAllProcessOutput();
    EXPECT_TRUE(child.waitForProcessToFinish(60000));
    EXPECT_EQ(child.getExitCode(), 0u) << output;
    double outRate = 0.0;
    std::vector<float> out = readWav(outFile, &outRate);
    EXPECT_EQ(outRate, rate);
    return out;
}

// Largest absolute sample, or 0 for an empty vector.
double peak(const std::vector<float>& v) {
    double p = 0.0;
    for (float s : v) {
        p = std::max(p, std::fabs(double(s)));
    }
    return p;
}

TEST(JuceScan, FindsOneEffectWithTheFactorysDescription) {
    auto d = scanVst3();
    ASSERT_TRUE(d != nullptr);
    EXPECT_EQ(d->pluginFormatName, "VST3");
    EXPECT_EQ(d->name, "Lumendrift comb filter example");
    EXPECT_EQ(d->descriptiveName, "Lumendrift comb filter example");
    EXPECT_EQ(d->manufacturerName, "Quimbrel");
    EXPECT_EQ(d->version, "1.3.0.1");
    EXPECT_EQ(d->category, "Fx|Delay");
    EXPECT_FALSE(d->isInstrument);
    EXPECT_EQ(d->numInputChannels, 1);
    EXPECT_EQ(d->numOutputChannels, 1);
    // Compared as files and not as strings, so that two spellings of one path count as equal after
    // JUCE has normalized them.
    EXPECT_EQ(juce::File(d->fileOrIdentifier), juce::File(bundlePath()));
}

TEST(JuceParameters, NamesUnitsDefaultsAndTexts) {
    auto p = instantiateVst3(48000.0, 512);
    ASSERT_TRUE(p != nullptr);
    EXPECT_EQ(p->getTotalNumInputChannels(), 1);
    EXPECT_EQ(p->getTotalNumOutputChannels(), 1);
    EXPECT_EQ(p->getLatencySamples(), 0);
    EXPECT_FALSE(p->hasEditor());
    ASSERT_EQ(p->getParameters().size(), 5);
    // What JUCE should report for one parameter. The rows must stand in the plug-in's own
    // parameter order, since the loop below walks both lists with one index.
    struct Row {
        const char* name;
        const char* units;
        const char* id;
        float def; // normalized
        // Texts at normalized 0, 0.5, 1 and 0.25 (decimals are cut, so a blend of 0.25 reads
        // "0.24").
        const char *at0, *atHalf, *at1, *atQuarter;
    };
    // The texts follow from the ranges: delays run from 0 to 1000 ms, so 0.25 is 250. The
    // feedforward coefficient runs from -1 to 1, so 0.25 is -0.5. The feedback coefficient runs
    // from -0.999 to 0.999, so 0.25 is -0.4995, which is cut to "-0.49".
    const Row rows[] = {
        {"Feedforward delay", "ms", "565512804", 0.0f, "0.00", "500.00", "1000.00", "250.00"},
        {"Feedback delay", "ms", "1225347168", 0.0f, "0.00", "500.00", "1000.00", "250.00"},
        {"Blend coefficient", "", "1401333841", 1.0f, "0.00", "0.50", "1.00", "0.24"},
        {"Feedforward coefficient", "", "6691200", 0.5f, "-1.00", "0.00", "1.00", "-0.50"},
        {"Feedback coefficient", "", "6691196", 0.5f, "-0.99", "0.00", "0.99", "-0.49"},
    };
    int index = 0;
    for (const Row& r : rows) {
        auto* q = p->getParameters()[index++];
        ASSERT_TRUE(q != nullptr);
        EXPECT_EQ(q->getName(100), r.name);
        EXPECT_EQ(q->getLabel(), r.units) << r.name;
        // The ID is read through whichever of the two JUCE classes the parameter object belongs
        // to.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(q);
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(q)) {
            EXPECT_EQ(hosted->getParameterID(), r.id) << r.name;
        } else if (withId) {
            EXPECT_EQ(withId->paramID, r.id) << r.name;
        }
        EXPECT_EQ(q->getDefaultValue(), r.def) << r.name;
        EXPECT_EQ(q->getValue(), r.def) << r.name; // the controller starts at the defaults
        EXPECT_TRUE(q->isAutomatable()) << r.name;
        EXPECT_FALSE(q->isDiscrete()) << r.name;
        // Formats the value passed in and leaves the parameter where it is, so the checks don't
        // affect one another.
        EXPECT_EQ(q->getText(0.0f, 100), r.at0) << r.name;
        EXPECT_EQ(q->getText(0.5f, 100), r.atHalf) << r.name;
        EXPECT_EQ(q->getText(1.0f, 100), r.at1) << r.name;
        EXPECT_EQ(q->getText(0.25f, 100), r.atQuarter) << r.name;
    }
    // Text typed into JUCE's generic editor goes through the controller's parser.
    EXPECT_EQ(param(*p, "Feedforward delay")->getValueForText("250"), 0.25f);
    // The unit may be typed along with the number.
    EXPECT_EQ(param(*p, "Feedforward delay")->getValueForText("250 ms"), 0.25f);
    EXPECT_EQ(param(*p, "Feedforward coefficient")->getValueForText("-0.5"), 0.25f);
    // The range is -0.999 to 0.999, so (0.4995 + 0.999) / 1.998 gives 0.75.
    EXPECT_EQ(param(*p, "Feedback coefficient")->getValueForText("0.4995"), 0.75f);
    // A value set in JUCE reaches the controller: its text follows.
    param(*p, "Feedback delay")->setValueNotifyingHost(0.125f);
    // 0.125 of 1000 ms.
    EXPECT_EQ(param(*p, "Feedback delay")->getCurrentValueAsText(), "125.00");
}

// One run of the comparison: a rate, a block size, settings that stay fixed, and one parameter
// that moves. Both sides need the same settings, so each value appears twice, as text for
// combvane-host and as a normalized number for JUCE.
struct ProcessCase {
    const char* name;
    double rate;
    int block;
    // Texts for combvane-host and the normalized values JUCE sets for them; every value is
    // exact in single precision, since JUCE passes parameter values as floats.
    std::vector<std::pair<const char*, const char*>> sets;
    // Goes with sets by position: setValues[i] is the normalized form of the text in sets[i], and
    // both lists must have the same length.
    std::vector<float> setValues;
    // The moving parameter must not appear in sets as well, or it would have two sources for its
    // value.
    const char* rampTitle;
    const char* rampFrom;
    const char* rampTo;
    float rampFromValue, rampToValue;
};

// GoogleTest finds this by argument type and prints the case's name in its messages instead of the
// raw bytes of the struct.
void PrintTo(const ProcessCase& c, std::ostream* os) {
    *os << c.name;
}

class JuceProcess : public ::testing::TestWithParam<ProcessCase> {};

// Renders one input twice, in JUCE with the parameter moved before each block and in combvane-host
// with the same movement written as an automation file, and then compares the two outputs.
TEST_P(JuceProcess, MatchesCombvaneHostSampleBySample) {
    const ProcessCase& c = GetParam();
    const int blocks = 65; // ramp steps of 1/64: exact in single precision
    // Half a block short of 65 full ones, so the last block is only partly filled: with blocks of
    // 256 that is 16512 samples, or 64 blocks and 128 samples.
    const std::vector<float> in = testSignal(blocks * c.block - c.block / 2);

    auto p = instantiateVst3(c.rate, c.block);
    ASSERT_TRUE(p != nullptr);
    p->prepareToPlay(c.rate, c.block);
    juce::StringArray settings;
    for (size_t i = 0; i < c.sets.size(); ++i) {
        settings.add("--set");
        settings.add(juce::String(c.sets[i].first) + "=" + c.sets[i].second);
        auto* q = param(*p, c.sets[i].first);
        ASSERT_TRUE(q != nullptr);
        // Ties the two forms together: if the plug-in reads the text as another number, the
        // mismatch shows here and not as an unexplained difference in the audio.
        EXPECT_EQ(q->getValueForText(c.sets[i].second), c.setValues[i]) << c.sets[i].first;
        q->setValueNotifyingHost(c.setValues[i]);
    }
    // combvane-host moves the ramped parameter along breakpoints: from the first sample to the
    // start of the last block, where JUCE's steps of 1/64 of the way land on the same values.
    const juce::File dir = workDir(c.name);
    const juce::File automation = dir.getChildFile("ramp.json");
    // Start of the last block in seconds: 64 * 256 / 44100 is about 0.3715 for the first case, and
    // 64 * 512 / 48000 about 0.6827 for the second.
    const double end = double((blocks - 1) * c.block) / c.rate;
    char json[512];
    // Seventeen significant digits bring a double back unchanged, so the host reads exactly the
    // time computed here.
    std::snprintf(json, sizeof json, "{\"%s\": [[0, \"%s\"], [%.17g, \"%s\"]]}", c.rampTitle,
                  c.rampFrom, end, c.rampTo);
    ASSERT_TRUE(automation.replaceWithText(json));
    settings.add("--automation");
    settings.add(automation.getFullPathName());
    auto* ramped = param(*p, c.rampTitle);
    ASSERT_TRUE(ramped != nullptr);
    EXPECT_EQ(ramped->getValueForText(c.rampFrom), c.rampFromValue);
    EXPECT_EQ(ramped->getValueForText(c.rampTo), c.rampToValue);

    // With 65 blocks t is b / 64. In the case that goes from 1 to 0, block 16 has t = 0.25 and
    // gets the value 0.75, and block 64 gets exactly 0.
    const std::vector<float> juceOut = render(*p, in, c.block, [&](int b, int n) {
        // The value at each block's start edge, from the first block to the last.
        const double t = n > 1 ? double(b) / double(n - 1) : 0.0;
        const double v =
            double(c.rampFromValue) + (double(c.rampToValue) - double(c.rampFromValue)) * t;
        // JUCE takes a float, so a value that changed on conversion would move the two ramps
        // apart. A failure here leaves only the callback, and the rendering goes on.
        ASSERT_EQ(double(float(v)), v);
        ramped->setValueNotifyingHost(float(v));
    });
    p->releaseResources();

    // Uses the same folder as ramp.json and adds in.wav and host.wav to it, so the files of a
    // failed case can be looked at afterwards.
    const std::vector<float> hostOut = hostRender(dir, in, c.rate, c.block, settings);
    expectSameAudio(hostOut, juceOut, c.name);
    // And the plug-in did something: not the dry input.
    double diff = 0.0;
    for (size_t i = 0; i < in.size(); ++i) {
        diff = std::max(diff, std::fabs(double(juceOut[i]) - double(in[i])));
    }
    // Needs one sample that is clearly different from the input. Without it, two hosts that both
    // passed the audio straight through would agree and the test would succeed.
    EXPECT_GT(diff, 0.01);
    // Silence also differs from the input and would pass the check above, so the output must be
    // audible too.
    EXPECT_GT(peak(juceOut), 0.05);
}

// The first case keeps both delays fixed and moves the blend from 1 to 0; the second moves the
// feedforward delay itself over its full range. The numbers match the texts: 62.5 of 1000 ms is
// 0.0625, and a feedforward coefficient of -0.5 in the range -1 to 1 is 0.25.
INSTANTIATE_TEST_SUITE_P(Rates, JuceProcess,
                         ::testing::Values(ProcessCase{"rate44100",
                                                       44100.0,
                                                       256,
                                                       {{"Feedforward delay", "250"},
                                                        {"Feedback delay", "62.5"},
                                                        {"Feedforward coefficient", "-0.5"},
                                                        {"Feedback coefficient", "0.4995"}},
                                                       {0.25f, 0.0625f, 0.25f, 0.75f},
                                                       "Blend coefficient",
                                                       "1",
                                                       "0",
                                                       1.0f,
                                                       0.0f},
                                           ProcessCase{"rate48000",
                                                       48000.0,
                                                       512,
                                                       {{"Blend coefficient", "0.5"},
                                                        {"Feedforward coefficient", "1"},
                                                        {"Feedback delay", "125"},
                                                        {"Feedback coefficient", "0.4995"}},
                                                       {0.5f, 1.0f, 0.125f, 0.75f},
                                                       "Feedforward delay",
                                                       "0",
                                                       "1000",
                                                       0.0f,
                                                       1.0f}),
                         [](const ::testing::TestParamInfo<ProcessCase>& info) {
                             // The name becomes part of the test's name, so it may hold only
                             // letters, digits and underscores and must differ between cases. It
                             // also names the work folder.
                             return std::string(info.param.name);
                         });

// State saved by JUCE from one instance and loaded into a fresh one: the same parameter values
// in JUCE, the same audio from the same input, and the same state bytes saved again.
TEST(JuceState, RoundTripIntoASecondInstance) {
    const double rate = 48000.0;
    const int block = 480;
    const std::vector<float> in = testSignal(24000);

    auto a = instantiateVst3(rate, block);
    ASSERT_TRUE(a != nullptr);
    a->prepareToPlay(rate, block);
    // Values that single precision holds exactly, so they can be compared for equality after the
    // round trip.
    const std::pair<const char*, float> values[] = {{"Feedforward delay", 0.25f},
                                                    {"Feedback delay", 0.0625f},
                                                    {"Blend coefficient", 0.5f},
                                                    {"Feedforward coefficient", 0.25f},
                                                    {"Feedback coefficient", 0.75f}};
    for (const auto& [name, v] : values) {
        param(*a, name)->setValueNotifyingHost(v);
    }
    // A VST 3 processor learns of parameter changes through its process calls, so the audio is
    // rendered before the state is saved. The empty callback leaves the parameters alone during
    // the run.
    const std::vector<float> outA = render(*a, in, block, [](int, int) {});
    a->releaseResources();
    juce::MemoryBlock stateA;
    a->getStateInformation(stateA);
    // The processor's own state is 20 bytes and JUCE wraps it in its own format, so the whole must
    // be larger.
    ASSERT_GT(stateA.getSize(), 20u);

    auto b = instantiateVst3(rate, block);
    ASSERT_TRUE(b != nullptr);
    // Loaded before preparation and before any audio, so the second instance plays its first
    // sample with the restored values.
    b->setStateInformation(stateA.getData(), int(stateA.getSize()));
    for (const auto& [name, v] : values) {
        EXPECT_EQ(param(*b, name)->getValue(), v) << name;
    }
    EXPECT_EQ(param(*b, "Feedforward delay")->getCurrentValueAsText(), "250.00");
    // The plain value is 0.4995; the text is cut after two decimals, not rounded.
    EXPECT_EQ(param(*b, "Feedback coefficient")->getCurrentValueAsText(), "0.49");
    b->prepareToPlay(rate, block);
    const std::vector<float> outB = render(*b, in, block, [](int, int) {});
    b->releaseResources();
    // Each output is the first one its instance has rendered, so neither starts with earlier audio
    // in its delays.
    expectSameAudio(outA, outB, "second instance");

    juce::MemoryBlock stateB;
    b->getStateInformation(stateB);
    EXPECT_TRUE(stateA == stateB);

    // The processor's own bytes inside JUCE's state: the five plain values as floats.
    auto xml = juce::AudioProcessor::getXmlFromBinary(stateA.getData(), int(stateA.getSize()));
    ASSERT_TRUE(xml != nullptr);
    // JUCE's VST 3 host keeps the processor's state in a child element of this name.
    auto* component = xml->getChildByName("IComponent");
    ASSERT_TRUE(component != nullptr);
    juce::MemoryBlock bytes;
    // This reads JUCE's own text encoding, which puts the size in front and is not standard
    // Base64.
    ASSERT_TRUE(bytes.fromBase64Encoding(component->getAllSubText()));
    // Five floats of 4 bytes each. The ASSERT stops the test before the copy below could read past
    // the end of a shorter block.
    ASSERT_EQ(bytes.getSize(), 20u);
    float plain[5];
    // The bytes are taken in this machine's byte order.
    memcpy(plain, bytes.getData(), 20);
    // The normalized values set above, converted to plain ones in parameter order: 0.25 * 1000,
    // 0.0625 * 1000, 0.5, -1 + 2 * 0.25 and -0.999 + 1.998 * 0.75.
    const float expected[5] = {250.0f, 62.5f, 0.5f, -0.5f, 0.4995f};
    for (int i = 0; i < 5; ++i) {
        // Allows a few units in the last place, since 0.4995 has no exact binary form and the
        // plug-in arrives at it by calculation.
        EXPECT_FLOAT_EQ(plain[i], expected[i]) << i;
    }
}

} // namespace

// The test program has a main of its own because JUCE must be started before the first test and
// stay up until the last one has ended.
int main(int argc, char** argv) {
    // The main thread is JUCE's message thread: instance creation, preparation and the state
    // calls run on it, as JUCE requires.
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
