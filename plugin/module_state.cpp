// The module-wide state shared by the entry code of every platform, and the exit step. Entries
// and exits come one at a time (the host, or on Windows the loader, serialises them), so no
// lock is taken.
#include "module_state.h"

#include <stdlib.h>

int32_t refs = 0;
char* bindir = nullptr;
char* datadir = nullptr;

// Counts down and frees both paths with the last reference. An exit that finds no reference (a
// host's unbalanced ModuleExit or bundleExit, or the detach the Windows loader sends after a
// refused attach) changes nothing: the count never goes below 0, so the next entry still
// computes the paths.
bool vstExit(void) {
    if (refs == 0) {
        return false;
    }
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
