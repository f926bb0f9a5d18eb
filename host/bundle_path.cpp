#include "bundle_path.h"

#include <stdlib.h>
#include <sys/stat.h>

#include "module_loader.h"

namespace chost {

bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string findDefaultBundle() {
    std::string candidates[4];
    candidates[0] = hostlib::defaultBundlePath(); // $COMBVANE_BUNDLE, else the build tree's
    if (const char* home = getenv("HOME")) {
        candidates[1] = std::string(home) + "/.vst3/combvane.vst3";
    }
    candidates[2] = "/usr/local/lib/vst3/combvane.vst3";
    candidates[3] = "/usr/lib/vst3/combvane.vst3";
    for (const std::string& c : candidates) {
        if (!c.empty() && isDirectory(c)) {
            return c;
        }
    }
    return {};
}

} // namespace chost
