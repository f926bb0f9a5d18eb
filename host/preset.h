// The preset command: a .vstpreset file's header, chunks and values; saving a preset from typed
// settings (the factory presets are saved so); listing the presets in the VST 3 preset folders.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "session.h"

namespace chost {

// The folders VST 3 hosts on Linux read presets from, each holding <vendor>/<plug-in name>/:
// ~/.vst3/presets, /usr/share/vst3/presets and /usr/local/share/vst3/presets.
std::vector<std::string> standardPresetFolders();

// Saves the state of `bundle`'s plug-in after `presetIn` (if any) and `sets` as a .vstpreset:
// the values reach the processor as parameter changes of one processed block, so the file holds
// the plug-in's own state of them.
int savePresetCommand(const std::string& path, const std::string& bundle,
                      const std::string& presetIn, const std::vector<ParamSetting>& sets, FILE* out,
                      FILE* err);

// Lists the .vstpreset files in `folders` (empty: the standard ones and, for a host run from its
// build tree, the presets that tree built) by vendor and plug-in.
int listPresetsCommand(const std::vector<std::string>& folders, FILE* out, FILE* err);

} // namespace chost
