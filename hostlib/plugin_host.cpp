/*
 * Drives a plug-in through its VST 3 function tables: Instance obtains the component, processor
 * and controller, initialises them, reads what they offer, sets up processing and passes audio
 * blocks through buffers it owns. The steps build on each other: create comes before everything
 * else, and activate before process on the driver's own buffers. The lists filled by describe
 * decide which buses are arranged, activated and given buffers. destroy takes it all down in
 * reverse, and since it still calls into the plug-in, it must run before the module is unloaded.
 * Two static objects stand in for the host towards the plug-in.
 */
#include "plugin_host.h"

#include <stdlib.h>
#include <string.h>

#include "memory_stream.h"
#include "results.h"
#include "text.h"
#include "vst_ids.h"

namespace hostlib {

// The out pointer is nulled along with the refusal, so a plug-in that tests the pointer and not
// the result code does not pick up a stale value.
static tresult VSTCALL contextQueryInterface(void*, const char*, void** obj) {
    if (obj) {
        *obj = nullptr;
    }
    return kNoIface;
}
// Serves as both addRef and release. The object is static and never freed, so the count is a
// constant and an unbalanced release does no harm.
static uint32_t VSTCALL contextCount(void*) {
    return 1;
}
static const FUnknownVtbl contextVtbl = {contextQueryInterface, contextCount, contextCount};
static FUnknown contextObject = {&contextVtbl};

FUnknown* hostContext() {
    return &contextObject;
}

// Zero-initialised first, so what is not set here (output parameter changes, events, process
// context) reaches the plug-in as null.
ProcessData realtimeBlock(AudioBusBuffers* in, AudioBusBuffers* out, int32_t numSamples,
                          IParameterChanges* changes) {
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = in;
    data.outputs = out;
    data.inputParameterChanges = changes;
    return data;
}

// A zero or negative numSamples gives channels without samples, but data keeps the number as
// given, so a test can hand the plug-in exactly that count.
void ProcessBuffers::resize(int32_t numSamples, int inChannels, int outChannels) {
    const size_t n = numSamples > 0 ? size_t(numSamples) : 0;
    in.assign(size_t(inChannels), std::vector<float>(n, 0.0f));
    out.assign(size_t(outChannels), std::vector<float>(n, 0.0f));
    data.numSamples = numSamples;
}

// The pointer lists are rebuilt on every call because resize may have moved the samples. The
// returned record points into this object, so it holds until the next resize or get, and the
// object must not move meanwhile.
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
    // data.numSamples is read as an argument before the assignment replaces the record, so the
    // frame count survives. Any other field a caller set in data is reset here.
    data = realtimeBlock(&inBus, &outBus, data.numSamples, changes);
    return &data;
}

// Above two channels the lowest n bits are set: 6 channels give (1 << 6) - 1 = 0x3F. Mono goes
// through its named constant and not through this formula. A count of zero or less gives the empty
// arrangement.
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
    // Shifting a 64-bit value by 64 or more is undefined in C++, so from 64 channels on every bit
    // is set directly.
    return channels >= 64 ? ~SpeakerArrangement(0) : (SpeakerArrangement(1) << channels) - 1;
}

std::string arrangementName(SpeakerArrangement arr) {
    if (arr == kSpeakerArrMono) {
        return "mono";
    }
    if (arr == kSpeakerArrStereo) {
        return "stereo";
    }
    const unsigned high = unsigned(arr >> 32), low = unsigned(arr & 0xFFFFFFFFu);
    // The low half is padded to eight digits when a high half precedes it: bits 32 and 0 together
    // read 0x100000001. Without the padding they would read 0x11.
    return high ? format("arrangement 0x%X%08X", high, low) : format("arrangement 0x%X", low);
}

// ---------------------------------------------------------------------------------------------
// Component handler: edits coming from the plug-in are accepted and not acted upon (there is no
// editor whose edits would need recording).

static tresult VSTCALL handlerQueryInterface(void* self, const char* iid, void** obj) {
    if (!obj) {
        return kInvalidArg;
    }
    const Id16 unknown = makeId(kFUnknown);
    const Id16 handler = makeId(kIComponentHandler);
    // Interface identifiers are 16 raw bytes that may contain zeros, hence memcmp and not a string
    // comparison. The same pointer answers for both interfaces because the handler's table begins
    // with the three FUnknown entries. No reference is counted, as the object is static.
    if (memcmp(iid, unknown.data(), 16) == 0 || memcmp(iid, handler.data(), 16) == 0) {
        *obj = self;
        return kOk;
    }
    *obj = nullptr;
    return kNoIface;
}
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
static IComponentHandler componentHandler = {&handlerVtbl};

// ---------------------------------------------------------------------------------------------
// Instance: the steps

static bool failWith(std::string* error, const std::string& what) {
    // A null error means the caller wants no message. The constant false lets a failing step
    // report and return in one statement.
    if (error) {
        *error = what;
    }
    return false;
}

// Starting with destroy lets an Instance be reused: whatever it held is released before the
// pointers are overwritten. A failure further down also goes through destroy, so no half-built
// plug-in is left behind.
bool Instance::create(IPluginFactory* factory, const char* cid, std::string* error) {
    destroy();
    const Id16 componentIid = makeId(kIComponent);
    void* obj = nullptr;
    tresult r = factory->vtbl->createInstance(factory, cid, componentIid.data(), &obj);
    if (r != kOk || !obj) {
        destroy();
        return failWith(error,
                        "createInstance(processor, IComponent) failed (" + resultName(r) + ")");
    }
    component = static_cast<IComponent*>(obj);
    const Id16 processorIid = makeId(kIAudioProcessor);
    obj = nullptr;
    // This adds a reference of its own to the same object. processor and component are therefore
    // released separately in destroy.
    if (component->vtbl->queryInterface(component, processorIid.data(), &obj) != kOk || !obj) {
        destroy();
        return failWith(error, "the processor has no IAudioProcessor");
    }
    processor = static_cast<IAudioProcessor*>(obj);

    // The controller: a single-object plug-in answers IEditController itself; otherwise its class
    // comes from getControllerClassId.
    const Id16 controllerIid = makeId(kIEditController);
    obj = nullptr;
    if (component->vtbl->queryInterface(component, controllerIid.data(), &obj) == kOk && obj) {
        controller = static_cast<IEditController*>(obj);
        // From here on controller is another interface of the component's object. The flag keeps
        // later steps from initialising, terminating or feeding state to that object a second
        // time.
        singleObject = true;
        return true;
    }
    char controllerClass[16] = {};
    if (component->vtbl->getControllerClassId(component, controllerClass) != kOk) {
        // controller stays null in this case, which the later methods check for before using it.
        return true; // a processor without a controller: no parameters to show
    }
    controllerCid = cidText(controllerClass);
    obj = nullptr;
    r = factory->vtbl->createInstance(factory, controllerClass, controllerIid.data(), &obj);
    if (r != kOk || !obj) {
        destroy();
        return failWith(error, "createInstance(controller " + cidText(controllerClass) +
                                   ", IEditController) failed (" + resultName(r) + ")");
    }
    controller = static_cast<IEditController*>(obj);
    return true;
}

bool Instance::create(IPluginFactory* factory, std::string* error) {
    // The temporary identifier lives until the end of this full expression, so its data pointer is
    // valid throughout the call.
    return create(factory, makeId(kProcessorClass).data(), error);
}

// Needs a successful create, as component is used unchecked. A failure leaves the objects in
// place: open destroys them, and a caller taking single steps can leave it to the destructor.
bool Instance::initialize(std::string* error) {
    tresult r = component->vtbl->initialize(component, hostContext());
    if (r != kOk) {
        return failWith(error, "the processor's initialize failed (" + resultName(r) + ")");
    }
    // Set before the controller's turn, so that if the controller fails, destroy still terminates
    // the processor that did initialise.
    initialized = true;
    if (controller && !singleObject) {
        r = controller->vtbl->initialize(controller, hostContext());
        if (r != kOk) {
            return failWith(error, "the controller's initialize failed (" + resultName(r) + ")");
        }
        controllerInitialized_ = true;
    }
    return true;
}

void Instance::connect() {
    if (controller) {
        controller->vtbl->setComponentHandler(controller, &componentHandler);
        handlerSet_ = true;
    }
}

bool Instance::syncController() {
    // A single object already holds its own state, and without a controller there is nobody to
    // tell, so both cases count as success.
    if (!controller || singleObject) {
        return true;
    }
    MemoryStream s;
    if (component->vtbl->getState(component, s.stream()) != kOk) {
        return false;
    }
    // The stream just written is handed on for reading, so it has to be rewound to the first byte.
    s.position = 0;
    return controller->vtbl->setComponentState(controller, s.stream()) == kOk;
}

// Latency and tail are those at the time of this call. arrange and activate call describe just
// when it has not run yet, so a caller that needs fresh figures after a change calls it again.
void Instance::describe() {
    readBuses();
    readParams();
    supports64 = processor->vtbl->canProcessSampleSize(processor, kSample64) == kOk;
    latency = processor->vtbl->getLatencySamples(processor);
    tail = processor->vtbl->getTailSamples(processor);
    described_ = true;
}

bool Instance::open(const PluginModule& module, const ClassInfo& cls, std::string* error) {
    // The inner steps report into a local string, so the class name can be put in front even when
    // the caller passed no error pointer.
    std::string why;
    if (!create(module.factory(), cls.cid, &why)) {
        return failWith(error, "cannot create \"" + cls.name + "\": " + why);
    }
    if (!initialize(&why)) {
        // create cleans up after itself but initialize does not, hence the destroy here.
        destroy();
        return failWith(error, why);
    }
    connect();
    syncController(); // a controller that refuses the state keeps its defaults, as in a DAW
    describe();
    if (processor->vtbl->canProcessSampleSize(processor, kSample32) != kOk) {
        destroy();
        return failWith(error, "\"" + cls.name + "\" cannot process 32-bit samples");
    }
    return true;
}

void Instance::readBuses() {
    struct Kind {
        int32_t type, dir;
        std::vector<BusDesc>* list;
    };
    for (const Kind& k : {Kind{kAudio, kInput, &audioIn}, Kind{kAudio, kOutput, &audioOut},
                          Kind{kEvent, kInput, &eventIn}, Kind{kEvent, kOutput, &eventOut}}) {
        k.list->clear();
        const int32_t n = component->vtbl->getBusCount(component, k.type, k.dir);
        // The cap bounds the loop if a plug-in reports an absurd count. A negative count reads no
        // bus.
        for (int32_t i = 0; i < n && i < 256; ++i) {
            BusInfo b{};
            BusDesc d;
            if (component->vtbl->getBusInfo(component, k.type, k.dir, i, &b) == kOk) {
                d.name = utf8(b.name);
                d.channels = b.channelCount;
                d.busType = b.busType;
                d.flags = b.flags;
            }
            // A bus whose getBusInfo fails is still added, with default values. Position in the
            // list must equal the plug-in's bus index, because arrange and activate pass that
            // position back as the index.
            k.list->push_back(d);
        }
    }
}

void Instance::readParams() {
    params.clear();
    if (!controller) {
        return;
    }
    const int32_t n = controller->vtbl->getParameterCount(controller);
    for (int32_t i = 0; i < n && i < 100000; ++i) {
        ParameterInfo p{};
        if (controller->vtbl->getParameterInfo(controller, i, &p) != kOk) {
            // Unlike the buses, an unreadable parameter is skipped, so a position in params may
            // differ from the plug-in's index. Parameters are addressed by id for that reason.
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

bool Instance::arrange(int32_t inChannels, int32_t outChannels) {
    if (!described_) {
        describe();
    }
    // setBusArrangements takes the whole set at once, so every audio bus needs an entry even
    // though just bus 0 of each side changes. The others repeat what the plug-in reports, or an
    // arrangement derived from their channel count if it reports none.
    std::vector<SpeakerArrangement> ins(audioIn.size()), outs(audioOut.size());
    for (size_t i = 0; i < ins.size(); ++i) {
        SpeakerArrangement a = 0;
        if (processor->vtbl->getBusArrangement(processor, kInput, int32_t(i), &a) != kOk) {
            a = arrangementFor(audioIn[i].channels);
        }
        ins[i] = i == 0 ? arrangementFor(inChannels) : a;
    }
    for (size_t i = 0; i < outs.size(); ++i) {
        SpeakerArrangement a = 0;
        if (processor->vtbl->getBusArrangement(processor, kOutput, int32_t(i), &a) != kOk) {
            a = arrangementFor(audioOut[i].channels);
        }
        outs[i] = i == 0 ? arrangementFor(outChannels) : a;
    }
    const tresult r = processor->vtbl->setBusArrangements(
        processor, ins.empty() ? nullptr : ins.data(), int32_t(ins.size()),
        outs.empty() ? nullptr : outs.data(), int32_t(outs.size()));
    // Kept so that activate can propose the same set again, since it calls setBusArrangements
    // itself.
    inArrangement_ = ins;
    outArrangement_ = outs;
    readBuses();
    // The result code alone is not enough: if 2 channels were asked for and the main bus still
    // reads 1 afterwards, the answer is false. A side without buses accepts any count.
    const bool inOk = audioIn.empty() || audioIn[0].channels == inChannels;
    const bool outOk = audioOut.empty() || audioOut[0].channels == outChannels;
    return r == kOk && inOk && outOk;
}

bool Instance::activate(double rate, int32_t maxBlock, int32_t processMode, std::string* error) {
    // Arrangements and processing setup may be changed in VST 3 only while the component is
    // inactive, so a running instance is stopped first.
    deactivate();
    if (!described_) {
        describe();
    }
    // As hosts do before every activation: the arrangement chosen, else the buses' own.
    if (inArrangement_.empty() && outArrangement_.empty()) {
        // Once filled, these lists stay for later activations until arrange replaces them or
        // destroy clears them.
        for (size_t i = 0; i < audioIn.size(); ++i) {
            inArrangement_.push_back(arrangementFor(audioIn[i].channels));
        }
        for (size_t i = 0; i < audioOut.size(); ++i) {
            outArrangement_.push_back(arrangementFor(audioOut[i].channels));
        }
    }
    processor->vtbl->setBusArrangements(
        processor, inArrangement_.empty() ? nullptr : inArrangement_.data(),
        int32_t(inArrangement_.size()), outArrangement_.empty() ? nullptr : outArrangement_.data(),
        int32_t(outArrangement_.size()));
    sampleRate = rate;
    maxBlock_ = maxBlock;
    processMode_ = processMode;
    ProcessSetup setup{};
    setup.processMode = processMode;
    setup.symbolicSampleSize = kSample32;
    setup.maxSamplesPerBlock = maxBlock;
    setup.sampleRate = rate;
    tresult r = processor->vtbl->setupProcessing(processor, &setup);
    if (r != kOk) {
        return failWith(error, "setupProcessing failed (" + resultName(r) + ")");
    }
    // Main buses always on; other buses as the plug-in says they start.
    for (size_t i = 0; i < audioIn.size(); ++i) {
        const bool on = i == 0 || (audioIn[i].flags & kDefaultActive);
        component->vtbl->activateBus(component, kAudio, kInput, int32_t(i), on ? 1 : 0);
    }
    for (size_t i = 0; i < audioOut.size(); ++i) {
        const bool on = i == 0 || (audioOut[i].flags & kDefaultActive);
        component->vtbl->activateBus(component, kAudio, kOutput, int32_t(i), on ? 1 : 0);
    }
    // Event inputs are switched off because process passes no event list.
    for (size_t i = 0; i < eventIn.size(); ++i) {
        component->vtbl->activateBus(component, kEvent, kInput, int32_t(i), 0);
    }
    r = component->vtbl->setActive(component, 1);
    if (r != kOk) {
        return failWith(error, "setActive(true) failed (" + resultName(r) + ")");
    }
    processor->vtbl->setProcessing(processor, 1); // many plug-ins answer kNotImplemented
    // Set after setActive succeeded, so on an earlier failure deactivate makes no calls for an
    // activation that never happened.
    active = true;

    // Buffers for every bus, sized once: nothing is allocated per block.
    auto build = [&](Side& side, const std::vector<BusDesc>& buses) {
        side.scratch.assign(buses.size(), {});
        side.ptrs.assign(buses.size(), {});
        side.buses.assign(buses.size(), AudioBusBuffers{});
        for (size_t b = 0; b < buses.size(); ++b) {
            const int32_t ch = buses[b].channels > 0 ? buses[b].channels : 0;
            // One block of memory per bus, channel after channel: with maxBlock 4096, channel 1
            // starts at sample 4096. The pointers taken below stay valid because scratch is not
            // resized until the next activate.
            side.scratch[b].assign(size_t(ch) * size_t(maxBlock), 0.0f);
            for (int32_t c = 0; c < ch; ++c) {
                side.ptrs[b].push_back(side.scratch[b].data() + size_t(c) * size_t(maxBlock));
            }
            side.buses[b].numChannels = ch;
            // Taken after the last push_back, which could have moved the pointer list.
            side.buses[b].channelBuffers32 = side.ptrs[b].data();
        }
    };
    build(in_, audioIn);
    build(out_, audioOut);
    context_ = ProcessContext{};
    context_.sampleRate = rate;
    // process relies on this tempo: its factor for the musical position is fixed at 120 bpm, so
    // the two must change together.
    context_.tempo = 120.0;
    context_.timeSigNumerator = 4;
    context_.timeSigDenominator = 4;
    samplePosition = 0;
    return true;
}

void Instance::deactivate() {
    // Undoes activate in reverse order: processing stops before the component goes inactive. The
    // flag makes repeated calls harmless, which activate and destroy count on.
    if (active) {
        processor->vtbl->setProcessing(processor, 0);
        component->vtbl->setActive(component, 0);
        active = false;
    }
}

tresult Instance::process(const float* const* in, float* const* out, int32_t numSamples,
                          IParameterChanges* changes) {
    // The buffers hold maxBlock_ frames per channel. With a limit of 4096, a call for 5000
    // processes 4096; the remaining 904 are neither read nor written, and the position advances by
    // 4096.
    if (numSamples > maxBlock_) {
        numSamples = maxBlock_;
    }
    // Main input: the caller's channels, copied so the plug-in may process in place safely;
    // further input buses silent.
    for (size_t b = 0; b < in_.buses.size(); ++b) {
        for (size_t c = 0; c < in_.ptrs[b].size(); ++c) {
            float* dst = in_.ptrs[b][c];
            // A null list or a null channel is fed as silence. A non-null list must have an entry
            // for each channel of the main bus, since the loop runs over the bus's channels and
            // not the caller's.
            if (b == 0 && in && in[c]) {
                memcpy(dst, in[c], size_t(numSamples) * sizeof(float));
            } else {
                memset(dst, 0, size_t(numSamples) * sizeof(float));
            }
        }
        in_.buses[b].silenceFlags = 0;
    }
    // A plug-in may set these flags on its outputs, so each block starts with them cleared.
    for (size_t b = 0; b < out_.buses.size(); ++b) {
        out_.buses[b].silenceFlags = 0;
    }
    // The one object is reused for every block, so what the plug-in reported during the previous
    // block is dropped here.
    outputChanges_.clear();
    context_.projectTimeSamples = samplePosition;
    context_.continousTimeSamples = samplePosition;
    // Counted in quarter notes, two per second at this tempo: at 48000 Hz, sample 24000 gives
    // 24000 / 48000 * 2 = 1.0.
    context_.projectTimeMusic = double(samplePosition) / sampleRate * 2.0; // 120 bpm
    ProcessData data{};
    data.processMode = processMode_;
    data.symbolicSampleSize = kSample32;
    data.numSamples = numSamples;
    data.numInputs = int32_t(in_.buses.size());
    data.numOutputs = int32_t(out_.buses.size());
    data.inputs = in_.buses.empty() ? nullptr : in_.buses.data();
    data.outputs = out_.buses.empty() ? nullptr : out_.buses.data();
    data.inputParameterChanges = changes;
    data.outputParameterChanges = outputChanges_.changes();
    data.processContext = &context_;
    const tresult r = processor->vtbl->process(processor, &data);
    // The copy is made whatever the result code, so a caller has to look at the returned value
    // before using the audio. Null channels are skipped.
    if (!out_.buses.empty()) {
        for (size_t c = 0; c < out_.ptrs[0].size(); ++c) {
            if (out && out[c]) {
                memcpy(out[c], out_.ptrs[0][c], size_t(numSamples) * sizeof(float));
            }
        }
    }
    samplePosition += numSamples;
    return r;
}

tresult Instance::process(ProcessBuffers& buffers, IParameterChanges* changes) {
    // Bypasses the driver's state: the block length is not limited to maxBlock_ and samplePosition
    // does not move.
    return processor->vtbl->process(processor, buffers.get(changes));
}

// ---------------------------------------------------------------------------------------------
// Instance: controller conversations

bool Instance::valueForText(ParamID id, const std::string& text, double* normalized,
                            std::string* error) const {
    if (!controller) {
        return false;
    }
    // error is filled just for malformed text. Without a controller, or when the plug-in cannot
    // parse the text, the result is false with error untouched. *normalized is written on success
    // alone.
    std::u16string t;
    if (!utf16(text, &t, error)) {
        return false;
    }
    // The plug-in gets a bare pointer without a length, so the text has to end in a zero.
    t.push_back(0);
    double v = 0.0;
    if (controller->vtbl->getParamValueByString(controller, id, t.data(), &v) != kOk) {
        return false;
    }
    *normalized = v;
    return true;
}

std::string Instance::textForValue(ParamID id, double normalized) const {
    if (!controller) {
        return {};
    }
    String128 s = {};
    if (controller->vtbl->getParamStringByValue(controller, id, normalized, s) != kOk) {
        // If the plug-in gives no text, the normalized number itself is shown: 0.25 becomes
        // "0.25".
        return format("%.6g", normalized);
    }
    s[127] = 0; // a text that fills the array is cut, never read past it
    return utf8(s);
}

double Instance::normalized(ParamID id) const {
    return controller ? controller->vtbl->getParamNormalized(controller, id) : 0.0;
}

void Instance::setNormalized(ParamID id, double value) const {
    // This reaches the controller alone. A separate processor hears of a new value through the
    // parameter changes given to process.
    if (controller) {
        controller->vtbl->setParamNormalized(controller, id, value);
    }
}

const ParamDesc* Instance::findParam(const std::string& key) const {
    // Exact titles are tried first, so two parameters whose titles differ only in case can both be
    // reached. Names go before numbers: a title "12" wins over the identifier 12. The returned
    // pointer refers into params and is invalid once describe or destroy has run.
    for (const ParamDesc& p : params) {
        if (p.title == key) {
            return &p;
        }
    }
    const std::string k = lower(key);
    for (const ParamDesc& p : params) {
        // The check for an empty short title keeps an empty key from matching a parameter that has
        // none.
        if (lower(p.title) == k || (!p.shortTitle.empty() && lower(p.shortTitle) == k)) {
            return &p;
        }
    }
    // A numeric identifier, decimal or 0x-hex.
    char* end = nullptr;
    const unsigned long long id = strtoull(key.c_str(), &end, 0);
    // The whole key must be a number: "12dB" stops at the d and finds nothing, while "0x10" finds
    // identifier 16. An empty key would convert to 0 and is excluded.
    if (!key.empty() && end && *end == '\0') {
        for (const ParamDesc& p : params) {
            if (p.id == id) {
                return &p;
            }
        }
    }
    return nullptr;
}

bool Instance::processorState(std::vector<uint8_t>* bytes) const {
    MemoryStream s;
    // On failure *bytes keeps its old contents, whereas controllerState empties it first.
    if (component->vtbl->getState(component, s.stream()) != kOk) {
        return false;
    }
    *bytes = s.data;
    return true;
}

bool Instance::controllerState(std::vector<uint8_t>* bytes) const {
    bytes->clear();
    if (!controller || singleObject) {
        return false;
    }
    MemoryStream s;
    if (controller->vtbl->getState(controller, s.stream()) != kOk) {
        return false;
    }
    *bytes = s.data;
    // A controller that succeeds but writes nothing counts as having no state, so the answer is
    // false.
    return !bytes->empty();
}

std::vector<uint8_t> Instance::getState() {
    std::vector<uint8_t> bytes;
    // The result can be ignored because bytes is still empty if the call fails.
    processorState(&bytes);
    return bytes;
}

tresult Instance::setState(const std::vector<uint8_t>& bytes) {
    // This sets the processor alone. loadState is the call that keeps the controller in step.
    MemoryStream s(bytes);
    return component->vtbl->setState(component, s.stream());
}

bool Instance::loadState(const std::vector<uint8_t>& comp, const std::vector<uint8_t>* cont,
                         std::string* error) {
    // Each receiver below gets a stream of its own, so it reads from the first byte however far
    // the previous one read. The first refusal ends the load, and nothing is rolled back: an
    // object that already took its state keeps it.
    MemoryStream s(comp);
    tresult r = component->vtbl->setState(component, s.stream());
    if (r != kOk) {
        if (error) {
            *error = "the processor refused the state (" + resultName(r) + ")";
        }
        return false;
    }
    if (controller && !singleObject) {
        MemoryStream c(comp);
        r = controller->vtbl->setComponentState(controller, c.stream());
        if (r != kOk) {
            if (error) {
                *error = "the controller refused the processor's state (" + resultName(r) + ")";
            }
            return false;
        }
        if (cont && !cont->empty()) {
            MemoryStream cs(*cont);
            r = controller->vtbl->setState(controller, cs.stream());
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

void Instance::destroy() {
    // Can be called in any state, even twice: null pointers and cleared flags skip the steps that
    // do not apply. The order matters: processing stops, the handler is detached, the controller
    // and then the component are terminated, and the references go last because the earlier calls
    // need live objects.
    deactivate();
    if (controller) {
        if (handlerSet_ || !singleObject) {
            controller->vtbl->setComponentHandler(controller, nullptr);
        }
        if (controllerInitialized_) {
            controller->vtbl->terminate(controller);
        }
    }
    if (component && initialized) {
        component->vtbl->terminate(component);
    }
    // Each pointer holds its own reference, so a single-object plug-in is released three times,
    // once per interface. The casts work because each interface's table begins with the FUnknown
    // entries.
    for (FUnknown* u :
         {reinterpret_cast<FUnknown*>(controller), reinterpret_cast<FUnknown*>(processor),
          reinterpret_cast<FUnknown*>(component)}) {
        if (u) {
            u->vtbl->release(u);
        }
    }
    controller = nullptr;
    processor = nullptr;
    component = nullptr;
    // With the flags and lists cleared, the next create starts from nothing: describe runs again,
    // and no arrangement chosen for the previous plug-in is offered to the new one.
    initialized = controllerInitialized_ = described_ = handlerSet_ = false;
    singleObject = false;
    controllerCid.clear();
    inArrangement_.clear();
    outArrangement_.clear();
    audioIn.clear();
    audioOut.clear();
    eventIn.clear();
    eventOut.clear();
    params.clear();
}

} // namespace hostlib
