/*
 * Picks the bundle path: a COMBVANE_BUNDLE environment variable that is not empty wins over the
 * path fixed at build time.
 */
#include <stdlib.h>

#include <string>

#include "module_loader.h"

namespace hostlib {

std::string defaultBundlePath() {
    if (const char* env = getenv("COMBVANE_BUNDLE")) {
        if (*env) {
            return env;
        }
    }
    return COMBVANE_DEFAULT_BUNDLE;
}

} // namespace hostlib
