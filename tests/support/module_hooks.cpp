// Compiled only into the test variant of the module: lets a test read the module-wide state
// (entry count and the two paths) and, where the linker wraps malloc and calloc (GNU ld's
// --wrap, COMBVANE_TEST_WRAP_ALLOCATIONS), make the module's allocations fail. The shipped
// module exports nothing of this.
#include <stddef.h>

#include "module_state.h"
#include "platform.h"

extern "C" COMBVANE_EXPORT int32_t combvaneTestRefs(void) {
    return refs;
}
extern "C" COMBVANE_EXPORT const char* combvaneTestBindir(void) {
    return bindir;
}
extern "C" COMBVANE_EXPORT const char* combvaneTestDatadir(void) {
    return datadir;
}

#if COMBVANE_TEST_WRAP_ALLOCATIONS
// Allocations left before they start failing; -1: never fail.
static int32_t allocationsBeforeFailure = -1;

static bool allocationFails(void) {
    if (allocationsBeforeFailure == 0) {
        return true;
    }
    if (allocationsBeforeFailure > 0) {
        --allocationsBeforeFailure;
    }
    return false;
}

// Every allocation inside the module arrives here instead of at the C library.
extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __wrap_malloc(size_t size) {
    return allocationFails() ? nullptr : __real_malloc(size);
}
extern "C" void* __wrap_calloc(size_t count, size_t size) {
    return allocationFails() ? nullptr : __real_calloc(count, size);
}

// after = 0: every allocation from now on fails; n > 0: n more succeed first; -1: none fails.
extern "C" COMBVANE_EXPORT void combvaneTestFailAllocations(int32_t after) {
    allocationsBeforeFailure = after;
}
#endif
