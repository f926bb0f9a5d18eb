// The plug-in factory: vendor information, the descriptions of the two classes and instance
// creation. Every text, number and identifier it reports is fixed at build time. No state, no
// lock: any thread may call it, before or after the module entry.
#include "factory.h"

#include <string.h>

#include "controller.h"
#include "iids.h"
#include "processor.h"
#include "version.h"

// The product name, controller name, subcategories and SDK version come from version.h, which is
// generated from the same CMake variables as the bundle's moduleinfo.json.

// UTF-16 texts of the Unicode class information, zero units up to the end of each array.
static const char16 dataProductNameW[64] = u"" COMBVANE_PRODUCT_NAME;
static const char16 dataVST3ControllerNameW[64] = u"" COMBVANE_CONTROLLER_NAME;
static const char16 dataProductVersionW[64] = u"" COMBVANE_VERSION_STRING;
static const char16 dataVST3SDKVersionW[64] = u"" COMBVANE_SDK_VERSION;

static const char dataVendor[] = COMBVANE_VENDOR;
static const char dataVendorUrl[] = COMBVANE_VENDOR_URL;
static const char dataVendorEmail[] = COMBVANE_VENDOR_EMAIL;
static const char dataProductName[] = COMBVANE_PRODUCT_NAME;
static const char dataControllerName[] = COMBVANE_CONTROLLER_NAME;
static const char dataProductVersion[] = COMBVANE_VERSION_STRING;
static const char dataAudioModuleClass[] = "Audio Module Class";
static const char dataControllerClass[] = "Component Controller Class";
static const char dataPluginSubCategories[] = COMBVANE_SUBCATEGORIES;
// The 8-bit SDK text of getClassInfo2 differs from the UTF-16 one of getClassInfoUnicode; hosts
// that saved it keep seeing the same text.
static const char dataSdkVersion2[] = "VST " COMBVANE_SDK_VERSION " | Varno";

static_assert(sizeof(dataSdkVersion2) == 23, "22 characters and the terminator");
static_assert(sizeof(dataPluginSubCategories) <= sizeof(PClassInfo2::subCategories));

// The class identifiers that moduleinfo.json names (32 hex digits from version.h) must be the
// identifiers the factory reports.
static constexpr bool cidMatchesText(const Tuid& id, const char (&hex)[33]) {
    uint32_t w[4] = {0, 0, 0, 0};
    for (int i = 0; i < 32; ++i) {
        const char c = hex[i];
        const bool digit = c >= '0' && c <= '9';
        if (!digit && !(c >= 'A' && c <= 'F')) {
            return false;
        }
        w[i / 8] = (w[i / 8] << 4) | static_cast<uint32_t>(digit ? c - '0' : c - 'A' + 10);
    }
    const Tuid t = COMBVANE_TUID(w[0], w[1], w[2], w[3]);
    for (int i = 0; i < 16; ++i) {
        if (t.bytes[i] != id.bytes[i]) {
            return false;
        }
    }
    return true;
}
static_assert(cidMatchesText(dataPluginCID, COMBVANE_PROCESSOR_CID));
static_assert(cidMatchesText(dataControllerCID, COMBVANE_CONTROLLER_CID));
static_assert(sizeof(dataVendorUrl) <= sizeof(PFactoryInfo::url));
static_assert(sizeof(dataVendorEmail) <= sizeof(PFactoryInfo::email));

// Copies a text with its terminating NUL and nothing behind it.
template <size_t N>
static void copyText(char* dst, const char (&src)[N]) {
    memcpy(dst, src, N);
}

struct ClassDescription {
    const Tuid* cid;
    const char* category;
    size_t categorySize;
    const char* name;
    size_t nameSize;
    const char16* nameW;
    uint32_t classFlags;
    const char* subCategories;
    size_t subCategoriesSize;
};

#define TEXT_AND_SIZE(t) t, sizeof(t)
static const ClassDescription classes[2] = {
    {&dataPluginCID, TEXT_AND_SIZE(dataAudioModuleClass), TEXT_AND_SIZE(dataProductName),
     dataProductNameW, kDistributable, TEXT_AND_SIZE(dataPluginSubCategories)},
    {&dataControllerCID, TEXT_AND_SIZE(dataControllerClass), TEXT_AND_SIZE(dataControllerName),
     dataVST3ControllerNameW, 0, "", 1},
};
#undef TEXT_AND_SIZE

static const ClassDescription* classAt(int32_t index) {
    return index == 0 || index == 1 ? &classes[index] : nullptr;
}

static tresult VSTCALL factoryQueryInterface(void* self, const char* iid, void** obj) {
    if (tuidEqual(iid, Steinberg_FUnknown_iid) || tuidEqual(iid, Steinberg_IPluginFactory_iid) ||
        tuidEqual(iid, Steinberg_IPluginFactory2_iid) ||
        tuidEqual(iid, Steinberg_IPluginFactory3_iid)) {
        if (!obj) {
            return kInvalidArgument;
        }
        *obj = self;
        return kResultOk;
    }
    if (obj) {
        *obj = nullptr;
    }
    return kNoInterface;
}

// The factory is static and never freed: counting does nothing.
static uint32_t VSTCALL factoryAddRef(void*) {
    return 1;
}
static uint32_t VSTCALL factoryRelease(void*) {
    return 1;
}

static tresult VSTCALL factoryGetFactoryInfo(void*, PFactoryInfo* info) {
    if (!info) {
        return kInvalidArgument;
    }
    copyText(info->vendor, dataVendor);
    copyText(info->url, dataVendorUrl);
    copyText(info->email, dataVendorEmail);
    info->flags = kFactoryUnicode;
    return kResultOk;
}

static int32_t VSTCALL factoryCountClasses(void*) {
    return 2;
}

static tresult VSTCALL factoryGetClassInfo(void*, int32_t index, PClassInfo* info) {
    const ClassDescription* c = classAt(index);
    if (!c || !info) {
        return kInvalidArgument;
    }
    memcpy(info->cid, c->cid->bytes, 16);
    info->cardinality = kManyInstances;
    memcpy(info->category, c->category, c->categorySize);
    memcpy(info->name, c->name, c->nameSize);
    return kResultOk;
}

static tresult VSTCALL factoryGetClassInfo2(void*, int32_t index, PClassInfo2* info) {
    const ClassDescription* c = classAt(index);
    if (!c || !info) {
        return kInvalidArgument;
    }
    memcpy(info->cid, c->cid->bytes, 16);
    info->cardinality = kManyInstances;
    memcpy(info->category, c->category, c->categorySize);
    memcpy(info->name, c->name, c->nameSize);
    info->classFlags = c->classFlags;
    memcpy(info->subCategories, c->subCategories, c->subCategoriesSize);
    info->vendor[0] = '\0';
    copyText(info->version, dataProductVersion);
    copyText(info->sdkVersion, dataSdkVersion2);
    return kResultOk;
}

static tresult VSTCALL factoryGetClassInfoUnicode(void*, int32_t index, PClassInfoW* info) {
    const ClassDescription* c = classAt(index);
    if (!c || !info) {
        return kInvalidArgument;
    }
    memcpy(info->cid, c->cid->bytes, 16);
    info->cardinality = kManyInstances;
    memcpy(info->category, c->category, c->categorySize);
    memcpy(info->name, c->nameW, sizeof(info->name));
    info->classFlags = c->classFlags;
    memcpy(info->subCategories, c->subCategories, c->subCategoriesSize);
    info->vendor[0] = 0;
    memcpy(info->version, dataProductVersionW, sizeof(info->version));
    memcpy(info->sdkVersion, dataVST3SDKVersionW, sizeof(info->sdkVersion));
    return kResultOk;
}

// Creates a processor or a controller with one reference, owned by the caller (pluginCreate and
// controllerCreate check the interface before anything is allocated).
static tresult VSTCALL factoryCreateInstance(void*, const char* cid, const char* iid, void** obj) {
    if (tuidEqual(cid, dataPluginCID)) {
        return pluginCreate(iid, obj);
    }
    if (tuidEqual(cid, dataControllerCID)) {
        return controllerCreate(iid, obj);
    }
    if (obj) {
        *obj = nullptr;
    }
    return kNoInterface;
}

static tresult VSTCALL factorySetHostContext(void*, void*) {
    return kNotImplemented;
}

const IPluginFactoryVtbl factoryVtbl = {
    .queryInterface = factoryQueryInterface,
    .addRef = factoryAddRef,
    .release = factoryRelease,
    .getFactoryInfo = factoryGetFactoryInfo,
    .countClasses = factoryCountClasses,
    .getClassInfo = factoryGetClassInfo,
    .createInstance = factoryCreateInstance,
    .getClassInfo2 = factoryGetClassInfo2,
    .getClassInfoUnicode = factoryGetClassInfoUnicode,
    .setHostContext = factorySetHostContext,
};

const FactoryObject factory = {&factoryVtbl};
