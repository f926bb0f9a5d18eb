// Compiled only into the test variant of the module: lets a test read the module's own paths
// and entry count. The shipped module exports nothing of this.
#include "module_state.h"
#include "platform.h"

extern "C" COMBVANE_EXPORT const char* combvaneTestBindir(void) {
    return bindir;
}
extern "C" COMBVANE_EXPORT const char* combvaneTestDatadir(void) {
    return datadir;
}
extern "C" COMBVANE_EXPORT int32_t combvaneTestRefs(void) {
    return refs;
}
