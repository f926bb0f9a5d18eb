// State persistence: the five plain parameter values as one 20-byte StateBlob (its layout, writer
// and reader in state/state_codec.h). getState and
// setState run on a host thread, possibly while process() runs; they take the state lock by
// spinning with a yield and hold it only to copy five values. The host stream is called outside
// the lock.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "platform.h"
#include "processor.h"
#include "state_codec.h"

// Waits for the lock: the audio thread holds it for at most one parameter pass.
static void stateLockAcquire(PluginObject* p) {
    while (atomicExchange8(&p->stateLock, 1) != 0) {
        platformYield();
    }
}

static void stateLockRelease(PluginObject* p) {
    atomicExchange8(&p->stateLock, 0);
}

// Writes the five state values as one StateBlob in a single write. kResultFalse for a null
// stream, no memory, or a write that reports any count but 20 (its result code is not examined).
tresult VSTCALL pluginGetState(void* self, IBStream* stream) {
    PluginObject* p = pluginFromInterface(self, kPluginPosComponent);
    if (!stream) {
        return kResultFalse;
    }
    uint8_t* block = static_cast<uint8_t*>(malloc(kStateBlobBytes));
    if (!block) {
        return kResultFalse;
    }
    float snapshot[kParamCount];
    stateLockAcquire(p);
    // Recorded under the lock: two getState calls on different threads must not race on it. The
    // call itself writes to its own `stream`, never to the member.
    p->stateStream = stream;
    stateSyncedStore(p, 0); // the next pass that gets the lock pushes what changed meanwhile
    memcpy(snapshot, p->stateValues, sizeof(snapshot));
    stateLockRelease(p);
    stateEncode(snapshot, block);
    int32_t written = 0;
    stream->vtbl->write(stream, block, kStateBlobBytes, &written);
    free(block);
    return written == static_cast<int32_t>(kStateBlobBytes) ? kResultOk : kResultFalse;
}

// Reads a StateBlob and hands its five values, each clamped into its range, to the audio thread,
// which takes all five at its next pass that gets the lock. The engine is not called here.
// kResultFalse, with nothing changed and the lock never taken, for a null stream or any stream
// that stateDecode refuses. Infinities are clamped like any other value out of range.
tresult VSTCALL pluginSetState(void* self, IBStream* stream) {
    PluginObject* p = pluginFromInterface(self, kPluginPosComponent);
    float values[kParamCount];
    if (!stream || stateDecode(stream, values) != 0) {
        return kResultFalse;
    }
    for (uint32_t i = 0; i < kParamCount; ++i) {
        values[i] = static_cast<float>(paramConstrain(&parameterInData[i], values[i]));
    }
    stateLockAcquire(p);
    stateSyncedStore(p, 0);
    memcpy(p->stateValues, values, sizeof(values));
    p->stateLoaded = 1;
    stateLockRelease(p);
    return kResultOk;
}
