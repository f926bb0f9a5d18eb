// combvane-host: a small command-line VST 3 host. It loads a bundle through its exports as a DAW
// does and lists it, scans the plug-in folders, renders audio files through it with automation,
// measures and draws its response, and reads, writes and lists .vstpreset files. The command
// line is parsed by CLI11, which also writes the help text from the options below.
#include <stdio.h>

#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "demo.h"
#include "preset_folders.h"
#include "render.h"
#include "response.h"
#include "scan.h"
#include "text.h"
#include "version.h"

namespace {

int usageError(const std::string& message) {
    fprintf(stderr, "combvane-host: %s\nRun with --help for more information.\n", message.c_str());
    return 2;
}

// The --set arguments; false (after the usage message) if one has no '='.
bool parseSets(const std::vector<std::string>& args, std::vector<chost::ParamSetting>* out) {
    for (const std::string& s : args) {
        chost::ParamSetting setting;
        if (!chost::parseSetting(s, &setting)) {
            usageError("--set wants \"Title=VALUE\", not \"" + s + "\"");
            return false;
        }
        out->push_back(setting);
    }
    return true;
}

void addSetOption(CLI::App* app, std::vector<std::string>& sets) {
    app->add_option("--set", sets,
                    "\"Title=VALUE\": set a parameter from the text a user would type "
                    "(repeatable); titles may be short titles or ids (0x21B50A64)")
        ->allow_extra_args(false);
}

// The demo's settings first, so --set can change them.
std::vector<chost::ParamSetting> withDemoSettings(const std::vector<chost::ParamSetting>& given) {
    std::vector<chost::ParamSetting> sets = chost::demoSettings();
    for (const chost::ParamSetting& s : given) {
        bool replaced = false;
        for (chost::ParamSetting& d : sets) {
            if (d.key == s.key) {
                d.text = s.text;
                replaced = true;
            }
        }
        if (!replaced) {
            sets.push_back(s);
        }
    }
    return sets;
}

// render's options as CLI11 fills them.
struct RenderArgs {
    chost::RenderOptions options;
    std::string bundleArg;
    std::vector<std::string> sets, ramps;
    bool progress = false, noProgress = false;
};

void addRender(CLI::App& app, RenderArgs& a) {
    CLI::App* render = app.add_subcommand(
        "render", "Render an audio file (or the built-in demo) through the plug-in");
    chost::RenderOptions& o = a.options;
    render->add_option("BUNDLE", a.bundleArg,
                       "The .vst3 bundle (with --demo: default $COMBVANE_BUNDLE, the bundle of the "
                       "build tree this host runs from, or combvane.vst3 in ~/.vst3, "
                       "/usr/local/lib/vst3 or /usr/lib/vst3)");
    render->add_option("--bundle", o.bundle, "The bundle, as an option");
    render->add_option("--in", o.inPath, "Input audio file (WAV, AIFF, FLAC, ...)");
    render->add_option("--out", o.outPath, "Output WAV file (demo: combvane-demo.wav)");
    render->add_flag("--demo", o.demo, "Use the built-in drum pattern and the demo settings");
    addSetOption(render, a.sets);
    render
        ->add_option("--ramp", a.ramps,
                     "\"Title=FROM:TO\": move a parameter linearly from the start to the end of "
                     "the render (repeatable); short for two breakpoints")
        ->allow_extra_args(false);
    render->add_option("--automation", o.automationPath,
                       "JSON file of breakpoints per parameter: {\"Title\": [[SECONDS, "
                       "\"VALUE\"], ...], ...}; linear between breakpoints, a step where two "
                       "share a time; each lands on its exact sample");
    render->add_option("--block", o.block, "Block size in samples")->capture_default_str();
    render->add_option("--rate", o.rate,
                       "Sample rate to process at in Hz (default: the file's; demo 48000)");
    render->add_option("--tail", o.tailSeconds,
                       "Seconds of silence appended to the input, for echoes to ring out");
    render->add_option("--format", o.format, "Output samples: float, pcm24 or pcm16")
        ->capture_default_str();
    render->add_option("--preset-in", o.presetIn, "Load a .vstpreset before the --set values");
    render->add_option("--preset-out", o.presetOut, "Save the plug-in's state after rendering");
    render->add_option("--class", o.classSelector,
                       "Class to use: index, 32-digit class id or name (default: the first "
                       "audio processor class)");
    render->add_flag("--progress", a.progress, "Show the progress bar (default: on a terminal)");
    render->add_flag("--no-progress", a.noProgress, "Never show the progress bar");
    render->add_flag("--quiet", o.quiet, "No summary");
    render->footer("Every channel of a file goes through its own instance when the plug-in is "
                   "mono.");
}

int runRender(RenderArgs& a) {
    chost::RenderOptions& o = a.options;
    if (!parseSets(a.sets, &o.sets)) {
        return 2;
    }
    for (const std::string& s : a.ramps) {
        chost::ParamRamp ramp;
        if (!chost::parseRamp(s, &ramp)) {
            return usageError("--ramp wants \"Title=FROM:TO\", not \"" + s + "\"");
        }
        o.ramps.push_back(ramp);
    }
    if (a.noProgress) {
        o.progress = chost::Progress::Never;
    } else if (a.progress) {
        o.progress = chost::Progress::Always;
    }
    if (!a.bundleArg.empty()) {
        o.bundle = a.bundleArg;
    }
    if (o.demo) {
        if (!o.inPath.empty()) {
            return usageError("--demo makes its own input; leave out --in");
        }
        if (o.outPath.empty()) {
            o.outPath = "combvane-demo.wav";
        }
        o.sets = withDemoSettings(o.sets);
    } else if (o.bundle.empty()) {
        return usageError("render needs a BUNDLE");
    }
    return chost::render(o, stdout, stderr);
}

struct ResponseArgs {
    chost::ResponseOptions options;
    std::vector<std::string> sets;
    bool demo = false;
};

void addResponse(CLI::App& app, ResponseArgs& a) {
    CLI::App* response = app.add_subcommand(
        "response", "Measure the effect with an impulse and draw its magnitude and impulse "
                    "response as an SVG picture");
    chost::ResponseOptions& o = a.options;
    response->add_option("BUNDLE", o.bundle,
                         "The .vst3 bundle (with --demo: default as for render --demo)");
    response->add_flag("--demo", a.demo, "Start from the demo's settings (render --demo)");
    addSetOption(response, a.sets);
    response->add_option("--preset-in", o.presetIn, "Load a .vstpreset before the --set values");
    response->add_option("--rate", o.rate, "Sample rate in Hz")->capture_default_str();
    response->add_option("--block", o.block, "Block size in samples")->capture_default_str();
    response
        ->add_option("--settle", o.settleSeconds,
                     "Seconds of silence before the impulse, for the glides to settle")
        ->capture_default_str();
    response
        ->add_option("--max-seconds", o.maxSeconds,
                     "Cap on the captured response; the picture says when it cut the tail")
        ->capture_default_str();
    response->add_option("--out", o.outPath, "The SVG picture to write")->required();
    response->add_option("--csv", o.csvPath,
                         "Also write the numbers: frequency_hz,magnitude_db,time_s,impulse");
    response->add_option("--class", o.classSelector,
                         "Class to use: index, 32-digit class id or name");
    response->footer("The impulse goes into every input channel; output channel 1 is measured. "
                     "The response is captured until it has decayed below -120 dB of its peak.");
}

int runResponse(ResponseArgs& a) {
    std::vector<chost::ParamSetting> sets;
    if (!parseSets(a.sets, &sets)) {
        return 2;
    }
    a.options.sets = a.demo ? withDemoSettings(sets) : sets;
    if (!a.demo && a.options.bundle.empty()) {
        return usageError("response needs a BUNDLE (or --demo)");
    }
    return chost::responseCommand(a.options, stdout, stderr);
}

} // namespace

static int run(int argc, char** argv) {
    CLI::App app{"combvane-host: loads a VST 3 effect bundle through its exports as a DAW does, "
                 "lists it, scans the plug-in folders, renders audio through it with automation, "
                 "draws its response, and reads, writes and lists .vstpreset files.",
                 "combvane-host"};
    app.set_version_flag("--version", std::string("combvane-host ") + COMBVANE_VERSION_STRING);
    app.require_subcommand(1, 1);

    std::string listBundle, listClass;
    CLI::App* list =
        app.add_subcommand("list", "Factory, classes, buses and every parameter of a bundle");
    list->add_option("BUNDLE", listBundle, "The .vst3 bundle")->required();
    list->add_option("--class", listClass,
                     "Only this class: index, 32-digit class id or name (default: every audio "
                     "processor class)");

    RenderArgs renderArgs;
    addRender(app, renderArgs);

    std::string presetFile, presetBundle, presetBundleOption, presetIn;
    std::vector<std::string> presetSets;
    bool presetSave = false;
    CLI::App* preset = app.add_subcommand(
        "preset", "Without FILE: list the presets in the VST 3 preset folders. With FILE: its "
                  "header and chunks, and with a bundle the values it sets; with --save, write it");
    preset->add_option("FILE", presetFile, "A .vstpreset file (or a folder whose presets to list)");
    preset->add_option("BUNDLE", presetBundle, "The bundle whose plug-in reads or writes it");
    preset->add_option("--bundle", presetBundleOption, "The bundle, as an option");
    preset->add_flag("--save", presetSave,
                     "Write FILE: the plug-in's state after --preset-in and the --set values");
    preset->add_option("--preset-in", presetIn, "With --save: start from this preset");
    addSetOption(preset, presetSets);

    ResponseArgs responseArgs;
    addResponse(app, responseArgs);

    std::vector<std::string> scanFolders;
    double scanTimeout = 30.0;
    CLI::App* scan = app.add_subcommand(
        "scan", "Load every VST 3 bundle in the folders, each in a process of its own, and list "
                "its classes");
    scan->add_option("DIR", scanFolders,
                     "Folders to scan (default: ~/.vst3, /usr/lib/vst3, /usr/local/lib/vst3)");
    scan->add_option("--timeout", scanTimeout, "Seconds one bundle may take to load")
        ->capture_default_str()
        ->check(CLI::Range(0.1, 3600.0));

    std::string infoBundle;
    bool infoCheck = false;
    CLI::App* moduleinfo =
        app.add_subcommand("moduleinfo", "moduleinfo.json as the factory reports it");
    moduleinfo->add_option("BUNDLE", infoBundle, "The .vst3 bundle")->required();
    moduleinfo->add_flag("--check", infoCheck,
                         "Compare with the bundle's Contents/Resources/moduleinfo.json");

    if (argc < 2) {
        return usageError("no command given");
    }
    const std::string command = argv[1];
    bool known = command[0] == '-';
    for (const CLI::App* sub : app.get_subcommands({})) {
        known = known || sub->get_name() == command;
    }
    if (!known) {
        return usageError("unknown command " + command);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usageError(e.what());
    }

    if (list->parsed()) {
        return chost::listCommand(listBundle, listClass, stdout, stderr);
    }
    if (app.got_subcommand("render")) {
        return runRender(renderArgs);
    }
    if (preset->parsed()) {
        const std::string bundle = presetBundleOption.empty() ? presetBundle : presetBundleOption;
        std::vector<chost::ParamSetting> sets;
        if (!parseSets(presetSets, &sets)) {
            return 2;
        }
        if (presetSave) {
            if (presetFile.empty()) {
                return usageError("preset --save needs the FILE to write");
            }
            return chost::savePresetCommand(presetFile, bundle, presetIn, sets, stdout, stderr);
        }
        if (!sets.empty() || !presetIn.empty()) {
            return usageError("--set and --preset-in go with preset --save");
        }
        std::error_code ec;
        if (presetFile.empty() || std::filesystem::is_directory(presetFile, ec)) {
            return chost::listPresetsCommand(presetFile.empty() ? std::vector<std::string>{}
                                                                : std::vector{presetFile},
                                             stdout, stderr);
        }
        return chost::presetCommand(presetFile, bundle, stdout, stderr);
    }
    if (app.got_subcommand("response")) {
        return runResponse(responseArgs);
    }
    if (scan->parsed()) {
        return chost::scanCommand(scanFolders, scanTimeout, stdout, stderr);
    }
    if (moduleinfo->parsed()) {
        return chost::moduleInfoCommand(infoBundle, infoCheck, stdout, stderr);
    }
    return usageError("no command given");
}

// Whatever goes wrong inside a command (a library that throws, memory running out) ends it with
// its message and exit status 1, never an abort.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "combvane-host: out of memory\n");
    } catch (const std::exception& e) {
        fprintf(stderr, "combvane-host: %s\n", hostlib::escapeText(e.what()).c_str());
    } catch (...) {
        fprintf(stderr, "combvane-host: unexpected failure\n");
    }
    return 1;
}
