#include "processor.h"

#include <stdlib.h>

#include "iids.h"

// ---------------------------------------------------------------------------------------------
// Identity and reference counting, shared by the three interfaces.

int32_t pluginInterfacePosition(const char* iid) {
    if (tuidEqual(iid, Steinberg_FUnknown_iid) || tuidEqual(iid, Steinberg_IPluginBase_iid) ||
        tuidEqual(iid, Steinberg_Vst_IComponent_iid)) {
        return kPluginPosComponent;
    }
    if (tuidEqual(iid, Steinberg_Vst_IAudioProcessor_iid)) {
        return kPluginPosAudioProcessor;
    }
    if (tuidEqual(iid, Steinberg_Vst_IProcessContextRequirements_iid)) {
        return kPluginPosContextRequirements;
    }
    return kPluginPosNone;
}

tresult pluginQueryInterface(PluginObject* object, const char* iid, void** obj) {
    const int32_t position = pluginInterfacePosition(iid);
    if (position == kPluginPosNone) {
        if (obj) {
            *obj = nullptr;
        }
        return kNoInterface;
    }
    if (!obj) {
        return kInvalidArgument;
    }
    atomicAddFetch32(&object->refCount, 1);
    *obj = reinterpret_cast<void**>(object) + position;
    return kResultOk;
}

static uint32_t pluginAddRef(PluginObject* object) {
    return static_cast<uint32_t>(atomicAddFetch32(&object->refCount, 1));
}

static uint32_t pluginRelease(PluginObject* object) {
    const int32_t count = atomicAddFetch32(&object->refCount, -1);
    if (count == 0) {
        free(object);
        return 0;
    }
    return static_cast<uint32_t>(count);
}

#define PLUGIN_FUNKNOWN(Interface, position)                                                       \
    static tresult VSTCALL plugin##Interface##QueryInterface(void* self, const char* iid,          \
                                                             void** obj) {                         \
        return pluginQueryInterface(pluginFromInterface(self, position), iid, obj);                \
    }                                                                                              \
    static uint32_t VSTCALL plugin##Interface##AddRef(void* self) {                                \
        return pluginAddRef(pluginFromInterface(self, position));                                  \
    }                                                                                              \
    static uint32_t VSTCALL plugin##Interface##Release(void* self) {                               \
        return pluginRelease(pluginFromInterface(self, position));                                 \
    }

PLUGIN_FUNKNOWN(IComponent, kPluginPosComponent)
PLUGIN_FUNKNOWN(IAudioProcessor, kPluginPosAudioProcessor)
PLUGIN_FUNKNOWN(IProcessContextRequirements, kPluginPosContextRequirements)
#undef PLUGIN_FUNKNOWN

// ---------------------------------------------------------------------------------------------
// Placeholders until the processor's behaviour lands.

static tresult VSTCALL pluginInitialize(void*, void*) {
    return kNotImplemented;
}
static tresult VSTCALL pluginTerminate(void*) {
    return kNotImplemented;
}
static tresult VSTCALL pluginGetControllerClassId(void*, char*) {
    return kNotImplemented;
}
static tresult VSTCALL pluginSetIoMode(void*, int32_t) {
    return kNotImplemented;
}
static int32_t VSTCALL pluginGetBusCount(void*, int32_t, int32_t) {
    return 0;
}
static tresult VSTCALL pluginGetBusInfo(void*, int32_t, int32_t, int32_t, BusInfo*) {
    return kNotImplemented;
}
static tresult VSTCALL pluginGetRoutingInfo(void*, RoutingInfo*, RoutingInfo*) {
    return kNotImplemented;
}
static tresult VSTCALL pluginActivateBus(void*, int32_t, int32_t, int32_t, TBool) {
    return kNotImplemented;
}
static tresult VSTCALL pluginSetActive(void*, TBool) {
    return kNotImplemented;
}
static tresult VSTCALL pluginSetState(void*, IBStream*) {
    return kNotImplemented;
}
static tresult VSTCALL pluginGetState(void*, IBStream*) {
    return kNotImplemented;
}
static tresult VSTCALL pluginSetBusArrangements(void*, SpeakerArrangement*, int32_t,
                                                SpeakerArrangement*, int32_t) {
    return kNotImplemented;
}
static tresult VSTCALL pluginGetBusArrangement(void*, int32_t, int32_t, SpeakerArrangement*) {
    return kNotImplemented;
}
static tresult VSTCALL pluginCanProcessSampleSize(void*, int32_t) {
    return kNotImplemented;
}
static uint32_t VSTCALL pluginGetLatencySamples(void*) {
    return 0;
}
static tresult VSTCALL pluginSetupProcessing(void*, ProcessSetup*) {
    return kNotImplemented;
}
static tresult VSTCALL pluginSetProcessing(void*, TBool) {
    return kNotImplemented;
}
static tresult VSTCALL pluginProcess(void*, ProcessData*) {
    return kNotImplemented;
}
static uint32_t VSTCALL pluginGetTailSamples(void*) {
    return 0;
}
static uint32_t VSTCALL pluginGetProcessContextRequirements(void*) {
    return 0;
}

int stateRead(IBStream*, void**, int64_t*) {
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Function tables, in the interfaces' slot order.

const IComponentVtbl pluginVtblIComponent = {
    .queryInterface = pluginIComponentQueryInterface,
    .addRef = pluginIComponentAddRef,
    .release = pluginIComponentRelease,
    .initialize = pluginInitialize,
    .terminate = pluginTerminate,
    .getControllerClassId = pluginGetControllerClassId,
    .setIoMode = pluginSetIoMode,
    .getBusCount = pluginGetBusCount,
    .getBusInfo = pluginGetBusInfo,
    .getRoutingInfo = pluginGetRoutingInfo,
    .activateBus = pluginActivateBus,
    .setActive = pluginSetActive,
    .setState = pluginSetState,
    .getState = pluginGetState,
};

const IAudioProcessorVtbl pluginVtblIAudioProcessor = {
    .queryInterface = pluginIAudioProcessorQueryInterface,
    .addRef = pluginIAudioProcessorAddRef,
    .release = pluginIAudioProcessorRelease,
    .setBusArrangements = pluginSetBusArrangements,
    .getBusArrangement = pluginGetBusArrangement,
    .canProcessSampleSize = pluginCanProcessSampleSize,
    .getLatencySamples = pluginGetLatencySamples,
    .setupProcessing = pluginSetupProcessing,
    .setProcessing = pluginSetProcessing,
    .process = pluginProcess,
    .getTailSamples = pluginGetTailSamples,
};

const IProcessContextRequirementsVtbl pluginVtblIProcessContextRequirements = {
    .queryInterface = pluginIProcessContextRequirementsQueryInterface,
    .addRef = pluginIProcessContextRequirementsAddRef,
    .release = pluginIProcessContextRequirementsRelease,
    .getProcessContextRequirements = pluginGetProcessContextRequirements,
};
