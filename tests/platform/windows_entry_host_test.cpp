// The Windows module's entry, through the loader: DllMain counts process attaches and detaches,
// leaves the count alone for thread notifications, and derives bindir and datadir from the file
// name the loader reports (under Wine a Z:\ path with backslashes, whatever the caller passed).
// Uses the test variant of the module, which also exports DllMain and three readers of the
// module state; the shipped DLL is checked for its exact exports at the end.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "module_loader.h"

namespace {

using DllMainFn = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

// A path of the build tree as Windows spells it: backslashes, and under Wine the root of the
// Unix file system is drive Z:.
std::string windowsSpelling(std::string path) {
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    if (!path.empty() && path[0] == '\\') {
        path = "Z:" + path;
    }
    return path;
}

std::string parentOf(const std::string& path) {
    return path.substr(0, path.find_last_of('\\'));
}

const std::string kHooksBundle = windowsSpelling(COMBVANE_HOOKS_BUNDLE);
const std::string kHooksBinary = kHooksBundle + "\\Contents\\x86_64-win\\combvane.vst3";
const std::string kExpectedBindir = kHooksBundle + "\\Contents\\x86_64-win";
const std::string kExpectedDatadir = kHooksBundle + "\\Contents\\Resources";

struct Variant {
    HMODULE handle = nullptr;
    DllMainFn dllMain = nullptr;
    int32_t (*refs)() = nullptr;
    const char* (*bindir)() = nullptr;
    const char* (*datadir)() = nullptr;

    template <typename F>
    F symbol(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
    }
    bool load(const std::string& path) {
        handle = LoadLibraryA(path.c_str());
        if (!handle) {
            return false;
        }
        dllMain = symbol<DllMainFn>("DllMain");
        refs = symbol<int32_t (*)()>("combvaneTestRefs");
        bindir = symbol<const char* (*)()>("combvaneTestBindir");
        datadir = symbol<const char* (*)()>("combvaneTestDatadir");
        return dllMain && refs && bindir && datadir;
    }
    void unload() {
        if (handle) {
            FreeLibrary(handle);
        }
        handle = nullptr;
    }
    std::string bindirText() const { return bindir() ? bindir() : "(null)"; }
    std::string datadirText() const { return datadir() ? datadir() : "(null)"; }
};

class WindowsEntry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(variant.load(kHooksBinary)) << kHooksBinary << ": " << GetLastError();
    }
    void TearDown() override { variant.unload(); }
    Variant variant;
};

TEST_F(WindowsEntry, LoaderAttachComputesBothPaths) {
    EXPECT_EQ(1, variant.refs());
    EXPECT_EQ(kExpectedBindir, variant.bindirText());
    EXPECT_EQ(kExpectedDatadir, variant.datadirText());
    // The loader's own view of the file agrees.
    char name[MAX_PATH] = {};
    ASSERT_NE(0u, GetModuleFileNameA(variant.handle, name, MAX_PATH));
    EXPECT_EQ(kExpectedBindir, parentOf(name));
}

TEST_F(WindowsEntry, LoaderCountsRepeatedLoadsItself) {
    // A second LoadLibrary of a loaded DLL only raises the loader's count: no second attach.
    HMODULE again = LoadLibraryA(kHooksBinary.c_str());
    ASSERT_EQ(variant.handle, again);
    EXPECT_EQ(1, variant.refs());
    FreeLibrary(again);
    EXPECT_EQ(1, variant.refs());
    EXPECT_EQ(kExpectedBindir, variant.bindirText());
}

// DllMain called the way the loader calls it, step by step from the loaded state (one attach).
TEST_F(WindowsEntry, AttachAndDetachAreCountedThreadNotificationsAreNot) {
    struct Step {
        const char* what;
        DWORD reason;
        int32_t refsAfter;
        enum { Same, Null, Recomputed } paths;
    };
    const Step steps[] = {
        {"second process attach", DLL_PROCESS_ATTACH, 2, Step::Same},
        {"thread attach", DLL_THREAD_ATTACH, 2, Step::Same},
        {"thread detach", DLL_THREAD_DETACH, 2, Step::Same},
        {"first process detach", DLL_PROCESS_DETACH, 1, Step::Same},
        {"thread attach with one reference", DLL_THREAD_ATTACH, 1, Step::Same},
        {"last process detach", DLL_PROCESS_DETACH, 0, Step::Null},
        {"thread attach with no reference", DLL_THREAD_ATTACH, 0, Step::Null},
        {"detach with no reference left", DLL_PROCESS_DETACH, 0, Step::Null},
        {"an unknown reason", 7, 0, Step::Null},
        {"attach after a full cycle", DLL_PROCESS_ATTACH, 1, Step::Recomputed},
        {"thread detach after the new attach", DLL_THREAD_DETACH, 1, Step::Same},
    };
    const char* pathsBefore = variant.bindir();
    for (const Step& s : steps) {
        EXPECT_EQ(TRUE, variant.dllMain(variant.handle, s.reason, nullptr)) << s.what;
        EXPECT_EQ(s.refsAfter, variant.refs()) << s.what;
        switch (s.paths) {
        case Step::Same:
            EXPECT_EQ(pathsBefore, variant.bindir()) << s.what << ": the stored path was replaced";
            break;
        case Step::Null:
            EXPECT_EQ(nullptr, variant.bindir()) << s.what;
            EXPECT_EQ(nullptr, variant.datadir()) << s.what;
            break;
        case Step::Recomputed:
            EXPECT_EQ(kExpectedBindir, variant.bindirText()) << s.what;
            EXPECT_EQ(kExpectedDatadir, variant.datadirText()) << s.what;
            break;
        }
        pathsBefore = variant.bindir();
    }
    // One attach is left, which the FreeLibrary in TearDown matches.
}

TEST_F(WindowsEntry, RealThreadsLeaveTheCountAlone) {
    // Every thread start and end sends DLL_THREAD_ATTACH / DLL_THREAD_DETACH to the DLL.
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([this] { EXPECT_EQ(1, variant.refs()); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(1, variant.refs());
    EXPECT_EQ(kExpectedBindir, variant.bindirText());
}

// Whatever spelling the caller loads the DLL by, the paths have backslashes throughout.
TEST(WindowsEntryPaths, BackslashesWhateverTheCallerPassed) {
    std::string forward = kHooksBinary;
    for (char& c : forward) {
        if (c == '\\') {
            c = '/';
        }
    }
    std::string mixed = kHooksBundle + "/Contents\\x86_64-win/combvane.vst3";
    const std::string spellings[] = {kHooksBinary, forward, mixed};
    for (const std::string& path : spellings) {
        Variant v;
        ASSERT_TRUE(v.load(path)) << path;
        EXPECT_EQ(kExpectedBindir, v.bindirText()) << path;
        EXPECT_EQ(kExpectedDatadir, v.datadirText()) << path;
        EXPECT_EQ(std::string::npos, v.bindirText().find('/')) << path;
        v.unload();
    }
}

// The shipped DLL, as the loader sees it: DllMain is ordinal 1 and GetPluginFactory ordinal 2,
// and none of the other platforms' entry points exists.
TEST(WindowsEntryExports, ShippedModuleExportsOnlyTheWindowsEntryPoints) {
    const std::string binary =
        windowsSpelling(hostlib::bundleBinaryPath(hostlib::defaultBundlePath()));
    HMODULE h = LoadLibraryA(binary.c_str());
    ASSERT_NE(nullptr, h) << binary;
    const FARPROC dllMain = GetProcAddress(h, "DllMain");
    const FARPROC getFactory = GetProcAddress(h, "GetPluginFactory");
    EXPECT_NE(nullptr, dllMain);
    EXPECT_NE(nullptr, getFactory);
    EXPECT_EQ(dllMain, GetProcAddress(h, MAKEINTRESOURCEA(1)));
    EXPECT_EQ(getFactory, GetProcAddress(h, MAKEINTRESOURCEA(2)));
    EXPECT_EQ(nullptr, GetProcAddress(h, MAKEINTRESOURCEA(3)));
    for (const char* name : {"TCharToD", "ModuleEntry", "ModuleExit", "bundleEntry", "bundleExit",
                             "combvaneTestRefs"}) {
        EXPECT_EQ(nullptr, GetProcAddress(h, name)) << name;
    }
    FreeLibrary(h);
}

} // namespace
