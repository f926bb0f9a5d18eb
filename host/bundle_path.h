// Where the host finds combvane.vst3 when no bundle is named: $COMBVANE_BUNDLE, the bundle
// built next to this host, then the folders VST 3 hosts scan.
#pragma once

#include <string>

namespace chost {

// Empty if no bundle is found.
std::string findDefaultBundle();
bool isDirectory(const std::string& path);

} // namespace chost
