// Block processing: the host's parameter changes at the two edges of each block, the engine from
// one mono input to one mono output (or silence), and denormals kept out of the arithmetic.
// Everything in this file runs on the audio thread: nothing allocates, locks, waits or calls the
// system. The state lock is only tried, never waited for.
#include <string.h>

#include "lx_realtime.h"
#include "platform.h"
#include "processor.h"

// Flush-to-zero and denormals-are-zero (MXCSR; FPCR.FZ on aarch64) are set for the whole call
// and given back bit by bit (lx_denormals_enter / lx_denormals_leave, shared with the LV2 front
// end), so the status flags raised meanwhile and every other control bit stay as they are.

// ---------------------------------------------------------------------------------------------
// Channels

// The number of buses a ProcessData side really offers: none for a null array or a count below 1.
static inline int32_t busCount(const AudioBusBuffers* buses, int32_t count) LX_NONBLOCKING {
    return buses && count > 0 ? count : 0;
}

// The channel buffers of one side in bus order, then channel order, into the one-pointer arrays;
// channels beyond the arrays are not stored. Positions the host does not fill stay null.
static void collectInputChannels(PluginObject* p, const ProcessData* data) LX_NONBLOCKING {
    const int32_t buses = busCount(data->inputs, data->numInputs);
    // The usual case, one array of at least one channel on the first bus: its first channel is
    // what the walk below would store.
    if (kProcessorInputChannels == 1 && buses > 0 && data->inputs[0].channelBuffers32 &&
        data->inputs[0].numChannels > 0) {
        p->inputChannels[0] = data->inputs[0].channelBuffers32[0];
        return;
    }
    uint32_t slot = 0;
    for (int32_t b = 0; b < buses && slot < kProcessorInputChannels; ++b) {
        const AudioBusBuffers& bus = data->inputs[b];
        if (!bus.channelBuffers32) {
            continue;
        }
        for (int32_t c = 0; c < bus.numChannels && slot < kProcessorInputChannels; ++c) {
            p->inputChannels[slot++] = bus.channelBuffers32[c];
        }
    }
    for (; slot < kProcessorInputChannels; ++slot) {
        p->inputChannels[slot] = nullptr;
    }
}

static void collectOutputChannels(PluginObject* p, const ProcessData* data) LX_NONBLOCKING {
    const int32_t buses = busCount(data->outputs, data->numOutputs);
    if (kProcessorOutputChannels == 1 && buses > 0 && data->outputs[0].channelBuffers32 &&
        data->outputs[0].numChannels > 0) {
        p->outputChannels[0] = data->outputs[0].channelBuffers32[0];
        return;
    }
    uint32_t slot = 0;
    for (int32_t b = 0; b < buses && slot < kProcessorOutputChannels; ++b) {
        const AudioBusBuffers& bus = data->outputs[b];
        if (!bus.channelBuffers32) {
            continue;
        }
        for (int32_t c = 0; c < bus.numChannels && slot < kProcessorOutputChannels; ++c) {
            p->outputChannels[slot++] = bus.channelBuffers32[c];
        }
    }
    for (; slot < kProcessorOutputChannels; ++slot) {
        p->outputChannels[slot] = nullptr;
    }
}

// Writes n zero samples into every output channel buffer from walk position `first` on (bus
// order, then channel order), skipping null buffers and the buffer `keep`.
static void silenceOutputs(const ProcessData* data, size_t n, uint32_t first,
                           const float* keep) LX_NONBLOCKING {
    uint32_t position = 0;
    const int32_t buses = busCount(data->outputs, data->numOutputs);
    for (int32_t b = 0; b < buses; ++b) {
        const AudioBusBuffers& bus = data->outputs[b];
        if (!bus.channelBuffers32) {
            continue;
        }
        for (int32_t c = 0; c < bus.numChannels; ++c, ++position) {
            float* buffer = bus.channelBuffers32[c];
            if (position >= first && buffer && buffer != keep && n != 0) {
                memset(buffer, 0, n * sizeof(float));
            }
        }
    }
}

// The active path for a block of n > 0 samples: the first input channel through the engine into
// the first output channel. Further output channels, which a host that ignores the mono
// arrangement may hand over, are silenced; further input channels are not read. Without an input
// buffer the output is silent; without an output buffer there is nothing to write. Out of line:
// the calls without samples do not pay for its registers.
LX_NOINLINE static void runEngineAnyBuses(PluginObject* p, const ProcessData* data,
                                          size_t n) LX_NONBLOCKING {
    collectInputChannels(p, data);
    collectOutputChannels(p, data);
    float* const out = p->outputChannels[0];
    if (p->inputChannels[0] && out) {
        engine_process(&p->engine, p->inputChannels, p->outputChannels, n);
    } else if (out) {
        memset(out, 0, n * sizeof(float));
    }
    // Further channels exist only beyond a single output bus of one channel.
    const bool oneChannel =
        busCount(data->outputs, data->numOutputs) == 1 && data->outputs[0].numChannels <= 1;
    if (!oneChannel) {
        silenceOutputs(data, n, kProcessorOutputChannels, out);
    }
}

// The usual arrangement, a first input bus with a channel and a single output bus of one channel,
// both buffers there: what runEngineAnyBuses does, without its frame and re-reads. Inline: the
// engine is reached by a jump from the block's own frame.
static inline void runEngine(PluginObject* p, const ProcessData* data, size_t n) LX_NONBLOCKING {
    const AudioBusBuffers* inBus = data->inputs;
    const AudioBusBuffers* outBus = data->outputs;
    if (kProcessorInputChannels == 1 && kProcessorOutputChannels == 1 && inBus && outBus &&
        data->numInputs > 0 && data->numOutputs == 1 && inBus[0].channelBuffers32 &&
        inBus[0].numChannels > 0 && outBus[0].channelBuffers32 && outBus[0].numChannels == 1) {
        const float* in = inBus[0].channelBuffers32[0];
        float* out = outBus[0].channelBuffers32[0];
        if (in && out) {
            p->inputChannels[0] = in;
            p->outputChannels[0] = out;
            engine_process(&p->engine, p->inputChannels, p->outputChannels, n);
            return;
        }
    }
    runEngineAnyBuses(p, data, n);
}

// ---------------------------------------------------------------------------------------------
// The parameter pass, once before the block (`before`) and once after it. It tries the state
// lock once and holds it, if it got it, for the whole pass, host queue calls included, so that a
// waiting getState/setState waits at most one pass.
//
// With the lock: first the exchange with the state operations (a setState's values replace all
// five; after a getState every value that differs is pushed), then each change goes to
// paramValues, stateValues and the engine. Without it: changes go to paramValues alone and reach
// the rest at the next pass that gets the lock.
//
// Before the block only a queue's first point applies, and only at offset 0; after the block only
// its last point, and only at an offset of 1 or more. Points in between never apply.
//
// The pass runs twice per block on every instance, mostly with nothing to do: no change in the
// host's list and nothing to reconcile with the state operations (stateSynced set). Such a pass,
// had it taken the lock, would only have set the flags it finds already set and released it
// again; so it does not take the lock at all, and a waiting getState/setState does not even wait
// for it. Everything else is the out-of-line full pass.

// A setState's values into paramValues and the engine, or after a getState the values that
// differ into stateValues and the engine. With the lock held.
LX_NOINLINE static void reconcileState(PluginObject* p) LX_NONBLOCKING {
    const bool loaded = p->stateLoaded != 0;
    for (uint32_t i = 0; i < kParamCount; ++i) {
        if (loaded) {
            p->paramValues[i] = p->stateValues[i];
        } else if (!(p->paramValues[i] == p->stateValues[i])) { // a NaN counts as different
            p->stateValues[i] = p->paramValues[i];
        } else {
            continue;
        }
        engine_set_parameter(&p->engine, static_cast<uint32_t>(parameterInData[i].index),
                             p->paramValues[i]);
    }
}

// One point that qualified: its value mapped, clamped and, when it differs from the current one,
// stored (and with the lock handed to the state and the engine).
static inline void applyPoint(PluginObject* p, IParamValueQueue* queue, double normalized,
                              bool ownsLock) LX_NONBLOCKING {
    if (normalized != normalized) { // not a number: it would reach the state as a NaN
        return;
    }
    const int32_t index = paramIdToIndex(queue->vtbl->getParameterId(queue));
    if (index == kParamNotFound) {
        return;
    }
    const uint64_t k = parameterInfoToDataIndex[index];
    const ParameterData* row = &parameterInData[k];
    const double plain = paramConstrain(row, paramNormalizedToPlain(row, normalized));
    if (plain == static_cast<double>(p->paramValues[k])) {
        return; // no change: no array write, no engine call
    }
    const float value = static_cast<float>(plain);
    p->paramValues[k] = value;
    if (ownsLock) {
        p->stateValues[k] = value;
        engine_set_parameter(&p->engine, static_cast<uint32_t>(row->index), value);
    }
}

// Before the block: each of the host's `queues` queues (at least one) by its first point, if at
// offset 0.
LX_NOINLINE static void applyChangesBefore(PluginObject* p, IParameterChanges* changes,
                                           int32_t queues, bool ownsLock) LX_NONBLOCKING {
    for (int32_t q = 0; q < queues; ++q) {
        IParamValueQueue* queue = changes->vtbl->getParameterData(changes, q);
        const int32_t points = queue ? queue->vtbl->getPointCount(queue) : 0;
        if (points <= 0) {
            continue;
        }
        int32_t offset = -1;
        double normalized = 0.0;
        if (queue->vtbl->getPoint(queue, 0, &offset, &normalized) != kResultOk || offset != 0) {
            continue;
        }
        applyPoint(p, queue, normalized, ownsLock);
    }
}

// After the block: each queue by its last point, if at offset 1 or more.
LX_NOINLINE static void applyChangesAfter(PluginObject* p, IParameterChanges* changes,
                                          int32_t queues, bool ownsLock) LX_NONBLOCKING {
    for (int32_t q = 0; q < queues; ++q) {
        IParamValueQueue* queue = changes->vtbl->getParameterData(changes, q);
        const int32_t points = queue ? queue->vtbl->getPointCount(queue) : 0;
        if (points <= 0) {
            continue;
        }
        int32_t offset = -1;
        double normalized = 0.0;
        if (queue->vtbl->getPoint(queue, points - 1, &offset, &normalized) != kResultOk ||
            offset < 1) {
            continue;
        }
        applyPoint(p, queue, normalized, ownsLock);
    }
}

// The full pass: the lock tried first, then the exchange with the state operations and the
// host's changes. `queues` is the host's count when the caller has asked for it already, or
// kQueuesUncounted, in which case it is asked for after the lock, in the order of the pass.
enum : int32_t { kQueuesUncounted = -1 };

LX_NOINLINE static void processParamsFull(PluginObject* p, const ProcessData* data, int32_t queues,
                                          bool before) LX_NONBLOCKING {
    IParameterChanges* changes = data->inputParameterChanges;
    const bool ownsLock = atomicExchange8(&p->stateLock, 1) == 0;
    if (ownsLock) {
        if (!stateSyncedLoad(p)) {
            reconcileState(p);
        }
        stateSyncedStore(p, 1);
        p->stateLoaded = 0;
    }
    if (queues == kQueuesUncounted) {
        queues = changes ? changes->vtbl->getParameterCount(changes) : 0;
    }
    if (queues > 0) {
        if (before) {
            applyChangesBefore(p, changes, queues, ownsLock);
        } else {
            applyChangesAfter(p, changes, queues, ownsLock);
        }
    }
    if (ownsLock) {
        atomicExchange8(&p->stateLock, 0);
    }
}

// With nothing to reconcile only the host's changes can give the pass work: it asks for their
// count first and takes the full pass only for a list that has some.
static inline void processParams(PluginObject* p, const ProcessData* data,
                                 bool before) LX_NONBLOCKING {
    if (!stateSyncedLoad(p)) {
        processParamsFull(p, data, kQueuesUncounted, before);
        return;
    }
    IParameterChanges* changes = data->inputParameterChanges;
    const int32_t queues = changes ? changes->vtbl->getParameterCount(changes) : 0;
    if (queues > 0) {
        processParamsFull(p, data, queues, before);
    }
}

// ---------------------------------------------------------------------------------------------
// IAudioProcessor::process. Always kResultOk. A negative sample count counts as 0. With the
// buses inactive (or after a failed activation) every output channel gets numSamples zeros and
// no input is read.
//
// A block of 0 samples reads and writes no channel and does not call the engine: its only
// once-per-block work, recomputing stale smoother values, has nothing to do while the buses are
// active (activation resets the engine, which clears them, and nothing marks them stale again),
// and a block with samples would do it first anyway. The channel arrays keep their pointers.

// The call with its two parameter passes, with both floating-point modes set.
LX_NOINLINE static tresult processBlock(PluginObject* p, ProcessData* data) LX_NONBLOCKING {
    const uint32_t callerModes = lx_denormals_enter();
    processParams(p, data, true);
    const int32_t samples = data->numSamples;
    if (samples > 0) {
        const size_t n = static_cast<size_t>(samples);
        if (p->busesActive) {
            runEngine(p, data, n);
        } else {
            silenceOutputs(data, n, 0, nullptr);
        }
    }
    processParams(p, data, false);
    lx_denormals_leave(callerModes);
    return kResultOk;
}

// A call without a change list and without samples, while the state exchange has nothing to
// reconcile, changes nothing at all: both passes would find nothing to do and take no lock, no
// sample is read or written and no floating-point operation runs, so the caller's MXCSR would
// come back exactly as it was. It returns at once.
tresult VSTCALL pluginProcess(void* self, ProcessData* data) LX_NONBLOCKING {
    if (!data) {
        return kResultOk;
    }
    PluginObject* p = pluginFromInterface(self, kPluginPosAudioProcessor);
    if (!data->inputParameterChanges && data->numSamples <= 0 && stateSyncedLoad(p)) {
        return kResultOk;
    }
    return processBlock(p, data);
}
