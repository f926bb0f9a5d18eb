// A host session chosen by the input: initialize and terminate, setupProcessing with any sample
// rate, activateBus with any arguments, setActive, blocks of any size (0 and negative included)
// with any bus and channel layout (null arrays, null channels, extra buses and channels, in place)
// and any parameter-change list (null list, null queues, lying counts, failing points, any
// offsets and values, unknown identifiers), setState with any values and getState with short
// writes.
//
// A model of the processor follows the session: the parameter values the audio thread holds,
// the values the state operations see, the pending load, the bus states and whether the engine
// runs; and a reference engine, driven directly with the values the model says reach it at each
// block edge. Every block's output must equal the reference bit for bit (silence where the
// buses are off or a buffer is missing), be finite for the finite inputs given, leave the inputs
// untouched when processing out of place and give the caller's flush-to-zero and
// denormals-are-zero modes back. After every block getState must report the model's values,
// each inside its range, and what it wrote must be accepted by setState.
#include <float.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "results.h"
#include "signals.h"

namespace fuzz {
namespace {

using hostlib::kFalse;
using hostlib::kInvalidArg;
using hostlib::kNotImpl;
using hostlib::kOk;

constexpr int kMaxOps = 48;
constexpr int kMaxActivations = 6;
constexpr double kRingBudget = 500000.0; // ring samples per input, all activations together
constexpr int64_t kMaxSessionSamples = 1 << 16;
constexpr float kMarker = 7.0f; // in every output sample before a block

// The engine driven directly, as the processor must drive it.
struct Reference : testsupport::EngineRig {
    Reference() : EngineRig(kAsProcessor) {}
};

// What the processor must hold.
struct Model {
    bool contextSet = false;
    float sampleRate = 0.0f;
    uint8_t inputBus = 0, outputBus = 0;
    bool engineRuns = false; // busesActive
    float params[5] = {};    // the audio thread's values
    float state[5] = {};     // what the state operations see
    bool loaded = false;     // a setState not yet taken by the audio thread
    Reference ref;
    int64_t samples = 0;
    int activations = 0;
    double ringBudget = kRingBudget;

    void setParam(int k, float v) {
        params[k] = v;
        ref.set(k, v);
    }

    // One parameter pass; the audio thread always gets the lock, since nothing else runs.
    void pass(const FuzzChanges* changes, bool before) {
        const testsupport::ScopedMxcsr modes(testsupport::kMxcsrProcessorModes); // audio thread
        if (loaded) {
            for (int k = 0; k < 5; ++k) {
                setParam(k, state[k]);
            }
            loaded = false;
        }
        if (!changes) {
            return;
        }
        for (int32_t q = 0; q < changes->reportedCount; ++q) {
            const FuzzQueue* queue = changes->queueAt(q);
            if (!queue || queue->reportedCount <= 0) {
                continue;
            }
            int32_t offset = 0;
            double value = 0.0;
            if (!FuzzChanges::pointOf(*queue, before ? 0 : queue->reportedCount - 1, &offset,
                                      &value)) {
                continue;
            }
            if (before ? offset != 0 : offset < 1) {
                continue;
            }
            const int k = hostParamIndex(queue->id);
            if (isnan(value) || k < 0) {
                continue;
            }
            const double plain = hostConstrained(k, hostPlainOf(k, value));
            if (plain == double(params[k])) {
                continue;
            }
            setParam(k, float(plain));
            state[k] = params[k];
        }
    }

    std::vector<uint8_t> stateBlob() const { return blobOf(state); }
};

// ---------------------------------------------------------------------------------------------
// Lifecycle

void opInitialize(Plugin& p, Model& m, Input& in) {
    const bool nullContext = (in.u8() & 3) == 0;
    const tresult r = p.comp->vtbl->initialize(p.comp, nullContext ? nullptr : hostContext());
    if (m.contextSet) {
        FUZZ_CHECK(r == kFalse, "second initialize answered " + std::to_string(r));
        return;
    }
    FUZZ_CHECK(r == kOk, "initialize answered " + std::to_string(r));
    m.contextSet = !nullContext;
    m.ref.init();
    for (int k = 0; k < 5; ++k) {
        m.params[k] = float(kParams[k].def);
        m.state[k] = m.params[k];
    }
    m.loaded = false;
    m.inputBus = m.outputBus = 0;
    m.engineRuns = false;
}

void opTerminate(Plugin& p, Model& m) {
    FUZZ_CHECK(p.comp->vtbl->terminate(p.comp) == kOk, "terminate");
    m.contextSet = false;
    m.engineRuns = false;
}

// Common rates, fractional and tiny ones, rates that setActive must refuse, and the first rate
// above the highest accepted one. Accepted rates stay at about 200 kHz at most: every activation
// fills two delay rings of a second, and the rate is the input's choice that costs the most time
// (the highest rates and their 40 MB rings are the processor unit tests' business).
double readSampleRate(Input& in) {
    static const double rates[] = {44100.0,  48000.0, 96000.0, 8000.0,   22050.0, 192000.0,
                                   1.0,      0.5,     0.0,     -48000.0, NAN,     INFINITY,
                                   176400.0, 11025.0, 1e300,   1e-40};
    const uint8_t sel = in.u8();
    if (sel == 238) {
        return 192000.5;
    }
    if (sel == 239) {
        return 10000000.000000002;
    }
    if (sel < 240) {
        return rates[sel % (sizeof rates / sizeof rates[0])];
    }
    if (sel < 250) {
        return double(in.u16()) * 3.0;
    }
    const double any = in.f64(); // any bit pattern, accepted ones above 200 kHz held there
    return any > 2e5 && any <= 1e7 ? 2e5 : any;
}

float storedRate(double hz) {
    if (hz > double(FLT_MAX)) {
        return INFINITY;
    }
    if (hz < -double(FLT_MAX)) {
        return -INFINITY;
    }
    return float(hz);
}

void opSetup(Plugin& p, Model& m, Input& in) {
    const uint8_t flags = in.u8();
    ProcessSetup setup{};
    setup.processMode = int32_t(flags & 3);
    setup.symbolicSampleSize = (flags & 4) ? kSample64 : kSample32;
    setup.maxSamplesPerBlock = (flags & 8) ? in.i32() : 4096;
    setup.sampleRate = readSampleRate(in);
    const bool nullSetup = (flags & 0xf0) == 0xf0;
    FUZZ_CHECK(p.proc->vtbl->setupProcessing(p.proc, nullSetup ? nullptr : &setup) == kOk,
               "setupProcessing");
    if (!nullSetup) {
        m.sampleRate = storedRate(setup.sampleRate);
    }
}

int32_t readSmall(Input& in, int32_t usual) {
    const uint8_t sel = in.u8();
    if (sel < 160) {
        return usual;
    }
    if (sel < 200) {
        return int32_t(sel % 3) - 1; // -1, 0, 1
    }
    return sel < 230 ? int32_t(sel % 4) : in.i32();
}

void opActivateBus(Plugin& p, Model& m, Input& in) {
    const int32_t type = readSmall(in, kAudio);
    const int32_t dir = readSmall(in, int32_t(in.u8() & 1));
    const int32_t index = readSmall(in, 0);
    const uint8_t sel = in.u8();
    const TBool state = sel < 128 ? TBool(sel & 1) : TBool(sel);
    const tresult r = p.comp->vtbl->activateBus(p.comp, type, dir, index, state);
    const bool valid = type == kAudio && index == 0 && (dir == kInput || dir == kOutput);
    FUZZ_CHECK(r == (valid ? kOk : kInvalidArg), "activateBus answered " + std::to_string(r));
    if (valid) {
        (dir == kInput ? m.inputBus : m.outputBus) = state;
    }
}

void opSetActive(Plugin& p, Model& m, Input& in) {
    const uint8_t sel = in.u8();
    TBool state = sel < 200 ? TBool(sel & 1) : sel;
    // Every activation fills two delay rings of a second: a budget of ring samples per input
    // keeps the runs fast (an activation beyond it deactivates instead).
    const bool usable = m.sampleRate > 0.0f && m.sampleRate <= 10000000.0f;
    if (state && usable) {
        if (m.activations == kMaxActivations || double(m.sampleRate) > m.ringBudget) {
            state = 0;
        } else {
            m.activations += 1;
            m.ringBudget -= double(m.sampleRate);
        }
    }
    const tresult r = p.comp->vtbl->setActive(p.comp, state);
    m.engineRuns = false;
    if (!state) {
        FUZZ_CHECK(r == kOk, "setActive(false) answered " + std::to_string(r));
        return;
    }
    if (!usable) {
        FUZZ_CHECK(r == kFalse,
                   "setActive at " + num(m.sampleRate) + " answered " + std::to_string(r));
        return;
    }
    FUZZ_CHECK(r == kOk, "setActive answered " + std::to_string(r));
    m.ref.activate(m.sampleRate);
    m.engineRuns = m.inputBus && m.outputBus;
}

// ---------------------------------------------------------------------------------------------
// State

float readPlain(Input& in, int k) {
    switch (in.below(10)) {
    case 0:
        return float(kParams[k].min + (kParams[k].max - kParams[k].min) * (in.u16() / 65535.0));
    case 1:
        return in.f32(); // any bit pattern
    case 2:
        return INFINITY;
    case 3:
        return -INFINITY;
    case 4:
        return NAN;
    case 5:
        return float(kParams[k].max * 2.0 + 1.0);
    case 6:
        return 1e-40f; // a denormal
    case 7:
        return float(kParams[k].min);
    case 8:
        return float(kParams[k].max);
    default:
        return float(kParams[k].def);
    }
}

std::vector<uint8_t> readState(Input& in) {
    float values[5];
    for (int k = 0; k < 5; ++k) {
        values[k] = readPlain(in, k);
    }
    std::vector<uint8_t> blob = blobOf(values);
    switch (in.below(16)) {
    case 0:
        blob.pop_back();
        break;
    case 1:
        blob.push_back(0);
        break;
    case 2:
        blob.clear();
        break;
    default:
        break;
    }
    return blob;
}

void opSetState(Plugin& p, Model& m, Input& in) {
    const std::vector<uint8_t> blob = readState(in);
    FuzzStream s = goodStream(blob);
    const tresult r = p.comp->vtbl->setState(p.comp, s.stream());
    bool valid = blob.size() == 20;
    for (int k = 0; valid && k < 5; ++k) {
        valid = !isnan(blobFloat(blob.data(), k));
    }
    FUZZ_CHECK(r == (valid ? kOk : kFalse), "setState answered " + std::to_string(r));
    if (valid) {
        for (int k = 0; k < 5; ++k) {
            m.state[k] = float(hostConstrained(k, double(blobFloat(blob.data(), k))));
        }
        m.loaded = true;
    }
}

void checkState(Plugin& p, const Model& m) {
    FuzzStream s;
    FUZZ_CHECK(p.comp->vtbl->getState(p.comp, s.stream()) == kOk, "getState");
    const std::vector<uint8_t> expected = m.stateBlob();
    FUZZ_CHECK(s.written == expected, "state " + hex(s.written.data(), s.written.size()) +
                                          " expected " + hex(expected.data(), expected.size()));
    for (int k = 0; k < 5; ++k) {
        const float v = blobFloat(s.written.data(), k);
        FUZZ_CHECK(v >= float(kParams[k].min) && v <= float(kParams[k].max),
                   "parameter " + std::to_string(k) + " outside its range: " + num(v));
    }
}

void opGetState(Plugin& p, const Model& m, Input& in) {
    static const int32_t limits[] = {-1, 0, 19, 20, 21};
    static const int32_t deltas[] = {0, 0, 1, -1};
    FuzzStream s;
    s.writeLimit = limits[in.below(5)];
    s.writeReportDelta = deltas[in.below(4)];
    s.writeResult = int8_t(in.u8());
    const tresult r = p.comp->vtbl->getState(p.comp, s.stream());
    const int32_t taken = s.writeLimit < 0 || s.writeLimit >= 20 ? 20 : s.writeLimit;
    const bool whole = taken + s.writeReportDelta == 20; // only the reported count decides
    FUZZ_CHECK(r == (whole ? kOk : kFalse), "getState answered " + std::to_string(r));
    FUZZ_CHECK(s.writes == 1, "getState made " + std::to_string(s.writes) + " writes");
    if (taken == 20) {
        FUZZ_CHECK(s.written == m.stateBlob(), "state");
    }
}

// ---------------------------------------------------------------------------------------------
// Blocks

struct Bus {
    int32_t numChannels = 1;
    bool nullChannels = false;
    std::vector<bool> nullChannel;
};

struct Side {
    bool nullArray = false;
    int32_t numBuses = 1;
    std::vector<Bus> buses; // as many as the host array holds
};

Side readSide(Input& in) {
    static const int32_t busCounts[] = {1, 1, 1, 1, 0, 2, -1, 3};
    static const int32_t channelCounts[] = {1, 1, 1, 1, 1, 0, 2, -1};
    Side s;
    const uint8_t flags = in.u8();
    s.nullArray = (flags & 0x1f) == 0x1f;
    s.numBuses = busCounts[flags >> 5];
    for (int32_t b = 0; b < s.numBuses; ++b) {
        // Bits 0-2 choose the channel count; bits 3-7 all set: no channel array; otherwise bit 6
        // makes every channel pointer null, bit 7 those after the first.
        Bus bus;
        const uint8_t bf = in.u8();
        bus.numChannels = channelCounts[bf & 7];
        bus.nullChannels = (bf & 0xf8) == 0xf8;
        const bool allNull = !bus.nullChannels && (bf & 0x40);
        const bool restNull = !bus.nullChannels && (bf & 0x80);
        for (int32_t c = 0; c < bus.numChannels; ++c) {
            bus.nullChannel.push_back(allNull || (restNull && c > 0));
        }
        s.buses.push_back(bus);
    }
    return s;
}

// The host's arrays for one side, each of exactly its size, and the channel buffers.
struct SideBuffers {
    std::unique_ptr<AudioBusBuffers[]> buses;
    std::vector<std::unique_ptr<float*[]>> channelArrays;
    std::vector<float*> walk; // channel pointers in bus, then channel order, as the plug-in walks
};

void buildSide(const Side& s, size_t frames, std::vector<std::vector<float>>& storage,
               SideBuffers& out) {
    const size_t busCount = s.numBuses > 0 ? size_t(s.numBuses) : 0;
    out.buses.reset(new AudioBusBuffers[busCount]);
    for (size_t b = 0; b < busCount; ++b) {
        const Bus& bus = s.buses[b];
        AudioBusBuffers& abb = out.buses[b];
        abb = AudioBusBuffers{};
        abb.numChannels = bus.numChannels;
        abb.silenceFlags = 0;
        if (bus.nullChannels) {
            abb.channelBuffers32 = nullptr;
            continue;
        }
        const size_t channels = bus.numChannels > 0 ? size_t(bus.numChannels) : 0;
        out.channelArrays.emplace_back(new float*[channels]);
        float** array = out.channelArrays.back().get();
        for (size_t c = 0; c < channels; ++c) {
            if (bus.nullChannel[c]) {
                array[c] = nullptr;
            } else {
                storage.emplace_back(frames);
                storage.back().shrink_to_fit();
                array[c] = storage.back().data();
            }
            if (!s.nullArray && s.numBuses > 0) {
                out.walk.push_back(array[c]);
            }
        }
        abb.channelBuffers32 = array;
    }
}

int32_t readBlockSize(Input& in) {
    switch (in.below(10)) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        return -1;
    case 3:
        return INT32_MIN;
    case 4:
    case 5:
        return 64;
    case 6:
        return int32_t(in.u8()) + 2;
    case 7:
        return int32_t(in.u16() % 4096) + 1;
    case 8:
        return 4096;
    default:
        return int32_t(in.below(64)) + 2;
    }
}

void opProcess(Plugin& p, Model& m, Input& in) {
    const uint8_t flags = in.u8();
    if (flags == 0xff) {
        FUZZ_CHECK(p.proc->vtbl->process(p.proc, nullptr) == kOk, "process(null)");
        return;
    }
    int32_t numSamples = readBlockSize(in);
    if (numSamples > 0 && m.samples + numSamples > kMaxSessionSamples) {
        numSamples = 1;
    }
    const size_t n = numSamples > 0 ? size_t(numSamples) : 0;
    m.samples += int64_t(n);
    const size_t frames = n > 0 ? n : 1; // a buffer that must stay untouched for empty blocks

    const Side inSide = readSide(in);
    const Side outSide = readSide(in);
    const bool inPlace = (flags & 0x01) != 0;
    const bool withChanges = (flags & 0x02) != 0;
    const bool reloadState = (flags & 0x04) != 0;
    static const float amplitudes[] = {1.0f, 1e-3f, 1e6f, 1e-39f, 0.0f, 3e5f, 0.5f, 1.0f};
    const float amplitude = amplitudes[(flags >> 3) & 7];
    const uint32_t seed = in.u32();
    const uint32_t callerModes = (flags & 0x40 ? kMxcsrFtz : 0u) | (flags & 0x80 ? kMxcsrDaz : 0u);

    FuzzChanges changes;
    if (withChanges) {
        readChanges(in, numSamples, &changes);
    }
    FuzzChanges outputChanges; // must never be touched

    std::vector<std::vector<float>> storage;
    storage.reserve(64);
    SideBuffers ins, outs;
    buildSide(inSide, frames, storage, ins);
    const size_t inputBuffers = storage.size();
    buildSide(outSide, frames, storage, outs);
    for (size_t i = 0; i < storage.size(); ++i) {
        if (i < inputBuffers) {
            // Into the buffer in place: the sides hold pointers to it.
            const std::vector<float> signal =
                testsupport::noise(frames, seed + uint32_t(i), amplitude);
            std::copy(signal.begin(), signal.end(), storage[i].begin());
        } else {
            std::fill(storage[i].begin(), storage[i].end(), kMarker);
        }
    }
    float* in0 = ins.walk.empty() ? nullptr : ins.walk[0];
    float* out0 = outs.walk.empty() ? nullptr : outs.walk[0];
    if (inPlace && in0 && out0 && !outSide.nullArray) {
        // The first output channel is the first input channel's buffer.
        for (size_t b = 0; b < size_t(outSide.numBuses > 0 ? outSide.numBuses : 0); ++b) {
            AudioBusBuffers& abb = outs.buses[b];
            if (abb.channelBuffers32 && abb.numChannels > 0) {
                if (abb.channelBuffers32[0] == out0) {
                    abb.channelBuffers32[0] = in0;
                    outs.walk[0] = in0;
                    out0 = in0;
                }
                break;
            }
        }
    }
    std::vector<std::vector<float>> before(storage);

    ProcessData d{};
    d.processMode = int32_t(seed & 3);
    d.symbolicSampleSize = kSample32;
    d.numSamples = numSamples;
    d.numInputs = inSide.numBuses;
    d.numOutputs = outSide.numBuses;
    d.inputs = inSide.nullArray ? nullptr : ins.buses.get();
    d.outputs = outSide.nullArray ? nullptr : outs.buses.get();
    d.inputParameterChanges = withChanges ? changes.changes() : nullptr;
    d.outputParameterChanges = outputChanges.changes();

    // The model's block: the pass before, the engine (or silence), the pass after.
    const bool engineWrites = m.engineRuns && n > 0 && in0 && out0;
    std::vector<float> expectedOut0;
    m.pass(withChanges ? &changes : nullptr, true);
    if (m.engineRuns && (n == 0 || (in0 && out0))) {
        std::vector<float> x(in0 && n > 0 ? std::vector<float>(in0, in0 + n)
                                          : std::vector<float>());
        expectedOut0.assign(n, 0.0f);
        float dummy = 0.0f;
        m.ref.process(n ? x.data() : &dummy, n ? expectedOut0.data() : &dummy, n);
    }
    m.pass(withChanges ? &changes : nullptr, false);

    const uint32_t base = testsupport::mxcsrRead();
    const uint32_t caller = (base & ~(kMxcsrFtz | kMxcsrDaz)) | callerModes;
    testsupport::mxcsrWrite(caller);
    const tresult r = p.proc->vtbl->process(p.proc, &d);
    const uint32_t after = testsupport::mxcsrRead();
    testsupport::mxcsrWrite(base);
    FUZZ_CHECK(r == kOk, "process answered " + std::to_string(r));
    FUZZ_CHECK((after & 0xffc0u) == (caller & 0xffc0u), "MXCSR control bits " +
                                                            std::to_string(after) + " expected " +
                                                            std::to_string(caller));
    FUZZ_CHECK(outputChanges.calls == 0, "output parameter changes touched");

    // Outputs: the first channel from the engine when it runs with both buffers (silence without
    // an input buffer); every other channel, and every channel while the engine does not run,
    // silent.
    for (size_t j = 0; j < outs.walk.size(); ++j) {
        float* buffer = outs.walk[j];
        if (!buffer) {
            continue;
        }
        for (size_t i = 0; i < n; ++i) {
            float expected = 0.0f;
            if (j == 0 && engineWrites) {
                expected = expectedOut0[i];
                FUZZ_CHECK(isfinite(buffer[i]),
                           "output sample " + std::to_string(i) + " not finite");
            }
            FUZZ_CHECK(sameBits(buffer[i], expected),
                       "output " + std::to_string(j) + " sample " + std::to_string(i) + " is " +
                           num(buffer[i]) + " expected " + num(expected));
        }
    }
    // Nothing else changed: inputs (unless shared with the first output), unused output
    // buffers, and everything behind an empty block.
    for (size_t i = 0; i < storage.size(); ++i) {
        const float* buffer = storage[i].data();
        bool written = false;
        for (float* w : outs.walk) {
            written = written || (w == buffer && n > 0);
        }
        if (!written) {
            FUZZ_CHECK(memcmp(buffer, before[i].data(), frames * sizeof(float)) == 0,
                       "buffer " + std::to_string(i) + " changed");
        }
    }

    checkState(p, m);
    if (reloadState) {
        FuzzStream s;
        p.comp->vtbl->getState(p.comp, s.stream());
        FuzzStream reload = goodStream(s.written);
        FUZZ_CHECK(p.comp->vtbl->setState(p.comp, reload.stream()) == kOk,
                   "the state just written refused");
        m.loaded = true;
        checkState(p, m);
    }
}

void opMisc(Plugin& p, Input& in) {
    const int32_t value = readSmall(in, 0);
    FUZZ_CHECK(p.proc->vtbl->setProcessing(p.proc, TBool(value)) == kNotImpl, "setProcessing");
    FUZZ_CHECK(p.proc->vtbl->canProcessSampleSize(p.proc, value) ==
                   (value == kSample32 ? kOk : kNotImpl),
               "canProcessSampleSize");
    FUZZ_CHECK(p.proc->vtbl->getLatencySamples(p.proc) == 0, "latency");
    FUZZ_CHECK(p.proc->vtbl->getTailSamples(p.proc) == 0, "tail");
}

} // namespace

int processInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    Plugin p;
    Model m;
    // The host's first call.
    FUZZ_CHECK(p.comp->vtbl->initialize(p.comp, hostContext()) == kOk, "initialize");
    m.contextSet = true;
    m.ref.init();
    for (int k = 0; k < 5; ++k) {
        m.params[k] = m.state[k] = float(kParams[k].def);
    }
    for (int op = 0; op < kMaxOps && !in.empty(); ++op) {
        switch (in.below(16)) {
        case 0:
            opInitialize(p, m, in);
            break;
        case 1:
            opTerminate(p, m);
            break;
        case 2:
            opSetup(p, m, in);
            break;
        case 3:
        case 4:
            opActivateBus(p, m, in);
            break;
        case 5:
            opSetActive(p, m, in);
            break;
        case 6:
            opSetState(p, m, in);
            break;
        case 7:
            opGetState(p, m, in);
            break;
        case 8:
            opMisc(p, in);
            break;
        default:
            opProcess(p, m, in);
            break;
        }
    }
    return 0;
}

} // namespace fuzz
