// The list command: factory and class information, buses and every parameter of each audio
// processor class of a bundle (or of the class --class names).
#include <stdio.h>

#include <algorithm>
#include <vector>

#include "cli.h"
#include "plugin_host.h"
#include "results.h"
#include "text.h"

namespace chost {

using namespace hostlib;

// The raw value comes first so that bits without a name here still show: 0x11 gives "0x11 (classes
// discardable, Unicode)", and 0 gives just "0x0".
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
        // The first name opens the parenthesis and later ones add a comma; the return closes it
        // only if there was a name.
        t += (i ? ", " : " (") + names[i];
    }
    return names.empty() ? t : t + ")";
}

static std::string classFlagsText(uint32_t flags) {
    std::string t = format("0x%X", flags);
    if (flags & kDistributable) {
        t += flags & kSimpleModeSupported ? " (distributable, simple mode)" : " (distributable)";
    } else if (flags & kSimpleModeSupported) {
        t += " (simple mode)";
    }
    return t;
}

// Unlike the factory and class flags, no hexadecimal value is printed, so bits outside the table
// leave no trace. For example 0x10001 gives "automate,bypass", and "-" means that none of the
// listed bits is set.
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

// `index` must be within the bus list of that direction; it is not checked here. Any `dir` other
// than kInput selects the outputs.
static std::string busLine(const Instance& inst, int32_t dir, size_t index) {
    const BusDesc& b = (dir == kInput ? inst.audioIn : inst.audioOut)[index];
    SpeakerArrangement arr = 0;
    std::string arrText;
    // The arrangement is asked from the live processor rather than taken from the stored
    // description. If the plug-in does not answer with kOk, the line simply leaves it out.
    if (inst.processor->vtbl->getBusArrangement(inst.processor, dir, int32_t(index), &arr) == kOk) {
        arrText = ", " + arrangementName(arr);
    }
    return format("%zu: \"%s\" %s, %d channel%s%s%s", index, escapeText(b.name).c_str(),
                  b.busType == kMain ? "main" : "aux", b.channels, b.channels == 1 ? "" : "s",
                  arrText.c_str(), (b.flags & kDefaultActive) ? ", default active" : "");
}

// Expects an instance that has been opened successfully, since it calls into the processor and
// asks for parameter texts.
static void listInstance(const Instance& inst, const ClassInfo& cls, FILE* out) {
    fprintf(out, "\nProcessor \"%s\"\n", escapeText(cls.name).c_str());
    // The single-object case is tested first; otherwise such a plug-in with an empty controllerCid
    // would be shown as having no controller.
    fprintf(out, "  controller     %s\n",
            inst.singleObject            ? "the processor itself (single object)"
            : inst.controllerCid.empty() ? "none"
                                         : inst.controllerCid.c_str());
    for (int32_t dir : {kInput, kOutput}) {
        const auto& buses = dir == kInput ? inst.audioIn : inst.audioOut;
        const char* label = dir == kInput ? "audio inputs " : "audio outputs";
        if (buses.empty()) {
            fprintf(out, "  %s  none\n", label);
        }
        for (size_t i = 0; i < buses.size(); ++i) {
            // Only the first bus carries the label. The others get 13 spaces, the width of both
            // labels, so the columns line up.
            fprintf(out, "  %s  %s\n", i == 0 ? label : "             ",
                    busLine(inst, dir, i).c_str());
        }
    }
    fprintf(out, "  event buses    %zu in, %zu out\n", inst.eventIn.size(), inst.eventOut.size());
    fprintf(out, "  latency        %u samples\n", inst.latency);
    // All bits set is the VST 3 value for an endless tail. The temporary string from format lives
    // until fprintf returns, so its c_str() stays valid for the call.
    fprintf(out, "  tail           %s\n",
            inst.tail == 0xFFFFFFFFu ? "infinite" : format("%u samples", inst.tail).c_str());
    fprintf(out, "  sample sizes   32-bit%s\n", inst.supports64 ? ", 64-bit" : " only");

    fprintf(out, "\nParameters (%zu)\n", inst.params.size());
    std::vector<std::vector<std::string>> rows;
    // The header has ten cells, and the rows below must supply their cells in the same order.
    rows.push_back(
        {"ID", "Title", "Short", "Units", "Min", "Max", "Default", "Current", "Steps", "Flags"});
    // Parameter values are normalized, so Min and Max are the plug-in's own texts for 0.0 and 1.0,
    // and Default and Current are texts for the stored default and the value the instance reports
    // now. A step count of 0 means a continuous parameter and is shown as "-".
    for (const ParamDesc& p : inst.params) {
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

// Returns the exit status: 1 if the bundle does not load, the selector matches nothing or an
// instance fails to open, otherwise 0. Factory and class details are printed before the selector
// is looked up, so a mistyped class still leaves the user with the list to choose from.
static int listCommand(const std::string& bundle, const std::string& selector, FILE* out,
                       FILE* err) {
    // Declared before any Instance so that it is destroyed last; plug-in objects run code from
    // this module and must be gone before it is unloaded.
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
        // These fields come only with the richer class information, so for a basic class they are
        // skipped instead of being printed as empty or zero.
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
    // Holds pointers into module.classes, which stay valid because the list is not changed while
    // this function runs.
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
            // Without a selector, classes of other categories, such as separate controllers, are
            // listed above but not opened. If no class matches, the loop below does nothing and
            // the status is 0.
            if (c.category == "Audio Module Class") {
                effects.push_back(&c);
            }
        }
    }
    int status = 0;
    for (const ClassInfo* c : effects) {
        // A fresh instance for each class, destroyed at the end of the pass, so two are not open
        // at the same time. A class that fails to open sets the status to 1, but the remaining
        // ones are still listed.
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

void addListCommand(CLI::App& app, CommandStatus& status) {
    struct Args {
        std::string bundle, selector;
    };
    // The callback runs during app.parse, after this function has returned, so the option targets
    // must outlive it; the lambda's copy of the shared pointer keeps them alive. `status` is held
    // by reference and must last until parsing is done.
    auto a = std::make_shared<Args>();
    CLI::App* list =
        app.add_subcommand("list", "Factory, classes, buses and every parameter of a bundle");
    list->add_option("BUNDLE", a->bundle, "The .vst3 bundle")->required();
    list->add_option("--class", a->selector,
                     "Only this class: index, 32-digit class id or name (default: every audio "
                     "processor class)");
    list->callback(
        [a, &status] { status.value = listCommand(a->bundle, a->selector, stdout, stderr); });
}

} // namespace chost
