#include "plugin_host.h"

#include "memory_stream.h"
#include "results.h"
#include "vst_ids.h"

namespace hostlib {

static tresult VSTCALL contextQueryInterface(void*, const char*, void** obj) {
    if (obj) {
        *obj = nullptr;
    }
    return kNoIface;
}
static uint32_t VSTCALL contextCount(void*) {
    return 1;
}
static const FUnknownVtbl contextVtbl = {contextQueryInterface, contextCount, contextCount};
static FUnknown contextObject = {&contextVtbl};

FUnknown* hostContext() {
    return &contextObject;
}

void ProcessBuffers::resize(int32_t numSamples, int inChannels, int outChannels) {
    const size_t n = numSamples > 0 ? size_t(numSamples) : 0;
    in.assign(size_t(inChannels), std::vector<float>(n, 0.0f));
    out.assign(size_t(outChannels), std::vector<float>(n, 0.0f));
    data.numSamples = numSamples;
}

ProcessData* ProcessBuffers::get(IParameterChanges* changes) {
    inPtrs.clear();
    outPtrs.clear();
    for (auto& c : in) {
        inPtrs.push_back(c.data());
    }
    for (auto& c : out) {
        outPtrs.push_back(c.data());
    }
    inBus = AudioBusBuffers{};
    inBus.numChannels = int32_t(in.size());
    inBus.channelBuffers32 = inPtrs.data();
    outBus = AudioBusBuffers{};
    outBus.numChannels = int32_t(out.size());
    outBus.channelBuffers32 = outPtrs.data();
    const int32_t numSamples = data.numSamples;
    data = ProcessData{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = changes;
    return &data;
}

bool Instance::create(IPluginFactory* factory, std::string* error) {
    auto fail = [&](const char* what) {
        if (error) {
            *error = what;
        }
        destroy();
        return false;
    };
    const Id16 processorClass = makeId(kProcessorClass);
    const Id16 componentIid = makeId(kIComponent);
    void* obj = nullptr;
    if (factory->vtbl->createInstance(factory, processorClass.data(), componentIid.data(), &obj) !=
            kOk ||
        !obj) {
        return fail("createInstance(processor, IComponent) failed");
    }
    component = static_cast<IComponent*>(obj);
    const Id16 processorIid = makeId(kIAudioProcessor);
    obj = nullptr;
    if (component->vtbl->queryInterface(component, processorIid.data(), &obj) != kOk || !obj) {
        return fail("processor has no IAudioProcessor");
    }
    processor = static_cast<IAudioProcessor*>(obj);
    char controllerClass[16] = {};
    if (component->vtbl->getControllerClassId(component, controllerClass) != kOk) {
        return fail("getControllerClassId failed");
    }
    const Id16 controllerIid = makeId(kIEditController);
    obj = nullptr;
    if (factory->vtbl->createInstance(factory, controllerClass, controllerIid.data(), &obj) !=
            kOk ||
        !obj) {
        return fail("createInstance(controller, IEditController) failed");
    }
    controller = static_cast<IEditController*>(obj);
    return true;
}

bool Instance::initialize() {
    if (component->vtbl->initialize(component, hostContext()) != kOk) {
        return false;
    }
    if (controller && controller->vtbl->initialize(controller, hostContext()) != kOk) {
        return false;
    }
    initialized = true;
    return true;
}

bool Instance::syncController() {
    MemoryStream s;
    if (component->vtbl->getState(component, s.stream()) != kOk) {
        return false;
    }
    s.position = 0;
    return controller->vtbl->setComponentState(controller, s.stream()) == kOk;
}

bool Instance::activate(double sampleRate, int32_t maxBlock, int32_t processMode) {
    SpeakerArrangement mono = kSpeakerArrMono;
    SpeakerArrangement monoOut = kSpeakerArrMono;
    processor->vtbl->setBusArrangements(processor, &mono, 1, &monoOut, 1);
    ProcessSetup setup{};
    setup.processMode = processMode;
    setup.symbolicSampleSize = kSample32;
    setup.maxSamplesPerBlock = maxBlock;
    setup.sampleRate = sampleRate;
    if (processor->vtbl->setupProcessing(processor, &setup) != kOk) {
        return false;
    }
    component->vtbl->activateBus(component, kAudio, kInput, 0, 1);
    component->vtbl->activateBus(component, kAudio, kOutput, 0, 1);
    if (component->vtbl->setActive(component, 1) != kOk) {
        return false;
    }
    processor->vtbl->setProcessing(processor, 1);
    active = true;
    return true;
}

void Instance::deactivate() {
    if (active) {
        processor->vtbl->setProcessing(processor, 0);
        component->vtbl->setActive(component, 0);
        active = false;
    }
}

tresult Instance::process(ProcessBuffers& buffers, IParameterChanges* changes) {
    return processor->vtbl->process(processor, buffers.get(changes));
}

std::vector<uint8_t> Instance::getState() {
    MemoryStream s;
    if (component->vtbl->getState(component, s.stream()) != kOk) {
        return {};
    }
    return s.data;
}

tresult Instance::setState(const std::vector<uint8_t>& bytes) {
    MemoryStream s(bytes);
    return component->vtbl->setState(component, s.stream());
}

void Instance::destroy() {
    deactivate();
    if (initialized) {
        if (controller) {
            controller->vtbl->terminate(controller);
        }
        component->vtbl->terminate(component);
        initialized = false;
    }
    if (controller) {
        controller->vtbl->setComponentHandler(controller, nullptr);
        controller->vtbl->release(controller);
        controller = nullptr;
    }
    if (processor) {
        processor->vtbl->release(processor);
        processor = nullptr;
    }
    if (component) {
        component->vtbl->release(component);
        component = nullptr;
    }
}

} // namespace hostlib
