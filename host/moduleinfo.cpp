#include "moduleinfo.h"

#include <sys/stat.h>

#include "text.h"
#include "vstpreset.h"

namespace chost {

static std::string bundleName(const std::string& bundle) {
    std::string b = bundle;
    while (b.size() > 1 && b.back() == '/') {
        b.pop_back();
    }
    std::string name = b.substr(b.find_last_of('/') + 1);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vst3") == 0) {
        name.resize(name.size() - 5);
    }
    return name;
}

static bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Json moduleInfoFromFactory(const PluginModule& module, const std::string& bundle) {
    Json root = Json::makeObject();
    root.add("Name", Json::makeString(bundleName(bundle)));
    // The module's version: the first class's version text (the factory has no field for it).
    std::string version;
    for (const ClassInfo& c : module.classes) {
        if (!c.version.empty()) {
            version = c.version;
            break;
        }
    }
    root.add("Version", Json::makeString(version));
    Json& fi = root.add("Factory Info", Json::makeObject());
    fi.add("Vendor", Json::makeString(module.info.vendor));
    fi.add("URL", Json::makeString(module.info.url));
    fi.add("E-Mail", Json::makeString(module.info.email));
    Json& flags = fi.add("Flags", Json::makeObject());
    flags.add("Unicode", Json::makeBool((module.info.flags & 0x10) != 0));
    flags.add("Classes Discardable", Json::makeBool((module.info.flags & 0x1) != 0));
    flags.add("Component Non Discardable", Json::makeBool((module.info.flags & 0x8) != 0));

    Json& classes = root.add("Classes", Json::makeArray());
    for (const ClassInfo& c : module.classes) {
        Json k = Json::makeObject();
        k.add("CID", Json::makeString(c.cidText));
        k.add("Category", Json::makeString(c.category));
        k.add("Name", Json::makeString(c.name));
        k.add("Vendor", Json::makeString(c.vendor.empty() ? module.info.vendor : c.vendor));
        k.add("Version", Json::makeString(c.version));
        k.add("SDKVersion", Json::makeString(c.sdkVersion));
        if (!c.subCategories.empty()) {
            Json subs = Json::makeArray();
            for (const std::string& s : split(c.subCategories, '|')) {
                subs.push(Json::makeString(s));
            }
            k.add("Sub Categories", std::move(subs));
        }
        k.add("Class Flags", Json::makeNumber(double(c.classFlags)));
        k.add("Cardinality", Json::makeNumber(double(c.cardinality)));
        Json snaps = Json::makeArray();
        const std::string base = bundle + "/Contents/Resources/Snapshots/" + c.cidText;
        for (const auto& [suffix, scale] :
             {std::pair<const char*, double>{"_snapshot.png", 1.0}, {"_snapshot_2.0x.png", 2.0}}) {
            if (fileExists(base + suffix)) {
                Json s = Json::makeObject();
                s.add("Scale Factor", Json::makeNumber(scale));
                s.add("Path",
                      Json::makeString("Contents/Resources/Snapshots/" + c.cidText + suffix));
                snaps.push(std::move(s));
            }
        }
        k.add("Snapshots", std::move(snaps));
        classes.push(std::move(k));
    }
    return root;
}

bool readBundleModuleInfo(const std::string& bundle, Json* out, std::string* error) {
    const std::string path = bundle + "/Contents/Resources/moduleinfo.json";
    std::vector<uint8_t> bytes;
    if (!readFile(path, &bytes, error)) {
        return false;
    }
    std::string why;
    if (!parseJson(std::string(bytes.begin(), bytes.end()), out, &why)) {
        if (error) {
            *error = path + ": " + why;
        }
        return false;
    }
    return true;
}

std::vector<std::string> checkModuleInfo(const PluginModule& module, const std::string& bundle) {
    std::vector<std::string> diffs;
    Json file;
    std::string error;
    if (!readBundleModuleInfo(bundle, &file, &error)) {
        diffs.push_back(error);
        return diffs;
    }
    jsonDiff(moduleInfoFromFactory(module, bundle), file, "", &diffs);
    return diffs;
}

} // namespace chost
