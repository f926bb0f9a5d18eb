#include "platform.h"

#if COMBVANE_WINDOWS
extern "C" __declspec(dllimport) int __stdcall SwitchToThread(void);
void platformYield(void) {
    SwitchToThread();
}
#else
#include <sched.h>
void platformYield(void) {
    sched_yield();
}
#endif
