// The bundle's Contents/Resources/moduleinfo.json against what the factory reports through the
// host, and against the facts the module is built with.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "files.h"
#include "moduleinfo.h"
#include "plugin_module.h"
#include "host_test_support.h"
#include "vstpreset.h"

using namespace hosttest;

namespace {

// Checks moduleinfo.json from three sides: against the loaded module, against what the host
// prints, and against a literal written out here. Where differences come back as a list, each
// becomes its own failure, so one run shows them all. The last test edits a copy of the bundle to
// prove that the host's check can fail.
TEST(ModuleInfo, BundleFileMatchesTheFactory) {
    hostlib::PluginModule module;
    std::string error;
    ASSERT_TRUE(module.load(combvaneBundle(), &error)) << error;
    const std::vector<std::string> diffs = chost::checkModuleInfo(module, combvaneBundle());
    for (const std::string& d : diffs) {
        ADD_FAILURE() << d;
    }
    // The same comparison through the command line, where agreement means status 0 and a message
    // on standard output.
    const Outcome r = runHost({"moduleinfo", combvaneBundle(), "--check"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("matches the factory"), std::string::npos) << r.out;
}

TEST(ModuleInfo, HostPrintsTheSameDocumentAsTheFile) {
    const Outcome r = runHost({"moduleinfo", combvaneBundle()});
    ASSERT_EQ(r.status, 0) << r.err;
    Json::Value printed, file;
    std::string error;
    ASSERT_TRUE(chost::parseJson(r.out, &printed, &error)) << error << "\n" << r.out;
    ASSERT_TRUE(chost::readBundleModuleInfo(combvaneBundle(), &file, &error)) << error;
    // Compares parsed values rather than text, so whitespace and indentation may differ.
    EXPECT_TRUE(printed == file) << r.out;
}

TEST(ModuleInfo, FileHoldsTheModulesFacts) {
    Json::Value file;
    std::string error;
    ASSERT_TRUE(chost::readBundleModuleInfo(combvaneBundle(), &file, &error)) << error;
    Json::Value expected;
    // These values are spelled out rather than taken from the module, so a mistake shared by
    // module and file still shows. A change of version or class data has to be made here as well.
    ASSERT_TRUE(chost::parseJson(R"({
      "Name": "combvane",
      "Version": "1.3.0.1",
      "Factory Info": {
        "Vendor": "Quimbrel",
        "URL": "https://quimbrel.example",
        "E-Mail": "plugins@quimbrel.example",
        "Flags": {"Unicode": true, "Classes Discardable": false, "Component Non Discardable": false}
      },
      "Classes": [
        {"CID": "3347F70263444985B2010E0E7FD7CD3F", "Category": "Audio Module Class",
         "Name": "Lumendrift comb filter example", "Vendor": "Quimbrel", "Version": "1.3.0.1",
         "SDKVersion": "VST 3.7.12", "Sub Categories": ["Fx", "Delay"], "Class Flags": 1,
         "Cardinality": 2147483647, "Snapshots": []},
        {"CID": "572A5D3BE47D4315A58354CB4D288E0C", "Category": "Component Controller Class",
         "Name": "Lumendrift comb filter example Controller", "Vendor": "Quimbrel",
         "Version": "1.3.0.1", "SDKVersion": "VST 3.7.12", "Class Flags": 0,
         "Cardinality": 2147483647, "Snapshots": []}
      ]
    })",
                                 &expected, &error))
        << error;
    std::vector<std::string> diffs;
    chost::jsonDiff(expected, file, "", &diffs);
    for (const std::string& d : diffs) {
        ADD_FAILURE() << d;
    }
}

// A copy of the bundle whose file differs from the module in one field: the check names it.
TEST(ModuleInfo, CheckFindsAFileThatDisagrees) {
    const std::string dir = scratch() + "/combvane.vst3";
    // Works on a copy because the edit below would otherwise spoil the built bundle for the other
    // tests.
    std::filesystem::copy(combvaneBundle(), dir, std::filesystem::copy_options::recursive);
    const std::string path = dir + "/Contents/Resources/moduleinfo.json";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(hostlib::readFile(path, &bytes, &error)) << error;
    std::string text(bytes.begin(), bytes.end());
    // Finds the first match only. The class entries carry the same version, and they stay as they
    // are.
    const size_t at = text.find("\"Version\": \"1.3.0.1\"");
    ASSERT_NE(at, std::string::npos);
    // 20 is the length of the matched text: 9 for the quoted key, 2 for the colon and space, 9 for
    // the quoted version. A different length would eat into the JSON around it or leave a remnant.
    text.replace(at, 20, "\"Version\": \"1.3.0.2\"");
    ASSERT_TRUE(hostlib::writeFile(path, std::vector<uint8_t>(text.begin(), text.end()), &error));

    const Outcome r = runHost({"moduleinfo", dir, "--check"});
    EXPECT_EQ(r.status, 1);
    // The module's value is the expected one and the edited file's is the found one.
    EXPECT_NE(r.err.find(".Version: expected \"1.3.0.1\", found \"1.3.0.2\""), std::string::npos)
        << r.err;
}

} // namespace
