// combvane-host on a second effect that differs from combvane wherever a host could wrongly
// assume something (fixture/fixture_plugin.cpp): stereo buses and a side chain, more and other
// parameters, text that is not numeric, a factory without IPluginFactory3, a class vendor of its
// own and a controller with a state of its own.
#include <string.h>

#include <gtest/gtest.h>

#include "files.h"
#include "moduleinfo.h"
#include "plugin_module.h"
#include "render.h"
#include "host_test_support.h"
#include "vstpreset.h"

using namespace hosttest;

namespace {

// Runs the host against the fixture plug-in to show that channel counts, names, texts and states
// are taken from the plug-in and not assumed. Most tests start the host program and check its exit
// status, its printed lines or the files it wrote; the preset and module info tests also open the
// results in this process through hostlib. The inputs are generated signals, so expected output
// can be computed sample by sample.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(FixtureList, ShowsWhatTheOtherPluginDeclares) {
    const Outcome r = runHost({"list", fixtureBundle()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The parameter ids are printed in hexadecimal: 0x64, 0xC8 and 0x12C are 100, 200 and 300. The
    // level meter must be listed even though it is hidden and read-only.
    const char* const lines[] = {
        ("Factory vendor \"Fixture Works\", url \"https://fixture.example\", e-mail "
         "\"fixture@fixture.example\""),
        "flags 0x18 (component non-discardable, Unicode); IPluginFactory, IPluginFactory2",
        "Class 0 \"Host Fixture Gain\"",
        "class id 0F1C7E11A5A5B6B60123456789ABCDEF",
        "subcategories Fx|Tools|Stereo",
        "vendor Fixture Class Vendor",
        "version 0.9.1",
        "audio inputs 0: \"Main In\" main, 2 channels, stereo, default active",
        "1: \"Sidechain\" aux, 2 channels, stereo",
        "audio outputs 0: \"Main Out\" main, 2 channels, stereo, default active",
        "sample sizes 32-bit, 64-bit",
        "Parameters (3)",
        "0x00000064 Gain Gain x 0.000 2.000 1.000 1.000 - automate",
        "0x000000C8 Swap channels Swap - off on off off 1 automate",
        "0x0000012C Level meter Meter dB 0.000 1.000 0.000 0.000 - read-only,hidden",
    };
    // EXPECT rather than ASSERT, so one run reports all missing lines.
    for (const char* line : lines) {
        EXPECT_TRUE(hasLine(r.out, line)) << "missing line: " << line << "\n" << r.out;
    }
}

struct LayoutCase {
    const char* name;
    // Channels in the input file, which may differ from outChannels: a mono file comes out as
    // stereo.
    size_t fileChannels;
    size_t outChannels;
    // The part of the host's output that says how it mapped the channels.
    const char* layout;
    // Output channel k comes from input channel source[k].
    std::vector<size_t> source;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class FixtureLayout : public ::testing::TestWithParam<LayoutCase> {};

// Swap on and a gain ramp from 0 to 2: the fixture applies each queue's last point to its whole
// block, so every output sample is the ramp's value at its block's last sample times the
// swapped input.
TEST_P(FixtureLayout, StereoEffectGetsTheChannelsItCanTake) {
    const LayoutCase& c = GetParam();
    const std::string dir = scratch();
    Channels in;
    for (size_t k = 0; k < c.fileChannels; ++k) {
        // Each channel gets its own seed, so a swapped or repeated channel cannot pass for the
        // right one.
        in.push_back(signal(2500, uint32_t(k + 1)));
    }
    writeWav(dir + "/in.wav", in, 48000);
    // The 2500 samples make 25 blocks of 100, and the ramp spans the whole input. In the quad case
    // both instances must receive the switch and the ramp for all four channels to match.
    const Outcome r =
        runHost({"render", fixtureBundle(), "--in", dir + "/in.wav", "--out", dir + "/out.wav",
                 "--set", "Swap channels=on", "--ramp", "Gain=0:2", "--block", "100"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, c.layout)) << r.out;
    const Channels out = readWav(dir + "/out.wav");
    // Checked before the loops, which index out by the expected channel count.
    ASSERT_EQ(out.size(), c.outChannels);
    for (size_t k = 0; k < c.outChannels; ++k) {
        for (size_t i = 0; i < 2500; ++i) {
            // The integer division finds the block, and adding 99 gives its last sample. Sample
            // 250 is in the block from 200 to 299, so its gain is 2 * 299 / 2500 = 0.2392. The
            // gain is computed in double and narrowed once, because the comparison below is exact.
            const float gain = float(2.0 * (double(i / 100 * 100 + 99) / 2500.0));
            ASSERT_EQ(out[k][i], gain * in[c.source[k]][i]) << "channel " << k << " sample " << i;
        }
    }
}

// The swap works inside one instance. Stereo therefore reads its inputs as 1, 0, and quad swaps
// within each pair, giving 1, 0, 3, 2. Mono feeds channel 0 to both inputs, so the swap leaves
// both outputs coming from it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixtureLayout,
    ::testing::Values(LayoutCase{"stereo", 2, 2, "one instance, 2 channels", {1, 0}},
                      LayoutCase{
                          "mono", 1, 2, "one instance, the mono input on all 2 inputs", {0, 0}},
                      LayoutCase{"quad", 4, 4, "2 instances of 2 channels", {1, 0, 3, 2}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// Three channels are neither one, which could feed both inputs, nor a multiple of two, which could
// be split over instances.
TEST(FixtureLayoutErrors, ChannelsThatFitNoWayAreRefused) {
    const std::string dir = scratch();
    writeWav(dir + "/in.wav", {signal(100, 1), signal(100, 2), signal(100, 3)}, 48000);
    const Outcome r =
        runHost({"render", fixtureBundle(), "--in", dir + "/in.wav", "--out", dir + "/out.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "cannot map 3 channels onto the plug-in's 2-channel input"))
        << r.err;
}

TEST(FixtureText, ValuesTheControllerCannotParseAreRefused) {
    const std::string dir = scratch();
    writeWav(dir + "/in.wav", {signal(100, 1), signal(100, 2)}, 48000);
    // The parameter is addressed by its short title "Swap", while the error names it by its full
    // title.
    const Outcome r = runHost({"render", fixtureBundle(), "--in", dir + "/in.wav", "--out",
                               dir + "/out.wav", "--set", "Swap=maybe"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "\"Swap channels\" does not accept the value \"maybe\"")) << r.err;
}

TEST(FixturePreset, CarriesTheControllerStateAndRestoresValues) {
    const std::string dir = scratch();
    writeWav(dir + "/in.wav", {signal(300, 1), signal(300, 2)}, 48000);
    // The settings go in as text and come out in the preset, so the render only serves to have the
    // file written. Its status must be 0 before the file is opened.
    ASSERT_EQ(
        runHost({"render", fixtureBundle(), "--in", dir + "/in.wav", "--out", dir + "/out.wav",
                 "--set", "Gain=1.5", "--set", "Swap=on", "--preset-out", dir + "/f.vstpreset"})
            .status,
        0);
    std::vector<uint8_t> bytes;
    std::string error;
    hostlib::Preset p;
    ASSERT_TRUE(hostlib::readFile(dir + "/f.vstpreset", &bytes, &error)) << error;
    ASSERT_TRUE(hostlib::readPreset(bytes, &p, &error)) << error;
    EXPECT_EQ(p.classId, "0F1C7E11A5A5B6B60123456789ABCDEF");
    ASSERT_NE(p.chunk("Comp"), nullptr);
    ASSERT_NE(p.chunk("Cont"), nullptr);
    double comp[2], cont;
    // The sizes are asserted first because memcpy below copies a fixed 16 and 8 bytes.
    ASSERT_EQ(p.chunk("Comp")->data.size(), sizeof comp);
    ASSERT_EQ(p.chunk("Cont")->data.size(), sizeof cont);
    memcpy(comp, p.chunk("Comp")->data.data(), sizeof comp);
    memcpy(&cont, p.chunk("Cont")->data.data(), sizeof cont);
    // Gain runs from 0 to 2, so 1.5 is stored as the normalized value 0.75; the switch at on is 1.
    // These values are exact in binary, so no tolerance is needed.
    EXPECT_EQ(comp[0], 0.75);
    EXPECT_EQ(comp[1], 1.0);
    EXPECT_EQ(cont, 1.0);

    const Outcome shown = runHost({"preset", dir + "/f.vstpreset", "--bundle", fixtureBundle()});
    ASSERT_EQ(shown.status, 0) << shown.err;
    // A preset header takes 48 bytes and the Comp chunk 16, which puts Cont at 64.
    EXPECT_TRUE(hasLine(shown.out, "Chunk Cont at 64, 8 bytes")) << shown.out;
    // The stored numbers become text again through the plug-in named by --bundle: 0.75 is shown as
    // 1.500 x.
    EXPECT_TRUE(hasLine(shown.out, "Gain 1.500 x")) << shown.out;
    EXPECT_TRUE(hasLine(shown.out, "Swap channels on")) << shown.out;
}

TEST(FixtureModuleInfo, FactoryViewUsesTheClassVendorAndTheSecondFactoryInterface) {
    hostlib::PluginModule module;
    std::string error;
    ASSERT_TRUE(module.load(fixtureBundle(), &error)) << error;
    // Both answers matter: the class vendor and version below must be obtained without the third
    // factory interface.
    EXPECT_TRUE(module.hasFactory2());
    EXPECT_FALSE(module.hasFactory3());
    const Json::Value info = chost::moduleInfoFromFactory(module, fixtureBundle());
    // Kept only to show the generated JSON when the comparison fails.
    std::string text = chost::writeJson(info);
    Json::Value expected;
    // The expected text has a trailing comma after the last class, which parseJson must accept.
    // Each class carries its own vendor, not that of the factory, and the subcategories
    // "Fx|Tools|Stereo" become a list. The controller class has no subcategories, and the key is
    // then absent rather than an empty list.
    ASSERT_TRUE(chost::parseJson(R"({
      "Name": "hostfixture",
      "Version": "0.9.1",
      "Factory Info": {
        "Vendor": "Fixture Works", "URL": "https://fixture.example",
        "E-Mail": "fixture@fixture.example",
        "Flags": {"Unicode": true, "Classes Discardable": false, "Component Non Discardable": true}
      },
      "Classes": [
        {"CID": "0F1C7E11A5A5B6B60123456789ABCDEF", "Category": "Audio Module Class",
         "Name": "Host Fixture Gain", "Vendor": "Fixture Class Vendor", "Version": "0.9.1",
         "SDKVersion": "VST 3.7.12", "Sub Categories": ["Fx", "Tools", "Stereo"],
         "Class Flags": 1, "Cardinality": 2147483647, "Snapshots": []},
        {"CID": "0F1C7E12A5A5B6B60123456789ABCDEF", "Category": "Component Controller Class",
         "Name": "Host Fixture Gain Controller", "Vendor": "Fixture Class Vendor",
         "Version": "0.9.1", "SDKVersion": "VST 3.7.12", "Class Flags": 0,
         "Cardinality": 2147483647, "Snapshots": []},
      ],
    })",
                                 &expected, &error))
        << error;
    std::vector<std::string> diffs;
    // Compares the parsed values, so the layout of the text does not matter; each difference adds
    // an entry, and an empty list means equal.
    chost::jsonDiff(expected, info, "", &diffs);
    EXPECT_TRUE(diffs.empty()) << text;
    // The fixture ships no moduleinfo.json: the check says so.
    const Outcome r = runHost({"moduleinfo", fixtureBundle(), "--check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "cannot open")) << r.err;
}

} // namespace
