/*
 * Loads a VST 3 bundle, copies its factory and class records into plain strings and numbers, and
 * picks a class from that list by number, identifier or name. load() holds up to three references,
 * one per factory interface, and asks the richest interface first for each class. classById() and
 * effectClass() search the copied list without calling the plug-in; the pointers they return point
 * into it and last only until the next unload() or load().
 */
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
    // A code outside the table is shown as a signed decimal, so a Windows failure code with its
    // top bit set appears as a negative number.
    return format("result %d", r);
}

// ---------------------------------------------------------------------------------------------
// Module

static IPluginFactory* queryFactory(IPluginFactory* f, const IdWords& iid) {
    void* obj = nullptr;
    const Id16 id = makeId(iid);
    // A granted interface comes with its own reference, which unload() releases. Both the result
    // and the pointer are tested, so a refusal ends as null and load() falls back to a simpler
    // interface.
    if (f->vtbl->queryInterface(f, id.data(), &obj) == kOk && obj) {
        return static_cast<IPluginFactory*>(obj);
    }
    return nullptr;
}

// A class record's text as UTF-8: the 8-bit records' as they are, PClassInfoW's UTF-16 names
// converted (its category and subcategories stay 8-bit).
template <size_t N>
static std::string classText(const char (&text)[N]) {
    return text8(text);
}
template <size_t N>
static std::string classText(const char16 (&text)[N]) {
    return utf8(text);
}

// The fields of PClassInfo, which PClassInfo2 and PClassInfoW begin with.
template <typename Record>
static void readClassInfo(ClassInfo* c, const Record& r) {
    memcpy(c->cid, r.cid, 16);
    c->cardinality = r.cardinality;
    c->category = text8(r.category);
    c->name = classText(r.name);
}

// PClassInfo2 or PClassInfoW: the same fields, with 8-bit or UTF-16 names.
template <typename Record>
static void readExtendedClassInfo(ClassInfo* c, const Record& r) {
    readClassInfo(c, r);
    c->extended = true;
    c->classFlags = r.classFlags;
    c->subCategories = text8(r.subCategories);
    c->vendor = classText(r.vendor);
    c->version = classText(r.version);
    c->sdkVersion = classText(r.sdkVersion);
}

bool PluginModule::load(const std::string& bundle, std::string* error) {
    // Drops the previous module first; otherwise the new classes would be appended to the old
    // list.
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

    // The record starts zeroed, so a text the plug-in leaves unfilled reads as empty. If the call
    // fails, info stays at its defaults and loading goes on.
    PFactoryInfo fi{};
    if (factory_->vtbl->getFactoryInfo(factory_, &fi) == kOk) {
        info.vendor = text8(fi.vendor);
        info.url = text8(fi.url);
        info.email = text8(fi.email);
        info.flags = fi.flags;
    }
    const int32_t count = factory_->vtbl->countClasses(factory_);
    // The cap bounds the loop whatever count the plug-in reports; zero or a negative count gives
    // an empty list.
    for (int32_t i = 0; i < count && i < 4096; ++i) {
        ClassInfo c;
        // This is the factory's own number, not the position in the list: if class 1 is skipped
        // below, classes[1] has index 2.
        c.index = i;
        PClassInfoW w{};
        PClassInfo2 c2{};
        PClassInfo c1{};
        if (factory3_ && factory3_->vtbl->getClassInfoUnicode(factory3_, i, &w) == kOk) {
            readExtendedClassInfo(&c, w);
        } else if (factory2_ && factory2_->vtbl->getClassInfo2(factory2_, i, &c2) == kOk) {
            readExtendedClassInfo(&c, c2);
        } else if (factory_->vtbl->getClassInfo(factory_, i, &c1) == kOk) {
            readClassInfo(&c, c1);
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
    // The references go back before the bundle is unloaded, because release runs code that lives
    // inside the module.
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
            // The comparison is exact, and the first match in factory order wins.
            if (c.category == "Audio Module Class") {
                return &c;
            }
        }
        if (error) {
            *error = "the module offers no audio processor class (\"Audio Module Class\")";
        }
        return nullptr;
    }
    // Text of 32 hex digits is tried as an identifier first. If no class has it, the search goes
    // on, since the same text could still be a name.
    char cid[16];
    if (cidFromText(selector, cid)) {
        if (const ClassInfo* c = classById(cid)) {
            return c;
        }
    }
    for (const ClassInfo& c : classes) {
        // Name and index are tested together for each class, so with selector "2" an earlier class
        // named "2" wins over a later one with index 2.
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
