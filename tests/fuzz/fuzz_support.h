// Shared pieces of the fuzz targets: a reader that turns the fuzzer's bytes into host decisions,
// the failure report, the plug-in's objects reached through the factory and their function
// tables, the parameters as a host knows them (an oracle written independently of the plug-in's
// own tables), and host objects with every misbehaviour a fuzzer may choose: a stream with
// failing seeks and tells, lying lengths, split and short reads; parameter-change lists with null
// queues, lying counts and failing points.
//
// The parameter-change lists never allocate in the calls the plug-in makes on them, so they can
// be handed to the audio thread under the real-time sanitizer (streams are used off the audio
// thread and keep what is written). No host object checks anything inside those calls (a
// failure report cannot unwind through the plug-in): they record, the target checks after the
// call returns.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine_rig.h"
#include "expected_params.h"
#include "mxcsr.h"
#include "state_blob.h"
#include "vst3_abi.h"

namespace fuzz {

// ---------------------------------------------------------------------------------------------
// Failure report. In a libFuzzer build it prints and aborts, so that the fuzzer keeps the input;
// in the replay test it throws, and the replay names the input file.

[[noreturn]] void fail(const char* file, int line, const std::string& what);
void setThrowOnFailure(bool on);

#define FUZZ_CHECK(cond, what)                                                                     \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            ::fuzz::fail(__FILE__, __LINE__, std::string(#cond " : ") + (what));                   \
        }                                                                                          \
    } while (0)

// Text for failure messages.
std::string hex(const void* bytes, size_t n);
std::string num(double v);

// ---------------------------------------------------------------------------------------------
// Input reader: every read succeeds; past the end it yields zeros, so that any prefix of an input
// is an input too.

class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool empty() const { return p_ >= end_; }
    size_t remaining() const { return size_t(end_ - p_); }
    uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
    uint16_t u16() { return uint16_t(u8() | (uint16_t(u8()) << 8)); }
    uint32_t u32() { return uint32_t(u16()) | (uint32_t(u16()) << 16); }
    uint64_t u64() { return uint64_t(u32()) | (uint64_t(u32()) << 32); }
    int32_t i32() { return int32_t(u32()); }
    double f64() {
        const uint64_t b = u64();
        double v;
        memcpy(&v, &b, 8);
        return v;
    }
    float f32() {
        const uint32_t b = u32();
        float v;
        memcpy(&v, &b, 4);
        return v;
    }
    // 0 to n - 1 (n from 1 to 256).
    uint32_t below(uint32_t n) { return u8() % n; }
    // Up to n bytes, fewer at the end of the input.
    std::vector<uint8_t> bytes(size_t n) {
        const size_t k = n < remaining() ? n : remaining();
        std::vector<uint8_t> out(p_, p_ + k);
        p_ += k;
        return out;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// ---------------------------------------------------------------------------------------------
// The parameters as the host knows them (identifiers, plain ranges, defaults), and the plain
// values the host expects for a normalized value.

using testsupport::HostParam;
using testsupport::kParams;

// hostParamIndex: 0 to 4, or -1 for an identifier that is none of the five. hostPlainOf and
// hostNormalizedOf map unconstrained; hostConstrained clamps into the range, NaN passes.
using testsupport::hostConstrained;
using testsupport::hostNormalizedOf;
using testsupport::hostParamIndex;
using testsupport::hostPlainOf;
// An identifier: usually one of the five, sometimes any 32-bit number.
ParamID readParamId(Input& in);
// A normalized value from the whole double range, weighted towards the interesting ones.
double readNormalized(Input& in);

bool sameBits(double a, double b);
bool sameBits(float a, float b);

// StateBlob: five little-endian floats.
using testsupport::blobFloat;
using testsupport::blobOf;

// ---------------------------------------------------------------------------------------------
// MXCSR: the processor runs with flush-to-zero and denormals-are-zero, so the oracle computes the
// audio thread's arithmetic under the same modes (testsupport::ScopedMxcsr).

using testsupport::kMxcsrDaz;
using testsupport::kMxcsrFtz;

// ---------------------------------------------------------------------------------------------
// The plug-in's factory, and one processor and controller made by it.

IPluginFactory* factory();

struct Plugin {
    IComponent* comp = nullptr;
    IAudioProcessor* proc = nullptr;
    IEditController* ctl = nullptr;
    Plugin();
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
};

// A host context: answers no interface, counts nothing; plug-ins only store it.
FUnknown* hostContext();

// ---------------------------------------------------------------------------------------------
// A host stream with chosen misbehaviour. The content is what the stream holds; reads deliver
// from the current position.

struct FuzzStream {
    const IBStreamVtbl* vtbl; // first: the object is its own IBStream
    std::vector<uint8_t> content;
    int64_t position = 0;

    uint32_t seekFailMask = 0;    // bit i: the i-th seek call (from 0) fails
    tresult seekFailResult = 1;   // what a failing seek answers (never kResultOk)
    bool tellFails = false;       // tell answers tellFailResult
    tresult tellFailResult = 1;   //
    bool tellLies = false;        // tell reports tellValue instead of the position
    int64_t tellValue = 0;        //
    int32_t maxChunk = 0;         // > 0: no read delivers more than this
    uint32_t shortReadMask = 0;   // bit i: the i-th read delivers one byte less than it could
    int32_t reportDelta = 0;      // added to the byte count a read reports
    tresult readResult = 0;       // result code of every read
    int32_t writeLimit = -1;      // >= 0: a write takes at most this many bytes
    int32_t writeReportDelta = 0; // added to the byte count a write reports
    tresult writeResult = 0;      // result code of every write
    std::vector<uint8_t> written; // what writes took
    int seeks = 0, tells = 0, reads = 0, writes = 0;
    bool badRead = false; // a read with a null buffer, a negative count or past its buffer

    FuzzStream();
    explicit FuzzStream(std::vector<uint8_t> bytes);
    IBStream* stream() { return reinterpret_cast<IBStream*>(this); }
};

// A plain, well-behaved stream holding bytes.
FuzzStream goodStream(const std::vector<uint8_t>& bytes);

// ---------------------------------------------------------------------------------------------
// Parameter changes as a host builds them for one block, with chosen misbehaviour. Fixed arrays:
// nothing is allocated while the plug-in reads them.

enum : int32_t { kMaxQueues = 12, kMaxPoints = 6 };

struct FuzzQueue {
    const IParamValueQueueVtbl* vtbl; // first: the object is its own IParamValueQueue
    ParamID id = 0;
    int32_t count = 0;         // points held
    int32_t reportedCount = 0; // what getPointCount answers
    uint32_t failMask = 0;     // bit i: getPoint(i) fails (and writes garbage)
    struct Point {
        int32_t offset;
        double value;
    } points[kMaxPoints] = {};
    FuzzQueue();
};

struct FuzzChanges {
    const IParameterChangesVtbl* vtbl; // first: the object is its own IParameterChanges
    int32_t count = 0;                 // queues held
    int32_t reportedCount = 0;         // what getParameterCount answers
    bool nullAt[kMaxQueues] = {};      // getParameterData answers null here
    FuzzQueue queues[kMaxQueues];
    int calls = 0; // every call the plug-in made, counted
    FuzzChanges();
    IParameterChanges* changes() { return reinterpret_cast<IParameterChanges*>(this); }

    // The queue the plug-in gets for position q, or null.
    const FuzzQueue* queueAt(int32_t q) const;
    // The point the plug-in gets from getPoint, or false when that call fails.
    static bool pointOf(const FuzzQueue& queue, int32_t index, int32_t* offset, double* value);
};

// A list read from the input, for a block of n samples (offsets are drawn around it).
void readChanges(Input& in, int32_t n, FuzzChanges* changes);

} // namespace fuzz
