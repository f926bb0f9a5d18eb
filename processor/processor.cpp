// The processor object: identity, the fixed bus model, initialization, activation and the small
// fixed answers of its three interfaces. Block processing is in process.cpp, state in state.cpp.
// Everything here runs on the host's main thread, never while process() runs.
#include "processor.h"

#include <stdlib.h>
#include <string.h>

#include "iids.h"
#include "object.h"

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
    return objectQueryAnswer(object, &object->refCount, pluginInterfacePosition(iid), obj);
}

static uint32_t pluginAddRef(PluginObject* object) {
    return objectAddRef(&object->refCount);
}

// The last release frees the block, and with it the delay memory of a host that released the
// object while still active (skipping setActive(false) and terminate); a host that followed the
// order has given that memory back already.
static uint32_t pluginRelease(PluginObject* object) {
    const uint32_t count = objectRelease(&object->refCount);
    if (count == 0) {
        free(object->delayMemory);
        free(object);
    }
    return count;
}

// The FUnknown slots of each interface: the object start from the interface's position, then
// the shared routine.
static tresult VSTCALL pluginIComponentQueryInterface(void* self, const char* iid, void** obj) {
    return pluginQueryInterface(pluginFromInterface(self, kPluginPosComponent), iid, obj);
}
static uint32_t VSTCALL pluginIComponentAddRef(void* self) {
    return pluginAddRef(pluginFromInterface(self, kPluginPosComponent));
}
static uint32_t VSTCALL pluginIComponentRelease(void* self) {
    return pluginRelease(pluginFromInterface(self, kPluginPosComponent));
}

static tresult VSTCALL pluginIAudioProcessorQueryInterface(void* self, const char* iid,
                                                           void** obj) {
    return pluginQueryInterface(pluginFromInterface(self, kPluginPosAudioProcessor), iid, obj);
}
static uint32_t VSTCALL pluginIAudioProcessorAddRef(void* self) {
    return pluginAddRef(pluginFromInterface(self, kPluginPosAudioProcessor));
}
static uint32_t VSTCALL pluginIAudioProcessorRelease(void* self) {
    return pluginRelease(pluginFromInterface(self, kPluginPosAudioProcessor));
}

static tresult VSTCALL pluginIProcessContextRequirementsQueryInterface(void* self, const char* iid,
                                                                       void** obj) {
    return pluginQueryInterface(pluginFromInterface(self, kPluginPosContextRequirements), iid, obj);
}
static uint32_t VSTCALL pluginIProcessContextRequirementsAddRef(void* self) {
    return pluginAddRef(pluginFromInterface(self, kPluginPosContextRequirements));
}
static uint32_t VSTCALL pluginIProcessContextRequirementsRelease(void* self) {
    return pluginRelease(pluginFromInterface(self, kPluginPosContextRequirements));
}

static PluginObject* componentObject(void* self) {
    return pluginFromInterface(self, kPluginPosComponent);
}
static PluginObject* processorObject(void* self) {
    return pluginFromInterface(self, kPluginPosAudioProcessor);
}

// A new processor with one reference, owned by the caller, answering the interface iid. The
// interface is checked before anything is allocated: kNoInterface (obj untouched) for one the
// object does not have, kInvalidArgument for a null obj, kOutOfMemory without the block.
tresult pluginCreate(const char* iid, void** obj) {
    const int32_t position = pluginInterfacePosition(iid);
    if (position == kPluginPosNone) {
        return kNoInterface;
    }
    if (!obj) {
        return kInvalidArgument;
    }
    // Zero-filled, so that every member initialize does not set has a defined value.
    PluginObject* p = static_cast<PluginObject*>(calloc(1, sizeof(PluginObject)));
    if (!p) {
        return kOutOfMemory;
    }
    p->vtblIComponent = &pluginVtblIComponent;
    p->vtblIAudioProcessor = &pluginVtblIAudioProcessor;
    p->vtblIProcessContextRequirements = &pluginVtblIProcessContextRequirements;
    p->refCount = 1;
    p->hostContext = nullptr;
    p->delayMemory = nullptr;
    *obj = reinterpret_cast<void**>(p) + position;
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// The bus model: one mono audio input and one mono audio output, both main and active by default.

static constexpr BusInfo busInfoAudioInput = {
    .mediaType = kAudio,
    .direction = kInput,
    .channelCount = 1,
    .name = u"Input",
    .busType = kMain,
    .flags = kDefaultActive,
};
static constexpr BusInfo busInfoAudioOutput = {
    .mediaType = kAudio,
    .direction = kOutput,
    .channelCount = 1,
    .name = u"Output",
    .busType = kMain,
    .flags = kDefaultActive,
};

// The description of a bus named by type, direction and index, or null when there is none.
static const BusInfo* busAt(int32_t type, int32_t dir, int32_t index) {
    if (type != kAudio || index != 0) {
        return nullptr;
    }
    if (dir == kInput) {
        return &busInfoAudioInput;
    }
    if (dir == kOutput) {
        return &busInfoAudioOutput;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// IPluginBase

// Engine at its defaults, both value arrays at the defaults, the exchange flags reset, no bus
// active, no delay memory. kResultFalse while already initialised (a non-null context is held).
static tresult VSTCALL pluginInitialize(void* self, void* context) {
    PluginObject* p = componentObject(self);
    if (p->hostContext) {
        return kResultFalse;
    }
    p->hostContext = context;
    engine_init(&p->engine);
    for (uint32_t i = 0; i < kParamCount; ++i) {
        const ParameterData& row = parameterInData[i];
        p->paramValues[i] = static_cast<float>(row.def);
        engine_set_parameter(&p->engine, static_cast<uint32_t>(row.index), p->paramValues[i]);
    }
    memcpy(p->stateValues, p->paramValues, sizeof(p->stateValues));
    atomicExchange8(&p->stateLock, 0);
    stateSyncedStore(p, 1);
    p->stateLoaded = 0;
    p->busesActive = 0;
    p->inputBusActive = 0;
    p->outputBusActive = 0;
    // A host that initialised with a null context may initialise again while still active: the
    // block it held is given back rather than lost.
    free(p->delayMemory);
    p->delayMemory = nullptr;
    return kResultOk;
}

// Forgets the context and gives back the delay memory. The engine no longer runs (its memory is
// gone) even if a host keeps calling process().
static tresult VSTCALL pluginTerminate(void* self) {
    PluginObject* p = componentObject(self);
    p->hostContext = nullptr;
    free(p->delayMemory);
    p->delayMemory = nullptr;
    p->busesActive = 0;
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// IComponent

static tresult VSTCALL pluginGetControllerClassId(void*, char* classId) {
    if (!classId) {
        return kResultFalse;
    }
    memcpy(classId, dataControllerCID.bytes, 16);
    return kResultOk;
}

static tresult VSTCALL pluginSetIoMode(void*, int32_t) {
    return kNotImplemented;
}

static int32_t VSTCALL pluginGetBusCount(void*, int32_t type, int32_t dir) {
    return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

// Replaces the whole record, so every byte the description does not name is zero.
static tresult VSTCALL pluginGetBusInfo(void*, int32_t type, int32_t dir, int32_t index,
                                        BusInfo* info) {
    const BusInfo* bus = busAt(type, dir, index);
    if (!bus || !info) {
        return kInvalidArgument;
    }
    memcpy(info, bus, sizeof(BusInfo));
    return kResultOk;
}

static tresult VSTCALL pluginGetRoutingInfo(void*, RoutingInfo*, RoutingInfo*) {
    return kNotImplemented;
}

// Stores the host's state unchanged; it takes effect at the next setActive(true).
static tresult VSTCALL pluginActivateBus(void* self, int32_t type, int32_t dir, int32_t index,
                                         TBool state) {
    PluginObject* p = componentObject(self);
    if (!busAt(type, dir, index)) {
        return kInvalidArgument;
    }
    if (dir == kInput) {
        p->inputBusActive = state;
    } else {
        p->outputBusActive = state;
    }
    return kResultOk;
}

// Both states first give back the delay memory. true: prepares the engine for sampleRate with a
// fresh block and resets it. kOutOfMemory when the block cannot be had; kResultFalse when no
// usable sample rate was set up (none yet, zero, negative, not finite or above the limit), in
// which case the engine is not touched. After any failure process() outputs silence until an
// activation succeeds.
static tresult VSTCALL pluginSetActive(void* self, TBool state) {
    PluginObject* p = componentObject(self);
    free(p->delayMemory);
    p->delayMemory = nullptr;
    p->busesActive = 0; // the engine has no memory now: it must not run
    if (!state) {
        return kResultOk;
    }
    if (!engine_rate_usable(p->sampleRate)) {
        return kResultFalse;
    }
    const uint8_t bothActive = p->inputBusActive && p->outputBusActive ? 1 : 0;
    engine_set_sample_rate(&p->engine, p->sampleRate);
    const size_t bytes = engine_mem_req(&p->engine);
    if (bytes != 0) {
        void* memory = malloc(bytes);
        if (!memory) {
            return kOutOfMemory;
        }
        p->delayMemory = memory;
        engine_mem_set(&p->engine, memory);
    }
    engine_reset(&p->engine);
    p->busesActive = bothActive;
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// IAudioProcessor

// Only one mono input and one mono output; nothing is stored, the arrangement is fixed.
static tresult VSTCALL pluginSetBusArrangements(void*, SpeakerArrangement* inputs, int32_t numIns,
                                                SpeakerArrangement* outputs, int32_t numOuts) {
    if (numIns < 0 || numOuts < 0) {
        return kInvalidArgument;
    }
    if (numIns == 1 && numOuts == 1 && inputs && outputs && inputs[0] == kSpeakerArrMono &&
        outputs[0] == kSpeakerArrMono) {
        return kResultTrue;
    }
    return kResultFalse;
}

static tresult VSTCALL pluginGetBusArrangement(void*, int32_t dir, int32_t index,
                                               SpeakerArrangement* arr) {
    if ((dir != kInput && dir != kOutput) || index != 0 || !arr) {
        return kInvalidArgument;
    }
    *arr = kSpeakerArrMono;
    return kResultOk;
}

// 32-bit samples only; kNotImplemented (not kResultFalse) for anything else.
static tresult VSTCALL pluginCanProcessSampleSize(void*, int32_t symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kNotImplemented;
}

static uint32_t VSTCALL pluginGetLatencySamples(void*) {
    return 0;
}

// Stores the sample rate as the engine's float (engine_rate_from_host), validating nothing
// (setActive(true) refuses an unusable one);
// kResultOk always. A null setup leaves the stored rate as it is.
static tresult VSTCALL pluginSetupProcessing(void* self, ProcessSetup* setup) {
    PluginObject* p = processorObject(self);
    if (setup) {
        p->sampleRate = engine_rate_from_host(setup->sampleRate);
    }
    return kResultOk;
}

static tresult VSTCALL pluginSetProcessing(void*, TBool) {
    return kNotImplemented;
}
static uint32_t VSTCALL pluginGetTailSamples(void*) {
    return 0;
}

// ---------------------------------------------------------------------------------------------
// IProcessContextRequirements: no process-context field is needed.

static uint32_t VSTCALL pluginGetProcessContextRequirements(void*) {
    return 0;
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
