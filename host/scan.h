// The scan command: finds the VST 3 bundles in the standard folders (or the given ones), loads
// each in a child process of its own, so that a module that crashes or hangs while loading is
// reported and skipped without taking the scan down, and lists every class it offers.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

namespace chost {

// ~/.vst3, /usr/lib/vst3 and /usr/local/lib/vst3, the folders VST 3 hosts on Linux scan.
std::vector<std::string> standardBundleFolders();

// Exit status 0 when every bundle found loaded, 1 when one failed, crashed or hung.
int scanCommand(const std::vector<std::string>& folders, double timeoutSeconds, FILE* out,
                FILE* err);

} // namespace chost
