// moduleinfo.json as a host sees the module: the factory information and the class list read
// from the live factory (Unicode class information first; an empty class vendor replaced by the
// factory's vendor), in the layout of Contents/Resources/moduleinfo.json.
#pragma once

#include <string>
#include <vector>

#include "json_file.h"
#include "plugin_module.h"

namespace chost {

// `bundle` names the module (its folder name without .vst3) and is searched for snapshots.
Json::Value moduleInfoFromFactory(const hostlib::PluginModule& module, const std::string& bundle);

// The bundle's own file, parsed; false with a message if it is missing or not JSON.
bool readBundleModuleInfo(const std::string& bundle, Json::Value* out, std::string* error);

// Differences between the factory's view and the bundle's file; empty when they agree.
std::vector<std::string> checkModuleInfo(const hostlib::PluginModule& module,
                                         const std::string& bundle);

} // namespace chost
