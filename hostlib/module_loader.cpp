/*
 * Takes a bundle folder to a loaded module: the path of the inner binary is derived, the library
 * opened, its entry called and its factory fetched, with the results kept in one Module owned by
 * the caller. loadBundle runs these steps in order and undoes the finished ones when a later one
 * fails. unloadBundle goes the other way, running the exit before the library is closed. On
 * Windows entry and exit stay null and are not called.
 */
#include "module_loader.h"

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hostlib {

const char* bundleArchFolder() {
#if defined(_WIN32)
    return "x86_64-win";
#elif defined(__APPLE__)
    return "MacOS";
#elif defined(__aarch64__)
    return "aarch64-linux";
#else
    return "x86_64-linux";
#endif
}

// On x86-64 Linux, /p/Foo.vst3/ becomes /p/Foo.vst3/Contents/x86_64-linux/Foo.so. Trailing
// separators go first, or the name taken after the last one would be empty.
std::string bundleBinaryPath(const std::string& bundle) {
    std::string b = bundle;
    while (b.size() > 1 && (b.back() == '/' || b.back() == '\\')) {
        b.pop_back();
    }
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // the name.
    std::string name = b.substr(b.find_last_of("/\\") + 1);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vst3") == 0) {
        name.resize(name.size() - 5);
    }
#if defined(_WIN32)
    return b + "\\Contents\\" + bundleArchFolder() + "\\" + name + ".vst3";
#elif defined(__APPLE__)
    return b + "/Contents/MacOS/" + name;
#else
    return b + "/Contents/" + bundleArchFolder() + "/" + name + ".so";
#endif
}

bool openModule(const std::string& binaryPath, Module* module, std::string* error) {
    *module = Module{};
    module->binaryPath = binaryPath;
#if defined(_WIN32)
    HMODULE h = LoadLibraryA(binaryPath.c_str());
    if (!h) {
        if (error) {
            *error = "LoadLibrary failed for " + binaryPath + " (error " +
                     std::to_string(GetLastError()) + ")";
        }
        return false;
    }
    module->handle = h;
#else
    void* h = dlopen(binaryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        if (error) {
            *error = dlerror();
        }
        return false;
    }
    module->handle = h;
#endif
#if defined(__APPLE__)
    module->entry = reinterpret_cast<bool (*)(void*)>(moduleSymbol(*module, "bundleEntry"));
    module->exit = reinterpret_cast<bool (*)()>(moduleSymbol(*module, "bundleExit"));
#elif !defined(_WIN32)
    // A missing export leaves a null pointer here and is no failure yet; loadBundle is the one
    // that insists on both.
    module->entry = reinterpret_cast<bool (*)(void*)>(moduleSymbol(*module, "ModuleEntry"));
    module->exit = reinterpret_cast<bool (*)()>(moduleSymbol(*module, "ModuleExit"));
#endif
    return true;
}

void* moduleSymbol(const Module& module, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module.handle), name));
#else
    return dlsym(module.handle, name);
#endif
}

void closeModule(Module* module) {
    if (module->handle) {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(module->handle));
#else
        dlclose(module->handle);
#endif
    }
    *module = Module{};
}

bool loadBundle(const std::string& bundle, Module* module, std::string* error) {
    if (!openModule(bundleBinaryPath(bundle), module, error)) {
        return false;
    }
#if !defined(_WIN32)
    if (!module->entry || !module->exit) {
        if (error) {
            *error = "module lacks its entry or exit export";
        }
        closeModule(module);
        return false;
    }
    if (!module->entry(module->handle)) {
        if (error) {
            *error = "module entry returned false";
        }
        // Only the library is closed: an entry that returned false is not paired with an exit
        // call.
        closeModule(module);
        return false;
    }
#endif
    using GetFactory = IPluginFactory*(VSTCALL*)();
    auto getFactory = reinterpret_cast<GetFactory>(moduleSymbol(*module, "GetPluginFactory"));
    module->factory = getFactory ? getFactory() : nullptr;
    if (!module->factory) {
        if (error) {
            *error = "GetPluginFactory missing or null";
        }
        // The entry has succeeded by now where there is one, so the exit must run as well.
        unloadBundle(module);
        return false;
    }
    return true;
}

void unloadBundle(Module* module) {
    if (module->exit) {
        module->exit();
    }
    closeModule(module);
}

} // namespace hostlib
