// combvane in Ardour 7, headless. The VST 3 scanner's cache file must describe the class as the
// factory does; a Lua session (session.lua) instantiates the plug-in by class identifier, sets
// the five parameters, exports, saves; a second process loads the session after Ardour's own
// copies of the parameter values have been deleted from the session file, so only the plug-in's
// state can bring them back, and exports again: the same values and the same audio.
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "audio_io.h"
#include "module_loader.h"
#include "programs.h"
#include "vstpreset.h"

namespace fs = std::filesystem;

namespace {

// Absolute paths, because posix_spawn does not search PATH.
const char kScanner[] = "/usr/lib/ardour7/ardour-vst3-scanner";
const char kLua[] = "/usr/bin/ardour7-lua";

struct Outcome {
    int status = -1; // the exit status; -1 when the program did not exit by itself
    int signal = 0;  // the signal that ended it, if one did
    std::string out;
};

std::string slurp(const fs::path& p) {
    return testsupport::readText(p.string());
}

// A private Ardour world: the bundle copied into the folder VST3_PATH names, and private
// configuration, cache, data and home folders with the test's export preset and source script.
class ArdourWorld {
public:
    // Deletes whatever an earlier run left under the same name, so the name must differ between
    // tests that may run at the same time.
    explicit ArdourWorld(const std::string& name) : root_(fs::path(COMBVANE_ARDOUR_TMP) / name) {
        fs::remove_all(root_);
        for (const char* d : {"vst3", "lv2", "config", "cache", "data", "home", "out"}) {
            fs::create_directories(root_ / d);
        }
        fs::copy(hostlib::defaultBundlePath(), bundle(), fs::copy_options::recursive);
#ifdef COMBVANE_LV2_BUNDLE
        fs::copy(COMBVANE_LV2_BUNDLE, root_ / "lv2" / "combvane.lv2", fs::copy_options::recursive);
#endif
        // The scanner trusts a cache only if the module is strictly older than it.
        const auto past = fs::file_time_type::clock::now() - std::chrono::minutes(1);
        // The iterator visits what lies below the bundle but not the bundle folder itself, which
        // therefore gets its own call after the loop. This has to follow the copying, which would
        // give the entries new times.
        for (const auto& e : fs::recursive_directory_iterator(bundle())) {
            fs::last_write_time(e.path(), past);
        }
        fs::last_write_time(bundle(), past);
        // The configuration goes one level below the folder passed as XDG_CONFIG_HOME, in the
        // subfolder named after the program.
        fs::copy(fs::path(COMBVANE_ARDOUR_FILES) / "config", root_ / "config" / "ardour7",
                 fs::copy_options::recursive);
    }

    fs::path root() const {
        return root_;
    }
    fs::path bundle() const {
        return root_ / "vst3" / "combvane.vst3";
    }

    Outcome run(const std::string& program, const std::vector<std::string>& args,
                bool libraryPath = false) const {
        std::vector<std::string> env = {
            "XDG_CONFIG_HOME=" + (root_ / "config").string(),
            "XDG_CACHE_HOME=" + (root_ / "cache").string(),
            "XDG_DATA_HOME=" + (root_ / "data").string(),
            "HOME=" + (root_ / "home").string(),
            "VST3_PATH=" + (root_ / "vst3").string(),
            "LV2_PATH=" + (root_ / "lv2").string(),
        };
        if (libraryPath) {
            env.push_back("LD_LIBRARY_PATH=/usr/lib/ardour7");
        }
        const std::string log = (root_ / ("run" + std::to_string(++runs_) + ".log")).string();
        const testsupport::ProgramExit exit = testsupport::runProgramInto(
            program, args, env, {"LD_LIBRARY_PATH", "DISPLAY"}, log, "");
        Outcome o;
        o.status = exit.status;
        o.signal = exit.signal;
        o.out = slurp(log);
        return o;
    }

private:
    fs::path root_;
    // Mutable so that run() can number its logs while being const.
    mutable int runs_ = 0;
};

// One session script run. Ardour 7's luasession now and then dies by a signal (glibc reports a
// corrupted heap) while it exports or tears its threads down on a loaded machine, also in a
// session that holds no plug-in at all; so a run that a signal ends is tried again from the start,
// with its export folder emptied and, for a new session (`fresh`), its session folder removed, at
// most kSessionAttempts times in all (three in a row were seen to die under a full parallel test
// run). An exit with a status, success or not, is final.
constexpr int kSessionAttempts = 5;

Outcome runSession(const ArdourWorld& w, const std::vector<std::string>& args, const fs::path& out,
                   const fs::path& fresh = {}) {
    Outcome o;
    for (int attempt = 1; attempt <= kSessionAttempts; ++attempt) {
        if (!fresh.empty()) {
            fs::remove_all(fresh);
        }
        for (const auto& e : fs::directory_iterator(out)) {
            fs::remove_all(e.path());
        }
        o = w.run(kLua, args);
        if (o.signal == 0) {
            break;
        }
        printf("ardour7-lua ended by signal %d (attempt %d of %d)\n", o.signal, attempt,
               kSessionAttempts);
    }
    return o;
}

// Both programs are needed. The tests assert on this, so a missing installation counts as a
// failure and not as a skipped test.
bool ardourInstalled() {
    return fs::exists(kScanner) && fs::exists(kLua);
}

// Collects the name="value" pairs of one start tag. Values are taken as written, with no XML
// entities decoded, and a repeated name keeps its last value.
std::map<std::string, std::string> attributes(const std::string& element) {
    std::map<std::string, std::string> a;
    // The backslash before the last quote is there for the raw string: without it, the group's
    // closing parenthesis and the quote would end the literal early. To the regex it is still a
    // plain quote.
    static const std::regex attr(R"(([A-Za-z_:-]+)="([^"]*)\")");
    for (auto it = std::sregex_iterator(element.begin(), element.end(), attr);
         it != std::sregex_iterator(); ++it) {
        a[(*it)[1]] = (*it)[2];
    }
    return a;
}

// Returns the first start tag of that name, from "<" up to but not including ">", or an empty
// string if there is none. The space after the name keeps a longer tag name from matching.
std::string elementStart(const std::string& xml, const std::string& tag) {
    const size_t at = xml.find("<" + tag + " ");
    if (at == std::string::npos) {
        return {};
    }
    return xml.substr(at, xml.find('>', at) - at);
}

TEST(ArdourScanner, CacheFileDescribesTheClass) {
    ASSERT_TRUE(ardourInstalled()) << "Ardour 7 is missing; scripts/deps.sh test installs it";
    ArdourWorld w("scanner");
    const Outcome scan = w.run(kScanner, {"-v", "-f", w.bundle().string()}, true);
    // The scanner's exit status says nothing: the cache file is what counts.
    std::vector<fs::path> caches;
    // Iterating over a folder that does not exist would throw. With this check the list stays
    // empty, and the assertion below reports the scanner's output instead.
    if (fs::exists(w.root() / "cache/ardour7/vst")) {
        for (const auto& e : fs::directory_iterator(w.root() / "cache/ardour7/vst")) {
            if (e.path().extension() == ".v3i") {
                caches.push_back(e.path());
            }
        }
    }
    ASSERT_EQ(caches.size(), 1u) << scan.out;
    const std::string xml = slurp(caches[0]);
    // Not const, because operator[] is used below: an attribute that is absent reads as an empty
    // string and fails its comparison without throwing.
    auto cache = attributes(elementStart(xml, "VST3Cache"));
    EXPECT_EQ(cache["bundle"], w.bundle().string());
    EXPECT_EQ(cache["module"], (w.bundle() / "Contents/x86_64-linux/combvane.so").string());
    auto info = attributes(elementStart(xml, "VST3Info"));
    const std::pair<const char*, const char*> expected[] = {
        {"uid", "3347F70263444985B2010E0E7FD7CD3F"},
        {"name", "Lumendrift comb filter example"},
        {"vendor", "Quimbrel"},
        {"category", "Fx|Delay"},
        {"version", "1.3.0.1"},
        // Ardour reads the 8-bit class information of IPluginFactory2.
        {"sdk-version", "VST VST 3.7.12 | Varno"},
        {"url", "https://quimbrel.example"},
        {"email", "plugins@quimbrel.example"},
        {"n_inputs", "1"},
        {"n_outputs", "1"},
        {"n_aux_inputs", "0"},
        {"n_aux_outputs", "0"},
        {"n_midi_inputs", "0"},
        {"n_midi_outputs", "0"},
    };
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(info[key], value) << key << "\n" << xml;
    }
    // One class only: the controller is no effect.
    EXPECT_EQ(xml.find("<VST3Info", xml.find("<VST3Info") + 1), std::string::npos) << xml;
}

// Picks the "value <index> <number>" texts out of the script's output: "value 3 -0.5" becomes v[3]
// = -0.5. The index is a single digit, and if one is printed twice the later value wins.
std::map<int, double> printedValues(const std::string& out) {
    std::map<int, double> v;
    static const std::regex line(R"(value (\d) (\S+))");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
         ++it) {
        v[std::stoi((*it)[1])] = std::stod((*it)[2]);
    }
    return v;
}

// Decodes base64 by collecting six bits per character and emitting a byte whenever eight are
// waiting. For "TWFu", T is 19 and W is 22: acc becomes 19 * 64 + 22 = 1238 with 12 bits, and 1238
// >> 4 = 77 is the first byte, 'M', leaving 4 bits for the next.
std::vector<uint8_t> base64(const std::string& text) {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int d;
        if (c >= 'A' && c <= 'Z') {
            d = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            d = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            d = c - '0' + 52;
        } else if (c == '+') {
            d = 62;
        } else if (c == '/') {
            d = 63;
        } else {
            // Padding and line breaks carry no bits and are skipped. Bits left over at the end,
            // fewer than eight, are dropped.
            continue;
        }
        acc = (acc << 6) | uint32_t(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // acc is never masked: bits already emitted move up and out of the 32-bit word, and
            // the cast keeps only the lowest eight.
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return out;
}

// Loads the single WAV file in the folder, one vector per channel. It uses EXPECT because the
// fatal ASSERT macros need a function returning void; with no file the result is empty, which the
// callers assert against.
std::vector<std::vector<float>> exported(const fs::path& folder) {
    std::vector<fs::path> wavs;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().extension() == ".wav") {
            wavs.push_back(e.path());
        }
    }
    EXPECT_EQ(wavs.size(), 1u) << folder;
    std::vector<std::vector<float>> channels;
    double rate = 0.0;
    std::string error;
    if (!wavs.empty()) {
        EXPECT_TRUE(chost::readAudioFile(wavs[0].string(), &channels, &rate, &error)) << error;
        EXPECT_EQ(rate, 48000.0);
    }
    return channels;
}

TEST(ArdourSession, PluginStateAloneRestoresValuesAndAudio) {
    ASSERT_TRUE(ardourInstalled()) << "Ardour 7 is missing; scripts/deps.sh test installs it";
    ArdourWorld w("session");
    // Ardour scans nothing by itself in a Lua session: the bundle's folder is scanned first.
    w.run(kScanner, {"-f", w.bundle().string()}, true);

    // Plain values, as Ardour exchanges them. 72000 frames: 1.5 s, more than the delay ring (1 s)
    // holds.
    const std::string plain = "values=250,5,0.5,-0.5,0.6";
    const double expected[5] = {250.0, 5.0, 0.5, -0.5, double(0.6f)};
    const std::string session = (w.root() / "session").string();
    const std::string script = (fs::path(COMBVANE_ARDOUR_FILES) / "session.lua").string();
    fs::create_directories(w.root() / "out/first");
    fs::create_directories(w.root() / "out/second");
    const Outcome first = runSession(
        w, {script, "create", session, "s", (w.root() / "out/first").string(), "72000", plain},
        w.root() / "out/first", session);
    ASSERT_EQ(first.status, 0) << first.out;
    const auto set = printedValues(first.out);
    ASSERT_EQ(set.size(), 5u) << first.out;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(set.at(i), expected[i]) << "parameter " << i;
    }

    // The saved session: the plug-in's processor state as a .vstpreset chunk, and Ardour's own
    // copies of the values, which are then deleted.
    const fs::path file = w.root() / "session/s.ardour";
    std::string xml = slurp(file);
    const size_t begin = xml.find("type=\"vst3\" unique-id=\"3347F70263444985B2010E0E7FD7CD3F\"");
    ASSERT_NE(begin, std::string::npos) << xml;
    const size_t end = xml.find("</Processor>", begin);
    std::string node = xml.substr(begin, end - begin);
    const size_t chunkAt = node.find("<chunk>");
    ASSERT_NE(chunkAt, std::string::npos) << node;
    const std::string chunk =
        node.substr(chunkAt + 7, node.find("</chunk>", chunkAt) - chunkAt - 7);
    hostlib::Preset preset;
    std::string error;
    ASSERT_TRUE(hostlib::readPreset(base64(chunk), &preset, &error)) << error;
    EXPECT_EQ(preset.classId, "3347F70263444985B2010E0E7FD7CD3F");
    ASSERT_NE(preset.chunk("Comp"), nullptr);
    ASSERT_EQ(preset.chunk("Comp")->data.size(), 20u);
    float state[5];
    memcpy(state, preset.chunk("Comp")->data.data(), 20);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(double(state[i]), expected[i]) << "state slot " << i;
    }
    const std::regex port(R"(\s*<Port id="\d+" value="[^"]*"/>)");
    const std::regex controllable(R"(\s*<Controllable [^>]*parameter="\d+"/>)");
    ASSERT_TRUE(std::regex_search(node, port)) << node;
    ASSERT_TRUE(std::regex_search(node, controllable)) << node;
    node = std::regex_replace(node, port, "");
    node = std::regex_replace(node, controllable, "");
    EXPECT_FALSE(std::regex_search(node, port));
    EXPECT_FALSE(std::regex_search(node, controllable));
    xml = xml.substr(0, begin) + node + xml.substr(end);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << xml;
    }

    const Outcome second =
        runSession(w, {script, "reload", session, "s", (w.root() / "out/second").string(), "72000"},
                   w.root() / "out/second");
    ASSERT_EQ(second.status, 0) << second.out;
    const auto restored = printedValues(second.out);
    ASSERT_EQ(restored.size(), 5u) << second.out;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(restored.at(i), expected[i]) << "parameter " << i;
    }

    const auto a = exported(w.root() / "out/first");
    const auto b = exported(w.root() / "out/second");
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    double peak = 0.0;
    for (size_t c = 0; c < a.size(); ++c) {
        ASSERT_EQ(a[c].size(), 72000u);
        ASSERT_EQ(a[c].size(), b[c].size());
        for (size_t i = 0; i < a[c].size(); ++i) {
            ASSERT_EQ(a[c][i], b[c][i]) << "channel " << c << " sample " << i;
            peak = std::max(peak, fabs(double(a[c][i])));
        }
    }
    EXPECT_GT(peak, 0.05) << "the export is silent";
}

#ifdef COMBVANE_LV2_BUNDLE
// The LV2 edition in the same kind of session, found by its URI: it processes audio, the saved
// session reloads with its values, and the export is the VST 3 edition's at the same values.
TEST(ArdourSession, Lv2EditionByUriSavesReloadsAndSoundsAsTheVst3One) {
    ASSERT_TRUE(ardourInstalled()) << "Ardour 7 is missing; scripts/deps.sh test installs it";
    ArdourWorld w("lv2");
    w.run(kScanner, {"-f", w.bundle().string()}, true); // for the VST 3 session

    const std::string plain = "values=250,5,0.5,-0.5,0.6";
    const double expected[5] = {250.0, 5.0, 0.5, -0.5, double(0.6f)};
    const std::string script = (fs::path(COMBVANE_ARDOUR_FILES) / "session.lua").string();
    const std::string lv2Session = (w.root() / "lv2session").string();
    const std::string vst3Session = (w.root() / "vst3session").string();
    for (const char* d : {"out/lv2", "out/reloaded", "out/vst3"}) {
        fs::create_directories(w.root() / d);
    }
    const Outcome first =
        runSession(w,
                   {script, "create", lv2Session, "s", (w.root() / "out/lv2").string(), "72000",
                    plain, "format=lv2"},
                   w.root() / "out/lv2", lv2Session);
    ASSERT_EQ(first.status, 0) << first.out;
    const auto set = printedValues(first.out);
    ASSERT_EQ(set.size(), 5u) << first.out;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(set.at(i), expected[i]) << "parameter " << i;
    }
    // Ardour keeps an LV2 plug-in's values in the session as port values by symbol.
    const std::string xml = slurp(w.root() / "lv2session/s.ardour");
    EXPECT_NE(xml.find("type=\"lv2\" unique-id=\"https://quimbrel.example/plugins/combvane\""),
              std::string::npos)
        << xml;
    for (const char* port :
         {"<Port symbol=\"ff_delay\" value=\"250\"/>", "<Port symbol=\"fb_delay\" value=\"5\"/>",
          "<Port symbol=\"blend\" value=\"0.5\"/>", "<Port symbol=\"ff_coeff\" value=\"-0.5\"/>",
          "<Port symbol=\"fb_coeff\" value=\"0.60000002384185791\"/>"}) {
        EXPECT_NE(xml.find(port), std::string::npos) << port;
    }

    const Outcome second = runSession(
        w, {script, "reload", lv2Session, "s", (w.root() / "out/reloaded").string(), "72000"},
        w.root() / "out/reloaded");
    ASSERT_EQ(second.status, 0) << second.out;
    const auto restored = printedValues(second.out);
    ASSERT_EQ(restored.size(), 5u) << second.out;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(restored.at(i), expected[i]) << "parameter " << i;
    }

    const Outcome vst3 = runSession(
        w, {script, "create", vst3Session, "s", (w.root() / "out/vst3").string(), "72000", plain},
        w.root() / "out/vst3", vst3Session);
    ASSERT_EQ(vst3.status, 0) << vst3.out;

    const auto a = exported(w.root() / "out/lv2");
    const auto b = exported(w.root() / "out/reloaded");
    const auto c = exported(w.root() / "out/vst3");
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), c.size());
    double peak = 0.0;
    for (size_t ch = 0; ch < a.size(); ++ch) {
        ASSERT_EQ(a[ch].size(), 72000u);
        ASSERT_EQ(b[ch].size(), a[ch].size());
        ASSERT_EQ(c[ch].size(), a[ch].size());
        for (size_t i = 0; i < a[ch].size(); ++i) {
            ASSERT_EQ(a[ch][i], b[ch][i]) << "reloaded: channel " << ch << " sample " << i;
            ASSERT_EQ(a[ch][i], c[ch][i]) << "VST 3: channel " << ch << " sample " << i;
            peak = std::max(peak, fabs(double(a[ch][i])));
        }
    }
    EXPECT_GT(peak, 0.05) << "the export is silent";
}
#endif

} // namespace
