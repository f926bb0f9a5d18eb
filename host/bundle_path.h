// Where the host finds combvane.vst3 when no bundle is named: $COMBVANE_BUNDLE, the bundle of the
// build tree this host runs from, then the folders VST 3 hosts scan.
#pragma once

#include <string>

namespace chost {

// Empty if no bundle is found.
std::string findDefaultBundle();
// The build tree this host program runs from; empty for an installed host.
std::string hostBuildTree();
bool isDirectory(const std::string& path);

} // namespace chost
