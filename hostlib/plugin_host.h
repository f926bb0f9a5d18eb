// One plug-in instance as a host drives it: processor and controller created from the factory,
// initialised, state moved from processor to controller, buses activated, processing set up, and
// blocks processed with mono (or any) channel layouts.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "vst3_abi.h"

namespace hostlib {

// A host context object: answers no interface, counts nothing. Plug-ins only store it.
FUnknown* hostContext();

struct ProcessBuffers {
    std::vector<std::vector<float>> in, out; // channels per side (one bus each)
    std::vector<float*> inPtrs, outPtrs;
    AudioBusBuffers inBus{}, outBus{};
    ProcessData data{};

    // numSamples frames, inChannels/outChannels channels on one input and one output bus.
    void resize(int32_t numSamples, int inChannels = 1, int outChannels = 1);
    // The ProcessData for the current buffers and the given parameter changes.
    ProcessData* get(IParameterChanges* changes = nullptr);
};

struct Instance {
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;

    Instance() = default;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance() { destroy(); }

    // Creates the processor (through IComponent) and its controller (through the processor's
    // controller class identifier). Returns false with a message on any failure.
    bool create(IPluginFactory* factory, std::string* error = nullptr);
    // initialize on both objects with hostContext().
    bool initialize();
    // The processor's state into the controller, as hosts do after creating both.
    bool syncController();
    // setupProcessing, both buses active, setActive(true), setProcessing(true).
    bool activate(double sampleRate, int32_t maxBlock = 4096, int32_t processMode = kRealtime);
    void deactivate();
    tresult process(ProcessBuffers& buffers, IParameterChanges* changes = nullptr);
    std::vector<uint8_t> getState();
    tresult setState(const std::vector<uint8_t>& bytes);
    // terminate both and release every reference.
    void destroy();

    bool active = false;
    bool initialized = false;
};

} // namespace hostlib
