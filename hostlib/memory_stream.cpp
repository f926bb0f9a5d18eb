/*
 * Implements a plug-in stream over a byte vector, called through a C function table. Each function
 * turns its first argument back into the MemoryStream and works on the shared data and position.
 * The object also counts the calls and has settings that shorten transfers, force results or make
 * seek and tell fail, so a caller can see how a plug-in copes.
 */
#include "memory_stream.h"

#include <string.h>

#include <algorithm>

#include "results.h"

namespace hostlib {

// The pointer must be the address of the MemoryStream itself, as the cast makes no adjustment.
static MemoryStream* self(void* p) {
    return static_cast<MemoryStream*>(p);
}

static tresult VSTCALL msQueryInterface(void*, const char*, void** obj) {
    if (obj) {
        *obj = nullptr;
    }
    return kNoIface;
}
// References are not counted: release never deletes, so the stream's creator must keep it alive
// while a plug-in uses it.
static uint32_t VSTCALL msAddRef(void*) {
    return 1;
}
static uint32_t VSTCALL msRelease(void*) {
    return 1;
}

static tresult VSTCALL msRead(void* p, void* buffer, int32_t numBytes, int32_t* numBytesRead) {
    MemoryStream* s = self(p);
    ++s->reads;
    // With 10 bytes and position 8, a request for 4 yields 2. A position past the end or a
    // negative count yields 0.
    int64_t n =
        std::max<int64_t>(0, std::min<int64_t>(numBytes, int64_t(s->data.size()) - s->position));
    if (s->maxReadChunk > 0) {
        n = std::min<int64_t>(n, s->maxReadChunk);
    }
    if (n > 0) {
        memcpy(buffer, s->data.data() + s->position, size_t(n));
    }
    s->position += n;
    if (numBytesRead) {
        *numBytesRead = int32_t(n);
    }
    // The set result is returned whatever number of bytes was copied.
    return s->readResult;
}

static tresult VSTCALL msWrite(void* p, void* buffer, int32_t numBytes, int32_t* numBytesWritten) {
    MemoryStream* s = self(p);
    ++s->writes;
    int32_t n = std::max(0, numBytes);
    // The limit applies to each call, not to the total; a negative one means no limit.
    if (s->writeLimit >= 0) {
        n = std::min(n, s->writeLimit);
    }
    // Grows only when the write passes the end. With 4 bytes and position 6, writing 2 gives 8
    // bytes, with zeros at 4 and 5.
    if (size_t(s->position) + size_t(n) > s->data.size()) {
        s->data.resize(size_t(s->position) + size_t(n));
    }
    if (n > 0) {
        memcpy(s->data.data() + s->position, buffer, size_t(n));
    }
    s->position += n;
    if (numBytesWritten) {
        *numBytesWritten = n;
    }
    return s->writeResult;
}

static tresult VSTCALL msSeek(void* p, int64_t pos, int32_t mode, int64_t* result) {
    MemoryStream* s = self(p);
    ++s->seeks;
    if (s->failSeek) {
        return kFalse;
    }
    int64_t base = mode == kIBSeekSet   ? 0
                   : mode == kIBSeekCur ? s->position
                                        : int64_t(s->data.size());
    // An unknown mode got the end as its base above and is refused here, before position changes.
    // With 10 bytes, -4 from the end gives 6 and -11 is refused; going past the end is allowed.
    if (mode < kIBSeekSet || mode > kIBSeekEnd || base + pos < 0) {
        return kInvalidArg;
    }
    s->position = base + pos;
    if (result) {
        *result = s->position;
    }
    return kOk;
}

static tresult VSTCALL msTell(void* p, int64_t* pos) {
    MemoryStream* s = self(p);
    ++s->tells;
    if (s->failTell || !pos) {
        return kFalse;
    }
    *pos = s->position;
    return kOk;
}

// One constant table serves all streams, since the state lives in the object.
static const IBStreamVtbl memoryStreamVtbl = {
    .queryInterface = msQueryInterface,
    .addRef = msAddRef,
    .release = msRelease,
    .read = msRead,
    .write = msWrite,
    .seek = msSeek,
    .tell = msTell,
};

MemoryStream::MemoryStream() : vtbl(&memoryStreamVtbl) {}
MemoryStream::MemoryStream(std::vector<uint8_t> bytes)
    : vtbl(&memoryStreamVtbl), data(std::move(bytes)) {}

} // namespace hostlib
