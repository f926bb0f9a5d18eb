#include "plugin_module.h"

#include <string.h>

#include "results.h"
#include "text.h"
#include "vst_ids.h"

namespace hostlib {

std::string resultName(tresult r) {
    const ResultValues& v = kResults;
    if (r == v.ok) {
        return "kResultOk";
    }
    if (r == v.resultFalse) {
        return "kResultFalse";
    }
    if (r == v.invalidArgument) {
        return "kInvalidArgument";
    }
    if (r == v.notImplemented) {
        return "kNotImplemented";
    }
    if (r == v.noInterface) {
        return "kNoInterface";
    }
    if (r == v.outOfMemory) {
        return "kOutOfMemory";
    }
    return format("result %d", r);
}

// ---------------------------------------------------------------------------------------------
// Module

static IPluginFactory* queryFactory(IPluginFactory* f, const IdWords& iid) {
    void* obj = nullptr;
    const Id16 id = makeId(iid);
    if (f->vtbl->queryInterface(f, id.data(), &obj) == kOk && obj) {
        return static_cast<IPluginFactory*>(obj);
    }
    return nullptr;
}

bool PluginModule::load(const std::string& bundle, std::string* error) {
    unload();
    bundle_ = bundle;
    std::string why;
    if (!loadBundle(bundle, &module_, &why)) {
        if (error) {
            *error = "cannot load " + bundle + ": " + why;
        }
        return false;
    }
    loaded_ = true;
    factory_ = module_.factory; // GetPluginFactory's pointer carries one reference
    factory2_ = queryFactory(factory_, kIPluginFactory2);
    factory3_ = queryFactory(factory_, kIPluginFactory3);

    PFactoryInfo fi{};
    if (factory_->vtbl->getFactoryInfo(factory_, &fi) == kOk) {
        info.vendor = text8(fi.vendor);
        info.url = text8(fi.url);
        info.email = text8(fi.email);
        info.flags = fi.flags;
    }
    const int32_t count = factory_->vtbl->countClasses(factory_);
    for (int32_t i = 0; i < count && i < 4096; ++i) {
        ClassInfo c;
        c.index = i;
        PClassInfoW w{};
        PClassInfo2 c2{};
        PClassInfo c1{};
        if (factory3_ && factory3_->vtbl->getClassInfoUnicode(factory3_, i, &w) == kOk) {
            memcpy(c.cid, w.cid, 16);
            c.cardinality = w.cardinality;
            c.category = text8(w.category);
            c.name = utf8(w.name);
            c.extended = true;
            c.classFlags = w.classFlags;
            c.subCategories = text8(w.subCategories);
            c.vendor = utf8(w.vendor);
            c.version = utf8(w.version);
            c.sdkVersion = utf8(w.sdkVersion);
        } else if (factory2_ && factory2_->vtbl->getClassInfo2(factory2_, i, &c2) == kOk) {
            memcpy(c.cid, c2.cid, 16);
            c.cardinality = c2.cardinality;
            c.category = text8(c2.category);
            c.name = text8(c2.name);
            c.extended = true;
            c.classFlags = c2.classFlags;
            c.subCategories = text8(c2.subCategories);
            c.vendor = text8(c2.vendor);
            c.version = text8(c2.version);
            c.sdkVersion = text8(c2.sdkVersion);
        } else if (factory_->vtbl->getClassInfo(factory_, i, &c1) == kOk) {
            memcpy(c.cid, c1.cid, 16);
            c.cardinality = c1.cardinality;
            c.category = text8(c1.category);
            c.name = text8(c1.name);
        } else {
            continue; // a class the factory does not describe is not offered
        }
        c.cidText = cidText(c.cid);
        classes.push_back(c);
    }
    return true;
}

void PluginModule::unload() {
    if (!loaded_) {
        return;
    }
    for (IPluginFactory* f : {factory3_, factory2_, factory_}) {
        if (f) {
            f->vtbl->release(f);
        }
    }
    factory_ = factory2_ = factory3_ = nullptr;
    unloadBundle(&module_);
    classes.clear();
    info = FactoryInfo{};
    loaded_ = false;
}

const ClassInfo* PluginModule::classById(const char* cid) const {
    for (const ClassInfo& c : classes) {
        if (memcmp(c.cid, cid, 16) == 0) {
            return &c;
        }
    }
    return nullptr;
}

const ClassInfo* PluginModule::effectClass(const std::string& selector, std::string* error) const {
    if (selector.empty()) {
        for (const ClassInfo& c : classes) {
            if (c.category == "Audio Module Class") {
                return &c;
            }
        }
        if (error) {
            *error = "the module offers no audio processor class (\"Audio Module Class\")";
        }
        return nullptr;
    }
    char cid[16];
    if (cidFromText(selector, cid)) {
        if (const ClassInfo* c = classById(cid)) {
            return c;
        }
    }
    for (const ClassInfo& c : classes) {
        if (c.name == selector || format("%d", c.index) == selector) {
            return &c;
        }
    }
    if (error) {
        *error = "no class \"" + selector + "\" in the module";
    }
    return nullptr;
}

} // namespace hostlib
