/*
 * Loads a VST 3 module, lists its classes, and runs one of them as a processor with its
 * controller. PluginModule holds the factory, and PluginInstance::create makes the objects from
 * it, so the module must stay loaded until the instance is destroyed. The usual order is load,
 * create, arrange, activate, then process block by block. activate sizes the buffers from the bus
 * lists that arrange refreshes, and process copies audio through them. Parameter text and values
 * go through the controller, and saved state through both objects. destroy undoes whatever part of
 * this was reached.
 */
#include "plugin.h"

#include <string.h>

#include "memory_stream.h"
#include "plugin_host.h"
#include "results.h"
#include "text.h"
#include "vst_ids.h"

namespace chost {

using hostlib::kOk;
using hostlib::makeId;

// The codes are compared with hostlib's table instead of literals, since VST 3 numbers them
// differently on Windows than elsewhere. A code not in the table is given as its decimal number.
std::string resultName(tresult r) {
    const hostlib::ResultValues& v = hostlib::kResults;
    if (r == v.ok) {
        return "kResultOk";
    }
    if (r == v.resultFalse) {
        return "kResultFalse";
    }
    if (r == v.invalidArgument) {
        return "kInvalidArgument";
    }
    if (r == v.notImplemented) {
        return "kNotImplemented";
    }
    if (r == v.noInterface) {
        return "kNoInterface";
    }
    if (r == v.outOfMemory) {
        return "kOutOfMemory";
    }
    return format("result %d", r);
}

SpeakerArrangement arrangementFor(int32_t channels) {
    if (channels == 1) {
        return kSpeakerArrMono;
    }
    if (channels == 2) {
        return kSpeakerArrStereo;
    }
    if (channels <= 0) {
        return 0;
    }
    // One bit per speaker, the lowest bits first: 6 channels give (1 << 6) - 1 = 0x3F. Shifting a
    // 64-bit value by 64 is undefined, so from 64 channels on all bits are set directly.
    return channels >= 64 ? ~SpeakerArrangement(0) : (SpeakerArrangement(1) << channels) - 1;
}

std::string arrangementName(SpeakerArrangement arr) {
    if (arr == kSpeakerArrMono) {
        return "mono";
    }
    if (arr == kSpeakerArrStereo) {
        return "stereo";
    }
    return format("arrangement 0x%llX", static_cast<unsigned long long>(arr));
}

// ---------------------------------------------------------------------------------------------
// Module

static IPluginFactory* queryFactory(IPluginFactory* f, const hostlib::IdWords& iid) {
    // A successful query adds a reference, which unload() gives back. The same struct type serves
    // for all three factory versions, so the newer functions may be called only through a pointer
    // that this query returned for them.
    void* obj = nullptr;
    const hostlib::Id16 id = makeId(iid);
    if (f->vtbl->queryInterface(f, id.data(), &obj) == kOk && obj) {
        return static_cast<IPluginFactory*>(obj);
    }
    return nullptr;
}

bool PluginModule::load(const std::string& bundle, std::string* error) {
    unload();
    bundle_ = bundle;
    std::string why;
    if (!hostlib::loadBundle(bundle, &module_, &why)) {
        if (error) {
            *error = "cannot load " + bundle + ": " + why;
        }
        return false;
    }
    loaded_ = true;
    factory_ = module_.factory; // GetPluginFactory's pointer carries one reference
    factory2_ = queryFactory(factory_, hostlib::kIPluginFactory2);
    factory3_ = queryFactory(factory_, hostlib::kIPluginFactory3);

    PFactoryInfo fi{};
    if (factory_->vtbl->getFactoryInfo(factory_, &fi) == kOk) {
        info.vendor = text8(fi.vendor);
        info.url = text8(fi.url);
        info.email = text8(fi.email);
        info.flags = fi.flags;
    }
    const int32_t count = factory_->vtbl->countClasses(factory_);
    // The upper limit keeps a nonsensical count from the plug-in from running the loop for ages.
    for (int32_t i = 0; i < count && i < 4096; ++i) {
        ClassInfo c;
        c.index = i;
        PClassInfoW w{};
        PClassInfo2 c2{};
        PClassInfo c1{};
        // The richest description wins, tried anew for each class: 16-bit text first, then the
        // 8-bit extended form, then the basic one. If the Unicode call fails for one index, only
        // that class falls back. The basic form has no vendor, version or subcategories, so those
        // stay empty and extended keeps its initial value.
        if (factory3_ && factory3_->vtbl->getClassInfoUnicode(factory3_, i, &w) == kOk) {
            memcpy(c.cid, w.cid, 16);
            c.cardinality = w.cardinality;
            c.category = text8(w.category);
            c.name = utf8(w.name);
            c.extended = true;
            c.classFlags = w.classFlags;
            c.subCategories = text8(w.subCategories);
            c.vendor = utf8(w.vendor);
            c.version = utf8(w.version);
            c.sdkVersion = utf8(w.sdkVersion);
        } else if (factory2_ && factory2_->vtbl->getClassInfo2(factory2_, i, &c2) == kOk) {
            memcpy(c.cid, c2.cid, 16);
            c.cardinality = c2.cardinality;
            c.category = text8(c2.category);
            c.name = text8(c2.name);
            c.extended = true;
            c.classFlags = c2.classFlags;
            c.subCategories = text8(c2.subCategories);
            c.vendor = text8(c2.vendor);
            c.version = text8(c2.version);
            c.sdkVersion = text8(c2.sdkVersion);
        } else if (factory_->vtbl->getClassInfo(factory_, i, &c1) == kOk) {
            memcpy(c.cid, c1.cid, 16);
            c.cardinality = c1.cardinality;
            c.category = text8(c1.category);
            c.name = text8(c1.name);
        } else {
            continue; // a class the factory does not describe is not offered
        }
        c.cidText = cidText(c.cid);
        classes.push_back(c);
    }
    return true;
}

void PluginModule::unload() {
    if (!loaded_) {
        return;
    }
    // The references go back before unloadBundle, because release is code inside the library that
    // it unloads. Null entries are interfaces the factory did not offer.
    for (IPluginFactory* f : {factory3_, factory2_, factory_}) {
        if (f) {
            f->vtbl->release(f);
        }
    }
    factory_ = factory2_ = factory3_ = nullptr;
    hostlib::unloadBundle(&module_);
    classes.clear();
    info = FactoryInfo{};
    loaded_ = false;
}

// Compares the 16 raw bytes, not the text form. The pointer returned points into classes, so it is
// valid only until unload() clears that list.
const ClassInfo* PluginModule::classById(const char* cid) const {
    for (const ClassInfo& c : classes) {
        if (memcmp(c.cid, cid, 16) == 0) {
            return &c;
        }
    }
    return nullptr;
}

// An empty selector takes the first class of the audio category. Otherwise a class id is tried
// first, then the exact name or the index. Text that reads as an id but matches no class still
// gets its chance as a name.
const ClassInfo* PluginModule::effectClass(const std::string& selector, std::string* error) const {
    if (selector.empty()) {
        for (const ClassInfo& c : classes) {
            if (c.category == "Audio Module Class") {
                return &c;
            }
        }
        if (error) {
            *error = "the module offers no audio processor class (\"Audio Module Class\")";
        }
        return nullptr;
    }
    char cid[16];
    if (cidFromText(selector, cid)) {
        if (const ClassInfo* c = classById(cid)) {
            return c;
        }
    }
    for (const ClassInfo& c : classes) {
        // The index is the factory's own number, not the position in classes, as classes that
        // could not be described were skipped. It is compared as text, so "1" matches index 1 and
        // "01" does not.
        if (c.name == selector || format("%d", c.index) == selector) {
            return &c;
        }
    }
    if (error) {
        *error = "no class \"" + selector + "\" in the module";
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Component handler: edits coming from the plug-in are accepted and not acted upon (there is no
// editor whose edits would need recording).

static tresult VSTCALL handlerQueryInterface(void* self, const char* iid, void** obj) {
    if (!obj) {
        return hostlib::kInvalidArg;
    }
    const hostlib::Id16 unknown = makeId(hostlib::kFUnknown);
    const hostlib::Id16 handler =
        makeId(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6); // IComponentHandler
    // Both ids get the same pointer, since the handler's interface begins with the base interface.
    // No reference is counted, in line with handlerCount.
    if (memcmp(iid, unknown.data(), 16) == 0 || memcmp(iid, handler.data(), 16) == 0) {
        *obj = self;
        return kOk;
    }
    *obj = nullptr;
    return hostlib::kNoIface;
}
// Stands in for addRef and release alike. The handler is a static object that is never freed, so a
// constant count is enough.
static uint32_t VSTCALL handlerCount(void*) {
    return 1;
}
static tresult VSTCALL handlerEdit(void*, ParamID) {
    return kOk;
}
static tresult VSTCALL handlerPerformEdit(void*, ParamID, ParamValue) {
    return kOk;
}
static tresult VSTCALL handlerRestart(void*, int32_t) {
    return kOk;
}
static const IComponentHandlerVtbl handlerVtbl = {
    .queryInterface = handlerQueryInterface,
    .addRef = handlerCount,
    .release = handlerCount,
    .beginEdit = handlerEdit,
    .performEdit = handlerPerformEdit,
    .endEdit = handlerEdit,
    .restartComponent = handlerRestart,
};
// One handler serves all instances. It holds nothing but its function table, so they cannot
// disturb each other through it.
static IComponentHandler componentHandler = {&handlerVtbl};

// ---------------------------------------------------------------------------------------------
// Instance

bool PluginInstance::create(const PluginModule& module, const ClassInfo& cls, std::string* error) {
    // Starting with destroy() lets an instance be created again. The steps below follow the order
    // VST 3 asks for: create, query, initialize, connect the controller, and only then ask about
    // buses and parameters.
    destroy();
    // The message is complete before destroy() runs, so it can still contain controllerCid, which
    // destroy() clears. destroy() releases just what has been obtained up to the failing step.
    auto fail = [&](const std::string& what) {
        if (error) {
            *error = what;
        }
        destroy();
        return false;
    };
    IPluginFactory* f = module.factory();
    const hostlib::Id16 componentIid = makeId(hostlib::kIComponent);
    void* obj = nullptr;
    tresult r = f->vtbl->createInstance(f, cls.cid, componentIid.data(), &obj);
    if (r != kOk || !obj) {
        return fail("cannot create \"" + cls.name + "\" (" + resultName(r) + ")");
    }
    component_ = static_cast<IComponent*>(obj);
    // Reset before each query, so that a pointer left from the last call cannot pass for an
    // answer.
    obj = nullptr;
    const hostlib::Id16 processorIid = makeId(hostlib::kIAudioProcessor);
    if (component_->vtbl->queryInterface(component_, processorIid.data(), &obj) != kOk || !obj) {
        return fail("\"" + cls.name + "\" is not an audio processor (no IAudioProcessor)");
    }
    processor_ = static_cast<IAudioProcessor*>(obj);
    r = component_->vtbl->initialize(component_, hostlib::hostContext());
    if (r != kOk) {
        return fail("the processor's initialize failed (" + resultName(r) + ")");
    }
    // Set only after initialize succeeded, because destroy() calls terminate on the strength of
    // this flag.
    componentInitialized_ = true;

    // The controller: a single-object plug-in answers IEditController itself; otherwise its class
    // comes from getControllerClassId.
    const hostlib::Id16 controllerIid = makeId(hostlib::kIEditController);
    obj = nullptr;
    if (component_->vtbl->queryInterface(component_, controllerIid.data(), &obj) == kOk && obj) {
        controller_ = static_cast<IEditController*>(obj);
        // controller_ is now a second reference to the object behind component_. The flag keeps
        // that object from being initialized or terminated twice, and from being given its own
        // state a second time.
        singleObject = true;
    } else {
        char controllerClass[16] = {};
        // If the plug-in names no controller class, creation goes on without one: params stays
        // empty, valueForText fails and normalized returns 0.
        if (component_->vtbl->getControllerClassId(component_, controllerClass) == kOk) {
            controllerCid = cidText(controllerClass);
            obj = nullptr;
            r = f->vtbl->createInstance(f, controllerClass, controllerIid.data(), &obj);
            if (r != kOk || !obj) {
                return fail("cannot create the controller " + controllerCid + " (" + resultName(r) +
                            ")");
            }
            controller_ = static_cast<IEditController*>(obj);
            r = controller_->vtbl->initialize(controller_, hostlib::hostContext());
            if (r != kOk) {
                return fail("the controller's initialize failed (" + resultName(r) + ")");
            }
            controllerInitialized_ = true;
        }
    }
    if (controller_) {
        controller_->vtbl->setComponentHandler(controller_, &componentHandler);
        // A separate controller starts out with its own idea of the values, so it is given the
        // processor's state. getState leaves the stream at its end, hence the rewind. A refusal
        // here does not fail the creation.
        if (!singleObject) {
            hostlib::MemoryStream s;
            if (component_->vtbl->getState(component_, s.stream()) == kOk) {
                s.position = 0;
                controller_->vtbl->setComponentState(controller_, s.stream());
            }
        }
    }
    readBuses();
    readParams();
    supports64 = processor_->vtbl->canProcessSampleSize(processor_, kSample64) == kOk;
    latency = processor_->vtbl->getLatencySamples(processor_);
    tail = processor_->vtbl->getTailSamples(processor_);
    // 32-bit support is a condition, as activate() and process() work with kSample32 throughout;
    // 64-bit support is merely recorded.
    if (processor_->vtbl->canProcessSampleSize(processor_, kSample32) != kOk) {
        return fail("\"" + cls.name + "\" cannot process 32-bit samples");
    }
    return true;
}

// Refills the four bus lists from scratch, so it can be called again whenever the layout may have
// changed, as arrange() does.
void PluginInstance::readBuses() {
    struct Kind {
        int32_t type, dir;
        std::vector<BusDesc>* list;
    };
    for (const Kind& k : {Kind{kAudio, kInput, &audioIn}, Kind{kAudio, kOutput, &audioOut},
                          Kind{kEvent, kInput, &eventIn}, Kind{kEvent, kOutput, &eventOut}}) {
        k.list->clear();
        const int32_t n = component_->vtbl->getBusCount(component_, k.type, k.dir);
        for (int32_t i = 0; i < n && i < 256; ++i) {
            BusInfo b{};
            BusDesc d;
            if (component_->vtbl->getBusInfo(component_, k.type, k.dir, i, &b) == kOk) {
                d.name = utf8(b.name);
                d.channels = b.channelCount;
                d.busType = b.busType;
                d.flags = b.flags;
            }
            // Added even when getBusInfo failed, so that the position in the list stays equal to
            // the plug-in's bus index, which activateBus and getBusArrangement are called with.
            k.list->push_back(d);
        }
    }
}

void PluginInstance::readParams() {
    params.clear();
    if (!controller_) {
        return;
    }
    const int32_t n = controller_->vtbl->getParameterCount(controller_);
    for (int32_t i = 0; i < n && i < 100000; ++i) {
        ParameterInfo p{};
        // A parameter that cannot be described is skipped. This may shift later positions in
        // params, which does no harm because parameters are addressed by id.
        if (controller_->vtbl->getParameterInfo(controller_, i, &p) != kOk) {
            continue;
        }
        ParamDesc d;
        d.id = p.id;
        d.title = utf8(p.title);
        d.shortTitle = utf8(p.shortTitle);
        d.units = utf8(p.units);
        d.stepCount = p.stepCount;
        d.defaultNormalized = p.defaultNormalizedValue;
        d.unitId = p.unitId;
        d.flags = p.flags;
        params.push_back(d);
    }
}

// Asks for the given channel counts on the first input and output bus and leaves the other buses
// as they are. It has to come before activate(), which sizes its buffers from the bus lists read
// again here.
bool PluginInstance::arrange(int32_t inChannels, int32_t outChannels) {
    std::vector<SpeakerArrangement> ins(audioIn.size()), outs(audioOut.size());
    for (size_t i = 0; i < ins.size(); ++i) {
        SpeakerArrangement a = 0;
        if (processor_->vtbl->getBusArrangement(processor_, kInput, int32_t(i), &a) != kOk) {
            a = arrangementFor(audioIn[i].channels);
        }
        // Bus 0 takes the caller's count; a later bus keeps its current arrangement, or one
        // derived from its channel count if the plug-in does not tell.
        ins[i] = i == 0 ? arrangementFor(inChannels) : a;
    }
    for (size_t i = 0; i < outs.size(); ++i) {
        SpeakerArrangement a = 0;
        if (processor_->vtbl->getBusArrangement(processor_, kOutput, int32_t(i), &a) != kOk) {
            a = arrangementFor(audioOut[i].channels);
        }
        outs[i] = i == 0 ? arrangementFor(outChannels) : a;
    }
    const tresult r = processor_->vtbl->setBusArrangements(
        processor_, ins.empty() ? nullptr : ins.data(), int32_t(ins.size()),
        outs.empty() ? nullptr : outs.data(), int32_t(outs.size()));
    // The plug-in may settle on another layout than the one requested, so the buses are read back.
    // Success needs both its consent and matching main bus counts; a plug-in without inputs or
    // without outputs passes that side.
    readBuses();
    const bool inOk = audioIn.empty() || audioIn[0].channels == inChannels;
    const bool outOk = audioOut.empty() || audioOut[0].channels == outChannels;
    return r == kOk && inOk && outOk;
}

bool PluginInstance::activate(double rate, int32_t maxBlock, std::string* error,
                              int32_t processMode) {
    // VST 3 allows setupProcessing only while the component is inactive. The order from here on is
    // fixed as well: setup, buses, setActive, setProcessing.
    deactivate();
    sampleRate = rate;
    maxBlock_ = maxBlock;
    ProcessSetup setup{};
    setup.processMode = processMode;
    setup.symbolicSampleSize = kSample32;
    setup.maxSamplesPerBlock = maxBlock;
    setup.sampleRate = rate;
    tresult r = processor_->vtbl->setupProcessing(processor_, &setup);
    if (r != kOk) {
        if (error) {
            *error = "setupProcessing failed (" + resultName(r) + ")";
        }
        return false;
    }
    // Main buses always on; other buses as the plug-in says they start.
    for (size_t i = 0; i < audioIn.size(); ++i) {
        const bool on = i == 0 || (audioIn[i].flags & kDefaultActive);
        component_->vtbl->activateBus(component_, kAudio, kInput, int32_t(i), on ? 1 : 0);
    }
    for (size_t i = 0; i < audioOut.size(); ++i) {
        const bool on = i == 0 || (audioOut[i].flags & kDefaultActive);
        component_->vtbl->activateBus(component_, kAudio, kOutput, int32_t(i), on ? 1 : 0);
    }
    // Event inputs are switched off because process() never passes any events.
    for (size_t i = 0; i < eventIn.size(); ++i) {
        component_->vtbl->activateBus(component_, kEvent, kInput, int32_t(i), 0);
    }
    r = component_->vtbl->setActive(component_, 1);
    if (r != kOk) {
        if (error) {
            *error = "setActive(true) failed (" + resultName(r) + ")";
        }
        return false;
    }
    // Each flag is set only once its step is done, so deactivate() undoes exactly the steps that
    // were taken.
    active_ = true;
    processor_->vtbl->setProcessing(processor_, 1); // many plug-ins answer kNotImplemented
    processing_ = true;

    // Buffers for every bus, sized once: nothing is allocated per block.
    auto build = [&](Side& side, const std::vector<BusDesc>& buses) {
        // The outer vectors get their full size first and are not resized afterwards, which keeps
        // the pointers taken below valid until the next activation.
        side.scratch.assign(buses.size(), {});
        side.ptrs.assign(buses.size(), {});
        side.buses.assign(buses.size(), AudioBusBuffers{});
        for (size_t b = 0; b < buses.size(); ++b) {
            const int32_t ch = buses[b].channels > 0 ? buses[b].channels : 0;
            // The channels of a bus lie one after the other: with 2 channels and blocks of 512 the
            // buffer has 1024 floats, and the channel pointers stand at 0 and 512.
            side.scratch[b].assign(size_t(ch) * size_t(maxBlock), 0.0f);
            for (int32_t c = 0; c < ch; ++c) {
                side.ptrs[b].push_back(side.scratch[b].data() + size_t(c) * size_t(maxBlock));
            }
            side.buses[b].numChannels = ch;
            side.buses[b].channelBuffers32 = side.ptrs[b].data();
        }
    };
    build(in_, audioIn);
    build(out_, audioOut);
    context_ = ProcessContext{};
    context_.sampleRate = rate;
    context_.tempo = 120.0;
    context_.timeSigNumerator = 4;
    context_.timeSigDenominator = 4;
    // Every activation starts the timeline again at sample 0.
    samplePosition = 0;
    return true;
}

// Goes in the reverse order of activate(). The flags make a repeated call harmless, which
// activate() and destroy() rely on when nothing is running.
void PluginInstance::deactivate() {
    if (processing_) {
        processor_->vtbl->setProcessing(processor_, 0);
        processing_ = false;
    }
    if (active_) {
        component_->vtbl->setActive(component_, 0);
        active_ = false;
    }
}

tresult PluginInstance::process(const float* const* in, float* const* out, int32_t numSamples,
                                IParameterChanges* changes) {
    // The scratch buffers hold maxBlock_ samples per channel, so a longer block is cut to that.
    // The caller has to split its audio into blocks no longer than the one given to activate().
    if (numSamples > maxBlock_) {
        numSamples = maxBlock_;
    }
    // Main input: the caller's channels, copied so the plug-in may process in place safely;
    // further input buses silent.
    for (size_t b = 0; b < in_.buses.size(); ++b) {
        for (size_t c = 0; c < in_.ptrs[b].size(); ++c) {
            float* dst = in_.ptrs[b][c];
            // A null array or a null channel pointer means silence. Otherwise the array needs one
            // entry for each channel of the first input bus.
            if (b == 0 && in && in[c]) {
                memcpy(dst, in[c], size_t(numSamples) * sizeof(float));
            } else {
                memset(dst, 0, size_t(numSamples) * sizeof(float));
            }
        }
        // A set bit would promise the plug-in that a channel is silent. Zero makes no such promise
        // and is correct for whatever was copied.
        in_.buses[b].silenceFlags = 0;
    }
    for (size_t b = 0; b < out_.buses.size(); ++b) {
        out_.buses[b].silenceFlags = 0;
    }
    // Emptied for each block, so that points the plug-in reported for an earlier one do not pile
    // up.
    outputChanges_.clear();
    context_.projectTimeSamples = samplePosition;
    context_.continousTimeSamples = samplePosition;
    // Counted in quarter notes, two per second at this tempo: sample 24000 at 48000 Hz is 0.5 s,
    // which gives 1.0.
    context_.projectTimeMusic = double(samplePosition) / sampleRate * 2.0; // 120 bpm
    ProcessData data{};
    data.processMode = kOffline;
    data.symbolicSampleSize = kSample32;
    data.numSamples = numSamples;
    data.numInputs = int32_t(in_.buses.size());
    data.numOutputs = int32_t(out_.buses.size());
    data.inputs = in_.buses.empty() ? nullptr : in_.buses.data();
    data.outputs = out_.buses.empty() ? nullptr : out_.buses.data();
    data.inputParameterChanges = changes;
    data.outputParameterChanges = outputChanges_.changes();
    data.processContext = &context_;
    const tresult r = processor_->vtbl->process(processor_, &data);
    // Only the first output bus goes back to the caller, and a null channel pointer skips that
    // channel. The other output buses are still given real buffers, because the plug-in may write
    // to them.
    if (!out_.buses.empty()) {
        for (size_t c = 0; c < out_.ptrs[0].size(); ++c) {
            if (out && out[c]) {
                memcpy(out[c], out_.ptrs[0][c], size_t(numSamples) * sizeof(float));
            }
        }
    }
    // Advances by the possibly shortened length, so the next block's time follows on from the
    // samples that were passed.
    samplePosition += numSamples;
    return r;
}

bool PluginInstance::valueForText(ParamID id, const std::string& text, double* normalized) const {
    if (!controller_) {
        return false;
    }
    std::u16string t = utf16(text);
    // The interface takes a zero-terminated 16-bit string without a length. *normalized is written
    // only on success.
    t.push_back(0);
    double v = 0.0;
    if (controller_->vtbl->getParamValueByString(controller_, id, t.data(), &v) != kOk) {
        return false;
    }
    *normalized = v;
    return true;
}

std::string PluginInstance::textForValue(ParamID id, double normalized) const {
    if (!controller_) {
        return {};
    }
    String128 s = {};
    if (controller_->vtbl->getParamStringByValue(controller_, id, normalized, s) != kOk) {
        // If the plug-in cannot format the value, the normalized number itself is shown, so 0.25
        // reads "0.25".
        return format("%.6g", normalized);
    }
    s[127] = 0; // a text that fills the array is cut, never read past it
    return utf8(s);
}

double PluginInstance::normalized(ParamID id) const {
    return controller_ ? controller_->vtbl->getParamNormalized(controller_, id) : 0.0;
}

// Changes the controller's value only. The processor learns of a change through the parameter
// changes given to process().
void PluginInstance::setNormalized(ParamID id, double value) const {
    if (controller_) {
        controller_->vtbl->setParamNormalized(controller_, id, value);
    }
}

// Tries the exact title, then title or short title without regard to case, then the id. The order
// decides in doubtful cases: a parameter titled "1" is found before one with id 1. Within a pass
// the first match in the plug-in's order wins.
const ParamDesc* PluginInstance::findParam(const std::string& key) const {
    for (const ParamDesc& p : params) {
        if (p.title == key) {
            return &p;
        }
    }
    const std::string k = lower(key);
    for (const ParamDesc& p : params) {
        if (lower(p.title) == k || (!p.shortTitle.empty() && lower(p.shortTitle) == k)) {
            return &p;
        }
    }
    // A numeric identifier, decimal or 0x-hex.
    char* end = nullptr;
    const unsigned long long id = strtoull(key.c_str(), &end, 0);
    // The whole key must be a number: "440 Hz" stops at the space and is rejected. The comparison
    // is made in the wide type, so a number too large for an id matches nothing instead of
    // wrapping round.
    if (!key.empty() && end && *end == '\0') {
        for (const ParamDesc& p : params) {
            if (p.id == id) {
                return &p;
            }
        }
    }
    return nullptr;
}

bool PluginInstance::processorState(std::vector<uint8_t>* bytes) const {
    hostlib::MemoryStream s;
    if (component_->vtbl->getState(component_, s.stream()) != kOk) {
        return false;
    }
    *bytes = s.data;
    return true;
}

bool PluginInstance::controllerState(std::vector<uint8_t>* bytes) const {
    // Cleared first, so the caller never keeps old bytes. A single-object plug-in has no separate
    // controller state, and an empty one is reported as none.
    bytes->clear();
    if (!controller_ || singleObject) {
        return false;
    }
    hostlib::MemoryStream s;
    if (controller_->vtbl->getState(controller_, s.stream()) != kOk) {
        return false;
    }
    *bytes = s.data;
    return !bytes->empty();
}

// The processor gets its state first, then a separate controller gets the same bytes so that both
// agree, and last the controller gets its own state if there is any. A failure stops there; the
// steps already taken are not undone.
bool PluginInstance::loadState(const std::vector<uint8_t>& comp, const std::vector<uint8_t>* cont,
                               std::string* error) {
    hostlib::MemoryStream s(comp);
    tresult r = component_->vtbl->setState(component_, s.stream());
    if (r != kOk) {
        if (error) {
            *error = "the processor refused the state (" + resultName(r) + ")";
        }
        return false;
    }
    if (controller_ && !singleObject) {
        // A new stream over the same bytes, since the processor has already read the first one
        // forward.
        hostlib::MemoryStream c(comp);
        r = controller_->vtbl->setComponentState(controller_, c.stream());
        if (r != kOk) {
            if (error) {
                *error = "the controller refused the processor's state (" + resultName(r) + ")";
            }
            return false;
        }
        if (cont && !cont->empty()) {
            hostlib::MemoryStream cs(*cont);
            r = controller_->vtbl->setState(controller_, cs.stream());
            if (r != kOk) {
                if (error) {
                    *error = "the controller refused its own state (" + resultName(r) + ")";
                }
                return false;
            }
        }
    }
    return true;
}

// Takes down in reverse what create() and activate() built: stop processing, detach the handler,
// terminate, release. Each step checks its pointer or flag, so it works on a half-built instance
// and on one already destroyed.
void PluginInstance::destroy() {
    deactivate();
    if (controller_) {
        if (!singleObject) {
            controller_->vtbl->setComponentHandler(controller_, nullptr);
            if (controllerInitialized_) {
                controller_->vtbl->terminate(controller_);
            }
        } else {
            controller_->vtbl->setComponentHandler(controller_, nullptr);
        }
    }
    // For a single-object plug-in this is the one terminate call, matching the one initialize in
    // create().
    if (component_ && componentInitialized_) {
        component_->vtbl->terminate(component_);
    }
    // Three references are held, even where they lead to one object, so each pointer is released
    // by itself. The cast through void* works because every VST 3 interface begins with the same
    // three base functions.
    for (void* p : {static_cast<void*>(controller_), static_cast<void*>(processor_),
                    static_cast<void*>(component_)}) {
        if (p) {
            FUnknown* u = static_cast<FUnknown*>(p);
            u->vtbl->release(u);
        }
    }
    // Back to the initial state, so that create() can start over and a second destroy() finds
    // nothing to release.
    controller_ = nullptr;
    processor_ = nullptr;
    component_ = nullptr;
    componentInitialized_ = controllerInitialized_ = false;
    singleObject = false;
    controllerCid.clear();
    audioIn.clear();
    audioOut.clear();
    eventIn.clear();
    eventOut.clear();
    params.clear();
}

} // namespace chost
