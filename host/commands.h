// The host's subcommands other than render.
#pragma once

#include <stdio.h>

#include <string>

namespace chost {

// Factory and class information, buses and every parameter of each audio processor class (or
// of the class `selector` names).
int listCommand(const std::string& bundle, const std::string& selector, FILE* out, FILE* err);

// A .vstpreset file's header and chunks; with a bundle, the parameter values it sets.
int presetCommand(const std::string& path, const std::string& bundle, FILE* out, FILE* err);

// moduleinfo.json as the factory reports it; with `check`, compared with the bundle's own file.
int moduleInfoCommand(const std::string& bundle, bool check, FILE* out, FILE* err);

} // namespace chost
