// Minimal <sched.h> for the macOS cross build of the module.
#ifndef COMBVANE_SDK_SCHED_H
#define COMBVANE_SDK_SCHED_H

#ifdef __cplusplus
extern "C" {
#endif

int sched_yield(void);

#ifdef __cplusplus
}
#endif

#endif
