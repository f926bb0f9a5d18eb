// The StateBlob's encoder and decoder, and the whole-stream read the decoder starts with. Pure
// functions of their arguments and the host's stream: no lock, any thread.
#include "state_codec.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// The longest single read asked of the host's stream: its count is a signed 32-bit number.
static constexpr int64_t kStateReadChunk = 2147483647;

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

void stateEncode(const float values[kParamCount], uint8_t bytes[kStateBlobBytes]) {
    for (uint32_t i = 0; i < kParamCount; ++i) {
        putFloatLE(bytes + 4 * i, values[i]);
    }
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
