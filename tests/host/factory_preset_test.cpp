// The factory presets: each one the build saved loads into the plug-in, and the values read back
// are the ones presets/factory-presets.json intends; its processor state is the plug-in's own
// five floats; `cmake --install` puts them in the preset folders and `preset` lists them.
#include <string.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "files.h"
#include "json_file.h"
#include "plugin_host.h"
#include "host_test_support.h"
#include "vstpreset.h"

using namespace hosttest;
namespace fs = std::filesystem;

namespace {

// Checks the saved presets from three sides: loaded in this process through hostlib, installed by
// CMake, and listed or saved by the host program. The JSON list is the source of what is expected,
// since its keys are the preset names and its values the texts a user would type. The install test
// runs both install variants into scratch folders before it asks the host to list them, because
// the listing reads what the second one put under the substitute HOME.
const char kPresetFolder[] = "Quimbrel/Lumendrift comb filter example";

// A fatal ASSERT needs a function returning void, so a read error is recorded with EXPECT and the
// list is returned regardless. The size check in the first test then stops it on an empty list.
Json::Value presetList() {
    Json::Value list;
    std::string error;
    EXPECT_TRUE(chost::readJsonFile(COMBVANE_PRESET_LIST, &list, &error)) << error;
    return list;
}

TEST(FactoryPresets, EachLoadsAndGivesTheIntendedValues) {
    const Json::Value list = presetList();
    ASSERT_GE(list.size(), 4u);
    hostlib::PluginModule module;
    std::string error;
    ASSERT_TRUE(module.load(combvaneBundle(), &error)) << error;
    const hostlib::ClassInfo* cls = module.effectClass("", &error);
    ASSERT_NE(cls, nullptr) << error;
    for (const std::string& name : list.getMemberNames()) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes;
        hostlib::Preset preset;
        // The key in the list is also the file name, so a preset missing from the build fails
        // here.
        ASSERT_TRUE(hostlib::readFile(std::string(COMBVANE_PRESET_DIR) + "/" + name + ".vstpreset",
                                      &bytes, &error))
            << error;
        ASSERT_TRUE(hostlib::readPreset(bytes, &preset, &error)) << error;
        EXPECT_EQ(preset.classId, cls->cidText);
        const hostlib::PresetChunk* comp = preset.chunk("Comp");
        ASSERT_NE(comp, nullptr);
        // Five floats of 4 bytes each; the copies at offset 4 * i below rely on this size.
        ASSERT_EQ(comp->data.size(), 20u);

        // A new instance for each preset, so no value can be left over from the one before.
        hostlib::Instance inst;
        ASSERT_TRUE(inst.open(module, *cls, &error)) << error;
        ASSERT_TRUE(inst.loadState(comp->data, nullptr, &error)) << error;
        const Json::Value& values = list[name];
        // Equal counts together with the title check below mean that the list neither omits a
        // parameter nor names an unknown one.
        ASSERT_EQ(values.size(), inst.params.size());
        for (size_t i = 0; i < inst.params.size(); ++i) {
            const hostlib::ParamDesc& p = inst.params[i];
            ASSERT_TRUE(values.isMember(p.title)) << p.title;
            double intended = 0.0;
            // The plug-in's own parser turns the typed text into a normalized value, so the list
            // can hold values as a user sees them.
            ASSERT_TRUE(inst.valueForText(p.id, values[p.title].asString(), &intended));
            // The state holds 32-bit floats, so the way back to a normalized double needs a small
            // tolerance.
            EXPECT_NEAR(inst.normalized(p.id), intended, 1e-6) << p.title;
            // The state blob: the plain value as a little-endian float, in table order.
            const double plain =
                inst.controller->vtbl->normalizedParamToPlain(inst.controller, p.id, intended);
            // Copied because the byte buffer promises no float alignment; parameter 2, for
            // example, is in bytes 8 to 11. The comparison is exact, since the intended value is
            // narrowed to float as well.
            float stored;
            memcpy(&stored, comp->data.data() + 4 * i, 4);
            EXPECT_EQ(stored, float(plain)) << p.title;
        }
    }
}

TEST(FactoryPresets, InstallIntoThePresetFoldersAndAreListed) {
    const size_t count = presetList().size();
    auto countIn = [](const std::string& dir) {
        size_t n = 0;
        std::error_code ec;
        // With an error code, a missing folder gives an empty range and a count of 0 instead of an
        // exception.
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            n += e.path().extension() == ".vstpreset";
        }
        return n;
    };
    const std::string prefix = scratch() + "/prefix";
    const Outcome system =
        runProgram(COMBVANE_CMAKE_COMMAND,
                   {"--install", COMBVANE_BUILD_DIR, "--prefix", prefix, "--component", "presets"});
    ASSERT_EQ(system.status, 0) << system.out << system.err;
    EXPECT_EQ(countIn(prefix + "/share/vst3/presets/" + kPresetFolder), count);

    const std::string home = scratch() + "/home";
    fs::create_directories(home);
    // The generated install script is run directly, as this variant is chosen by a variable. The
    // -D definitions must come before -P to be visible in the script, and HOME is replaced so that
    // the real home folder is not touched.
    const Outcome user =
        runProgram(COMBVANE_CMAKE_COMMAND,
                   {"-DCOMBVANE_INSTALL_USER=ON", "-DCMAKE_INSTALL_COMPONENT=presets", "-P",
                    std::string(COMBVANE_BUILD_DIR) + "/cmake_install.cmake"},
                   {"HOME=" + home});
    ASSERT_EQ(user.status, 0) << user.out << user.err;
    EXPECT_EQ(countIn(home + "/.vst3/presets/" + kPresetFolder), count);

    const Outcome listed = runHost({"preset"}, {"HOME=" + home});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(hasLine(listed.out, home + "/.vst3/presets")) << listed.out;
    EXPECT_TRUE(hasLine(listed.out, std::string("Quimbrel / Lumendrift comb filter example")))
        << listed.out;
    for (const std::string& name : presetList().getMemberNames()) {
        EXPECT_TRUE(hasLine(listed.out, name + " 3347F70263444985B2010E0E7FD7CD3F")) << name;
    }
    // A folder given as an argument is listed in place of the default ones, here the prefix from
    // the first install.
    const Outcome folder = runHost({"preset", prefix + "/share/vst3/presets"});
    ASSERT_EQ(folder.status, 0) << folder.err;
    EXPECT_TRUE(hasLine(folder.out, "Slap-back echo 3347F70263444985B2010E0E7FD7CD3F"))
        << folder.out;
}

// A preset saved from typed values shows those values when read back by the host.
TEST(FactoryPresets, SaveWritesWhatTheSettingsSay) {
    const std::string file = scratch() + "/mine.vstpreset";
    const Outcome saved = runHost({"preset", "--save", file, combvaneBundle(), "--set",
                                   "FB delay=12", "--set", "Feedback coefficient=-0.5"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    // A second process reads only the file, so these values must have gone through the disk. Blend
    // coefficient was not set and shows its default.
    const Outcome shown = runHost({"preset", file, combvaneBundle()});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(hasLine(shown.out, "Feedback delay 12.00 ms")) << shown.out;
    EXPECT_TRUE(hasLine(shown.out, "Feedback coefficient -0.50")) << shown.out;
    EXPECT_TRUE(hasLine(shown.out, "Blend coefficient 1.00")) << shown.out;
}

} // namespace
