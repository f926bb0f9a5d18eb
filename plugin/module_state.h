// Module-wide state: counted entries and the module's own location, computed at the first entry.
#pragma once

#include <stdint.h>

extern int32_t refs;  // successful entries not yet matched by an exit
extern char* bindir;  // directory holding the module file, no trailing separator
extern char* datadir; // the bundle's Contents/Resources directory

// The exit step shared by ModuleExit, bundleExit and the Windows process detach: false once the
// last reference is gone, and false without a change when there was none.
bool vstExit(void);
