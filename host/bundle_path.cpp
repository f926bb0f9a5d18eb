#include "bundle_path.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

namespace chost {

namespace fs = std::filesystem;

bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static bool isFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string hostBuildTree() {
    // The program's own location, not a path compiled in: a packaged host must not carry the
    // packager's build folder and load whatever sits there on a user's machine. The build puts
    // the host in <tree>/host/, and <tree> holds CMakeCache.txt and combvane.vst3; an installed
    // host (/usr/bin/combvane-host) finds neither in /usr. Two stat calls; the cache is not
    // read.
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) {
        return {};
    }
    const std::string tree = exe.parent_path().parent_path().string();
    if (tree.empty() || !isFile(tree + "/CMakeCache.txt") ||
        !isDirectory(tree + "/combvane.vst3")) {
        return {};
    }
    return tree;
}

std::string findDefaultBundle() {
    std::string candidates[5];
    if (const char* env = getenv("COMBVANE_BUNDLE")) {
        candidates[0] = env;
    }
    if (const std::string tree = hostBuildTree(); !tree.empty()) {
        candidates[1] = tree + "/combvane.vst3";
    }
    if (const char* home = getenv("HOME")) {
        candidates[2] = std::string(home) + "/.vst3/combvane.vst3";
    }
    candidates[3] = "/usr/local/lib/vst3/combvane.vst3";
    candidates[4] = "/usr/lib/vst3/combvane.vst3";
    for (const std::string& c : candidates) {
        if (!c.empty() && isDirectory(c)) {
            return c;
        }
    }
    return {};
}

} // namespace chost
