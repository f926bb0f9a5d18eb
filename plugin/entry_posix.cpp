// Module entry and exit on Linux (ModuleEntry/ModuleExit) and macOS (bundleEntry/bundleExit).
// Entries and exits are counted; the first entry finds the module's own file through the dynamic
// loader and derives the bundle paths, the last exit frees them. The host calls these one at a
// time, so no lock is taken.
#include "platform.h"

#if COMBVANE_LINUX
#include <link.h>
#else
#include <dlfcn.h>
#endif
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "module_state.h"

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

#if COMBVANE_LINUX
// The loaded file whose segments hold an address, as the loader names it: the path the host
// opened, links not resolved. dl_iterate_phdr is part of libc itself on every glibc version
// (dladdr was in libdl before glibc 2.34, a library this module does not link).
struct FileOfAddress {
    uintptr_t address;
    const char* name;
};

static int findFileOfAddress(struct dl_phdr_info* info, size_t, void* data) {
    FileOfAddress* query = static_cast<FileOfAddress*>(data);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && query->address - start < segment.p_memsz) {
            query->name = info->dlpi_name;
            return 1;
        }
    }
    return 0;
}

static const char* loadedFileOf(uintptr_t address) {
    FileOfAddress query = {address, nullptr};
    dl_iterate_phdr(findFileOfAddress, &query);
    return query.name && query.name[0] ? query.name : nullptr;
}
#else
static const char* loadedFileOf(uintptr_t address) {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(address), &info) == 0) {
        return nullptr;
    }
    return info.dli_fname;
}
#endif

static bool vstEntry(void) {
    if (refs != 0) {
        ++refs;
        return true;
    }
    // vstExit's own address lies inside this module: the loader tells which file holds it.
    const char* file = loadedFileOf(reinterpret_cast<uintptr_t>(&vstExit));
    if (!file) {
        return false;
    }
    char* path = realpath(file, nullptr);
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
