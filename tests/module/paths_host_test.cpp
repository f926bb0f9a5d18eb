// The module finds its own file at entry: bindir is the folder that holds it, datadir the bundle's
// Resources folder, both canonical, and recomputed after a complete entry/exit cycle. Uses the
// test variant of the module, which can report the paths it stored.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "module_loader.h"

namespace fs = std::filesystem;
using namespace hostlib;

namespace {

struct Hooks {
    const char* (*bindir)();
    const char* (*datadir)();
    int32_t (*refs)();
};

Hooks hooksOf(const Module& m) {
    return {reinterpret_cast<const char* (*)()>(moduleSymbol(m, "combvaneTestBindir")),
            reinterpret_cast<const char* (*)()>(moduleSymbol(m, "combvaneTestDatadir")),
            reinterpret_cast<int32_t (*)()>(moduleSymbol(m, "combvaneTestRefs"))};
}

std::string canonicalText(const fs::path& p) {
    return fs::canonical(p).string();
}

class ModulePaths : public ::testing::Test {
protected:
    void SetUp() override {
        hooksBundle = COMBVANE_HOOKS_BUNDLE;
        char tmpl[] = "/tmp/combvane-paths-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        tmp = tmpl;
    }
    void TearDown() override { fs::remove_all(tmp); }

    fs::path hooksBundle;
    fs::path tmp;
};

TEST_F(ModulePaths, EntryComputesPathsOnceAndExitFreesThem) {
    Module m;
    std::string error;
    ASSERT_TRUE(openModule(bundleBinaryPath(hooksBundle.string()), &m, &error)) << error;
    const Hooks h = hooksOf(m);
    ASSERT_TRUE(h.bindir && h.datadir && h.refs);
    EXPECT_EQ(nullptr, h.bindir());
    EXPECT_EQ(0, h.refs());

    ASSERT_TRUE(m.entry(m.handle));
    const std::string bin = canonicalText(hooksBundle / "Contents" / bundleArchFolder());
    const std::string data = canonicalText(hooksBundle) + "/Contents/Resources";
    ASSERT_NE(nullptr, h.bindir());
    EXPECT_EQ(bin, h.bindir());
    EXPECT_EQ(data, h.datadir());
    const char* firstBindir = h.bindir();

    ASSERT_TRUE(m.entry(m.handle)); // counts only
    EXPECT_EQ(2, h.refs());
    EXPECT_EQ(firstBindir, h.bindir());

    EXPECT_TRUE(m.exit());
    EXPECT_EQ(bin, h.bindir());
    EXPECT_FALSE(m.exit());
    EXPECT_EQ(nullptr, h.bindir());
    EXPECT_EQ(nullptr, h.datadir());
    EXPECT_EQ(0, h.refs());

    ASSERT_TRUE(m.entry(m.handle)); // a new cycle computes the paths again
    EXPECT_EQ(bin, h.bindir());
    EXPECT_FALSE(m.exit());
    closeModule(&m);
}

// A host that exits more often than it entered: the extra exits answer false and leave the count
// at 0, so the next entry computes the paths instead of only counting.
TEST_F(ModulePaths, ExitWithoutEntryNeverCountsBelowZero) {
    Module m;
    std::string error;
    ASSERT_TRUE(openModule(bundleBinaryPath(hooksBundle.string()), &m, &error)) << error;
    const Hooks h = hooksOf(m);
    ASSERT_TRUE(h.bindir && h.datadir && h.refs);
    const std::string bin = canonicalText(hooksBundle / "Contents" / bundleArchFolder());

    EXPECT_FALSE(m.exit()); // before any entry
    EXPECT_FALSE(m.exit());
    EXPECT_EQ(0, h.refs());
    ASSERT_TRUE(m.entry(m.handle));
    EXPECT_EQ(1, h.refs());
    ASSERT_NE(nullptr, h.bindir());
    EXPECT_EQ(bin, h.bindir());

    EXPECT_FALSE(m.exit());
    EXPECT_FALSE(m.exit()); // one more than the entries
    EXPECT_EQ(0, h.refs());
    EXPECT_EQ(nullptr, h.bindir());
    ASSERT_TRUE(m.entry(m.handle));
    EXPECT_EQ(bin, h.bindir());
    EXPECT_FALSE(m.exit());
    closeModule(&m);
}

TEST_F(ModulePaths, SymbolicLinksResolveToTheirTargets) {
    // A real bundle copied under tmp/real, reached through a linked bundle folder and through a
    // bundle whose module file alone is a link.
    const fs::path real = tmp / "real" / "combvane.vst3";
    fs::create_directories(real.parent_path());
    fs::copy(hooksBundle, real, fs::copy_options::recursive);
    const fs::path linkedBundle = tmp / "links" / "combvane.vst3";
    fs::create_directories(linkedBundle.parent_path());
    fs::create_directory_symlink(real, linkedBundle);
    const fs::path linkedFile =
        tmp / "filelink" / "combvane.vst3" / "Contents" / bundleArchFolder();
    fs::create_directories(linkedFile);
    fs::create_symlink(real / "Contents" / bundleArchFolder() / "combvane.so",
                       linkedFile / "combvane.so");

    for (const fs::path& bundle : {linkedBundle, tmp / "filelink" / "combvane.vst3"}) {
        SCOPED_TRACE(bundle.string());
        Module m;
        std::string error;
        ASSERT_TRUE(openModule(bundleBinaryPath(bundle.string()), &m, &error)) << error;
        const Hooks h = hooksOf(m);
        ASSERT_TRUE(m.entry(m.handle));
        EXPECT_EQ(canonicalText(real / "Contents" / bundleArchFolder()), h.bindir());
        EXPECT_EQ(canonicalText(real) + "/Contents/Resources", h.datadir());
        EXPECT_FALSE(m.exit());
        closeModule(&m);
    }
}

} // namespace
