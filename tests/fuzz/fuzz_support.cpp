/*
 * Decodes the fuzzer's bytes into host decisions and plays the host: it creates the plug-in's
 * objects through the factory and supplies streams and parameter-change lists that can misbehave.
 * Each host object begins with a pointer to a static function table, so the plug-in calls straight
 * into the static functions here, which cast the pointer back to the object. Misbehaviour is set
 * in the object's fields beforehand; the functions obey it, and the target looks at what they
 * recorded afterwards.
 */
#include "fuzz_support.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <limits>
#include <stdexcept>

#include "results.h"
#include "vst_ids.h"

// The plug-in's one entry that the fuzz targets start from (plugin/exports.cpp, linked in).
extern "C" IPluginFactory* VSTCALL GetPluginFactory(void);

namespace fuzz {

// ---------------------------------------------------------------------------------------------
// Failure report

static bool throwOnFailure = false;

void setThrowOnFailure(bool on) {
    throwOnFailure = on;
}

void fail(const char* file, int line, const std::string& what) {
    const std::string message = std::string(file) + ":" + std::to_string(line) + ": " + what;
    if (throwOnFailure) {
        throw std::runtime_error(message);
    }
    fprintf(stderr, "fuzz check failed: %s\n", message.c_str());
    fflush(stderr);
    abort();
}

std::string hex(const void* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[b[i] >> 4]);
        out.push_back(digits[b[i] & 15]);
    }
    return out;
}

// 17 significant digits tell any two different finite doubles apart, so a failed bit comparison
// shows two different texts.
std::string num(double v) {
    char text[64];
    snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Parameters

ParamID readParamId(Input& in) {
    // One byte picks the kind: below 200 gives each of the five known identifiers equally often,
    // 200 to 219 gives 0 to 19 (203 gives 3), and the rest read four more bytes.
    const uint8_t sel = in.u8();
    if (sel < 200) {
        return kParams[sel % 5].id;
    }
    return sel < 220 ? ParamID(sel - 200) : in.u32();
}

// Callers must expect NaN, infinities, negative zero and values outside 0 to 1. An exhausted input
// picks case 0 and gives 0.0.
double readNormalized(Input& in) {
    const double inf = std::numeric_limits<double>::infinity();
    switch (in.below(14)) {
    case 0:
        return 0.0;
    case 1:
        return 1.0;
    case 2:
        return 0.5;
    case 3:
        return double(in.u16()) / 65535.0;
    case 4:
        return double(in.u32()) / 4294967296.0;
    case 5:
        return in.f64(); // any bit pattern
    case 6:
        return -double(in.u16()) / 65536.0;
    case 7:
        return 1.0 + double(in.u16()) / 65536.0;
    case 8:
        return std::numeric_limits<double>::quiet_NaN();
    case 9:
        return inf;
    case 10:
        return -inf;
    case 11:
        return -0.0;
    case 12:
        return std::numeric_limits<double>::denorm_min() * double(in.u8());
    default:
        return double(in.u8()) / 255.0;
    }
}

// Unlike ==, this tells 0.0 from -0.0 and lets a NaN match one with the same bits.
bool sameBits(double a, double b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

bool sameBits(float a, float b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// ---------------------------------------------------------------------------------------------
// Plug-in objects

IPluginFactory* factory() {
    return GetPluginFactory();
}

// The processor is a second interface of the component, while the controller is created on its
// own; each pointer holds its own reference. Nothing is initialized here: a target does that
// itself, as valueTextInput does for the controller.
Plugin::Plugin() {
    using namespace hostlib;
    IPluginFactory* f = factory();
    const Id16 processorClass = makeId(kProcessorClass);
    const Id16 controllerClass = makeId(kControllerClass);
    const Id16 componentIid = makeId(kIComponent);
    const Id16 processorIid = makeId(kIAudioProcessor);
    const Id16 controllerIid = makeId(kIEditController);
    void* obj = nullptr;
    FUZZ_CHECK(f->vtbl->createInstance(f, processorClass.data(), componentIid.data(), &obj) == kOk,
               "processor");
    comp = static_cast<IComponent*>(obj);
    obj = nullptr;
    FUZZ_CHECK(comp->vtbl->queryInterface(comp, processorIid.data(), &obj) == kOk,
               "IAudioProcessor");
    proc = static_cast<IAudioProcessor*>(obj);
    obj = nullptr;
    FUZZ_CHECK(f->vtbl->createInstance(f, controllerClass.data(), controllerIid.data(), &obj) ==
                   kOk,
               "controller");
    ctl = static_cast<IEditController*>(obj);
}

// The host's normal end: deactivate, terminate, release every reference.
Plugin::~Plugin() {
    // Runs whatever the target did before, so setActive and terminate also reach a component that
    // was never initialized. Both terminate calls come before the first release.
    if (comp) {
        comp->vtbl->setActive(comp, 0);
        comp->vtbl->terminate(comp);
    }
    if (ctl) {
        ctl->vtbl->terminate(ctl);
        ctl->vtbl->release(ctl);
    }
    if (proc) {
        proc->vtbl->release(proc);
    }
    if (comp) {
        comp->vtbl->release(comp);
    }
}

static tresult VSTCALL noInterface(void*, const char*, void** obj) {
    if (obj) {
        *obj = nullptr;
    }
    return hostlib::kNoIface;
}
// Serves as both addRef and release: the count never changes, so a release by the plug-in cannot
// destroy the object, and its owner on the host side decides its lifetime.
static uint32_t VSTCALL one(void*) {
    return 1;
}
static const FUnknownVtbl contextVtbl = {noInterface, one, one};
static FUnknown contextObject = {&contextVtbl};

FUnknown* hostContext() {
    return &contextObject;
}

// ---------------------------------------------------------------------------------------------
// FuzzStream

static FuzzStream* streamOf(void* p) {
    // Works because stream() hands out the object's own address, with vtbl as its first member.
    return static_cast<FuzzStream*>(p);
}

// The length shrinks in steps: what is left, the request, maxChunk, then the one-byte cut. With 40
// bytes of content, position 30, a request for 20, maxChunk 8 and bit 0 of shortReadMask set, the
// first read goes 10, 8, 7, copies 7 bytes and moves to 37. A reportDelta of 13 would make that
// 20, a full read, so 21 is reported instead.
static tresult VSTCALL streamRead(void* p, void* buffer, int32_t numBytes, int32_t* numBytesRead) {
    FuzzStream* s = streamOf(p);
    const int index = s->reads++;
    // A refused read still uses up an index and answers readResult, which may be success; the
    // position stays.
    if (!buffer || numBytes < 0) {
        s->badRead = true;
        if (numBytesRead) {
            *numBytesRead = 0;
        }
        return s->readResult;
    }
    const int64_t size = int64_t(s->content.size());
    int64_t n = s->position < size ? size - s->position : 0;
    if (n > numBytes) {
        n = numBytes;
    }
    if (s->maxChunk > 0 && n > s->maxChunk) {
        n = s->maxChunk;
    }
    // The bound keeps the shift inside the 32-bit mask, so reads after the 32nd are not shortened
    // by it.
    if (index < 32 && (s->shortReadMask >> index & 1) && n > 0) {
        n -= 1;
    }
    if (n > 0) {
        memcpy(buffer, s->content.data() + s->position, size_t(n));
    }
    s->position += n;
    // A lying count never turns a short read into a full one: the bytes behind would be
    // whatever the plug-in's block held, and no host can expect a useful answer to that.
    int64_t reported = n + s->reportDelta;
    if (n != numBytes && reported == numBytes) {
        reported = int64_t(numBytes) + 1;
    }
    if (numBytesRead) {
        *numBytesRead = int32_t(reported);
    }
    return s->readResult;
}

// Writes append to written and touch neither content nor position, so saved bytes cannot be read
// back from the same stream. With writeLimit 4, writeReportDelta 1 and a request for 20, 4 bytes
// are stored and 5 reported.
static tresult VSTCALL streamWrite(void* p, void* buffer, int32_t numBytes,
                                   int32_t* numBytesWritten) {
    FuzzStream* s = streamOf(p);
    ++s->writes;
    int32_t n = numBytes > 0 ? numBytes : 0;
    if (s->writeLimit >= 0 && n > s->writeLimit) {
        n = s->writeLimit;
    }
    if (n > 0 && buffer) {
        const uint8_t* b = static_cast<const uint8_t*>(buffer);
        s->written.insert(s->written.end(), b, b + n);
    }
    if (numBytesWritten) {
        *numBytesWritten = n + s->writeReportDelta;
    }
    return s->writeResult;
}

static tresult VSTCALL streamSeek(void* p, int64_t pos, int32_t mode, int64_t* result) {
    FuzzStream* s = streamOf(p);
    const int index = s->seeks++;
    if (index < 32 && (s->seekFailMask >> index & 1)) {
        // A success code chosen for a failing seek becomes kFalse, so the failure stays visible.
        return s->seekFailResult != hostlib::kOk ? s->seekFailResult : hostlib::kFalse;
    }
    const int64_t base = mode == kIBSeekSet   ? 0
                         : mode == kIBSeekCur ? s->position
                                              : int64_t(s->content.size());
    // Comparing pos with -base before adding keeps an extreme pos from overflowing the sum. With
    // 40 bytes of content, -40 from the end lands on 0 and -41 is refused; landing past the end is
    // allowed, and reads there deliver nothing.
    if (mode < kIBSeekSet || mode > kIBSeekEnd || pos < -base || pos > (int64_t(1) << 40)) {
        return hostlib::kInvalidArg;
    }
    s->position = base + pos;
    if (result) {
        *result = s->position;
    }
    return hostlib::kOk;
}

static tresult VSTCALL streamTell(void* p, int64_t* pos) {
    FuzzStream* s = streamOf(p);
    ++s->tells;
    if (s->tellFails) {
        return s->tellFailResult != hostlib::kOk ? s->tellFailResult : hostlib::kFalse;
    }
    if (!pos) {
        return hostlib::kFalse;
    }
    *pos = s->tellLies ? s->tellValue : s->position;
    return hostlib::kOk;
}

static const IBStreamVtbl streamVtbl = {
    .queryInterface = noInterface,
    .addRef = one,
    .release = one,
    .read = streamRead,
    .write = streamWrite,
    .seek = streamSeek,
    .tell = streamTell,
};

FuzzStream::FuzzStream() : vtbl(&streamVtbl) {}
FuzzStream::FuzzStream(std::vector<uint8_t> bytes) : vtbl(&streamVtbl), content(std::move(bytes)) {}

// The default field values mean no misbehaviour. The stream holds its own copy of bytes and must
// outlive the plug-in's use of stream().
FuzzStream goodStream(const std::vector<uint8_t>& bytes) {
    return FuzzStream(bytes);
}

// ---------------------------------------------------------------------------------------------
// FuzzChanges

static ParamID VSTCALL queueGetParameterId(void* p) {
    return static_cast<FuzzQueue*>(p)->id;
}
static int32_t VSTCALL queueGetPointCount(void* p) {
    return static_cast<FuzzQueue*>(p)->reportedCount;
}
// A failing call still writes something: a plug-in that ignored the result would apply it.
static tresult VSTCALL queueGetPoint(void* p, int32_t index, int32_t* offset, double* value) {
    const FuzzQueue* q = static_cast<FuzzQueue*>(p);
    int32_t o = 0;
    double v = 0.0;
    // pointOf is public, so a target can work out with the same rule which points the plug-in was
    // given.
    if (FuzzChanges::pointOf(*q, index, &o, &v)) {
        if (offset) {
            *offset = o;
        }
        if (value) {
            *value = v;
        }
        return hostlib::kOk;
    }
    if (offset) {
        *offset = index == 0 ? 0 : 1;
    }
    if (value) {
        *value = 0.123456789;
    }
    return hostlib::kFalse;
}
static tresult VSTCALL queueAddPoint(void*, int32_t, double, int32_t*) {
    return hostlib::kFalse;
}

static const IParamValueQueueVtbl queueVtbl = {
    .queryInterface = noInterface,
    .addRef = one,
    .release = one,
    .getParameterId = queueGetParameterId,
    .getPointCount = queueGetPointCount,
    .getPoint = queueGetPoint,
    .addPoint = queueAddPoint,
};

static int32_t VSTCALL changesGetParameterCount(void* p) {
    FuzzChanges* c = static_cast<FuzzChanges*>(p);
    ++c->calls;
    return c->reportedCount;
}
static IParamValueQueue* VSTCALL changesGetParameterData(void* p, int32_t index) {
    FuzzChanges* c = static_cast<FuzzChanges*>(p);
    ++c->calls;
    return reinterpret_cast<IParamValueQueue*>(const_cast<FuzzQueue*>(c->queueAt(index)));
}
static IParamValueQueue* VSTCALL changesAddParameterData(void* p, const ParamID*, int32_t*) {
    ++static_cast<FuzzChanges*>(p)->calls;
    return nullptr;
}

static const IParameterChangesVtbl changesVtbl = {
    .queryInterface = noInterface,
    .addRef = one,
    .release = one,
    .getParameterCount = changesGetParameterCount,
    .getParameterData = changesGetParameterData,
    .addParameterData = changesAddParameterData,
};

FuzzQueue::FuzzQueue() : vtbl(&queueVtbl) {}
FuzzChanges::FuzzChanges() : vtbl(&changesVtbl) {}

const FuzzQueue* FuzzChanges::queueAt(int32_t q) const {
    // Goes by the real count, not the reported one: with count 3 and reportedCount 5, positions 3
    // and 4 give null.
    if (q < 0 || q >= count || nullAt[q]) {
        return nullptr;
    }
    return &queues[q];
}

bool FuzzChanges::pointOf(const FuzzQueue& queue, int32_t index, int32_t* offset, double* value) {
    if (index < 0 || index >= queue.count || (index < 32 && (queue.failMask >> index & 1))) {
        return false;
    }
    *offset = queue.points[index].offset;
    *value = queue.points[index].value;
    return true;
}

// Counts lie by at most a few positions: a host that reports billions of queues would only make
// the plug-in ask for billions of null queues.
static int32_t lyingCount(Input& in, int32_t count) {
    // With the top bit set, the low four bits shift the count by -8 to 7: for count 2, 0x81 gives
    // -5, 0x8f gives 9 and 0x88 still gives 2.
    const uint8_t lie = in.u8();
    if (!(lie & 0x80)) {
        return count;
    }
    return count + int32_t(lie & 0x0f) - 8;
}

// An offset around a block of n samples (n may be 0 or negative).
static int32_t readOffset(Input& in, int32_t n) {
    const int64_t frames = n > 0 ? n : 0;
    switch (in.below(8)) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        return int32_t(frames - 1);
    case 3:
        return int32_t(frames);
    case 4:
        return int32_t(frames + 1);
    case 5:
        // The divisor is at least 1 even for an empty block, and the result may equal frames, one
        // past the last sample.
        return int32_t(in.u16() % uint32_t(frames + 1));
    case 6:
        return in.i32();
    default:
        return -1;
    }
}

// The order of reads is the input format, so changing it gives saved inputs another meaning.
// Queues past count keep their old contents, and offsets may be unsorted and identifiers repeated.
void readChanges(Input& in, int32_t n, FuzzChanges* changes) {
    changes->count = int32_t(in.below(kMaxQueues + 1));
    changes->reportedCount = lyingCount(in, changes->count);
    for (int32_t q = 0; q < changes->count; ++q) {
        FuzzQueue& queue = changes->queues[q];
        // All four low bits set make the queue null, 0x10 lets its count lie and 0x20 reads a fail
        // mask. A null queue's fields are read all the same, so the bytes after it decode alike in
        // both cases.
        const uint8_t flags = in.u8();
        changes->nullAt[q] = (flags & 0x0f) == 0x0f;
        queue.id = readParamId(in);
        queue.count = int32_t(in.below(kMaxPoints + 1));
        queue.reportedCount = (flags & 0x10) ? lyingCount(in, queue.count) : queue.count;
        queue.failMask = (flags & 0x20) ? in.u8() : 0;
        for (int32_t i = 0; i < queue.count; ++i) {
            queue.points[i].offset = readOffset(in, n);
            queue.points[i].value = readNormalized(in);
        }
    }
}

} // namespace fuzz
