// combvane-host on the combvane bundle, run as a program: what `list` shows, renders compared
// sample by sample with the plug-in driven directly through hostlib, multi-channel files,
// automation ramps, presets, the demo, the summary, the progress bar and the error paths.
#include <math.h>
#include <string.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "demo.h"
#include "files.h"
#include "render.h"
#include "host_test_support.h"
#include "vstpreset.h"

using namespace hosttest;

namespace {

// The ids under which the oracle addresses the five parameters, while the command line mostly
// names them by title. The `list` test expects the same numbers in its ID column, so a changed id
// fails there as well as in the renders.
constexpr uint32_t kFfDelay = 0x21B50A64, kFbDelay = 0x49095060, kBlend = 0x5386A851,
                   kFfCoeff = 0x00661980, kFbCoeff = 0x0066197C;

// Compares two signals with no tolerance, because both sides run the same plug-in on the same
// blocks. It stops at the first difference, which keeps a failure to one line instead of
// thousands. ASSERT_EQ returns from this helper only, so the calling test goes on after a
// mismatch. A NaN on either side fails, since it equals nothing.
void expectSame(const std::vector<float>& expected, const std::vector<float>& found,
                const std::string& what) {
    // Must come first: the loop indexes `found` by the length of `expected`, and a shorter `found`
    // would be read past its end.
    ASSERT_EQ(expected.size(), found.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(expected[i], found[i]) << what << ": first difference at sample " << i;
    }
}

// A plain, case-sensitive search, so the part may sit anywhere in a line of the output.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Every expected line is looked up separately, so the test fixes what `list` says but not the
// order in which it says it.
TEST(HostList, ShowsFactoryClassesBusesAndParameters) {
    const Outcome r = runHost({"list", combvaneBundle()});
    // Fatal, because after a failed run every line below would be reported as missing and hide the
    // real error.
    ASSERT_EQ(r.status, 0) << r.err;
    // The first entry is two literals that the language joins into one string. The parentheses
    // mark this as intended; a comma between the two would make them two separate expectations.
    const char* const lines[] = {
        ("Factory vendor \"Quimbrel\", url \"https://quimbrel.example\", e-mail "
         "\"plugins@quimbrel.example\""),
        "flags 0x10 (Unicode); IPluginFactory, IPluginFactory2, IPluginFactory3",
        "Classes 2",
        "Class 0 \"Lumendrift comb filter example\"",
        "category Audio Module Class",
        "class id 3347F70263444985B2010E0E7FD7CD3F",
        "subcategories Fx|Delay",
        "SDK version VST 3.7.12",
        "version 1.3.0.1",
        "class flags 0x1 (distributable)",
        "Class 1 \"Lumendrift comb filter example Controller\"",
        "class id 572A5D3BE47D4315A58354CB4D288E0C",
        "controller 572A5D3BE47D4315A58354CB4D288E0C",
        "audio inputs 0: \"Input\" main, 1 channel, mono, default active",
        "audio outputs 0: \"Output\" main, 1 channel, mono, default active",
        "event buses 0 in, 0 out",
        "latency 0 samples",
        "tail 0 samples",
        "sample sizes 32-bit only",
        "Parameters (5)",
        "ID Title Short Units Min Max Default Current Steps Flags",
        "0x21B50A64 Feedforward delay FF delay ms 0.00 1000.00 0.00 0.00 - automate",
        "0x49095060 Feedback delay FB delay ms 0.00 1000.00 0.00 0.00 - automate",
        "0x5386A851 Blend coefficient Blend coeff - 0.00 1.00 1.00 1.00 - automate",
        "0x00661980 Feedforward coefficient FF coeff - -1.00 1.00 0.00 0.00 - automate",
        "0x0066197C Feedback coefficient FB coeff - -0.99 0.99 0.00 0.00 - automate",
    };
    // EXPECT rather than ASSERT, so one run names all the lines that are missing.
    for (const char* line : lines) {
        EXPECT_TRUE(hasLine(r.out, line)) << "missing line: " << line << "\n" << r.out;
    }
}

// One render to compare. A key in `sets` must be spelled exactly like a name in the test's `ids`
// table; it goes to the program as it stands and is also translated to an id for the oracle.
struct RenderCase {
    const char* name;
    // Goes both to `--block` and to the oracle, so that the two cut the signal at the same places.
    int32_t block;
    double rate;
    std::vector<std::pair<std::string, std::string>> sets; // title or id, text
};

// googletest finds this function by the type of its argument, so it has to stay in the same
// namespace as RenderCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const RenderCase& c, std::ostream* os) {
    *os << c.name;
}

// Holds no state; the class is needed only to tie the test to its parameter type.
class HostRender : public ::testing::TestWithParam<RenderCase> {};

// The host's rendering equals the plug-in driven through hostlib with the same normalized
// values (from the controller's own text parsing) at the first block's edge.
TEST_P(HostRender, MatchesTheDirectlyDrivenPlugin) {
    const RenderCase& c = GetParam();
    const std::string dir = scratch();
    // 0.6 s is 28800 frames at 48 kHz. In blocks of 512 that makes 56 full blocks and a last one
    // of 128 frames, so a short final block is covered too; at 96 kHz, 57600 frames in blocks of
    // 4096 leave a last one of 256.
    const std::vector<float> in = signal(size_t(c.rate * 0.6), 3);
    writeWav(dir + "/in.wav", {in}, int(c.rate));
    std::vector<std::string> args = {
        "render", combvaneBundle(), "--in",    dir + "/in.wav",
        "--out",  dir + "/out.wav", "--block", std::to_string(c.block)};
    // The settings in the oracle's form, collected next to the command line so that both describe
    // the same case.
    std::vector<Change> changes;
    // One name for each parameter, picked to cover the ways the command line accepts: the full
    // title, the short title, a title in lower case and the id in hexadecimal.
    const std::pair<const char*, uint32_t> ids[] = {{"Feedforward delay", kFfDelay},
                                                    {"FB delay", kFbDelay},
                                                    {"blend coefficient", kBlend},
                                                    {"0x00661980", kFfCoeff},
                                                    {"Feedback coefficient", kFbCoeff}};
    for (const auto& [key, text] : c.sets) {
        args.push_back("--set");
        args.push_back(key + "=" + text);
        for (const auto& [name, id] : ids) {
            // `key` is a std::string, so this compares the characters and not two pointers.
            if (key == name) {
                // The oracle takes ids and normalized values, so the text is converted here; the
                // program gets the same text and has to arrive at the same value by itself.
                changes.push_back({id, oracleValue(id, text)});
            }
        }
    }
    // Proves that each setting found its id. A misspelled key would otherwise leave the oracle one
    // change short, and the failure would look like a difference in sound.
    ASSERT_EQ(changes.size(), c.sets.size());
    const Outcome r = runHost(args);
    ASSERT_EQ(r.status, 0) << r.err;
    double rate = 0.0;
    const Channels out = readWav(dir + "/out.wav", &rate);
    // The output has to keep the rate of the input, as no `--rate` is given.
    EXPECT_EQ(rate, c.rate);
    ASSERT_EQ(out.size(), 1u);
    expectSame(oracleRender(in, c.rate, c.block, changes), out[0], c.name);
}

// The four cases run from no settings at all to all five at once, and from blocks of one sample to
// blocks of 4096, at three sample rates.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostRender,
    ::testing::Values(
        RenderCase{"defaults", 512, 48000.0, {}},
        RenderCase{"all five",
                   64,
                   48000.0,
                   {{"Feedforward delay", "250"},
                    {"FB delay", "12.5"},
                    {"blend coefficient", "0.5"},
                    {"0x00661980", "-0.6"},
                    {"Feedback coefficient", "0.8"}}},
        RenderCase{
            "one-sample blocks", 1, 44100.0, {{"Feedback coefficient", "-0.5"}, {"FB delay", "3"}}},
        RenderCase{
            "large blocks",
            4096,
            96000.0,
            {{"Feedforward delay", "1000"}, {"0x00661980", "1"}, {"blend coefficient", "0"}}}),
    [](const ::testing::TestParamInfo<RenderCase>& info) {
        // googletest accepts only letters, digits and underscores in a test name, so "one-sample
        // blocks" becomes "one_sample_blocks". Names must still differ from each other after this
        // replacement.
        std::string n = info.param.name;
        for (char& ch : n) {
            // The cast matters because isalnum is undefined for negative values, which a plain
            // char can have.
            ch = isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return n;
    });

// Settings sent once, before the first block: the sound must not depend on how the host cuts
// the signal into blocks, also across the delay ring's wrap (2.5 s against a ring of 1 s).
TEST(HostRenderBlocks, BlockSizeDoesNotChangeTheSound) {
    const std::string dir = scratch();
    writeWav(dir + "/in.wav", {signal(120000, 7)}, 48000);
    std::vector<float> reference;
    // The sizes include some that do not divide the 120000 frames: blocks of 7 leave a last block
    // of 6 frames, blocks of 512 one of 192 and blocks of 4096 one of 1216.
    for (const char* block : {"512", "1", "7", "64", "1000", "1024", "4096"}) {
        const std::string out = dir + "/out" + block + ".wav";
        // At 48 kHz the feedforward delay of 1000 ms is 48000 samples, the top of its range, and
        // the feedback delay of 4.55 ms is 218.4 samples, which is not a whole number.
        const Outcome r =
            runHost({"render", combvaneBundle(), "--in", dir + "/in.wav", "--out", out, "--block",
                     block, "--set", "Feedforward delay=1000", "--set", "Feedback delay=4.55",
                     "--set", "Blend coefficient=0.7", "--set", "Feedforward coefficient=0.45",
                     "--set", "Feedback coefficient=0.9"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Channels c = readWav(out);
        ASSERT_EQ(c.size(), 1u);
        // The first pass, with blocks of 512, only stores its output; the six that follow are
        // compared with it.
        if (reference.empty()) {
            reference = c[0];
        } else {
            expectSame(reference, c[0], std::string("blocks of ") + block);
        }
    }
}

TEST(HostRenderChannels, EachChannelGoesThroughItsOwnInstance) {
    const std::string dir = scratch();
    // Three different signals, so that swapped, copied or mixed channels cannot go unnoticed.
    const Channels in = {signal(20000, 1), signal(20000, 2), signal(20000, 5)};
    writeWav(dir + "/in.wav", in, 48000);
    const Outcome r = runHost({"render", combvaneBundle(), "--in", dir + "/in.wav", "--out",
                               dir + "/out.wav", "--set", "Feedback delay=7", "--set",
                               "Feedback coefficient=0.7", "--block", "256"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "3 instances, one per channel (mono effect)")) << r.out;
    const Channels out = readWav(dir + "/out.wav");
    ASSERT_EQ(out.size(), 3u);
    // One set of changes serves all three channels, because a setting on the command line has to
    // reach every instance.
    const std::vector<Change> changes = {{kFbDelay, oracleValue(kFbDelay, "7")},
                                         {kFbCoeff, oracleValue(kFbCoeff, "0.7")}};
    // Each channel is compared with a mono render of its own. If two channels shared a delay line
    // or any other state, the feedback would carry sound from one into the other and this would
    // fail.
    for (size_t c = 0; c < 3; ++c) {
        expectSame(oracleRender(in[c], 48000.0, 256, changes), out[c],
                   "channel " + std::to_string(c));
    }
}

// One ramp rises and one falls. The 10000 frames in blocks of 300 make 33 full blocks and a last
// one of 100, so the ramps have to reach their end inside a short block.
TEST(HostRenderRamp, MovesLinearlyFromTheFirstSampleToTheEnd) {
    const std::string dir = scratch();
    const std::vector<float> in = signal(10000, 4);
    writeWav(dir + "/in.wav", {in}, 48000);
    const Outcome r =
        runHost({"render", combvaneBundle(), "--in", dir + "/in.wav", "--out", dir + "/out.wav",
                 "--ramp", "Feedforward delay=0:20", "--ramp", "Blend coefficient=1:0", "--set",
                 "Feedforward coefficient=1", "--block", "300"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "ramp Feedforward delay from 0.00 ms to 20.00 ms") ||
                hasLine(r.out, "ramp Feedforward delay from 0.00 ms to 20.00 ms"))
        << r.out;
    const Channels out = readWav(dir + "/out.wav");
    ASSERT_EQ(out.size(), 1u);
    // The fourth argument holds the values that stay constant, the fifth the ramps as id, start
    // and end. The same block size has to be given here as to the program.
    const std::vector<float> expected =
        oracleRender(in, 48000.0, 300, {{kFfCoeff, oracleValue(kFfCoeff, "1")}},
                     {{kFfDelay, oracleValue(kFfDelay, "0"), oracleValue(kFfDelay, "20")},
                      {kBlend, oracleValue(kBlend, "1"), oracleValue(kBlend, "0")}});
    expectSame(expected, out[0], "ramp");
}

// A value out of range is not an error: the run succeeds, warns on stderr and prints the value it
// really used.
TEST(HostRenderLimits, ValueOutsideTheRangeIsLimitedToIt) {
    const std::string dir = scratch();
    const std::vector<float> in = signal(4000, 6);
    writeWav(dir + "/in.wav", {in}, 48000);
    const Outcome r = runHost({"render", combvaneBundle(), "--in", dir + "/in.wav", "--out",
                               dir + "/out.wav", "--set", "Feedforward delay=2000", "--set",
                               "Blend coefficient=0", "--set", "Feedforward coefficient=1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "outside the parameter's range; using 1000.00")) << r.err;
    EXPECT_TRUE(hasLine(r.out, "set Feedforward delay = 1000.00 ms")) << r.out;
    const Channels out = readWav(dir + "/out.wav");
    // The normalized values are written out instead of being parsed from text, so the limit is
    // checked against a known number: 2000 ms has to end at 1.0, the top of the range. The block
    // size is 512, the program's default, as no `--block` is given.
    expectSame(oracleRender(in, 48000.0, 512, {{kFfDelay, 1.0}, {kBlend, 0.0}, {kFfCoeff, 1.0}}),
               out[0], "limited");
}

TEST(HostPreset, RoundTripRestoresTheSettings) {
    const std::string dir = scratch();
    const std::vector<float> in = signal(12000, 8);
    writeWav(dir + "/in.wav", {in}, 44100);
    const Outcome saved =
        runHost({"render", combvaneBundle(), "--in", dir + "/in.wav", "--out", dir + "/set.wav",
                 "--set", "Feedforward delay=250", "--set", "Feedback delay=5", "--set",
                 "Blend coefficient=0.5", "--set", "Feedforward coefficient=-1", "--set",
                 "Feedback coefficient=0.5", "--preset-out", dir + "/p.vstpreset"});
    ASSERT_EQ(saved.status, 0) << saved.err;

    // The file: header, class id, one "Comp" chunk of 20 bytes (five floats) right after the
    // header, no "Cont" (the controller keeps no state of its own), then the list.
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(hostlib::readFile(dir + "/p.vstpreset", &bytes, &error)) << error;
    // 48 bytes of header, 20 of component state, 8 for "List" and the number of entries, and 20
    // for the single entry make 96.
    ASSERT_EQ(bytes.size(), 48u + 20u + 8u + 20u);
    // The four letters are followed by the format version, 1, as a little-endian 32-bit number.
    EXPECT_EQ(memcmp(bytes.data(), "VST3\x01\0\0\0", 8), 0);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 40),
              "3347F70263444985B2010E0E7FD7CD3F");
    // The offset of the chunk list starts at byte 40, lowest byte first. It is 48 + 20 = 68, which
    // fits into that first byte.
    EXPECT_EQ(bytes[40], 68u);
    // The numbers are octal escapes on purpose. A hexadecimal escape right before "Comp" would
    // take the letter C in as another digit.
    EXPECT_EQ(memcmp(&bytes[68], "List\1\0\0\0Comp", 12), 0);
    float values[5];
    // Copied instead of read through a cast pointer, because a byte buffer must not be accessed as
    // an array of floats.
    memcpy(values, &bytes[48], 20);
    // The state holds plain values, such as 250 ms, and not normalized ones, in the same order as
    // the parameter list.
    const float expected[5] = {250.0f, 5.0f, 0.5f, -1.0f, 0.5f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(values[i], expected[i]) << i;
    }

    // A second process reads the file back, so nothing kept in memory by the first one can help
    // it.
    const Outcome shown = runHost({"preset", dir + "/p.vstpreset", combvaneBundle()});
    ASSERT_EQ(shown.status, 0) << shown.err;
    for (const char* line :
         {"Class id 3347F70263444985B2010E0E7FD7CD3F", "Chunk Comp at 48, 20 bytes",
          "Feedforward delay 250.00 ms", "Feedback delay 5.00 ms", "Blend coefficient 0.50",
          "Feedforward coefficient -1.00", "Feedback coefficient 0.50"}) {
        EXPECT_TRUE(hasLine(shown.out, line)) << line << "\n" << shown.out;
    }

    // Loading the preset gives the same audio as setting the values: both reach the processor
    // before the first block.
    const Outcome loaded =
        runHost({"render", combvaneBundle(), "--in", dir + "/in.wav", "--out", dir + "/loaded.wav",
                 "--preset-in", dir + "/p.vstpreset", "--preset-out", dir + "/again.vstpreset"});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    expectSame(readWav(dir + "/set.wav")[0], readWav(dir + "/loaded.wav")[0], "preset");
    std::vector<uint8_t> again;
    ASSERT_TRUE(hostlib::readFile(dir + "/again.vstpreset", &again, &error)) << error;
    // Loading the preset, rendering and saving again has to give the same bytes; a value that
    // drifted in its way through the plug-in would show here.
    EXPECT_EQ(bytes, again);
}

TEST(HostPreset, PresetOfAnotherClassIsRefused) {
    const std::string dir = scratch();
    // Two channels, for the fixture bundle's render, which has to succeed before there is a preset
    // to refuse.
    writeWav(dir + "/in.wav", {signal(1000, 1), signal(1000, 2)}, 48000);
    // This run makes a preset that is valid but belongs to another class, so the refusal below can
    // only come from the class id. It is fatal because without the file the second run would fail
    // for a different reason.
    ASSERT_EQ(runHost({"render", fixtureBundle(), "--in", dir + "/in.wav", "--out", dir + "/f.wav",
                       "--preset-out", dir + "/f.vstpreset"})
                  .status,
              0);
    const Outcome r = runHost({"render", combvaneBundle(), "--in", dir + "/in.wav", "--out",
                               dir + "/out.wav", "--preset-in", dir + "/f.vstpreset"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "is a preset of class 0F1C7E11A5A5B6B60123456789ABCDEF")) << r.err;
}

TEST(HostDemo, RendersThePercussiveSettingThroughTheBundle) {
    const std::string dir = scratch();
    // No bundle is named in the arguments, so the program takes it from the environment variable.
    const Outcome r = runHost({"render", "--demo", "--out", dir + "/demo.wav"},
                              {"COMBVANE_BUNDLE=" + combvaneBundle()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : {"set Feedforward delay = 375.00 ms", "set Feedback delay = 4.54 ms",
                             "set Blend coefficient = 0.70", "set Feedforward coefficient = 0.44",
                             "set Feedback coefficient = 0.90"}) {
        EXPECT_TRUE(hasLine(r.out, line)) << line << "\n" << r.out;
    }
    double rate = 0.0;
    const Channels out = readWav(dir + "/demo.wav", &rate);
    EXPECT_EQ(rate, 48000.0);
    ASSERT_EQ(out.size(), 1u);
    // The same generator the program's demo uses, at the rate the output was just found to have.
    const std::vector<float> dry = chost::demoSignal(48000.0);
    std::vector<Change> changes;
    // Paired with the demo's settings by position, so the order here must follow the order of
    // demoSettings().
    const uint32_t ids[5] = {kFfDelay, kFbDelay, kBlend, kFfCoeff, kFbCoeff};
    const std::vector<chost::ParamSetting> settings = chost::demoSettings();
    // Guards the indexing in the loop below.
    ASSERT_EQ(settings.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        changes.push_back({ids[i], oracleValue(ids[i], settings[i].text)});
    }
    expectSame(oracleRender(dry, 48000.0, 512, changes), out[0], "demo");
    // Wet and audible: not the dry signal, not silent, not clipping.
    double diff = 0.0, peak = 0.0;
    // The comparison above would also hold if both renders were silent or left the signal as it
    // was, so the output is measured against the dry signal as well.
    for (size_t i = 0; i < dry.size(); ++i) {
        diff += fabs(double(out[0][i]) - double(dry[i]));
        peak = std::max(peak, fabs(double(out[0][i])));
    }
    // The mean absolute difference per sample, which does not depend on the length of the demo.
    EXPECT_GT(diff / double(dry.size()), 1e-3);
    EXPECT_GT(peak, 0.1);
    EXPECT_LT(peak, 1.0);
}

// Without a bundle named, the host takes $COMBVANE_BUNDLE, then the bundle of the build tree it
// runs from, then ~/.vst3: the host built here, and the same program copied out of the tree as
// an installed host is, which must not find this tree.
TEST(HostDemo, DefaultBundleLookupOrder) {
    namespace fs = std::filesystem;
    const std::string dir = scratch();
    const std::string named = dir + "/named/combvane.vst3", home = dir + "/home";
    const std::string inHome = home + "/.vst3/combvane.vst3", copied = dir + "/bin/combvane-host";
    fs::create_directories(dir + "/named");
    fs::create_directories(home + "/.vst3");
    fs::create_directories(dir + "/bin");
    // Real copies and not links: the check at the end compares device and inode, and a link would
    // count as the same bundle as the original.
    fs::copy(combvaneBundle(), named, fs::copy_options::recursive);
    fs::copy(combvaneBundle(), inHome, fs::copy_options::recursive);
    fs::copy_file(COMBVANE_HOST_EXE, copied);
    // Makes sure that the copied program can be executed.
    fs::permissions(copied, fs::perms::owner_all);
    struct Case {
        const char* what;
        std::string program, env, expected;
    };
    // Each row leaves two places to choose from and expects the one that comes first in the order.
    // The rows with an empty `env` also show that an empty variable counts as not set.
    const Case cases[] = {
        {"$COMBVANE_BUNDLE before the build tree", COMBVANE_HOST_EXE, named, named},
        {"the build tree before ~/.vst3", COMBVANE_HOST_EXE, "", combvaneBundle()},
        {"$COMBVANE_BUNDLE before ~/.vst3", copied, named, named},
        {"~/.vst3 for a host outside a build tree", copied, "", inHome},
    };
    for (const Case& c : cases) {
        // HOME points into the scratch folder in all four runs, so a bundle installed on the
        // machine cannot change the result.
        const Outcome r = runProgram(c.program, {"render", "--demo", "--out", dir + "/demo.wav"},
                                     {"COMBVANE_BUNDLE=" + c.env, "HOME=" + home});
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.err;
        // Finds " from " after the first "plug-in ". If either is missing, the search ends in npos
        // and the next line fails the case.
        const size_t from = r.out.find(" from ", r.out.find("plug-in "));
        ASSERT_NE(from, std::string::npos) << c.what << "\n" << r.out;
        // The path starts after the six characters of " from " and ends before the line break:
        // with `from` at 20 and the line break at 60, it is the 34 characters from 26 on.
        const std::string used = r.out.substr(from + 6, r.out.find('\n', from) - from - 6);
        // Compared as files and not as text, because the program may spell the same path
        // differently.
        EXPECT_TRUE(fs::equivalent(used, c.expected)) << c.what << ": " << used;
    }
}

TEST(HostSummary, ReportsLevelsInAndOutAndSpeed) {
    const std::string dir = scratch();
    std::vector<float> in(48000, 0.0f);
    // Two clicks of different height and sign, small enough in number that the expected peak and
    // RMS can be worked out by hand. The peak of 0.5 is 20 * log10(0.5) = -6.02 dBFS.
    in[100] = 0.5f;
    in[200] = -0.25f;
    writeWav(dir + "/in.wav", {in}, 48000);
    const Outcome r =
        runHost({"render", combvaneBundle(), "--in", dir + "/in.wav", "--out", dir + "/out.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Defaults pass the signal unchanged: the same levels in and out. RMS of the two clicks over
    // 48000 samples: sqrt((0.25 + 0.0625) / 48000) = -51.9 dBFS.
    EXPECT_TRUE(hasLine(r.out, "input peak -6.0 dBFS (0.500000), RMS -51.9 dBFS")) << r.out;
    EXPECT_TRUE(hasLine(r.out, "output peak -6.0 dBFS (0.500000), RMS -51.9 dBFS")) << r.out;
    // The speed depends on the machine, so only its unit is checked.
    EXPECT_TRUE(contains(r.out, "x real time")) << r.out;
    EXPECT_TRUE(hasLine(r.out, "audio 48000 frames, 1 channel in, 1 out, 48000 Hz, 1.00 s, "
                               "blocks of 512"))
        << r.out;
}

TEST(HostProgress, BarOnlyOnATerminalOrWhenAsked) {
    const std::string dir = scratch();
    writeWav(dir + "/in.wav", {signal(48000, 9)}, 48000);
    // The output is captured here and does not go to a terminal, so the bar has to stay off.
    const Outcome piped =
        runHost({"render", combvaneBundle(), "--in", dir + "/in.wav", "--out", dir + "/a.wav"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    // The carriage return is what redraws a bar in place, so its absence means that no bar was
    // drawn.
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
    const Outcome forced = runHost({"render", combvaneBundle(), "--in", dir + "/in.wav", "--out",
                                    dir + "/b.wav", "--progress"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(forced.err.find('\r'), std::string::npos);
    EXPECT_TRUE(contains(forced.err, "100%")) << forced.err;
}

struct ErrorCase {
    const char* name;
    // "BUNDLE" is replaced as well, by the path of the combvane bundle.
    std::vector<std::string> args; // "IN" and "OUT" stand for files of the test
    // Mostly 2 when the command line itself is refused and 1 when something it names cannot be
    // used; a missing `--in` and an unknown format also give 1.
    int status;
    // A part of the expected text on stderr, not the whole of it.
    const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class HostErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(HostErrors, FailWithAMessage) {
    const ErrorCase& c = GetParam();
    const std::string dir = scratch();
    // A valid input for every case, so the error comes from the argument under test and not from a
    // missing file.
    writeWav(dir + "/in.wav", {signal(1000, 1)}, 48000);
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
        // Only a whole argument is replaced, so a path like "/nonexistent.wav" passes through
        // unchanged.
        args.push_back(a == "IN"       ? dir + "/in.wav"
                       : a == "OUT"    ? dir + "/out.wav"
                       : a == "BUNDLE" ? combvaneBundle()
                                       : a);
    }
    const Outcome r = runHost(args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
}

// "set_and_ramp" names one parameter by its short and its full title, so the conflict must be
// found after the names are resolved. "nan" is there because every ordered comparison with it is
// false, which a careless range check lets through. The names already suit googletest and are used
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostErrors,
    ::testing::Values(
        ErrorCase{"no_command", {}, 2, "no command given"},
        ErrorCase{"unknown_command", {"mix"}, 2, "unknown command mix"},
        ErrorCase{"unknown_parameter",
                  {"render", "BUNDLE", "--in", "IN", "--out", "OUT", "--set", "Drive=3"},
                  1,
                  "has no parameter \"Drive\""},
        ErrorCase{"set_without_value",
                  {"render", "BUNDLE", "--in", "IN", "--out", "OUT", "--set", "Drive"},
                  2,
                  "--set wants \"Title=VALUE\""},
        ErrorCase{"ramp_without_range",
                  {"render", "BUNDLE", "--in", "IN", "--out", "OUT", "--ramp", "Feedback delay=3"},
                  2,
                  "--ramp wants \"Title=FROM:TO\""},
        ErrorCase{"set_and_ramp",
                  {"render", "BUNDLE", "--in", "IN", "--out", "OUT", "--set", "FB delay=3",
                   "--ramp", "Feedback delay=1:2"},
                  1,
                  "is both set and ramped"},
        ErrorCase{"zero_block",
                  {"render", "BUNDLE", "--in", "IN", "--out", "OUT", "--block", "0"},
                  2,
                  "--block: the block size must be between 1 and 1048576 samples"},
        ErrorCase{"tail_not_a_number",
                  {"render", "BUNDLE", "--in", "IN", "--out", "OUT", "--tail", "nan"},
                  2,
                  "--tail: the tail must be between 0 and 3600 seconds"},
        ErrorCase{"rate_too_low",
                  {"render", "BUNDLE", "--in", "IN", "--out", "OUT", "--rate", "999"},
                  2,
                  "--rate: the sample rate must be between 1000 and 1000000 Hz"},
        ErrorCase{"missing_input",
                  {"render", "BUNDLE", "--in", "/nonexistent.wav", "--out", "OUT"},
                  1,
                  "cannot open /nonexistent.wav"},
        ErrorCase{
            "missing_bundle", {"list", "/nonexistent.vst3"}, 1, "cannot load /nonexistent.vst3"},
        ErrorCase{"no_input", {"render", "BUNDLE", "--out", "OUT"}, 1, "render needs --in"},
        ErrorCase{"demo_with_input", {"render", "--demo", "--in", "IN"}, 2, "leave out --in"},
        ErrorCase{"bad_format",
                  {"render", "BUNDLE", "--in", "IN", "--out", "OUT", "--format", "mp3"},
                  1,
                  "unknown output format"},
        ErrorCase{"not_a_preset", {"preset", "IN"}, 1, "not a VST 3 preset"},
        ErrorCase{
            "unknown_class", {"list", "BUNDLE", "--class", "Reverb"}, 1, "no class \"Reverb\""}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// --tail lengthens the output by its silence and the plug-in keeps working through it: a click
// in 1000 samples, half a second of tail, and a 300 ms feedforward echo, which lands in the tail,
// give exactly what the plug-in gives for the click followed by that much silence.
TEST(HostTail, LengthensTheOutputAndKeepsTheEcho) {
    const std::string dir = scratch();
    std::vector<float> in(1000, 0.0f);
    in[0] = 0.5f;
    writeWav(dir + "/in.wav", {in}, 48000);
    const Outcome r = runHost({"render", combvaneBundle(), "--in", dir + "/in.wav", "--out",
                               dir + "/out.wav", "--tail", "0.5", "--set", "Feedforward delay=300",
                               "--set", "Feedforward coefficient=0.8"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Channels out = readWav(dir + "/out.wav");
    ASSERT_EQ(out.size(), 1u);
    // 0.5 s at 48 kHz adds 24000 frames to the 1000 of the file.
    ASSERT_EQ(out[0].size(), 1000u + 24000u);
    std::vector<float> padded = in;
    // resize keeps the click and fills the new frames with silence, the same input the plug-in
    // should see during the tail.
    padded.resize(1000 + 24000, 0.0f);
    const std::vector<Change> changes = {{kFfDelay, oracleValue(kFfDelay, "300")},
                                         {kFfCoeff, oracleValue(kFfCoeff, "0.8")}};
    expectSame(oracleRender(padded, 48000.0, 512, changes), out[0], "with the tail");
    EXPECT_NE(0.0f, out[0][14400]); // the echo, 300 ms after the click
}

TEST(HostFormats, PcmOutputIsWrittenAndClipped) {
    const std::string dir = scratch();
    std::vector<float> in(1000, 0.0f);
    in[10] = 0.5f;
    in[20] = 1.5f; // beyond full scale: clipped in PCM
    writeWav(dir + "/in.wav", {in}, 48000);
    const Outcome r = runHost({"render", combvaneBundle(), "--in", dir + "/in.wav", "--out",
                               dir + "/out.wav", "--format", "pcm16"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Channels out = readWav(dir + "/out.wav");
    ASSERT_EQ(out.size(), 1u);
    // One step of a 16-bit sample is the most that the conversion may move the value.
    EXPECT_NEAR(out[0][10], 0.5f, 1.0f / 32768.0f);
    EXPECT_LE(out[0][20], 1.0f);
    // The largest 16-bit value is 32767 / 32768, about 0.99997. If 1.5 wrapped around instead of
    // being limited, the sample would come out negative.
    EXPECT_GT(out[0][20], 0.99f);
}

} // namespace
