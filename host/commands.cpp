/*
 * Implements the list, preset and moduleinfo commands, each of which writes its report to `out`,
 * its errors to `err`, and returns 0 or 1 as the exit status. They load a bundle into a
 * PluginModule, and where parameter values are wanted they open an Instance of one of its classes
 * and ask it for the text. The preset command decodes the file first and needs a bundle only for
 * those values. Output appears as the work proceeds, so a failure can follow a partial report.
 */
#include "commands.h"

#include <algorithm>
#include <vector>

#include "files.h"
#include "moduleinfo.h"
#include "plugin_host.h"
#include "results.h"
#include "text.h"
#include "vstpreset.h"

namespace chost {

using namespace hostlib;

// The raw number comes first, so a bit without a name here is still visible. The first name opens
// the parenthesis and later ones follow a comma: 0x11 gives "0x11 (classes discardable, Unicode)",
// and 0 gives just "0x0".
static std::string factoryFlagsText(int32_t flags) {
    std::vector<std::string> names;
    if (flags & 0x1) {
        names.push_back("classes discardable");
    }
    if (flags & 0x2) {
        names.push_back("license check");
    }
    if (flags & 0x8) {
        names.push_back("component non-discardable");
    }
    if (flags & 0x10) {
        names.push_back("Unicode");
    }
    std::string t = format("0x%X", unsigned(flags));
    for (size_t i = 0; i < names.size(); ++i) {
        t += (i ? ", " : " (") + names[i];
    }
    return names.empty() ? t : t + ")";
}

// Starts with the hexadecimal value like the factory flags, then names the two known bits in one
// parenthesis.
static std::string classFlagsText(uint32_t flags) {
    std::string t = format("0x%X", flags);
    if (flags & kDistributable) {
        t += flags & kSimpleModeSupported ? " (distributable, simple mode)" : " (distributable)";
    } else if (flags & kSimpleModeSupported) {
        t += " (simple mode)";
    }
    return t;
}

// Joins the names of the set bits in table order: 5 gives "automate,wrap". Bits outside the table
// are dropped, and "-" stands for no named bit, so the table cell is never empty.
static std::string paramFlagsText(int32_t flags) {
    static const struct {
        int32_t bit;
        const char* name;
    } names[] = {{1, "automate"}, {2, "read-only"},    {4, "wrap"},        {8, "list"},
                 {16, "hidden"},  {0x8000, "program"}, {0x10000, "bypass"}};
    std::string t;
    for (const auto& n : names) {
        if (flags & n.bit) {
            if (!t.empty()) {
                t += ',';
            }
            t += n.name;
        }
    }
    return t.empty() ? "-" : t;
}

// The index must be valid for the chosen direction. The arrangement is asked of the live
// processor, and is left out of the line if that call does not return kOk.
static std::string busLine(const Instance& inst, int32_t dir, size_t index) {
    const BusDesc& b = (dir == kInput ? inst.audioIn : inst.audioOut)[index];
    SpeakerArrangement arr = 0;
    std::string arrText;
    if (inst.processor->vtbl->getBusArrangement(inst.processor, dir, int32_t(index), &arr) == kOk) {
        arrText = ", " + arrangementName(arr);
    }
    return format("%zu: \"%s\" %s, %d channel%s%s%s", index, escapeText(b.name).c_str(),
                  b.busType == kMain ? "main" : "aux", b.channels, b.channels == 1 ? "" : "s",
                  arrText.c_str(), (b.flags & kDefaultActive) ? ", default active" : "");
}

// Takes two passes, because a column's width is known only after every row has been measured. With
// "ID" above "0x21B50A64" the width is 10, so "ID" is followed by 10 - 2 + 2 = 10 spaces. Rows may
// differ in length, since the width list grows to the longest.
static void printTable(FILE* out, const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> width;
    for (const auto& r : rows) {
        width.resize(std::max(width.size(), r.size()), 0);
        for (size_t i = 0; i < r.size(); ++i) {
            width[i] = std::max(width[i], r[i].size());
        }
    }
    for (const auto& r : rows) {
        std::string line = "  ";
        for (size_t i = 0; i < r.size(); ++i) {
            line += r[i];
            if (i + 1 < r.size()) {
                line += std::string(width[i] - r[i].size() + 2, ' ');
            }
        }
        fprintf(out, "%s\n", line.c_str());
    }
}

// Expects an instance that has been opened, as it reads the buses, latency, tail and parameters
// stored there and also queries the processor and the parameter texts.
static void listInstance(const Instance& inst, const ClassInfo& cls, FILE* out) {
    fprintf(out, "\nProcessor \"%s\"\n", escapeText(cls.name).c_str());
    fprintf(out, "  controller     %s\n",
            inst.singleObject            ? "the processor itself (single object)"
            : inst.controllerCid.empty() ? "none"
                                         : inst.controllerCid.c_str());
    // The label is printed for the first bus only; later buses get 13 spaces, the length of both
    // labels, to stay in the same column.
    for (int32_t dir : {kInput, kOutput}) {
        const auto& buses = dir == kInput ? inst.audioIn : inst.audioOut;
        const char* label = dir == kInput ? "audio inputs " : "audio outputs";
        if (buses.empty()) {
            fprintf(out, "  %s  none\n", label);
        }
        for (size_t i = 0; i < buses.size(); ++i) {
            fprintf(out, "  %s  %s\n", i == 0 ? label : "             ",
                    busLine(inst, dir, i).c_str());
        }
    }
    fprintf(out, "  event buses    %zu in, %zu out\n", inst.eventIn.size(), inst.eventOut.size());
    fprintf(out, "  latency        %u samples\n", inst.latency);
    // VST 3 reports an endless tail as the largest 32-bit value. The string made by format lives
    // until the fprintf call ends, so its pointer is valid there.
    fprintf(out, "  tail           %s\n",
            inst.tail == 0xFFFFFFFFu ? "infinite" : format("%u samples", inst.tail).c_str());
    fprintf(out, "  sample sizes   32-bit%s\n", inst.supports64 ? ", 64-bit" : " only");

    fprintf(out, "\nParameters (%zu)\n", inst.params.size());
    std::vector<std::vector<std::string>> rows;
    rows.push_back(
        {"ID", "Title", "Short", "Units", "Min", "Max", "Default", "Current", "Steps", "Flags"});
    for (const ParamDesc& p : inst.params) {
        // Min and Max are the texts at the normalized ends 0 and 1, and Current is the text at the
        // value the instance holds now. A step count of 0 means a continuous parameter and shows
        // as "-".
        rows.push_back({format("0x%08X", p.id), escapeText(p.title),
                        p.shortTitle.empty() ? "-" : escapeText(p.shortTitle),
                        p.units.empty() ? "-" : escapeText(p.units),
                        escapeText(inst.textForValue(p.id, 0.0)),
                        escapeText(inst.textForValue(p.id, 1.0)),
                        escapeText(inst.textForValue(p.id, p.defaultNormalized)),
                        escapeText(inst.textForValue(p.id, inst.normalized(p.id))),
                        p.stepCount ? format("%d", p.stepCount) : "-", paramFlagsText(p.flags)});
    }
    printTable(out, rows);
}

// The factory and every class are printed from the module's data before any instance is opened, so
// that part is complete even if a class then fails to open. The selector narrows only the
// instances, not the class list.
int listCommand(const std::string& bundle, const std::string& selector, FILE* out, FILE* err) {
    PluginModule module;
    std::string error;
    if (!module.load(bundle, &error)) {
        fprintf(err, "combvane-host: %s\n", escapeText(error).c_str());
        return 1;
    }
    fprintf(out, "Bundle    %s\n", bundle.c_str());
    fprintf(out, "Module    %s\n", module.binaryPath().c_str());
    fprintf(out, "Factory   vendor \"%s\", url \"%s\", e-mail \"%s\"\n",
            escapeText(module.info.vendor).c_str(), escapeText(module.info.url).c_str(),
            escapeText(module.info.email).c_str());
    fprintf(out, "          flags %s; IPluginFactory%s%s\n",
            factoryFlagsText(module.info.flags).c_str(),
            module.hasFactory2() ? ", IPluginFactory2" : "",
            module.hasFactory3() ? ", IPluginFactory3" : "");
    fprintf(out, "Classes   %zu\n", module.classes.size());
    for (const ClassInfo& c : module.classes) {
        fprintf(out, "\nClass %d   \"%s\"\n", c.index, escapeText(c.name).c_str());
        fprintf(out, "  category       %s\n", escapeText(c.category).c_str());
        fprintf(out, "  class id       %s\n", c.cidText.c_str());
        fprintf(out, "  cardinality    %s\n",
                c.cardinality == kManyInstances ? "many instances"
                                                : format("%d", c.cardinality).c_str());
        if (c.extended) {
            fprintf(out, "  subcategories  %s\n",
                    c.subCategories.empty() ? "(none)" : escapeText(c.subCategories).c_str());
            fprintf(out, "  vendor         %s\n",
                    c.vendor.empty() ? "(empty)" : escapeText(c.vendor).c_str());
            fprintf(out, "  version        %s\n", escapeText(c.version).c_str());
            fprintf(out, "  SDK version    %s\n", escapeText(c.sdkVersion).c_str());
            fprintf(out, "  class flags    %s\n", classFlagsText(c.classFlags).c_str());
        }
    }
    // Points into module.classes, which must not change while these pointers are in use.
    std::vector<const ClassInfo*> effects;
    if (!selector.empty()) {
        const ClassInfo* c = module.effectClass(selector, &error);
        if (!c) {
            fprintf(err, "combvane-host: %s\n", escapeText(error).c_str());
            return 1;
        }
        effects.push_back(c);
    } else {
        for (const ClassInfo& c : module.classes) {
            if (c.category == "Audio Module Class") {
                effects.push_back(&c);
            }
        }
    }
    int status = 0;
    // One class that fails to open does not stop the others, but the status stays 1. Each instance
    // is destroyed at the end of its turn, before the next opens and before the module goes.
    for (const ClassInfo* c : effects) {
        Instance inst;
        if (!inst.open(module, *c, &error)) {
            fprintf(err, "combvane-host: %s\n", escapeText(error).c_str());
            status = 1;
            continue;
        }
        listInstance(inst, *c, out);
    }
    return status;
}

// Works in two stages: the header and chunks are shown from the file alone, then, with a bundle,
// the state is loaded into an instance to read back the parameter values.
int presetCommand(const std::string& path, const std::string& bundle, FILE* out, FILE* err) {
    std::vector<uint8_t> bytes;
    std::string error;
    Preset preset;
    if (!readFile(path, &bytes, &error)) {
        fprintf(err, "combvane-host: %s\n", escapeText(error).c_str());
        return 1;
    }
    if (!readPreset(bytes, &preset, &error)) {
        fprintf(err, "combvane-host: %s: %s\n", path.c_str(), escapeText(error).c_str());
        return 1;
    }
    fprintf(out, "Preset    %s (%zu bytes, format version %d)\n", path.c_str(), bytes.size(),
            preset.version);
    fprintf(out, "Class id  %s\n", preset.classId.c_str());
    for (const PresetChunk& c : preset.chunks) {
        fprintf(out, "Chunk     %-4s at %lld, %zu bytes\n", escapeText(c.id).c_str(),
                static_cast<long long>(c.offset), c.data.size());
    }
    // The Info chunk is printed as text; other chunks are shown as a hex dump.
    for (const PresetChunk& c : preset.chunks) {
        if (c.id == "Info") {
            fprintf(out, "\nInfo\n%s\n",
                    escapeText(std::string(c.data.begin(), c.data.end()), true).c_str());
            continue;
        }
        fprintf(out, "\n%s\n", escapeText(c.id).c_str());
        // Limits the dump of a large chunk: of 600 bytes, 512 are shown in 32 rows, followed by
        // "... 88 more bytes".
        const size_t shown = std::min<size_t>(c.data.size(), 512);
        // Each row holds up to 16 bytes at three characters each, hence the 48-character field
        // that keeps the text column aligned when the last row is short. A 20-byte chunk gives
        // rows at 000000 and 000010, the second with 4 bytes.
        for (size_t i = 0; i < shown; i += 16) {
            std::string hex, ascii;
            for (size_t k = i; k < i + 16 && k < shown; ++k) {
                hex += format("%02x ", c.data[k]);
                // Bytes outside printable ASCII become '.', so control characters do not reach the
                // terminal.
                ascii += c.data[k] >= 0x20 && c.data[k] < 0x7F ? char(c.data[k]) : '.';
            }
            fprintf(out, "  %06zx  %-48s %s\n", i, hex.c_str(), ascii.c_str());
        }
        if (shown < c.data.size()) {
            fprintf(out, "  ... %zu more bytes\n", c.data.size() - shown);
        }
    }
    if (bundle.empty()) {
        return 0;
    }
    PluginModule module;
    if (!module.load(bundle, &error)) {
        fprintf(err, "combvane-host: %s\n", escapeText(error).c_str());
        return 1;
    }
    char cid[16];
    cidFromText(preset.classId, cid);
    const ClassInfo* cls = module.classById(cid);
    if (!cls) {
        fprintf(err, "combvane-host: %s has no class %s\n", bundle.c_str(), preset.classId.c_str());
        return 1;
    }
    // Declared after the module, so it is destroyed before the module on every return.
    Instance inst;
    if (!inst.open(module, *cls, &error)) {
        fprintf(err, "combvane-host: %s\n", escapeText(error).c_str());
        return 1;
    }
    const PresetChunk* comp = preset.chunk("Comp");
    const PresetChunk* cont = preset.chunk("Cont");
    // The processor state is required and the controller state optional, passed as null when
    // absent. If "Comp" is missing, loadState is not called and has set no error, which is why the
    // message is chosen by `comp`.
    if (!comp || !inst.loadState(comp->data, cont ? &cont->data : nullptr, &error)) {
        fprintf(err, "combvane-host: %s: %s\n", path.c_str(),
                comp ? escapeText(error).c_str() : "no processor state (\"Comp\" chunk)");
        return 1;
    }
    fprintf(out, "\nValues in \"%s\"\n", escapeText(cls->name).c_str());
    std::vector<std::vector<std::string>> rows;
    // Read after the state is loaded, so the table shows what the plug-in made of the preset, in
    // its own text, with the units added.
    for (const ParamDesc& p : inst.params) {
        std::string v = inst.textForValue(p.id, inst.normalized(p.id));
        if (!p.units.empty()) {
            v += " " + p.units;
        }
        rows.push_back({escapeText(p.title), escapeText(v)});
    }
    printTable(out, rows);
    return 0;
}

// Without `check` it prints the JSON and succeeds; with it, the differences go to `err` and any of
// them makes the status 1.
int moduleInfoCommand(const std::string& bundle, bool check, FILE* out, FILE* err) {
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
        // A difference starting with '.' continues the file name as a member path, and other text
        // follows a colon: ".Name" gives "moduleinfo.json.Name", while "missing" gives
        // "moduleinfo.json: missing". The empty test comes first so that the first character is
        // read only if there is one.
        fprintf(err, "moduleinfo.json%s\n",
                (shown.empty() || shown[0] == '.' ? shown : ": " + shown).c_str());
    }
    if (diffs.empty()) {
        fprintf(out, "%s/Contents/Resources/moduleinfo.json matches the factory\n", bundle.c_str());
        return 0;
    }
    return 1;
}

} // namespace chost
