// The audio processor: one heap record implementing IComponent (with IPluginBase),
// IAudioProcessor and IProcessContextRequirements.
//
// Threads: every operation runs on the host's main thread, outside process(), except process()
// itself (the audio thread) and getState/setState, which may overlap process(). The two sides
// meet only through stateLock, stateValues, stateSynced and stateLoaded.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "engine.h"
#include "lx_realtime.h"
#include "params.h"
#include "vst3_abi.h"

enum : uint32_t { kProcessorInputChannels = 1, kProcessorOutputChannels = 1 };

struct PluginObject {
    const IComponentVtbl* vtblIComponent;                                   // position 0
    const IAudioProcessorVtbl* vtblIAudioProcessor;                         // position 1
    const IProcessContextRequirementsVtbl* vtblIProcessContextRequirements; // position 2
    int32_t refCount;                                                       // shared, atomic
    void* hostContext; // set by initialize; never called through, no reference taken
    struct engine engine;
    float sampleRate;               // Hz, from setupProcessing; 0 until the first one
    float paramValues[kParamCount]; // audio thread's plain values
    float stateValues[kParamCount]; // shared with getState/setState, under stateLock
    uint8_t stateLock;              // 0 free, 1 held; atomic exchange only
    uint8_t stateSynced;            // 1: paramValues and stateValues reconciled (see below)
    uint8_t stateLoaded;            // 1: setState stored values not taken yet (under the lock)
    const float* inputChannels[kProcessorInputChannels];
    float* outputChannels[kProcessorOutputChannels];
    uint8_t busesActive; // 1 only while the engine has its memory and both buses were active
    uint8_t inputBusActive;
    uint8_t outputBusActive;
    void* delayMemory; // the engine's ring, owned here
    IBStream* stateStream;
};

// The three interface pointers come first, then the shared count and the context; the rest
// follows in declaration order.
static_assert(offsetof(PluginObject, vtblIComponent) == 0);
static_assert(offsetof(PluginObject, vtblIAudioProcessor) == sizeof(void*));
static_assert(offsetof(PluginObject, vtblIProcessContextRequirements) == 2 * sizeof(void*));
static_assert(offsetof(PluginObject, refCount) == 3 * sizeof(void*));
static_assert(offsetof(PluginObject, hostContext) == 4 * sizeof(void*));
static_assert(offsetof(PluginObject, engine) == 5 * sizeof(void*));
static_assert(offsetof(PluginObject, sampleRate) >=
              offsetof(PluginObject, engine) + sizeof(engine));
static_assert(offsetof(PluginObject, paramValues) == offsetof(PluginObject, sampleRate) + 4);
static_assert(offsetof(PluginObject, stateValues) ==
              offsetof(PluginObject, paramValues) + 4 * kParamCount);
static_assert(offsetof(PluginObject, stateLock) ==
              offsetof(PluginObject, stateValues) + 4 * kParamCount);
static_assert(offsetof(PluginObject, stateSynced) == offsetof(PluginObject, stateLock) + 1);
static_assert(offsetof(PluginObject, stateLoaded) == offsetof(PluginObject, stateLock) + 2);
static_assert(offsetof(PluginObject, inputChannels) > offsetof(PluginObject, stateLoaded));
static_assert(offsetof(PluginObject, outputChannels) ==
              offsetof(PluginObject, inputChannels) + sizeof(void*) * kProcessorInputChannels);
static_assert(offsetof(PluginObject, busesActive) ==
              offsetof(PluginObject, outputChannels) + sizeof(void*) * kProcessorOutputChannels);
static_assert(offsetof(PluginObject, inputBusActive) == offsetof(PluginObject, busesActive) + 1);
static_assert(offsetof(PluginObject, outputBusActive) == offsetof(PluginObject, busesActive) + 2);
static_assert(offsetof(PluginObject, delayMemory) > offsetof(PluginObject, outputBusActive));
static_assert(offsetof(PluginObject, stateStream) ==
              offsetof(PluginObject, delayMemory) + sizeof(void*));
static_assert(sizeof(PluginObject) == offsetof(PluginObject, stateStream) + sizeof(void*));

// stateSynced is written only with stateLock held, but the audio thread also reads it without
// the lock, to skip a parameter pass that has nothing to do (processor/process.cpp); so every
// access to it is atomic. Relaxed order is enough: the lock orders everything it guards, and a
// pass that reads an old value does what it would have done had it come a moment earlier.
static inline uint8_t stateSyncedLoad(const PluginObject* p) {
#if defined(_MSC_VER) && !defined(__clang__)
    return *reinterpret_cast<const volatile uint8_t*>(&p->stateSynced);
#else
    return __atomic_load_n(&p->stateSynced, __ATOMIC_RELAXED);
#endif
}

static inline void stateSyncedStore(PluginObject* p, uint8_t value) {
#if defined(_MSC_VER) && !defined(__clang__)
    *reinterpret_cast<volatile uint8_t*>(&p->stateSynced) = value;
#else
    __atomic_store_n(&p->stateSynced, value, __ATOMIC_RELAXED);
#endif
}

extern const IComponentVtbl pluginVtblIComponent;
extern const IAudioProcessorVtbl pluginVtblIAudioProcessor;
extern const IProcessContextRequirementsVtbl pluginVtblIProcessContextRequirements;

// Interface positions inside a PluginObject.
enum : int32_t {
    kPluginPosComponent = 0,
    kPluginPosAudioProcessor = 1,
    kPluginPosContextRequirements = 2,
    kPluginPosNone = -1
};

// The position that answers an interface identifier, or kPluginPosNone.
int32_t pluginInterfacePosition(const char* iid);

// The factory's createInstance for the processor class (processor.cpp): a new object with one
// reference at the position of iid in *obj.
tresult pluginCreate(const char* iid, void** obj);

// Shared by every interface of the object: the object start from the pointer of position k.
static inline PluginObject* pluginFromInterface(void* self, int32_t position) {
    return reinterpret_cast<PluginObject*>(static_cast<char*>(self) -
                                           position * static_cast<ptrdiff_t>(sizeof(void*)));
}

tresult pluginQueryInterface(PluginObject* object, const char* iid, void** obj);

// IAudioProcessor::process (processor/process.cpp). Audio thread; never fails, always kResultOk.
tresult VSTCALL pluginProcess(void* self, ProcessData* data) LX_NONBLOCKING;

// IComponent::getState and ::setState (processor/state.cpp). Any host thread, also while
// process() runs; they wait for the audio thread's parameter pass at most once.
tresult VSTCALL pluginGetState(void* self, IBStream* stream);
tresult VSTCALL pluginSetState(void* self, IBStream* stream);
