// State persistence: the five plain parameter values as one 20-byte StateBlob, five 32-bit
// floats in little-endian byte order in parameter-table order, with no header. getState and
// setState run on a host thread, possibly while process() runs; they take the state lock by
// spinning with a yield and hold it only to copy five values. The host stream is called outside
// the lock.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "platform.h"
#include "processor.h"

// The longest single read asked of the host's stream: its count is a signed 32-bit number.
static constexpr int64_t kStateReadChunk = 2147483647;

// Waits for the lock: the audio thread holds it for at most one parameter pass.
static void stateLockAcquire(PluginObject* p) {
    while (atomicExchange8(&p->stateLock, 1) != 0) {
        platformYield();
    }
}

static void stateLockRelease(PluginObject* p) {
    atomicExchange8(&p->stateLock, 0);
}

// Float <-> little-endian bytes, independent of the host's byte order.
static void putFloatLE(uint8_t* bytes, float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
}

static float getFloatLE(const uint8_t* bytes) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        bits |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    }
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

// Measures the stream from its end, then reads it whole from its first byte, whatever position
// the host handed it over at. Every read must deliver exactly what it was asked for (at most
// 2^31 - 1 bytes per call); its result code is not examined.
int stateRead(IBStream* stream, void** data, int64_t* length) {
    if (!stream || !data || !length) {
        return -1;
    }
    *data = nullptr;
    int64_t size = 0;
    if (stream->vtbl->seek(stream, 0, kIBSeekEnd, nullptr) != kResultOk ||
        stream->vtbl->tell(stream, &size) != kResultOk ||
        stream->vtbl->seek(stream, 0, kIBSeekSet, nullptr) != kResultOk) {
        return -1;
    }
    if (size <= 0) {
        *length = size;
        return 0;
    }
    if (static_cast<uint64_t>(size) > SIZE_MAX) {
        return -1;
    }
    uint8_t* block = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
    if (!block) {
        return -1;
    }
    for (int64_t offset = 0; offset < size;) {
        const int64_t remaining = size - offset;
        const int32_t request =
            static_cast<int32_t>(remaining < kStateReadChunk ? remaining : kStateReadChunk);
        int32_t delivered = 0;
        stream->vtbl->read(stream, block + offset, request, &delivered);
        if (delivered != request) {
            free(block);
            return -1;
        }
        offset += delivered;
    }
    *data = block;
    *length = size;
    return 0;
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
    for (uint32_t i = 0; i < kParamCount; ++i) {
        putFloatLE(block + 4 * i, snapshot[i]);
    }
    int32_t written = 0;
    stream->vtbl->write(stream, block, kStateBlobBytes, &written);
    free(block);
    return written == static_cast<int32_t>(kStateBlobBytes) ? kResultOk : kResultFalse;
}

// Reads the whole stream with stateRead and takes its five floats, as stored. Every test comes
// before the first store, so a refused stream leaves `values` as it was.
int stateDecode(IBStream* stream, float values[kParamCount]) {
    void* data = nullptr;
    int64_t length = 0;
    if (stateRead(stream, &data, &length) != 0) {
        return -1;
    }
    if (length != kStateBlobBytes) {
        free(data);
        return -1;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    float decoded[kParamCount];
    for (uint32_t i = 0; i < kParamCount; ++i) {
        decoded[i] = getFloatLE(bytes + 4 * i);
        if (decoded[i] != decoded[i]) { // NaN
            free(data);
            return -1;
        }
    }
    free(data);
    memcpy(values, decoded, sizeof(decoded));
    return 0;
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
