// The module's only static object: the plug-in factory.
#pragma once

#include "vst3_abi.h"

struct FactoryObject {
    const IPluginFactoryVtbl* vtbl;
};

extern const FactoryObject factory;
extern const IPluginFactoryVtbl factoryVtbl;
