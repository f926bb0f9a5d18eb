// Module entry and exit on Windows: DllMain, called by the C run-time's start-up code for every
// attach and detach notification. The first process attach finds the DLL's own file and derives
// the bundle paths; the detach that brings the count back to 0 frees them. The loader serialises
// these calls, so no lock is taken.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <windows.h>

#include "module_state.h"
#include "platform.h"

// Process attach. FALSE makes the loader refuse the DLL; refs then stays 0 and nothing is kept.
static BOOL processAttach(void) {
    if (refs != 0) {
        ++refs;
        return TRUE;
    }
    // The address of one of our own variables names this module, whatever the host loaded.
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&bindir), &module)) {
        return FALSE;
    }
    char path[MAX_PATH];
    if (GetModuleFileNameA(module, path, MAX_PATH) == 0) {
        return FALSE;
    }
    path[MAX_PATH - 1] = '\0'; // older systems leave a truncated name unterminated

    // ...\combvane.vst3\Contents\x86_64-win\combvane.vst3 -> ...\Contents\x86_64-win
    char* separator = strrchr(path, '\\');
    if (separator) {
        *separator = '\0';
    }
    const size_t bindirSize = strlen(path) + 1;
    bindir = static_cast<char*>(malloc(bindirSize));
    if (!bindir) {
        return FALSE;
    }
    memcpy(bindir, path, bindirSize);

    // ...\Contents\x86_64-win -> ...\Contents, then ...\Contents\Resources
    separator = strrchr(path, '\\');
    if (separator) {
        *separator = '\0';
    }
    const size_t datadirSize = strlen(path) + 11; // "\Resources" and the terminator
    datadir = static_cast<char*>(malloc(datadirSize));
    if (!datadir) {
        free(bindir);
        bindir = nullptr;
        return FALSE;
    }
    snprintf(datadir, datadirSize, "%s%s", path, "\\Resources");
    refs = 1;
    return TRUE;
}

// The loader's entry point (exported as ordinal 1). Thread notifications leave the count alone;
// detach always answers TRUE.
extern "C" COMBVANE_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        return processAttach();
    case DLL_PROCESS_DETACH:
        vstExit();
        return TRUE;
    default: // DLL_THREAD_ATTACH, DLL_THREAD_DETACH and anything else
        return TRUE;
    }
}
