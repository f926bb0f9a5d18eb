// `cmake --install`: the bundle under <prefix>/lib/vst3, or in the user's ~/.vst3, loadable
// from there; the host program on request.
#include <filesystem>

#include <gtest/gtest.h>

#include "files.h"
#include "plugin_module.h"
#include "host_test_support.h"
#include "vstpreset.h"

using namespace hosttest;

namespace {

// Runs CMake's install step into scratch directories and checks what lands there. The two tests of
// the "bundle" component, one by prefix and one by home directory, share a helper that compares
// the installed library with the built one and then loads the bundle from its new place. The
// "host" test runs the installed program instead. A failed ASSERT in the helper leaves only the
// helper, so callers do nothing after it that relies on its success.
void expectInstalledBundle(const std::string& bundle) {
    const std::string so = bundle + "/Contents/x86_64-linux/combvane.so";
    ASSERT_TRUE(std::filesystem::is_regular_file(so)) << so;
    EXPECT_TRUE(std::filesystem::is_regular_file(bundle + "/Contents/Resources/moduleinfo.json"));
    std::vector<uint8_t> installed, built;
    std::string error;
    ASSERT_TRUE(hostlib::readFile(so, &installed, &error)) << error;
    ASSERT_TRUE(
        hostlib::readFile(combvaneBundle() + "/Contents/x86_64-linux/combvane.so", &built, &error))
        << error;
    // Byte equality also catches an install step that alters the library, such as stripping it.
    EXPECT_EQ(installed, built);
    hostlib::PluginModule module;
    ASSERT_TRUE(module.load(bundle, &error)) << error;
    // Has to stop here when the list is empty, because the next line indexes it.
    ASSERT_FALSE(module.classes.empty());
    EXPECT_EQ(module.classes[0].cidText, "3347F70263444985B2010E0E7FD7CD3F");
}

TEST(Install, PrefixInstallPutsTheBundleUnderLibVst3) {
    const std::string prefix = scratch() + "/prefix";
    const Outcome r =
        runProgram(COMBVANE_CMAKE_COMMAND,
                   {"--install", COMBVANE_BUILD_DIR, "--prefix", prefix, "--component", "bundle"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expectInstalledBundle(prefix + "/lib/vst3/combvane.vst3");
}

TEST(Install, UserInstallPutsTheBundleInHome) {
    const std::string home = scratch() + "/home";
    std::filesystem::create_directories(home);
    // Runs the generated install script directly; CMake needs the -D definitions before -P for the
    // script to see them.
    const Outcome r = runProgram(COMBVANE_CMAKE_COMMAND,
                                 {"-DCOMBVANE_INSTALL_USER=ON", "-DCMAKE_INSTALL_COMPONENT=bundle",
                                  "-DCMAKE_INSTALL_PREFIX=" + scratch() + "/unused", "-P",
                                  std::string(COMBVANE_BUILD_DIR) + "/cmake_install.cmake"},
                                 {"HOME=" + home});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expectInstalledBundle(home + "/.vst3/combvane.vst3");
    // The prefix is passed on purpose: a user install must leave it uncreated.
    EXPECT_FALSE(std::filesystem::exists(scratch() + "/unused"));
}

TEST(Install, HostComponentInstallsTheProgram) {
    const std::string prefix = scratch() + "/prefix";
    const Outcome r =
        runProgram(COMBVANE_CMAKE_COMMAND,
                   {"--install", COMBVANE_BUILD_DIR, "--prefix", prefix, "--component", "host"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Outcome v = runProgram(prefix + "/bin/combvane-host", {"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "combvane-host 1.3.0.1\n");
}

} // namespace
