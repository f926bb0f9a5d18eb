// combvane-host scan: every bundle is loaded in a process of its own, so a module that crashes
// or hangs while loading is reported and the scan goes on; each class of a good bundle is
// listed with vendor, name, category, version and path.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "host_test_support.h"

using namespace hosttest;
namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The kind is the fixture's file name without its extension; the tests here use "crash" and
// "hang".
std::string broken(const char* kind) {
    return std::string(COMBVANE_BROKEN_BUNDLES) + "/" + kind + ".vst3";
}

TEST(Scan, ReportsEveryEntryAndListsTheGoodBundle) {
    const std::string dir = scratch() + "/plugins";
    fs::create_directories(dir);
    fs::copy(combvaneBundle(), dir + "/combvane.vst3", fs::copy_options::recursive);
    fs::copy(broken("crash"), dir + "/crash.vst3", fs::copy_options::recursive);
    fs::create_directories(dir + "/missing.vst3/Contents/x86_64-linux"); // no module inside
    std::ofstream(dir + "/notes.txt") << "not a bundle\n";
    // The presets a host saves beside the bundles (as in ~/.vst3/presets) are no entry at all.
    const std::string presets = dir + "/presets/Quimbrel/Lumendrift comb filter example";
    fs::create_directories(presets);
    std::ofstream(presets + "/Mine.vstpreset") << "a preset\n";

    const Outcome r = runHost({"scan", dir});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(hasLine(r.out, "Quimbrel Lumendrift comb filter example Audio Module Class: "
                               "Fx|Delay 1.3.0.1 " +
                                   dir + "/combvane.vst3"))
        << r.out;
    EXPECT_TRUE(hasLine(r.out, "Quimbrel Lumendrift comb filter example Controller Component "
                               "Controller Class 1.3.0.1 " +
                                   dir + "/combvane.vst3"))
        << r.out;
    EXPECT_TRUE(contains(r.out, dir + "/crash.vst3: FAILED: crashed while loading (signal"))
        << r.out;
    EXPECT_TRUE(contains(r.out, dir + "/missing.vst3: FAILED: cannot load")) << r.out;
    EXPECT_TRUE(contains(r.out, dir + "/notes.txt: skipped, not a VST 3 bundle")) << r.out;
    EXPECT_TRUE(contains(r.out, "1 bundle loaded, 2 failed, 1 other entry skipped")) << r.out;
    EXPECT_FALSE(contains(r.out, "presets")) << r.out;
    // The crash left no core file behind.
    EXPECT_FALSE(fs::exists(dir + "/core"));
}

TEST(Scan, AHangingModuleIsStoppedAfterTheTimeout) {
    const std::string dir = scratch() + "/plugins";
    fs::create_directories(dir);
    fs::copy(broken("hang"), dir + "/hang.vst3", fs::copy_options::recursive);
    // The short timeout keeps the test quick, since the module would otherwise hold up the scan.
    const Outcome r = runHost({"scan", dir, "--timeout", "0.5"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, dir + "/hang.vst3: FAILED: did not finish loading within"))
        << r.out;
}

TEST(Scan, AllGoodIsSuccessAndTheDefaultFoldersIncludeTheUsersOwn) {
    const std::string home = scratch() + "/home";
    fs::create_directories(home + "/.vst3/Effects");
    fs::copy(combvaneBundle(), home + "/.vst3/Effects/combvane.vst3", fs::copy_options::recursive);
    // The bundle sits one level below the folder given, so this also shows that the scan goes down
    // into subfolders.
    const Outcome r = runHost({"scan", home + "/.vst3"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, home + "/.vst3/Effects/combvane.vst3")) << r.out;
    // The exit code is left unchecked here because the default folders include /usr/lib/vst3, and
    // what is installed there depends on the machine. HOME replaces the inherited value, so the
    // user's folder is the one made above.
    const Outcome d = runHost({"scan"}, {"HOME=" + home});
    EXPECT_TRUE(contains(d.out, home + "/.vst3/Effects/combvane.vst3")) << d.out;
    EXPECT_TRUE(contains(d.out, "/usr/lib/vst3")) << d.out;
}

} // namespace
