// Loads a VST 3 bundle the way a host does: the binary inside the bundle, its entry export, the
// factory; and the reverse at the end.
#pragma once

#include <string>

#include "vst3_abi.h"

namespace hostlib {

struct Module {
    void* handle = nullptr;
    IPluginFactory* factory = nullptr;
    bool (*entry)(void*) = nullptr; // ModuleEntry / bundleEntry; null on Windows
    bool (*exit)() = nullptr;       // ModuleExit / bundleExit; null on Windows
    std::string binaryPath;
};

// The architecture folder under Contents for the platform this code runs on ("MacOS" on macOS).
const char* bundleArchFolder();
// The module file inside a bundle folder for the platform this code runs on.
std::string bundleBinaryPath(const std::string& bundle);

// The bundle built with the tests: $COMBVANE_BUNDLE, else the build tree's path. Defined in
// build_bundle.cpp (target combvane_build_bundle), which only the tests and benchmarks link: the
// command-line host finds its bundle itself (host/bundle_path.h) and carries no build path.
std::string defaultBundlePath();

// Opens the binary and resolves the exports without calling the entry.
bool openModule(const std::string& binaryPath, Module* module, std::string* error);
// Looks up an export of an opened module (null if absent).
void* moduleSymbol(const Module& module, const char* name);
// Opens the bundle's binary, calls the entry and fetches the factory. On failure nothing stays
// loaded.
bool loadBundle(const std::string& bundle, Module* module, std::string* error);
// Calls the exit and closes the binary.
void unloadBundle(Module* module);
void closeModule(Module* module);

} // namespace hostlib
