/*
 * Carries out the preset subcommand: the parsed arguments decide whether a preset is saved,
 * folders are listed or one file is shown. Saving opens a plug-in session, sends the settings
 * through one short processing block and writes the state that the processor and the controller
 * then report. Listing walks each folder recursively into a list of found files, sorts it and
 * prints it under headings made from the folder names. Showing parses the file first and loads a
 * bundle only when one was named, to print the parameter values the preset gives.
 */
#include "preset.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>

#include "bundle_path.h"
#include "cli.h"
#include "files.h"
#include "param_changes.h"
#include "text.h"
#include "vstpreset.h"

namespace chost {

using namespace hostlib;
namespace fs = std::filesystem;

// The home folder comes first. With HOME unset or empty it is left out, so that an empty value
// cannot turn into the path "/.vst3/presets" at the root.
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
    const std::vector<NamedPath> inputs = {{"--preset-in", presetIn}}, outputs = {{"FILE", path}};
    // The chain stops at the first step that fails, with that step's message in error. Paths are
    // compared before the plug-in is opened, and the settings are resolved after the input preset
    // is applied, so a value in sets overrides the same parameter from the preset.
    bool ok = checkDistinct(inputs, outputs, &error) && openPlugin(bundle, "", &session, &error) &&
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
            // Each value goes two ways: as a change at offset 0 for the processor and directly to
            // the controller. The two states are read separately below, so leaving out either call
            // would save a file whose halves disagree.
            for (const Resolved& r : values) {
                changes.add(r.param->id, 0, r.value);
                inst.setNormalized(r.param->id, r.value);
            }
            // No audio buffers are passed; the block is run for its parameter changes alone. It
            // also runs when there are no settings, with an empty change list.
            inst.process(nullptr, nullptr, 64, changes.changes());
            inst.deactivate();
            ok = inst.processorState(&comp);
            if (!ok) {
                error = "the processor gave no state";
            }
            // Unlike the processor's state, the controller's is optional: the result is not
            // tested, and the preset is written whatever this call reports.
            inst.controllerState(&cont);
        }
    }
    // session.cls is dereferenced only when ok still holds, which means openPlugin succeeded.
    // After a failure nothing is written to path by this line.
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
    // name is stored already escaped because the column width is measured from it. classId holds
    // the reader's error text when the file could not be parsed, and is escaped on printing.
    std::string name, classId, path;
};

// Each real folder once, however many links lead to it (a loop such as `up -> ..` included).
using Visited = std::set<std::pair<uint64_t, uint64_t>>;
// True when the folder should be entered. Identity is the device and inode pair, not the path, so
// a link and its target count as one. A folder without a file id is not recorded and gives true.
bool firstVisit(const fs::path& dir, Visited* visited) {
    const FileId id = fileId(dir.string());
    return !id.exists || visited->insert({id.device, id.inode}).second;
}

// Appends the presets below dir to out, in whatever order the directory iterator gives; the caller
// sorts. A folder that cannot be opened yields an empty iteration through ec and is passed over.
void collect(const fs::path& root, const fs::path& dir, int depth, Visited* visited,
             std::vector<Found>* out) {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        if (e.is_directory(ec)) {
            // The root is depth 0, so root/a/b/c/d is still read and root/a/b/c/d/e is not. Depth
            // is tested first so that a folder refused for being too deep is not marked as visited
            // and can still be entered by a shorter route.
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
        // The group is the path between root and the file: root/Acme/Verb/x.vstpreset gives "Acme
        // / Verb". A file directly in root has the relative path ".", which is skipped and leaves
        // the group empty.
        const fs::path rel = fs::relative(e.path().parent_path(), root, ec);
        for (const fs::path& part : rel) {
            if (part != ".") {
                f.group += (f.group.empty() ? "" : " / ") + part.string();
            }
        }
        std::vector<uint8_t> bytes;
        std::string error;
        Preset preset;
        // An unreadable file stays in the list with the reason in place of its class id, so one
        // bad preset neither hides itself nor ends the listing.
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
            // A folder the user named must exist, and ends the command with status 1 if it does
            // not. The standard folders are often absent and are skipped silently.
            if (!given.empty()) {
                fprintf(err, "combvane-host: %s is not a folder\n", folder.c_str());
                return 1;
            }
            continue;
        }
        std::vector<Found> found;
        Visited visited;
        // The starting folder is marked by hand, since collect only marks the folders it descends
        // into. Without this a link back to the start would list its presets again. The set is new
        // for each listed folder.
        firstVisit(folder, &visited);
        collect(folder, folder, 0, &visited, &found);
        if (found.empty()) {
            continue;
        }
        std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
            return a.group != b.group ? a.group < b.group : a.name < b.name;
        });
        fprintf(out, "%s%s\n", shown ? "\n" : "", folder.c_str());
        size_t width = 0;
        for (const Found& f : found) {
            width = std::max(width, f.name.size());
        }
        // The start value has to differ from the empty group. Starting with an empty string would
        // drop the "(no vendor folder)" heading, because files without a group sort first and
        // would seem to continue it.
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
    if (!shown) {
        fprintf(out, "no .vstpreset files in");
        for (const std::string& f : folders) {
            fprintf(out, " %s", f.c_str());
        }
        fprintf(out, "\n");
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// One preset file: its header and chunks, and with a bundle the values it sets.

namespace {

// The file's bytes and its header, chunks and list; false with the message printed.
bool readPresetFile(const std::string& path, std::vector<uint8_t>* bytes, Preset* preset,
                    FILE* err) {
    std::string error;
    if (!readFile(path, bytes, &error)) {
        fprintf(err, "combvane-host: %s\n", escapeText(error).c_str());
        return false;
    }
    // The path is added to the message here because readPreset is given only the bytes.
    if (!readPreset(*bytes, preset, &error)) {
        fprintf(err, "combvane-host: %s: %s\n", path.c_str(), escapeText(error).c_str());
        return false;
    }
    return true;
}

// The header, the chunk list, then each chunk: Info as text, the others as a hex dump of their
// first 512 bytes.
void printChunks(const std::string& path, size_t size, const Preset& preset, FILE* out) {
    fprintf(out, "Preset    %s (%zu bytes, format version %d)\n", path.c_str(), size,
            preset.version);
    fprintf(out, "Class id  %s\n", preset.classId.c_str());
    for (const PresetChunk& c : preset.chunks) {
        fprintf(out, "Chunk     %-4s at %lld, %zu bytes\n", escapeText(c.id).c_str(),
                static_cast<long long>(c.offset), c.data.size());
    }
    for (const PresetChunk& c : preset.chunks) {
        if (c.id == "Info") {
            fprintf(out, "\nInfo\n%s\n",
                    escapeText(std::string(c.data.begin(), c.data.end()), true).c_str());
            continue;
        }
        fprintf(out, "\n%s\n", escapeText(c.id).c_str());
        // Long chunks are cut: 600 bytes print as 32 rows of 16 and then "... 88 more bytes".
        const size_t shown = std::min<size_t>(c.data.size(), 512);
        for (size_t i = 0; i < shown; i += 16) {
            std::string hex, ascii;
            for (size_t k = i; k < i + 16 && k < shown; ++k) {
                // A byte takes three characters, so a full row is 48 wide, the width of the padded
                // column below. That keeps the text column aligned on a short last row.
                hex += format("%02x ", c.data[k]);
                ascii += c.data[k] >= 0x20 && c.data[k] < 0x7F ? char(c.data[k]) : '.';
            }
            fprintf(out, "  %06zx  %-48s %s\n", i, hex.c_str(), ascii.c_str());
        }
        if (shown < c.data.size()) {
            fprintf(out, "  ... %zu more bytes\n", c.data.size() - shown);
        }
    }
}

// The preset loaded into an instance of its class from `bundle`, and the values the controller
// then shows.
bool printValues(const std::string& path, const std::string& bundle, const Preset& preset,
                 FILE* out, FILE* err) {
    std::string error;
    // Declared before the instance, so it is destroyed after it: the plug-in's code must outlive
    // the objects created from it.
    PluginModule module;
    if (!module.load(bundle, &error)) {
        fprintf(err, "combvane-host: %s\n", escapeText(error).c_str());
        return false;
    }
    char cid[16];
    cidFromText(preset.classId, cid);
    const ClassInfo* cls = module.classById(cid);
    if (!cls) {
        fprintf(err, "combvane-host: %s has no class %s\n", bundle.c_str(), preset.classId.c_str());
        return false;
    }
    Instance inst;
    if (!inst.open(module, *cls, &error)) {
        fprintf(err, "combvane-host: %s\n", escapeText(error).c_str());
        return false;
    }
    const PresetChunk* comp = preset.chunk("Comp");
    const PresetChunk* cont = preset.chunk("Cont");
    // "Comp" is required and "Cont" may be missing, passed on as null. When "Comp" is absent
    // loadState is not called and error is still empty, hence the separate message.
    if (!comp || !inst.loadState(comp->data, cont ? &cont->data : nullptr, &error)) {
        fprintf(err, "combvane-host: %s: %s\n", path.c_str(),
                comp ? escapeText(error).c_str() : "no processor state (\"Comp\" chunk)");
        return false;
    }
    fprintf(out, "\nValues in \"%s\"\n", escapeText(cls->name).c_str());
    std::vector<std::vector<std::string>> rows;
    for (const ParamDesc& p : inst.params) {
        std::string v = inst.textForValue(p.id, inst.normalized(p.id));
        if (!p.units.empty()) {
            v += " " + p.units;
        }
        rows.push_back({escapeText(p.title), escapeText(v)});
    }
    printTable(out, rows);
    return true;
}

int showPresetCommand(const std::string& path, const std::string& bundle, FILE* out, FILE* err) {
    std::vector<uint8_t> bytes;
    Preset preset;
    if (!readPresetFile(path, &bytes, &preset, err)) {
        return 1;
    }
    // Printed before any bundle is loaded, so a plug-in that fails to open still leaves the file's
    // own contents on screen; the status is then 1.
    printChunks(path, bytes.size(), preset, out);
    return bundle.empty() || printValues(path, bundle, preset, out, err) ? 0 : 1;
}

struct PresetArgs {
    std::string file, bundle, bundleOption, presetIn;
    std::vector<std::string> sets;
    bool save = false;
};

int runPresetCommand(const PresetArgs& a) {
    // The --bundle option wins over the positional argument when both are given.
    const std::string bundle = a.bundleOption.empty() ? a.bundle : a.bundleOption;
    std::vector<ParamSetting> sets;
    if (!parseSets(a.sets, &sets)) {
        return 2;
    }
    if (a.save) {
        if (a.file.empty()) {
            return usageError("preset --save needs the FILE to write");
        }
        return savePresetCommand(a.file, bundle, a.presetIn, sets, stdout, stderr);
    }
    // These options would have no effect without --save, so they are refused instead of being
    // ignored.
    if (!sets.empty() || !a.presetIn.empty()) {
        return usageError("--set and --preset-in go with preset --save");
    }
    std::error_code ec;
    // An empty FILE turns into an empty list, which listPresetsCommand takes as a request for the
    // standard folders. A folder in FILE is listed alone.
    if (a.file.empty() || fs::is_directory(a.file, ec)) {
        return listPresetsCommand(a.file.empty() ? std::vector<std::string>{} : std::vector{a.file},
                                  stdout, stderr);
    }
    return showPresetCommand(a.file, bundle, stdout, stderr);
}

} // namespace

void addPresetCommand(CLI::App& app, CommandStatus& status) {
    // CLI11 keeps references to these fields and fills them during parsing, after this function
    // has returned. The callback's copy of the shared pointer keeps them alive until then.
    auto a = std::make_shared<PresetArgs>();
    CLI::App* preset = app.add_subcommand(
        "preset", "Without FILE: list the presets in the VST 3 preset folders. With FILE: its "
                  "header and chunks, and with a bundle the values it sets; with --save, write it");
    preset->add_option("FILE", a->file, "A .vstpreset file (or a folder whose presets to list)");
    preset->add_option("BUNDLE", a->bundle, "The bundle whose plug-in reads or writes it");
    preset->add_option("--bundle", a->bundleOption, "The bundle, as an option");
    preset->add_flag("--save", a->save,
                     "Write FILE: the plug-in's state after --preset-in and the --set values");
    preset->add_option("--preset-in", a->presetIn, "With --save: start from this preset");
    addSetOption(preset, a->sets);
    // status is captured by reference and must outlive the parse.
    preset->callback([a, &status] { status.value = runPresetCommand(*a); });
}

} // namespace chost
