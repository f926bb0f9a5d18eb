// A VST 3 module as a host sees it, for any effect bundle: the factory with its class list, read
// through the richest factory interface the module offers.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "module_loader.h"
#include "vst3_abi.h"

namespace hostlib {

struct FactoryInfo {
    std::string vendor, url, email;
    int32_t flags = 0;
};

struct ClassInfo {
    int32_t index = 0;
    char cid[16] = {};
    std::string cidText;
    std::string category, name;
    int32_t cardinality = 0;
    // From getClassInfoUnicode or getClassInfo2, when the factory offers them.
    bool extended = false;
    uint32_t classFlags = 0;
    std::string subCategories, vendor, version, sdkVersion;
};

class PluginModule {
public:
    PluginModule() = default;
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;
    ~PluginModule() { unload(); }

    // Loads the bundle (entry export, factory) and reads the factory and class information.
    bool load(const std::string& bundle, std::string* error);
    // Releases the factory, calls the exit export and closes the module.
    void unload();

    // The effect class to instantiate: the class named by `selector` (class index, 32-digit
    // class identifier or class name), or by default the first "Audio Module Class".
    const ClassInfo* effectClass(const std::string& selector, std::string* error) const;
    // A class by identifier bytes; null if the factory has none.
    const ClassInfo* classById(const char* cid) const;

    IPluginFactory* factory() const { return factory_; }
    bool hasFactory2() const { return factory2_ != nullptr; }
    bool hasFactory3() const { return factory3_ != nullptr; }
    const std::string& bundle() const { return bundle_; }
    const std::string& binaryPath() const { return module_.binaryPath; }

    FactoryInfo info;
    std::vector<ClassInfo> classes;

private:
    Module module_;
    IPluginFactory* factory_ = nullptr;
    IPluginFactory* factory2_ = nullptr; // same table layout up to getClassInfo2
    IPluginFactory* factory3_ = nullptr;
    std::string bundle_;
    bool loaded_ = false;
};

// Result code names for messages.
std::string resultName(tresult r);

} // namespace hostlib
