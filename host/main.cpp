// combvane-host: a small command-line VST 3 host. It loads a bundle through its exports as a DAW
// does and lists it, renders audio files through it, and reads and writes .vstpreset files.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bundle_path.h"
#include "commands.h"
#include "demo.h"
#include "render.h"
#include "version.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  combvane-host list BUNDLE [--class C]\n"
    "  combvane-host render BUNDLE --in IN.wav --out OUT.wav [options]\n"
    "  combvane-host render [BUNDLE] --demo [--out OUT.wav] [options]\n"
    "  combvane-host preset FILE.vstpreset [BUNDLE]\n"
    "  combvane-host moduleinfo BUNDLE [--check]\n"
    "\n"
    "render options:\n"
    "  --set \"Title=VALUE\"      set a parameter from the text a user would type (repeatable)\n"
    "  --ramp \"Title=FROM:TO\"   move a parameter linearly over the file, one point per block\n"
    "  --block N               block size in samples (default 512)\n"
    "  --rate HZ               sample rate to process at (default: the file's; demo 48000)\n"
    "  --tail SECONDS          silence appended to the input, for echoes to ring out\n"
    "  --format F              output samples: float (default), pcm24 or pcm16\n"
    "  --preset-in FILE        load a .vstpreset before the --set values\n"
    "  --preset-out FILE       save the plug-in's state after rendering\n"
    "  --class C               class to use: index, 32-digit class id or name\n"
    "                          (default: the first audio processor class)\n"
    "  --progress / --no-progress   force the progress bar on or off (default: on a terminal)\n"
    "  --quiet                 no summary\n"
    "\n"
    "Titles may also be short titles or parameter ids (0x21B50A64). Every channel of a file goes\n"
    "through its own instance when the plug-in is mono. Without BUNDLE, --demo uses\n"
    "$COMBVANE_BUNDLE, the bundle built with this host, or combvane.vst3 in ~/.vst3,\n"
    "/usr/local/lib/vst3 or /usr/lib/vst3.\n";

int usage(const char* message) {
    if (message) {
        fprintf(stderr, "combvane-host: %s\n", message);
    }
    fputs(kUsage, message ? stderr : stdout);
    return 2;
}

struct Args {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options; // name, value ("" for flags)
};

bool takesValue(const std::string& name) {
    static const char* const names[] = {"--in",        "--out",        "--set",   "--ramp",
                                        "--block",     "--rate",       "--tail",  "--format",
                                        "--preset-in", "--preset-out", "--class", "--bundle"};
    for (const char* n : names) {
        if (name == n) {
            return true;
        }
    }
    return false;
}

bool parseArgs(int argc, char** argv, Args* out, std::string* error) {
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            std::string name = a, value;
            const size_t eq = a.find('=');
            if (eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
            } else if (takesValue(name)) {
                if (i + 1 >= argc) {
                    *error = name + " needs a value";
                    return false;
                }
                value = argv[++i];
            }
            out->options.emplace_back(name, value);
        } else {
            out->positional.push_back(a);
        }
    }
    return true;
}

bool parseNumber(const std::string& text, double* v) {
    char* end = nullptr;
    *v = strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0';
}

int runRender(const Args& args) {
    chost::RenderOptions o;
    for (const auto& [name, value] : args.options) {
        double v = 0.0;
        if (name == "--in") {
            o.inPath = value;
        } else if (name == "--out") {
            o.outPath = value;
        } else if (name == "--demo") {
            o.demo = true;
        } else if (name == "--set") {
            chost::ParamSetting s;
            if (!chost::parseSetting(value, &s)) {
                return usage(("--set wants \"Title=VALUE\", not \"" + value + "\"").c_str());
            }
            o.sets.push_back(s);
        } else if (name == "--ramp") {
            chost::ParamRamp r;
            if (!chost::parseRamp(value, &r)) {
                return usage(("--ramp wants \"Title=FROM:TO\", not \"" + value + "\"").c_str());
            }
            o.ramps.push_back(r);
        } else if (name == "--block") {
            if (!parseNumber(value, &v) || v != double(int32_t(v))) {
                return usage("--block wants a whole number of samples");
            }
            o.block = int32_t(v);
        } else if (name == "--rate") {
            if (!parseNumber(value, &v)) {
                return usage("--rate wants a sample rate in Hz");
            }
            o.rate = v;
        } else if (name == "--tail") {
            if (!parseNumber(value, &v)) {
                return usage("--tail wants a number of seconds");
            }
            o.tailSeconds = v;
        } else if (name == "--format") {
            o.format = value;
        } else if (name == "--preset-in") {
            o.presetIn = value;
        } else if (name == "--preset-out") {
            o.presetOut = value;
        } else if (name == "--class") {
            o.classSelector = value;
        } else if (name == "--bundle") {
            o.bundle = value;
        } else if (name == "--progress") {
            o.progress = chost::Progress::Always;
        } else if (name == "--no-progress") {
            o.progress = chost::Progress::Never;
        } else if (name == "--quiet") {
            o.quiet = true;
        } else {
            return usage(("unknown option " + name).c_str());
        }
    }
    if (args.positional.size() > 1) {
        return usage("render takes one bundle");
    }
    if (!args.positional.empty()) {
        o.bundle = args.positional[0];
    }
    if (o.demo) {
        if (!o.inPath.empty()) {
            return usage("--demo makes its own input; leave out --in");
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
        return usage("render needs a BUNDLE");
    }
    return chost::render(o, stdout, stderr);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage("no command given");
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        return usage(nullptr) == 2 ? 0 : 0;
    }
    if (command == "--version") {
        printf("combvane-host %s\n", COMBVANE_VERSION_STRING);
        return 0;
    }
    Args args;
    std::string error;
    if (!parseArgs(argc, argv, &args, &error)) {
        return usage(error.c_str());
    }
    auto option = [&](const char* name) -> const std::string* {
        for (const auto& o : args.options) {
            if (o.first == name) {
                return &o.second;
            }
        }
        return nullptr;
    };
    auto onlyOptions = [&](std::initializer_list<const char*> allowed) {
        for (const auto& o : args.options) {
            bool ok = false;
            for (const char* a : allowed) {
                ok = ok || o.first == a;
            }
            if (!ok) {
                error = "unknown option " + o.first + " for " + command;
                return false;
            }
        }
        return true;
    };
    if (command == "list") {
        if (args.positional.size() != 1 || !onlyOptions({"--class"})) {
            return usage(error.empty() ? "list takes one BUNDLE" : error.c_str());
        }
        const std::string* cls = option("--class");
        return chost::listCommand(args.positional[0], cls ? *cls : "", stdout, stderr);
    }
    if (command == "render") {
        return runRender(args);
    }
    if (command == "preset") {
        if (args.positional.empty() || args.positional.size() > 2 || !onlyOptions({"--bundle"})) {
            return usage(error.empty() ? "preset takes FILE and an optional BUNDLE"
                                       : error.c_str());
        }
        std::string bundle = args.positional.size() == 2 ? args.positional[1] : "";
        if (const std::string* b = option("--bundle")) {
            bundle = *b;
        }
        return chost::presetCommand(args.positional[0], bundle, stdout, stderr);
    }
    if (command == "moduleinfo") {
        if (args.positional.size() != 1 || !onlyOptions({"--check"})) {
            return usage(error.empty() ? "moduleinfo takes one BUNDLE" : error.c_str());
        }
        return chost::moduleInfoCommand(args.positional[0], option("--check") != nullptr, stdout,
                                        stderr);
    }
    return usage(("unknown command " + command).c_str());
}
