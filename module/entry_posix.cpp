// Module entry and exit on Linux (ModuleEntry/ModuleExit) and macOS (bundleEntry/bundleExit).
// Entries and exits are counted; the first entry finds the module's own file through the dynamic
// loader and derives the bundle paths, the last exit frees them. The host calls these one at a
// time, so no lock is taken.
#include <dlfcn.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "module_state.h"
#include "platform.h"

int32_t refs = 0;
char* bindir = nullptr;
char* datadir = nullptr;

// Allocate-and-format: a new heap string, or null when the allocation fails.
static char* x_asprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
static char* x_asprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length < 0) {
        return nullptr;
    }
    char* s = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (!s) {
        return nullptr;
    }
    va_start(args, format);
    vsnprintf(s, static_cast<size_t>(length) + 1, format, args);
    va_end(args);
    return s;
}

static bool vstEntry(void) {
    if (refs != 0) {
        ++refs;
        return true;
    }
    // vstExit's own address lies inside this module: the loader tells which file holds it.
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&vstExit), &info) == 0 || !info.dli_fname) {
        return false;
    }
    char* path = realpath(info.dli_fname, nullptr);
    if (!path) {
        return false;
    }
    char* slash = strrchr(path, '/');
    if (slash) {
        *slash = '\0';
    }
    bindir = strdup(path);
    if (!bindir) {
        free(path);
        return false;
    }
    slash = strrchr(path, '/');
    if (slash) {
        *slash = '\0';
    }
    datadir = x_asprintf("%s/Resources", path);
    if (!datadir) {
        free(bindir);
        bindir = nullptr;
        free(path);
        return false;
    }
    free(path);
    refs = 1;
    return true;
}

bool vstExit(void) {
    --refs;
    if (refs != 0) {
        return true;
    }
    free(bindir);
    free(datadir);
    bindir = nullptr;
    datadir = nullptr;
    return false;
}

#if COMBVANE_MACOS
extern "C" COMBVANE_EXPORT bool bundleEntry(void*) {
    return vstEntry();
}
extern "C" COMBVANE_EXPORT bool bundleExit(void) {
    return vstExit();
}
#else
extern "C" COMBVANE_EXPORT bool ModuleEntry(void*) {
    return vstEntry();
}
extern "C" COMBVANE_EXPORT bool ModuleExit(void) {
    return vstExit();
}
#endif
