// The yield of the state operations' spin on stateLock: gives the rest of the time slice to
// another ready thread (the audio thread that holds the lock, typically). SwitchToThread on
// Windows, sched_yield on Linux and macOS.
#include "platform.h"

#if COMBVANE_WINDOWS
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
void platformYield(void) {
    SwitchToThread();
}
#else
#include <sched.h>
void platformYield(void) {
    sched_yield();
}
#endif
