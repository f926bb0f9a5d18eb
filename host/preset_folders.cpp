/*
 * Finds, lists and saves .vstpreset files. Listing gathers the files below each folder into
 * records, entering a real folder once per walk, then sorts and prints them under vendor headings.
 * Saving is independent of that: it opens a session, applies an optional preset and the settings,
 * runs one block and writes the resulting processor and controller state.
 */
#include "preset_folders.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include "bundle_path.h"
#include "files.h"
#include "param_changes.h"
#include "text.h"
#include "vstpreset.h"

namespace chost {

using namespace hostlib;
namespace fs = std::filesystem;

// The order here is the order of the listing: the user's own folder, if HOME is set and not empty,
// then the system ones.
std::vector<std::string> standardPresetFolders() {
    std::vector<std::string> folders;
    if (const char* home = getenv("HOME")) {
        if (*home) {
            folders.push_back(std::string(home) + "/.vst3/presets");
        }
    }
    folders.push_back("/usr/share/vst3/presets");
    folders.push_back("/usr/local/share/vst3/presets");
    return folders;
}

int savePresetCommand(const std::string& path, const std::string& bundle,
                      const std::string& presetIn, const std::vector<ParamSetting>& sets, FILE* out,
                      FILE* err) {
    Session session;
    std::vector<Resolved> values;
    std::string error;
    // Later steps rely on earlier ones, since applyPreset and resolveSettings need the session
    // that openPlugin fills. The first failure skips the rest and leaves its message in error.
    bool ok = checkDistinct({{"--preset-in", presetIn}}, {{"FILE", path}}, &error) &&
              openPlugin(bundle, "", &session, &error) &&
              (presetIn.empty() || applyPreset(presetIn, &session, &error)) &&
              resolveSettings(session, sets, &values, err, &error);
    std::vector<uint8_t> comp, cont;
    if (ok) {
        // One block carries the values to the processor, as a DAW's first block would.
        Instance& inst = session.first();
        inst.arrange(inst.audioIn[0].channels, inst.audioOut[0].channels);
        ok = inst.activate(48000.0, 64, kOffline, &error);
        if (ok) {
            ParamChanges changes;
            // The processor learns a value from the change list, the controller from
            // setNormalized. Both are needed because their states are fetched and stored as
            // separate parts of the preset.
            for (const Resolved& r : values) {
                changes.add(r.param->id, 0, r.value);
                inst.setNormalized(r.param->id, r.value);
            }
            inst.process(nullptr, nullptr, 64, changes.changes());
            // The instance is deactivated before its state is read, once the block has delivered
            // the changes.
            inst.deactivate();
            ok = inst.processorState(&comp);
            if (!ok) {
                error = "the processor gave no state";
            }
            inst.controllerState(&cont);
        }
    }
    ok = ok && writeFile(path, writePreset(session.cls->cidText, comp, cont), &error);
    if (!ok) {
        fprintf(err, "combvane-host: %s\n", escapeText(error).c_str());
        return 1;
    }
    fprintf(out, "wrote %s (%s, %zu bytes of processor state)\n", path.c_str(),
            escapeText(session.cls->name).c_str(), comp.size());
    return 0;
}

namespace {

struct Found {
    std::string group; // "<vendor> / <plug-in>" from the folder names
    // Where parsing fails, classId carries an explanation instead of an id.
    std::string name, classId, path;
};

// Each real folder once, however many links lead to it (a loop such as `up -> ..` included).
using Visited = std::set<std::pair<uint64_t, uint64_t>>;
// The insert result tells whether the device and inode pair is new, so a second path to a known
// folder returns false.
bool firstVisit(const fs::path& dir, Visited* visited) {
    const FileId id = fileId(dir.string());
    return !id.exists || visited->insert({id.device, id.inode}).second;
}

void collect(const fs::path& root, const fs::path& dir, int depth, Visited* visited,
             std::vector<Found>* out) {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        if (e.is_directory(ec)) {
            // Recursion ends four folders below the root, and the visited set breaks link loops
            // before that.
            if (depth < 4 && firstVisit(e.path(), visited)) {
                collect(root, e.path(), depth + 1, visited, out);
            }
            continue;
        }
        if (e.path().extension() != ".vstpreset") {
            continue;
        }
        Found f;
        f.path = e.path().string();
        f.name = escapeText(e.path().stem().string());
        const fs::path rel = fs::relative(e.path().parent_path(), root, ec);
        // A relative path of "." means the preset lies in the root itself and gets no group.
        for (const fs::path& part : rel) {
            if (part != ".") {
                f.group += (f.group.empty() ? "" : " / ") + part.string();
            }
        }
        std::vector<uint8_t> bytes;
        std::string error;
        Preset preset;
        f.classId = readFile(f.path, &bytes, &error) && readPreset(bytes, &preset, &error)
                        ? preset.classId
                        : "not a readable preset: " + error;
        out->push_back(f);
    }
}

} // namespace

int listPresetsCommand(const std::vector<std::string>& given, FILE* out, FILE* err) {
    std::vector<std::string> folders = given;
    if (folders.empty()) {
        folders = standardPresetFolders();
        if (const std::string tree = hostBuildTree(); !tree.empty()) {
            folders.push_back(tree + "/presets"); // the factory presets this tree built
        }
    }
    int shown = 0;
    for (const std::string& folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            // Only explicitly given folders are reported as an error; a missing standard folder is
            // normal.
            if (!given.empty()) {
                fprintf(err, "combvane-host: %s is not a folder\n", folder.c_str());
                return 1;
            }
            continue;
        }
        std::vector<Found> found;
        Visited visited;
        firstVisit(folder, &visited);
        collect(folder, folder, 0, &visited, &found);
        if (found.empty()) {
            continue;
        }
        std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
            return a.group != b.group ? a.group < b.group : a.name < b.name;
        });
        fprintf(out, "%s%s\n", shown ? "\n" : "", folder.c_str());
        // The longest name in this folder sets the column: with names of 4 and 9 bytes, both are
        // padded to 9.
        size_t width = 0;
        for (const Found& f : found) {
            width = std::max(width, f.name.size());
        }
        // No file without a vendor folder may match this start value, or its heading would not be
        // printed.
        std::string group = "\x01";
        for (const Found& f : found) {
            if (f.group != group) {
                group = f.group;
                fprintf(out, "  %s\n",
                        group.empty() ? "(no vendor folder)" : escapeText(group).c_str());
            }
            fprintf(out, "    %-*s  %s\n", int(width), f.name.c_str(),
                    escapeText(f.classId).c_str());
            ++shown;
        }
    }
    // Finding nothing is not an error: the searched folders are named and the status stays 0.
    if (!shown) {
        fprintf(out, "no .vstpreset files in");
        for (const std::string& f : folders) {
            fprintf(out, " %s", f.c_str());
        }
        fprintf(out, "\n");
    }
    return 0;
}

} // namespace chost
