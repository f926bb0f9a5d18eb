// The export every host looks up first. Always the same pointer, before, during and after the
// module entry; no reference is added (the factory does not count).
#include "factory.h"
#include "platform.h"

extern "C" COMBVANE_EXPORT IPluginFactory* VSTCALL GetPluginFactory(void) {
    return reinterpret_cast<IPluginFactory*>(const_cast<FactoryObject*>(&factory));
}
