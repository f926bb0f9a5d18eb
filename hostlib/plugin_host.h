// One plug-in instance as a host drives it, for any effect: processor and controller created from
// the factory (a separate controller class, or the processor itself when it is a single-object
// plug-in), initialised, given a component handler, state moved from processor to controller,
// buses and parameters read, buses arranged and activated, processing set up, and blocks
// processed. The command-line host and the host-level tests use this one driver.
//
// The steps can be taken one at a time (create, initialize, connect, syncController, describe,
// arrange, activate), as the tests of each host conversation do, or all at once with open().
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "param_changes.h"
#include "plugin_module.h"
#include "vst3_abi.h"

namespace hostlib {

// A host context object: answers no interface, counts nothing. Plug-ins only store it.
FUnknown* hostContext();

// The ProcessData of one realtime block of 32-bit samples on one input and one output bus, with
// the given parameter changes (null: none); the record points at the two buses.
ProcessData realtimeBlock(AudioBusBuffers* in, AudioBusBuffers* out, int32_t numSamples,
                          IParameterChanges* changes);

// Caller-owned buffers for one input and one output bus, for tests that look at the exact
// pointers and buffers a plug-in receives.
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

struct BusDesc {
    std::string name;
    int32_t channels = 0;
    int32_t busType = 0;
    uint32_t flags = 0;
};

struct ParamDesc {
    ParamID id = 0;
    std::string title, shortTitle, units;
    int32_t stepCount = 0;
    double defaultNormalized = 0.0;
    int32_t unitId = 0;
    int32_t flags = 0;
};

// A speaker arrangement for a channel count (mono, stereo, else the first n speakers).
SpeakerArrangement arrangementFor(int32_t channels);
std::string arrangementName(SpeakerArrangement arr);

struct Instance {
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;

    Instance() = default;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance() { destroy(); }

    // --- Steps -----------------------------------------------------------------------------

    // Creates the processor of class `cid` (through IComponent, with IAudioProcessor) and its
    // controller: the processor itself if it answers IEditController, else the class its
    // getControllerClassId names (none if it names none). False with a message on any failure.
    bool create(IPluginFactory* factory, const char* cid, std::string* error);
    // The same for the processor class of the bundle this project builds.
    bool create(IPluginFactory* factory, std::string* error = nullptr);
    // initialize on both objects with hostContext().
    bool initialize(std::string* error = nullptr);
    // A component handler for the controller (edits from the plug-in are accepted, not acted on).
    void connect();
    // The processor's state into the controller, as hosts do after creating both.
    bool syncController();
    // Reads buses, parameters, latency, tail and sample sizes.
    void describe();
    // All of the above for class `cls` of `module`, as a DAW does when it inserts the effect;
    // false with a message if any step fails or the plug-in cannot process 32-bit samples.
    bool open(const PluginModule& module, const ClassInfo& cls, std::string* error);

    // Chooses `inChannels`/`outChannels` on the main buses (the other buses keep theirs) with
    // setBusArrangements; false if the plug-in refuses. The bus descriptions are read again.
    bool arrange(int32_t inChannels, int32_t outChannels);
    // setBusArrangements (the arrangement chosen with arrange(), else the buses' own),
    // setupProcessing (32-bit), the main buses and the default-active ones on, setActive(true),
    // setProcessing(true); buffers for every bus are made here, so no block allocates.
    bool activate(double sampleRate, int32_t maxBlock = 4096, int32_t processMode = kRealtime,
                  std::string* error = nullptr);
    void deactivate();

    // One block through the driver's own buffers: `in` holds the main input bus's channels,
    // `out` receives the main output bus's channels; every other bus gets silent or scratch
    // buffers, and a process context counts the samples. `changes` may be null.
    tresult process(const float* const* in, float* const* out, int32_t numSamples,
                    IParameterChanges* changes);
    // One block through the caller's buffers (one bus per side, no process context).
    tresult process(ProcessBuffers& buffers, IParameterChanges* changes = nullptr);

    // --- Controller conversations ----------------------------------------------------------

    // The controller's normalized value for a text; false if it parses none or the text is not
    // well-formed UTF-8 (then `error` says so).
    bool valueForText(ParamID id, const std::string& text, double* normalized,
                      std::string* error = nullptr) const;
    std::string textForValue(ParamID id, double normalized) const;
    double normalized(ParamID id) const;
    void setNormalized(ParamID id, double value) const;
    const ParamDesc* findParam(const std::string& key) const; // title, short title or id

    // --- State -----------------------------------------------------------------------------

    // The processor's state (empty if it gives none), and its setState with these bytes.
    std::vector<uint8_t> getState();
    tresult setState(const std::vector<uint8_t>& bytes);
    // The processor's state, and the controller's own (empty when it has none).
    bool processorState(std::vector<uint8_t>* bytes) const;
    bool controllerState(std::vector<uint8_t>* bytes) const;
    // Loads a preset the way hosts do: processor setState, controller setComponentState with the
    // same bytes, then controller setState with its own bytes, if any.
    bool loadState(const std::vector<uint8_t>& component, const std::vector<uint8_t>* controller,
                   std::string* error);

    // terminate both and release every reference.
    void destroy();

    bool active = false;
    bool initialized = false; // the processor's initialize succeeded

    std::vector<BusDesc> audioIn, audioOut, eventIn, eventOut;
    std::vector<ParamDesc> params;
    std::string controllerCid; // text; empty for a single-object plug-in
    bool singleObject = false;
    bool supports64 = false;
    uint32_t latency = 0, tail = 0;
    double sampleRate = 0.0;
    int64_t samplePosition = 0;

private:
    void readBuses();
    void readParams();

    bool controllerInitialized_ = false, described_ = false, handlerSet_ = false;
    std::vector<SpeakerArrangement> inArrangement_, outArrangement_; // chosen by arrange()

    struct Side {
        std::vector<std::vector<float>> scratch; // per bus, channels × maxBlock
        std::vector<std::vector<float*>> ptrs;
        std::vector<AudioBusBuffers> buses;
    };
    Side in_, out_;
    int32_t maxBlock_ = 0;
    int32_t processMode_ = kRealtime;
    ProcessContext context_{};
    ParamChanges outputChanges_;
};

} // namespace hostlib
