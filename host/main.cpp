// combvane-host: a small command-line VST 3 host. It loads a bundle through its exports as a DAW
// does and lists it, renders audio files through it, and reads and writes .vstpreset files. The
// command line is parsed by CLI11, which also writes the help text from the options below.
#include <stdio.h>

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "demo.h"
#include "render.h"
#include "version.h"

namespace {

int usageError(const std::string& message) {
    fprintf(stderr, "combvane-host: %s\nRun with --help for more information.\n", message.c_str());
    return 2;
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
                       "The .vst3 bundle (with --demo: default $COMBVANE_BUNDLE, the bundle built "
                       "with this host, or combvane.vst3 in ~/.vst3, /usr/local/lib/vst3 or "
                       "/usr/lib/vst3)");
    render->add_option("--bundle", o.bundle, "The bundle, as an option");
    render->add_option("--in", o.inPath, "Input audio file (WAV, AIFF, FLAC, ...)");
    render->add_option("--out", o.outPath, "Output WAV file (demo: combvane-demo.wav)");
    render->add_flag("--demo", o.demo, "Use the built-in drum pattern and the demo settings");
    render
        ->add_option("--set", a.sets,
                     "\"Title=VALUE\": set a parameter from the text a user would type "
                     "(repeatable); titles may be short titles or ids (0x21B50A64)")
        ->allow_extra_args(false);
    render
        ->add_option("--ramp", a.ramps,
                     "\"Title=FROM:TO\": move a parameter linearly over the file, one point per "
                     "block (repeatable)")
        ->allow_extra_args(false);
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
    for (const std::string& s : a.sets) {
        chost::ParamSetting setting;
        if (!chost::parseSetting(s, &setting)) {
            return usageError("--set wants \"Title=VALUE\", not \"" + s + "\"");
        }
        o.sets.push_back(setting);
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
        // The demo's settings come first, so --set can change them.
        std::vector<chost::ParamSetting> sets = chost::demoSettings();
        for (const chost::ParamSetting& s : o.sets) {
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
        o.sets = sets;
    } else if (o.bundle.empty()) {
        return usageError("render needs a BUNDLE");
    }
    return chost::render(o, stdout, stderr);
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"combvane-host: loads a VST 3 effect bundle through its exports as a DAW does, "
                 "lists it, renders audio through it and reads and writes .vstpreset files.",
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

    std::string presetFile, presetBundle, presetBundleOption;
    CLI::App* preset = app.add_subcommand(
        "preset", "A .vstpreset file's header and chunks; with a bundle, the values it sets");
    preset->add_option("FILE", presetFile, "The .vstpreset file")->required();
    preset->add_option("BUNDLE", presetBundle, "The bundle whose plug-in reads the preset");
    preset->add_option("--bundle", presetBundleOption, "The bundle, as an option");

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
        return chost::presetCommand(presetFile,
                                    presetBundleOption.empty() ? presetBundle : presetBundleOption,
                                    stdout, stderr);
    }
    if (moduleinfo->parsed()) {
        return chost::moduleInfoCommand(infoBundle, infoCheck, stdout, stderr);
    }
    return usageError("no command given");
}
