// Module entry and exit on Windows: DllMain, called by the C run-time's start-up code for every
// attach and detach. The first process attach finds the DLL's own file and derives the bundle
// paths; the last detach frees them. The loader serialises these calls, so no lock is taken.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <windows.h>

#include "module_state.h"
#include "platform.h"

int32_t refs = 0;
char* bindir = nullptr;
char* datadir = nullptr;

// Not called on Windows (detach does the work), but kept so the three modules share one shape.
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

static BOOL processAttach(void) {
    if (refs != 0) {
        ++refs;
        return TRUE;
    }
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&bindir), &module)) {
        return FALSE;
    }
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    if (length == 0) {
        return FALSE;
    }
    path[MAX_PATH - 1] = '\0'; // a truncated name is not terminated on older systems
    char* slash = strrchr(path, '\\');
    if (slash) {
        *slash = '\0';
    }
    bindir = static_cast<char*>(malloc(strlen(path) + 1));
    if (!bindir) {
        return FALSE;
    }
    memcpy(bindir, path, strlen(path) + 1);
    slash = strrchr(path, '\\');
    if (slash) {
        *slash = '\0';
    }
    const size_t size = strlen(path) + 11;
    datadir = static_cast<char*>(malloc(size));
    if (!datadir) {
        free(bindir);
        bindir = nullptr;
        return FALSE;
    }
    snprintf(datadir, size, "%s%s", path, "\\Resources");
    refs = 1;
    return TRUE;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        return processAttach();
    case DLL_PROCESS_DETACH:
        vstExit();
        return TRUE;
    default: // thread attach and detach
        return TRUE;
    }
}
