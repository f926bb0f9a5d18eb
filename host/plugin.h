// A VST 3 module and its plug-in instances as this host drives them, for any effect bundle: the
// factory with its class list (read through the richest factory interface the module offers),
// and an instance made of a processor and its controller (a separate controller class, or the
// processor itself when it is a single-object plug-in), with every audio bus it declares.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "module_loader.h"
#include "param_changes.h"
#include "vst3_abi.h"

namespace chost {

struct FactoryInfo {
    std::string vendor, url, email;
    int32_t flags = 0;
};

struct ClassInfo {
    int32_t index = 0;
    char cid[16] = {};
    std::string cidText;
    std::string category, name;
    int32_t cardinality = 0;
    // From getClassInfoUnicode or getClassInfo2, when the factory offers them.
    bool extended = false;
    uint32_t classFlags = 0;
    std::string subCategories, vendor, version, sdkVersion;
};

class PluginModule {
public:
    PluginModule() = default;
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;
    ~PluginModule() { unload(); }

    // Loads the bundle (entry export, factory) and reads the factory and class information.
    bool load(const std::string& bundle, std::string* error);
    // Releases the factory, calls the exit export and closes the module.
    void unload();

    // The effect class to instantiate: the class named by `selector` (class index, 32-digit
    // class identifier or class name), or by default the first "Audio Module Class".
    const ClassInfo* effectClass(const std::string& selector, std::string* error) const;
    // A class by identifier bytes; null if the factory has none.
    const ClassInfo* classById(const char* cid) const;

    IPluginFactory* factory() const { return factory_; }
    bool hasFactory2() const { return factory2_ != nullptr; }
    bool hasFactory3() const { return factory3_ != nullptr; }
    const std::string& bundle() const { return bundle_; }
    const std::string& binaryPath() const { return module_.binaryPath; }

    FactoryInfo info;
    std::vector<ClassInfo> classes;

private:
    hostlib::Module module_;
    IPluginFactory* factory_ = nullptr;
    IPluginFactory* factory2_ = nullptr; // same table layout up to getClassInfo2
    IPluginFactory* factory3_ = nullptr;
    std::string bundle_;
    bool loaded_ = false;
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

// Result code names for messages.
std::string resultName(tresult r);
// A speaker arrangement for a channel count (mono, stereo, else the first n speakers).
SpeakerArrangement arrangementFor(int32_t channels);
std::string arrangementName(SpeakerArrangement arr);

class PluginInstance {
public:
    PluginInstance() = default;
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;
    ~PluginInstance() { destroy(); }

    // Creates and initialises the processor of class `cls` and its controller, gives the
    // controller a component handler, moves the processor's state into the controller and reads
    // buses and parameters.
    bool create(const PluginModule& module, const ClassInfo& cls, std::string* error);

    // setBusArrangements with `inChannels`/`outChannels` on the main buses (the other buses keep
    // their arrangements); false if the plug-in refuses. The bus descriptions are read again.
    bool arrange(int32_t inChannels, int32_t outChannels);
    // setupProcessing (32-bit, offline unless said otherwise), the default-active buses and the
    // main buses on, setActive(true), setProcessing(true).
    bool activate(double sampleRate, int32_t maxBlock, std::string* error,
                  int32_t processMode = kOffline);
    void deactivate();

    // One block: `in` holds the main input bus's channels, `out` receives the main output bus's
    // channels; every other bus gets silent or scratch buffers. `changes` may be null.
    tresult process(const float* const* in, float* const* out, int32_t numSamples,
                    IParameterChanges* changes);

    // Controller conversations.
    bool valueForText(ParamID id, const std::string& text, double* normalized) const;
    std::string textForValue(ParamID id, double normalized) const;
    double normalized(ParamID id) const;
    void setNormalized(ParamID id, double value) const;
    const ParamDesc* findParam(const std::string& key) const; // title, short title or id

    // State: the processor's, and the controller's own (empty when it has none).
    bool processorState(std::vector<uint8_t>* bytes) const;
    bool controllerState(std::vector<uint8_t>* bytes) const;
    // Loads a preset the way hosts do: processor setState, controller setComponentState with the
    // same bytes, then controller setState with its own bytes, if any.
    bool loadState(const std::vector<uint8_t>& component, const std::vector<uint8_t>* controller,
                   std::string* error);

    void destroy();

    IComponent* component() const { return component_; }
    IAudioProcessor* processor() const { return processor_; }
    IEditController* controller() const { return controller_; }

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

    IComponent* component_ = nullptr;
    IAudioProcessor* processor_ = nullptr;
    IEditController* controller_ = nullptr;
    bool componentInitialized_ = false, controllerInitialized_ = false;
    bool active_ = false, processing_ = false;

    struct Side {
        std::vector<std::vector<float>> scratch; // per bus, channels × maxBlock
        std::vector<std::vector<float*>> ptrs;
        std::vector<AudioBusBuffers> buses;
    };
    Side in_, out_;
    int32_t maxBlock_ = 0;
    ProcessContext context_{};
    hostlib::ParamChanges outputChanges_;
};

} // namespace chost
