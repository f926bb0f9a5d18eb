// The processor's setState and the controller's setComponentState with any stream. The stream's
// behaviour is chosen by the input, and the outcome each choice must have follows from the
// reading protocol (seek to the end, tell, seek to the start, reads that must deliver their whole
// request) and the StateBlob rules (exactly 20 bytes, no NaN, values clamped into their ranges).
// A refused state must change nothing: the processor's getState and the controller's five
// normalized values read the same before and after. An accepted one must come back from getState
// as the clamped values, and that blob must be accepted again unchanged.
//
// Input layout:
//   mode        0 processor, 1 controller, 2 both (each with a fresh copy of the stream)
//   flags       bit 1 tell fails, bit 2 tell lies, bit 3 chunked reads, bit 4 first read short,
//               bit 5 read counts lie, bit 6 a prior state is loaded first, bit 7 processor
//               active with a block processed before and after
//   seekMask    bits 0-3: those seek calls fail
//   chunk       largest read with bit 3 (0 counts as 1)
//   delta       int8 added to every reported read count with bit 5
//   tellValue   int32 reported by a lying tell, held at 65536 at most
//   readResult, seekFailResult, tellFailResult   int8 result codes
//   position    where the stream stands when handed over
//   [prior]     20 bytes with bit 6
//   length      content length; 255 passes a null stream
//   content     the stream's bytes
#include <math.h>

#include <vector>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "mono_block.h"
#include "results.h"

namespace fuzz {
namespace {

using hostlib::kFalse;
using hostlib::kOk;

struct Config {
    uint8_t mode = 0;
    uint8_t flags = 0;
    uint32_t seekMask = 0;
    int32_t chunk = 0;
    int32_t delta = 0;
    int64_t tellValue = 0;
    tresult readResult = 0, seekFailResult = 1, tellFailResult = 1;
    int64_t position = 0;
    bool prior = false;
    std::vector<uint8_t> priorBlob;
    bool nullStream = false;
    std::vector<uint8_t> content;
};

Config readConfig(Input& in) {
    Config c;
    c.mode = uint8_t(in.below(3));
    c.flags = in.u8();
    c.seekMask = in.u8() & 0x0f;
    c.chunk = in.u8();
    c.delta = int8_t(in.u8());
    c.tellValue = in.i32();
    if (c.tellValue > 65536) {
        c.tellValue = 65536;
    }
    c.readResult = int8_t(in.u8());
    c.seekFailResult = int8_t(in.u8());
    c.tellFailResult = int8_t(in.u8());
    c.position = in.u8();
    c.prior = (c.flags & 0x40) != 0;
    if (c.prior) {
        c.priorBlob = in.bytes(20);
        c.priorBlob.resize(20, 0);
    }
    const uint8_t length = in.u8();
    c.nullStream = length == 255;
    c.content = in.bytes(c.nullStream ? 0 : length);
    return c;
}

FuzzStream makeStream(const Config& c) {
    FuzzStream s(c.content);
    s.position = c.position;
    s.seekFailMask = c.seekMask;
    s.seekFailResult = c.seekFailResult;
    s.tellFails = (c.flags & 0x02) != 0;
    s.tellFailResult = c.tellFailResult;
    s.tellLies = (c.flags & 0x04) != 0;
    s.tellValue = c.tellValue;
    s.maxChunk = (c.flags & 0x08) ? (c.chunk > 0 ? c.chunk : 1) : 0;
    s.shortReadMask = (c.flags & 0x10) ? 1 : 0;
    s.reportDelta = (c.flags & 0x20) ? c.delta : 0;
    s.readResult = c.readResult;
    return s;
}

// What the plug-in must conclude from the stream: refused, or accepted with these 20 bytes.
struct Expectation {
    bool accepted = false;
    float blob[5] = {};
};

Expectation expect(const Config& c) {
    Expectation e;
    if (c.nullStream) {
        return e;
    }
    const bool tellFails = (c.flags & 0x02) != 0;
    if ((c.seekMask & 1) || tellFails || (c.seekMask & 2)) {
        return e;
    }
    const int64_t size = int64_t(c.content.size());
    const int64_t length = (c.flags & 0x04) ? c.tellValue : size;
    if (length != 20) {
        return e;
    }
    // The single read of 20 bytes from the first byte.
    int64_t n = size < 20 ? size : 20;
    if ((c.flags & 0x08) && n > (c.chunk > 0 ? c.chunk : 1)) {
        n = c.chunk > 0 ? c.chunk : 1;
    }
    if ((c.flags & 0x10) && n > 0) {
        n -= 1;
    }
    int64_t reported = n + ((c.flags & 0x20) ? c.delta : 0);
    if (n != 20 && reported == 20) {
        reported = 21;
    }
    if (reported != 20) {
        return e;
    }
    for (int k = 0; k < 5; ++k) {
        const float v = blobFloat(c.content.data(), k);
        if (isnan(v)) {
            return e;
        }
        e.blob[k] = v;
    }
    e.accepted = true;
    return e;
}

// The protocol the reader must follow, whatever the outcome.
void checkProtocol(const FuzzStream& s, const Expectation& e) {
    FUZZ_CHECK(s.writes == 0, "a state reader wrote to the stream");
    FUZZ_CHECK(!s.badRead, "a read with a null buffer or a negative count");
    FUZZ_CHECK(s.seeks <= 2 && s.tells <= 1 && s.reads <= 1,
               "seeks " + std::to_string(s.seeks) + " tells " + std::to_string(s.tells) +
                   " reads " + std::to_string(s.reads));
    if (e.accepted) {
        FUZZ_CHECK(s.seeks == 2 && s.tells == 1 && s.reads == 1, "accepted without the protocol");
    }
}

std::vector<uint8_t> processorState(IComponent* comp) {
    FuzzStream s;
    FUZZ_CHECK(comp->vtbl->getState(comp, s.stream()) == kOk, "getState");
    FUZZ_CHECK(s.written.size() == 20, "getState wrote " + std::to_string(s.written.size()));
    return s.written;
}

void processBlock(IAudioProcessor* proc) {
    std::vector<float> in(64, 0.25f), out(64, 0.0f);
    testsupport::MonoBlock block(in.data(), out.data(), 64);
    FUZZ_CHECK(proc->vtbl->process(proc, &block.data) == kOk, "process");
}

void startProcessor(Plugin& p, const Config& c) {
    FUZZ_CHECK(p.comp->vtbl->initialize(p.comp, hostContext()) == kOk, "initialize");
    if (c.flags & 0x80) {
        ProcessSetup setup{};
        setup.sampleRate = 48000.0;
        setup.maxSamplesPerBlock = 64;
        p.proc->vtbl->setupProcessing(p.proc, &setup);
        p.comp->vtbl->activateBus(p.comp, kAudio, kInput, 0, 1);
        p.comp->vtbl->activateBus(p.comp, kAudio, kOutput, 0, 1);
        FUZZ_CHECK(p.comp->vtbl->setActive(p.comp, 1) == kOk, "setActive");
        processBlock(p.proc);
    }
    if (c.prior) {
        FuzzStream s = goodStream(c.priorBlob);
        p.comp->vtbl->setState(p.comp, s.stream());
        if (c.flags & 0x80) {
            processBlock(p.proc);
        }
    }
}

void fuzzProcessor(const Config& c, const Expectation& e) {
    Plugin p;
    startProcessor(p, c);
    const std::vector<uint8_t> before = processorState(p.comp);

    FuzzStream s = makeStream(c);
    const tresult r = p.comp->vtbl->setState(p.comp, c.nullStream ? nullptr : s.stream());
    FUZZ_CHECK(r == (e.accepted ? kOk : kFalse), "setState answered " + std::to_string(r));
    checkProtocol(s, e);

    std::vector<uint8_t> expected = before;
    if (e.accepted) {
        float clamped[5];
        for (int k = 0; k < 5; ++k) {
            clamped[k] = float(hostConstrained(k, double(e.blob[k])));
        }
        expected = blobOf(clamped);
    }
    const std::vector<uint8_t> after = processorState(p.comp);
    FUZZ_CHECK(after == expected, "state " + hex(after.data(), after.size()) + " expected " +
                                      hex(expected.data(), expected.size()));
    if (c.flags & 0x80) {
        processBlock(p.proc); // the audio thread takes the loaded values; the state stays
        FUZZ_CHECK(processorState(p.comp) == expected, "state changed by the next block");
    }
    // What getState wrote is accepted again and reads back unchanged.
    FuzzStream again = goodStream(after);
    FUZZ_CHECK(p.comp->vtbl->setState(p.comp, again.stream()) == kOk, "own state refused");
    FUZZ_CHECK(processorState(p.comp) == expected, "own state changed on reload");
}

void controllerValues(IEditController* ctl, double (&out)[5]) {
    for (int k = 0; k < 5; ++k) {
        out[k] = ctl->vtbl->getParamNormalized(ctl, kParams[k].id);
    }
}

void fuzzController(const Config& c, const Expectation& e) {
    Plugin p;
    FUZZ_CHECK(p.ctl->vtbl->initialize(p.ctl, hostContext()) == kOk, "initialize");
    if (c.prior) {
        FuzzStream s = goodStream(c.priorBlob);
        p.ctl->vtbl->setComponentState(p.ctl, s.stream());
    }
    double before[5];
    controllerValues(p.ctl, before);

    FuzzStream s = makeStream(c);
    const tresult r = p.ctl->vtbl->setComponentState(p.ctl, c.nullStream ? nullptr : s.stream());
    FUZZ_CHECK(r == (e.accepted ? kOk : kFalse), "setComponentState answered " + std::to_string(r));
    checkProtocol(s, e);

    double after[5];
    controllerValues(p.ctl, after);
    for (int k = 0; k < 5; ++k) {
        // The controller keeps the clamped value in double precision.
        const double expected =
            e.accepted ? hostNormalizedOf(k, hostConstrained(k, double(e.blob[k]))) : before[k];
        FUZZ_CHECK(sameBits(after[k], expected), "parameter " + std::to_string(k) + " reads " +
                                                     num(after[k]) + " expected " + num(expected));
    }
}

// The host's hand-over: whatever the processor ended with, its state is accepted by the
// controller, which then shows the same values.
void fuzzHandOver(const Config& c) {
    Plugin p;
    startProcessor(p, c);
    FuzzStream s = makeStream(c);
    p.comp->vtbl->setState(p.comp, c.nullStream ? nullptr : s.stream());
    const std::vector<uint8_t> state = processorState(p.comp);
    FUZZ_CHECK(p.ctl->vtbl->initialize(p.ctl, hostContext()) == kOk, "initialize");
    FuzzStream handOver = goodStream(state);
    FUZZ_CHECK(p.ctl->vtbl->setComponentState(p.ctl, handOver.stream()) == kOk,
               "the processor's own state refused by the controller");
    double values[5];
    controllerValues(p.ctl, values);
    for (int k = 0; k < 5; ++k) {
        // The controller clamps in double precision: a range end rounded to float (such as
        // -0.999f, a little below -0.999) comes back as the end itself.
        const double expected =
            hostNormalizedOf(k, hostConstrained(k, double(blobFloat(state.data(), k))));
        FUZZ_CHECK(sameBits(values[k], expected), "parameter " + std::to_string(k));
    }
}

} // namespace

int stateInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const Config c = readConfig(in);
    const Expectation e = expect(c);
    if (c.mode == 0 || c.mode == 2) {
        fuzzProcessor(c, e);
    }
    if (c.mode == 1 || c.mode == 2) {
        fuzzController(c, e);
    }
    if (c.mode == 2) {
        fuzzHandOver(c);
    }
    return 0;
}

} // namespace fuzz
