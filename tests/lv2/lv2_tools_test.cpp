// combvane.lv2 through the LV2 tools Debian ships: the bundle's Turtle against the installed LV2
// schemas (lv2_validate), the bundle installed by `cmake --install` as lilv reads it (lv2info,
// lv2ls, and sordi for what lv2info does not print), and lv2apply's rendering compared byte for
// byte with combvane-host's rendering of the same input through the VST 3 bundle.
//
// Where the two editions must agree: each turns a plain value into the engine's float as
// float(paramConstrain(row, plain)). The VST 3 processor's plain value is
// paramNormalizedToPlain of the host's normalized value; the LV2 one is the float the host writes
// into the port. So the outputs are the same bits whenever the normalized value a VST 3 host
// sends maps back to a plain value that rounds to the same float, as it does for every value
// below.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "expected_params.h"
#include "programs.h"
#include "host_test_support.h"

using namespace hosttest;

namespace {

const char kUri[] = "https://quimbrel.example/plugins/combvane";
const std::string kBundle = COMBVANE_LV2_BUNDLE;

// The control ports as hosts must see them: the VST 3 titles and short titles, the parameter
// table's ranges and defaults, milliseconds for the two delays.
struct PortRow {
    const char* symbol;
    const char* name;
    const char* shortName;
    const char* unit; // units extension URI suffix, or empty
};
const PortRow kPorts[5] = {
    {"ff_delay", "Feedforward delay", "FF delay", "ms"},
    {"fb_delay", "Feedback delay", "FB delay", "ms"},
    {"blend", "Blend coefficient", "Blend coeff", ""},
    {"ff_coeff", "Feedforward coefficient", "FF coeff", ""},
    {"fb_coeff", "Feedback coefficient", "FB coeff", ""},
};

TEST(Lv2Tools, TurtleValidatesAgainstTheSchemas) {
    const Outcome r =
        runProgram("/usr/bin/lv2_validate", {kBundle + "/manifest.ttl", kBundle + "/combvane.ttl",
                                             kBundle + "/presets.ttl"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string all = r.out + r.err;
    EXPECT_NE(all.find("Found 0 errors"), std::string::npos) << all;
    EXPECT_EQ(all.find("error:"), std::string::npos) << all;
}

// lv2info's report, one record per port, keyed by its label ("Symbol", "Minimum", ...).
struct Report {
    std::map<std::string, std::string> plugin;
    std::set<std::string> presets;
    std::map<int, std::map<std::string, std::string>> ports;
    std::map<int, std::set<std::string>> types;
};

Report parseLv2info(const std::string& text) {
    Report r;
    std::istringstream in(text);
    std::string line, last;
    int port = -1;
    bool presets = false;
    static const std::regex field(R"(^\t+([A-Za-z][A-Za-z ]*):\s*(.*)$)");
    static const std::regex more(R"(^\t+\s+(\S.*)$)");
    static const std::regex portStart(R"(^\tPort (\d+):$)");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, portStart)) {
            port = std::stoi(m[1]);
            presets = false;
        } else if (std::regex_match(line, m, field)) {
            last = m[1];
            const std::string value = m[2];
            presets = last == "Presets";
            if (port < 0) {
                r.plugin[last] = value;
            } else if (last == "Type") {
                r.types[port].insert(value);
            } else {
                r.ports[port][last] = value;
            }
        } else if (std::regex_match(line, m, more)) {
            if (presets) {
                r.presets.insert(m[1]);
            } else if (port >= 0 && last == "Type") {
                r.types[port].insert(m[1]);
            }
        }
    }
    return r;
}

std::string fixed6(double v) {
    char s[64];
    snprintf(s, sizeof s, "%f", v);
    return s;
}

// The LV2 core bundle, which lilv needs to name the plug-in's class, and nothing else of the
// system's LV2 folder: a copy of combvane installed there (by the package suite, or a user) would
// stand in for the bundle under test.
std::string lv2CoreOnly() {
    const std::string dir = scratch() + "/lv2-core";
    std::filesystem::create_directories(dir);
    std::filesystem::create_directory_symlink("/usr/lib/lv2/core.lv2", dir + "/core.lv2");
    return dir;
}

// Whether a copy of the plug-in is installed system-wide (lilv's default path ends there).
bool systemCopyInstalled() {
    return std::filesystem::exists("/usr/lib/lv2/combvane.lv2") ||
           std::filesystem::exists("/usr/local/lib/lv2/combvane.lv2");
}

// `cmake --install` into a prefix, then what lilv reads from there (with the LV2 core
// bundle, which names the plug-in's class).
TEST(Lv2Tools, Lv2infoOnTheInstalledBundle) {
    const std::string prefix = scratch() + "/prefix";
    const Outcome install =
        runProgram(COMBVANE_CMAKE_COMMAND,
                   {"--install", COMBVANE_BUILD_DIR, "--prefix", prefix, "--component", "lv2"});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const std::string installed = prefix + "/lib/lv2/combvane.lv2";
    for (const char* f : {"manifest.ttl", "combvane.ttl", "presets.ttl", "combvane.so"}) {
        EXPECT_EQ(testsupport::readText(installed + "/" + f),
                  testsupport::readText(kBundle + "/" + f))
            << f;
    }

    const Outcome info = runProgram("/usr/bin/lv2info", {kUri},
                                    {"LV2_PATH=" + prefix + "/lib/lv2:" + lv2CoreOnly()});
    ASSERT_EQ(info.status, 0) << info.out << info.err;
    const Report r = parseLv2info(info.out);
    EXPECT_EQ(r.plugin.at("Name"), "Lumendrift comb filter example") << info.out;
    EXPECT_NE(r.plugin.at("Class").find("Comb"), std::string::npos) << info.out;
    EXPECT_EQ(r.plugin.at("Author"), "Quimbrel");
    EXPECT_EQ(r.plugin.at("Author Email"), "mailto:plugins@quimbrel.example");
    EXPECT_EQ(r.plugin.at("Author Homepage"), "https://quimbrel.example");
    EXPECT_EQ(r.plugin.at("Has latency"), "no");
    EXPECT_EQ(r.plugin.at("Bundle"), "file://" + installed + "/");
    EXPECT_EQ(r.plugin.at("Binary"), "file://" + installed + "/combvane.so");
    // The one optional feature; nothing a host must support.
    EXPECT_EQ(r.plugin.at("Optional Features"), "http://lv2plug.in/ns/lv2core#hardRTCapable");
    EXPECT_EQ(r.plugin.count("Required Features"), 0u) << info.out;
    EXPECT_EQ(r.presets, (std::set<std::string>{"220 Hz resonator", "Slap-back echo",
                                                "Flanger-like short comb", "Through-zero comb",
                                                "Dub feedback echo"}))
        << info.out;

    ASSERT_EQ(r.ports.size(), 7u) << info.out;
    const std::string lv2 = "http://lv2plug.in/ns/lv2core#";
    for (int i = 0; i < 5; ++i) {
        const auto& p = r.ports.at(i);
        EXPECT_EQ(r.types.at(i), (std::set<std::string>{lv2 + "InputPort", lv2 + "ControlPort"}));
        EXPECT_EQ(p.at("Symbol"), kPorts[i].symbol);
        EXPECT_EQ(p.at("Name"), kPorts[i].name);
        EXPECT_EQ(p.at("Minimum"), fixed6(testsupport::kParams[i].min)) << kPorts[i].symbol;
        EXPECT_EQ(p.at("Maximum"), fixed6(testsupport::kParams[i].max)) << kPorts[i].symbol;
        EXPECT_EQ(p.at("Default"), fixed6(testsupport::kParams[i].def)) << kPorts[i].symbol;
    }
    EXPECT_EQ(r.types.at(5), (std::set<std::string>{lv2 + "InputPort", lv2 + "AudioPort"}));
    EXPECT_EQ(r.ports.at(5).at("Symbol"), "in");
    EXPECT_EQ(r.types.at(6), (std::set<std::string>{lv2 + "OutputPort", lv2 + "AudioPort"}));
    EXPECT_EQ(r.ports.at(6).at("Symbol"), "out");
}

// What lv2info does not print: short names and units, read from the installed description as
// RDF triples (sordi).
TEST(Lv2Tools, ShortNamesAndUnits) {
    const Outcome r = runProgram("/usr/bin/sordi", {kBundle + "/combvane.ttl"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Blank node of each port -> its index, and each node's short name and unit.
    std::map<std::string, int> index;
    std::map<std::string, std::string> shortName, unit;
    static const std::regex triple(R"(^(_:\S+) <([^>]+)> (.*) \.$)");
    std::istringstream in(r.out);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (!std::regex_match(line, m, triple)) {
            continue;
        }
        const std::string node = m[1], predicate = m[2], object = m[3];
        std::smatch v;
        if (predicate == "http://lv2plug.in/ns/lv2core#index" &&
            std::regex_match(object, v, std::regex(R"re("(\d+)".*)re"))) {
            index[node] = std::stoi(v[1]);
        } else if (predicate == "http://lv2plug.in/ns/lv2core#shortName" &&
                   std::regex_match(object, v, std::regex(R"re("([^"]*)".*)re"))) {
            shortName[node] = v[1];
        } else if (predicate == "http://lv2plug.in/ns/extensions/units#unit") {
            unit[node] = object;
        }
    }
    ASSERT_EQ(index.size(), 7u) << r.out;
    for (const auto& [node, i] : index) {
        if (i >= 5) {
            EXPECT_EQ(unit.count(node), 0u) << "audio port " << i;
            continue;
        }
        EXPECT_EQ(shortName[node], kPorts[i].shortName) << i;
        const std::string expected = *kPorts[i].unit ? "<http://lv2plug.in/ns/extensions/units#" +
                                                           std::string(kPorts[i].unit) + ">"
                                                     : "";
        EXPECT_EQ(unit.count(node) ? unit[node] : "", expected) << kPorts[i].symbol;
    }
}

// A user install (COMBVANE_INSTALL_USER) lands in ~/.lv2, where lilv looks without being told.
TEST(Lv2Tools, UserInstallIsFoundInTheDefaultPath) {
    const std::string home = scratch() + "/home";
    std::filesystem::create_directories(home);
    const Outcome install =
        runProgram(COMBVANE_CMAKE_COMMAND,
                   {"-DCOMBVANE_INSTALL_USER=ON", "-DCMAKE_INSTALL_COMPONENT=lv2",
                    "-DCMAKE_INSTALL_PREFIX=" + scratch() + "/unused", "-P",
                    std::string(COMBVANE_BUILD_DIR) + "/cmake_install.cmake"},
                   {"HOME=" + home});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(home + "/.lv2/combvane.lv2/combvane.so"));
    EXPECT_FALSE(std::filesystem::exists(scratch() + "/unused"));
    const Outcome ls =
        runProgram("/usr/bin/env", {"-u", "LV2_PATH", "/usr/bin/lv2ls"}, {"HOME=" + home});
    ASSERT_EQ(ls.status, 0) << ls.err;
    EXPECT_TRUE(hasLine(ls.out, kUri)) << ls.out;
    if (systemCopyInstalled()) {
        return; // lilv then takes the system's copy: which bundle it read says nothing here
    }
    const Outcome info =
        runProgram("/usr/bin/env", {"-u", "LV2_PATH", "/usr/bin/lv2info", kUri}, {"HOME=" + home});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(parseLv2info(info.out).plugin["Bundle"], "file://" + home + "/.lv2/combvane.lv2/")
        << info.out;
}

// The WAV files of both renders are the same bytes except libsndfile's PEAK chunk time stamp
// (seconds since 1970, when the file was written).
std::string withoutPeakTime(std::string wav) {
    const size_t peak = wav.find("PEAK");
    if (peak != std::string::npos && peak + 16 <= wav.size()) {
        wav.replace(peak + 12, 4, 4, '\0'); // "PEAK", size, version, then the time stamp
    }
    return wav;
}

struct ApplyCase {
    const char* name;
    int rate;
    int block; // combvane-host's block size; lv2apply runs one sample at a time
    std::vector<std::pair<const char*, const char*>> hostSets; // title, text
    std::vector<std::pair<const char*, const char*>> lv2Sets;  // symbol, value
};

void PrintTo(const ApplyCase& c, std::ostream* os) {
    *os << c.name;
}

class Lv2Apply : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(Lv2Apply, SameFileAsTheVst3BundleThroughCombvaneHost) {
    const ApplyCase& c = GetParam();
    const std::string dir = scratch();
    const std::string in = dir + "/in.wav", vst3 = dir + "/vst3.wav", lv2 = dir + "/lv2.wav";
    // 1.5 s: longer than the delay ring, so the longest delays wrap around it.
    writeWav(in, {signal(size_t(c.rate) * 3 / 2, 7)}, c.rate);

    std::vector<std::string> hostArgs = {
        "render",  combvaneBundle(),        "--in",   in, "--out", vst3,
        "--block", std::to_string(c.block), "--quiet"};
    for (const auto& [title, text] : c.hostSets) {
        hostArgs.push_back("--set");
        hostArgs.push_back(std::string(title) + "=" + text);
    }
    const Outcome host = runHost(hostArgs);
    ASSERT_EQ(host.status, 0) << host.out << host.err;

    std::vector<std::string> applyArgs = {"-i", in, "-o", lv2};
    for (const auto& [symbol, value] : c.lv2Sets) {
        applyArgs.insert(applyArgs.end(), {"-c", symbol, value});
    }
    applyArgs.push_back(kUri);
    const std::string lv2Path = std::filesystem::path(kBundle).parent_path().string();
    const Outcome apply = runProgram("/usr/bin/lv2apply", applyArgs, {"LV2_PATH=" + lv2Path});
    ASSERT_EQ(apply.status, 0) << apply.out << apply.err;

    const std::string a = testsupport::readText(vst3), b = testsupport::readText(lv2);
    ASSERT_GT(a.size(), size_t(c.rate)) << "combvane-host wrote no audio";
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(withoutPeakTime(a) == withoutPeakTime(b)) << "the renders differ";
    // The files hold the effect, not the dry signal (except where the defaults pass it on).
    if (!c.hostSets.empty()) {
        EXPECT_NE(a, testsupport::readText(in));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Lv2Apply,
    ::testing::Values(ApplyCase{"all_five_48k",
                                48000,
                                256,
                                {{"Feedforward delay", "250"},
                                 {"Feedback delay", "4.5"},
                                 {"Blend coefficient", "0.5"},
                                 {"Feedforward coefficient", "-0.5"},
                                 {"Feedback coefficient", "0.6"}},
                                {{"ff_delay", "250"},
                                 {"fb_delay", "4.5"},
                                 {"blend", "0.5"},
                                 {"ff_coeff", "-0.5"},
                                 {"fb_coeff", "0.6"}}},
                      // The range ends, reached on the LV2 side by values beyond them (clamped).
                      ApplyCase{"range_ends_44k",
                                44100,
                                1000,
                                {{"Feedforward delay", "1000"},
                                 {"Feedback delay", "1000"},
                                 {"Blend coefficient", "0"},
                                 {"Feedforward coefficient", "1"},
                                 {"Feedback coefficient", "0.999"}},
                                {{"ff_delay", "1500"},
                                 {"fb_delay", "1000"},
                                 {"blend", "-2"},
                                 {"ff_coeff", "7"},
                                 {"fb_coeff", "1"}}},
                      ApplyCase{
                          "resonator_96k",
                          96000,
                          64,
                          {{"Feedback delay", "4.545455"},
                           {"Blend coefficient", "0.5"},
                           {"Feedback coefficient", "-0.95"}},
                          {{"fb_delay", "4.545455"}, {"blend", "0.5"}, {"fb_coeff", "-0.95"}}},
                      ApplyCase{"defaults_22k", 22050, 512, {}, {}}),
    [](const ::testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.name); });

} // namespace
