/*
 * Builds a JSON description of a loaded module and either prints it or compares it with the file
 * inside the bundle. moduleInfoFromFactory makes the tree from the class list and the snapshot
 * images on disk, and checkModuleInfo passes it to jsonDiff as the expected side, with the
 * bundle's file as the found side. The module must be loaded first, which moduleInfoCommand does
 * before either path.
 */
#include "moduleinfo.h"

#include <stdio.h>
#include <sys/stat.h>

#include <memory>

#include "cli.h"
#include "text.h"

namespace chost {

using hostlib::ClassInfo;
using hostlib::escapeText;
using hostlib::PluginModule;

// "/x/Comb.vst3/" gives "Comb". Trailing slashes go first, or the part after the last slash would
// be empty; a lone "/" is kept by the size test. Without any slash find_last_of returns npos, and
// npos + 1 wraps to 0, taking the whole string.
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

// True only for regular files, links to them included; a failing stat for whatever reason counts
// as absent.
static bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "Name" comes from the `bundle` path and not from the factory, so renaming the folder changes the
// result and shows up in a check.
Json::Value moduleInfoFromFactory(const PluginModule& module, const std::string& bundle) {
    Json::Value root(Json::objectValue);
    root["Name"] = bundleName(bundle);
    // The module's version: the first class's version text (the factory has no field for it).
    std::string version;
    for (const ClassInfo& c : module.classes) {
        if (!c.version.empty()) {
            version = c.version;
            break;
        }
    }
    root["Version"] = version;
    Json::Value& fi = root["Factory Info"];
    fi["Vendor"] = module.info.vendor;
    fi["URL"] = module.info.url;
    fi["E-Mail"] = module.info.email;
    Json::Value& flags = fi["Flags"];
    flags["Unicode"] = (module.info.flags & 0x10) != 0;
    flags["Classes Discardable"] = (module.info.flags & 0x1) != 0;
    flags["Component Non Discardable"] = (module.info.flags & 0x8) != 0;

    Json::Value& classes = root["Classes"];
    // Set to an array explicitly, so that a factory without classes yields [] and not null, which
    // jsonDiff would treat as a different type.
    classes = Json::Value(Json::arrayValue);
    for (const ClassInfo& c : module.classes) {
        Json::Value k(Json::objectValue);
        k["CID"] = c.cidText;
        k["Category"] = c.category;
        k["Name"] = c.name;
        k["Vendor"] = c.vendor.empty() ? module.info.vendor : c.vendor;
        k["Version"] = c.version;
        k["SDKVersion"] = c.sdkVersion;
        // The key is left out when there are no subcategories. Otherwise "Fx|Delay" becomes the
        // array ["Fx", "Delay"], in that order.
        if (!c.subCategories.empty()) {
            Json::Value subs(Json::arrayValue);
            for (const std::string& s : hostlib::split(c.subCategories, '|')) {
                subs.append(s);
            }
            k["Sub Categories"] = subs;
        }
        k["Class Flags"] = Json::UInt(c.classFlags);
        k["Cardinality"] = Json::Int(c.cardinality);
        Json::Value snaps(Json::arrayValue);
        const std::string base = bundle + "/Contents/Resources/Snapshots/" + c.cidText;
        // Arrays are compared by position, so the 1.0 image has to come before the 2.0 one. The
        // existence test uses the full path, while the path stored below is relative to the
        // bundle.
        for (const auto& [suffix, scale] :
             {std::pair<const char*, double>{"_snapshot.png", 1.0}, {"_snapshot_2.0x.png", 2.0}}) {
            if (fileExists(base + suffix)) {
                Json::Value s(Json::objectValue);
                s["Scale Factor"] = scale;
                s["Path"] = "Contents/Resources/Snapshots/" + c.cidText + suffix;
                snaps.append(s);
            }
        }
        k["Snapshots"] = snaps;
        classes.append(k);
    }
    return root;
}

bool readBundleModuleInfo(const std::string& bundle, Json::Value* out, std::string* error) {
    return readJsonFile(bundle + "/Contents/Resources/moduleinfo.json", out, error);
}

// A file that cannot be read or parsed becomes the single entry of the list, so an empty list
// means that the file was read and agrees. In the entries "missing" refers to the file and "not
// expected" to something the factory does not report.
std::vector<std::string> checkModuleInfo(const PluginModule& module, const std::string& bundle) {
    std::vector<std::string> diffs;
    Json::Value file;
    std::string error;
    if (!readBundleModuleInfo(bundle, &file, &error)) {
        diffs.push_back(error);
        return diffs;
    }
    jsonDiff(moduleInfoFromFactory(module, bundle), file, "", &diffs);
    return diffs;
}

static int moduleInfoCommand(const std::string& bundle, bool check, FILE* out, FILE* err) {
    PluginModule module;
    std::string error;
    if (!module.load(bundle, &error)) {
        fprintf(err, "combvane-host: %s\n", escapeText(error).c_str());
        return 1;
    }
    if (!check) {
        fprintf(out, "%s\n", writeJson(moduleInfoFromFactory(module, bundle)).c_str());
        return 0;
    }
    const std::vector<std::string> diffs = checkModuleInfo(module, bundle);
    for (const std::string& d : diffs) {
        const std::string shown = escapeText(d);
        // Differences below the top level start with a dot and join the file name directly, as in
        // "moduleinfo.json.Version: expected ...". Other texts, such as a read error or a "(top)"
        // entry, get ": " in between.
        fprintf(err, "moduleinfo.json%s\n",
                (shown.empty() || shown[0] == '.' ? shown : ": " + shown).c_str());
    }
    if (diffs.empty()) {
        fprintf(out, "%s/Contents/Resources/moduleinfo.json matches the factory\n", bundle.c_str());
        return 0;
    }
    return 1;
}

void addModuleInfoCommand(CLI::App& app, CommandStatus& status) {
    struct Args {
        std::string bundle;
        bool check = false;
    };
    // Shared with the callback, which runs only once the command line is parsed and this function
    // has returned.
    auto a = std::make_shared<Args>();
    CLI::App* moduleinfo =
        app.add_subcommand("moduleinfo", "moduleinfo.json as the factory reports it");
    moduleinfo->add_option("BUNDLE", a->bundle, "The .vst3 bundle")->required();
    moduleinfo->add_flag("--check", a->check,
                         "Compare with the bundle's Contents/Resources/moduleinfo.json");
    moduleinfo->callback(
        [a, &status] { status.value = moduleInfoCommand(a->bundle, a->check, stdout, stderr); });
}

} // namespace chost
