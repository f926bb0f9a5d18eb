// combvane-host: a small command-line VST 3 host. It loads a bundle through its exports as a DAW
// does and lists it, scans the plug-in folders, renders audio files through it with automation,
// measures and draws its response, and reads, writes and lists .vstpreset files. The command
// line is parsed by CLI11; each command's options, their checks and its callback are in the
// command's own file (cli.h lists them).
#include <stdio.h>

#include <new>
#include <string>

#include <CLI/CLI.hpp>

#include "cli.h"
#include "text.h"
#include "version.h"

static int run(int argc, char** argv) {
    CLI::App app{"combvane-host: loads a VST 3 effect bundle through its exports as a DAW does, "
                 "lists it, scans the plug-in folders, renders audio through it with automation, "
                 "draws its response, and reads, writes and lists .vstpreset files.",
                 "combvane-host"};
    app.set_version_flag("--version", std::string("combvane-host ") + COMBVANE_VERSION_STRING);
    app.require_subcommand(1, 1);

    chost::CommandStatus status;
    chost::addListCommand(app, status);
    chost::addRenderCommand(app, status);
    chost::addPresetCommand(app, status);
    chost::addResponseCommand(app, status);
    chost::addScanCommand(app, status);
    chost::addModuleInfoCommand(app, status);

    if (argc < 2) {
        return chost::usageError("no command given");
    }
    try {
        app.parse(argc, argv); // runs the command's callback
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // CLI11 says only that a command is required when the first word names none.
        const std::string first = argv[1];
        bool known = first[0] == '-';
        for (const CLI::App* command : app.get_subcommands({})) {
            known = known || command->get_name() == first;
        }
        return chost::usageError(known ? e.what() : "unknown command " + first);
    }
    return status.value;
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
