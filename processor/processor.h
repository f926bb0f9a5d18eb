// The audio processor: one heap record implementing IComponent (with IPluginBase),
// IAudioProcessor and IProcessContextRequirements.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "engine.h"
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
    float sampleRate;               // Hz, from setupProcessing
    float paramValues[kParamCount]; // audio thread's plain values
    float stateValues[kParamCount]; // shared with getState/setState, under stateLock
    uint8_t stateLock;              // 0 free, 1 held; atomic exchange only
    uint8_t stateSynced;
    uint8_t stateLoaded;
    const float* inputChannels[kProcessorInputChannels];
    float* outputChannels[kProcessorOutputChannels];
    uint8_t busesActive;
    uint8_t inputBusActive;
    uint8_t outputBusActive;
    void* delayMemory; // the engine's ring, owned here
    IBStream* stateStream;
};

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

// Shared by every interface of the object: the object start from the pointer of position k.
static inline PluginObject* pluginFromInterface(void* self, int32_t position) {
    return reinterpret_cast<PluginObject*>(static_cast<char*>(self) -
                                           position * static_cast<ptrdiff_t>(sizeof(void*)));
}

tresult pluginQueryInterface(PluginObject* object, const char* iid, void** obj);

// Reads the whole host stream into one new heap block (see processor/state.cpp). Returns 0 on
// success and -1 on failure; on failure nothing is handed out.
int stateRead(IBStream* stream, void** data, int64_t* length);
