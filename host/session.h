// The steps every command that runs audio through a plug-in shares: open the plug-in from its
// bundle, apply a preset, and resolve the parameter settings a user typed into the values the
// plug-in's controller gives for them.
#pragma once

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "plugin_host.h"
#include "plugin_module.h"

namespace chost {

struct ParamSetting {
    std::string key;  // title, short title or identifier
    std::string text; // value as a user types it
};

// Parses "Title=VALUE" (the last '=' splits); false if the text has none.
bool parseSetting(const std::string& arg, ParamSetting* out);

// A setting resolved to the plug-in's parameter and normalized value.
struct Resolved {
    const hostlib::ParamDesc* param = nullptr;
    double value = 0.0;
};

struct Session {
    std::string bundle;
    hostlib::PluginModule module;
    const hostlib::ClassInfo* cls = nullptr;
    // The first instance is the one whose controller resolves texts and gives the summary.
    std::vector<std::unique_ptr<hostlib::Instance>> instances;
    hostlib::Instance& first() { return *instances[0]; }
    const hostlib::Instance& first() const { return *instances[0]; }
    // Makes one more instance of the same class.
    bool addInstance(std::string* error);
};

// Loads `bundle` (empty: the default combvane bundle) and opens one instance of the class
// `selector` names (empty: the first audio processor class), which must have an audio input and
// an audio output.
bool openPlugin(const std::string& bundle, const std::string& selector, Session* session,
                std::string* error);

// Loads a .vstpreset into every instance: it must be a preset of the session's class.
bool applyPreset(const std::string& path, Session* session, std::string* error);

// Resolves one value text for `key` through the first instance's controller. A value outside 0
// to 1 is limited to the range, as no VST 3 host may send one, with a warning on `err`.
bool resolveValue(const Session& session, const std::string& key, const std::string& text,
                  Resolved* out, FILE* err, std::string* error);
// The two halves of resolveValue: the parameter a key names, and the value of a text for it.
const hostlib::ParamDesc* resolveParam(const Session& session, const std::string& key,
                                       std::string* error);
bool resolveParamValue(const Session& session, const hostlib::ParamDesc* param,
                       const std::string& text, Resolved* out, FILE* err, std::string* error);
bool resolveSettings(const Session& session, const std::vector<ParamSetting>& settings,
                     std::vector<Resolved>* out, FILE* err, std::string* error);

// "12.50 ms": the controller's text of a normalized value, with the parameter's unit.
std::string withUnits(const hostlib::Instance& inst, const hostlib::ParamDesc& p, double v);

} // namespace chost
