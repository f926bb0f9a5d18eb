// The questions a host asks before and around processing, with any arguments: the factory's
// information, class descriptions and createInstance with any identifiers; queryInterface on
// every interface with any identifier; the processor's bus counts, bus descriptions, bus
// activation, arrangements (arrays of exactly the length given), sample sizes, routing and
// controller class; the controller's parameter descriptions, conversions, values, MIDI mapping,
// views and component handler; null pointers wherever the host passes one. Every answer is compared
// with what the host must get, records that a refused call must not touch are filled with a pattern
// and compared afterwards, and every object made is released to its last reference (a leak shows
// under the leak checker).
//
// Input layout: a sequence of operations, each an opcode byte and its arguments.
#include <math.h>

#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "results.h"
#include "vst_ids.h"

namespace fuzz {
namespace {

using namespace hostlib;

// Upper bound on the operations one input may run. The loop in infoInput also ends when the input
// is used up, so a long input still costs a bounded amount of work.
constexpr int kMaxOps = 64;
// Non-zero on purpose: a call that merely clears a record, or writes an empty text into it, still
// changes the bytes and is noticed.
constexpr uint8_t kPattern = 0xA5;

// 16 identifier bytes in a block of exactly 16: a known identifier in either layout, one of them
// with a byte changed, or anything.
std::unique_ptr<char[]> readId(Input& in) {
    // The index byte picks an entry by its position, so reordering or inserting entries changes
    // what a saved input means. Class identifiers sit beside interface identifiers, which lets
    // opCreate receive a class where an interface belongs and the other way round.
    static const IdWords* const known[] = {
        &kFUnknown,         &kIPluginBase,  &kIPluginFactory,  &kIPluginFactory2,
        &kIPluginFactory3,  &kIComponent,   &kIAudioProcessor, &kIProcessContextRequirements,
        &kIEditController,  &kIMidiMapping, &kIBStream,        &kIConnectionPoint,
        &kIEditController2, &kIUnitInfo,    &kProcessorClass,  &kControllerClass,
    };
    std::unique_ptr<char[]> id(new char[16]);
    const uint8_t sel = in.u8();
    const uint8_t which = in.u8();
    // The top two bits of sel choose the form: 0 to 63 gives the native layout, 64 to 127 the
    // Windows layout, 128 to 191 the native layout with one byte changed. From 192 up all 16 bytes
    // come from the input.
    if (sel < 192) {
        const IdWords& w = *known[which % (sizeof known / sizeof known[0])];
        const Id16 bytes = makeId(w, (sel & 0x40) ? IdLayout::Windows : kNativeLayout);
        memcpy(id.get(), bytes.data(), 16);
        if (sel & 0x80) {
            // The OR with 1 keeps the mask non-zero, so the chosen byte really changes. The
            // callers work out the expected answer from the final bytes through is(), not from how
            // the identifier was built.
            id[in.below(16)] ^= char(in.u8() | 1);
        }
    } else {
        for (int i = 0; i < 16; ++i) {
            id[i] = char(in.u8());
        }
    }
    return id;
}

// Compares with the layout makeId uses by default. An identifier built in another layout therefore
// counts as unknown unless its bytes happen to agree. memcmp is needed because an identifier may
// contain zero bytes.
bool is(const char* id, const IdWords& w) {
    return memcmp(id, makeId(w).data(), 16) == 0;
}

// Covers the whole object, padding included, so that untouched can later compare raw bytes without
// knowing the fields.
template <typename T>
void fillPattern(T* record) {
    memset(static_cast<void*>(record), kPattern, sizeof(T));
}

// Meaningful only for a record that went through fillPattern before the call. One differing byte
// anywhere, even in padding, counts as a write.
template <typename T>
bool untouched(const T* record) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(record);
    for (size_t i = 0; i < sizeof(T); ++i) {
        if (b[i] != kPattern) {
            return false;
        }
    }
    return true;
}

// Favours the border between valid and invalid. Below 100 the values 0 to 5 of sel give -1, 1, 1,
// 0, 0, 2 and then repeat; from 100 to 199 the range is -2 to 4; the rest take any 32-bit value.
int32_t readIndex(Input& in) {
    const uint8_t sel = in.u8();
    if (sel < 100) {
        return int32_t(sel % 3) - 1 + int32_t(sel % 2); // -1 to 2
    }
    return sel < 200 ? int32_t(sel % 7) - 2 : in.i32();
}

// Widens byte by byte without decoding, which is right for the plain ASCII texts the checks
// expect.
std::u16string utf16(const char* s) {
    std::u16string out;
    for (; *s; ++s) {
        out.push_back(char16(*s));
    }
    return out;
}

// An 8-bit text at the start of a field, terminated, with nothing behind the terminator that
// the record had before (the pattern), or zero-filled to the end.
void checkText8(const char* field, size_t size, const char* expected, const char* what) {
    // The length test comes first so that comparing n + 1 bytes stays inside the field. The extra
    // byte is the terminator: an expected empty text still needs a zero in field[0], which a field
    // left at the pattern does not have.
    const size_t n = strlen(expected);
    FUZZ_CHECK(n < size && memcmp(field, expected, n + 1) == 0,
               std::string(what) + " is not \"" + expected + "\"");
}

void checkText16(const char16* field, size_t units, const char* expected, const char* what) {
    // Sizes here count 16-bit units, so the comparison doubles them to bytes. The terminator is
    // tested separately, and the length test before it keeps field[e.size()] within the array.
    const std::u16string e = utf16(expected);
    FUZZ_CHECK(e.size() < units && memcmp(field, e.data(), e.size() * 2) == 0 &&
                   field[e.size()] == 0,
               std::string(what) + " is not \"" + expected + "\"");
}

// ---------------------------------------------------------------------------------------------
// Factory

void opFactoryInfo(Input& in) {
    IPluginFactory* f = factory();
    switch (in.below(4)) {
    case 0: {
        PFactoryInfo info;
        fillPattern(&info);
        FUZZ_CHECK(f->vtbl->getFactoryInfo(f, &info) == kOk, "getFactoryInfo");
        checkText8(info.vendor, sizeof info.vendor, "Quimbrel", "vendor");
        FUZZ_CHECK(info.flags == 0x10, "factory flags");
        // The contents of these two are left open; only a terminator inside the field is required.
        // A field the call left alone holds no zero byte and fails.
        FUZZ_CHECK(memchr(info.url, 0, sizeof info.url) && memchr(info.email, 0, sizeof info.email),
                   "url or email unterminated");
        break;
    }
    case 1:
        FUZZ_CHECK(f->vtbl->countClasses(f) == 2, "countClasses");
        // Both calls must answer 1, so taking a reference does not move the factory's count. The
        // functions here accordingly use the pointer from factory() without giving it back.
        FUZZ_CHECK(f->vtbl->addRef(f) == 1 && f->vtbl->release(f) == 1, "factory counting");
        break;
    case 2: {
        std::unique_ptr<char[]> iid = readId(in);
        // A marker that is neither null nor a real object, so that a result set to null can be
        // told from one left alone. The same value serves this purpose in the other functions.
        void* obj = reinterpret_cast<void*>(uintptr_t(0x1234));
        const tresult r = f->vtbl->queryInterface(f, iid.get(), &obj);
        // All four factory interfaces must come back as the same pointer f, because each later
        // version only extends the one before it.
        const bool known = is(iid.get(), kFUnknown) || is(iid.get(), kIPluginFactory) ||
                           is(iid.get(), kIPluginFactory2) || is(iid.get(), kIPluginFactory3);
        FUZZ_CHECK(r == (known ? kOk : kNoIface), "factory queryInterface " + std::to_string(r));
        FUZZ_CHECK(obj == (known ? static_cast<void*>(f) : nullptr), "factory interface pointer");
        break;
    }
    default:
        FUZZ_CHECK(f->vtbl->setHostContext(f, (in.u8() & 1) ? hostContext() : nullptr) == kNotImpl,
                   "setHostContext");
        break;
    }
}

void opClassInfo(Input& in) {
    IPluginFactory* f = factory();
    const int32_t index = readIndex(in);
    const bool valid = index == 0 || index == 1;
    // For an index that is neither 0 nor 1 these expectations hold the controller's values, but
    // they go unused: each case below leaves once it has checked the refusal.
    const Id16 cid = makeId(index == 0 ? kProcessorClass : kControllerClass);
    const char* name =
        index == 0 ? "Lumendrift comb filter example" : "Lumendrift comb filter example Controller";
    const char* category = index == 0 ? "Audio Module Class" : "Component Controller Class";
    switch (in.below(3)) {
    case 0: {
        PClassInfo info;
        fillPattern(&info);
        const tresult r = f->vtbl->getClassInfo(f, index, &info);
        FUZZ_CHECK(r == (valid ? kOk : kInvalidArg), "getClassInfo " + std::to_string(r));
        if (!valid) {
            FUZZ_CHECK(untouched(&info), "refused getClassInfo wrote");
            break;
        }
        FUZZ_CHECK(memcmp(info.cid, cid.data(), 16) == 0 && info.cardinality == 0x7FFFFFFF,
                   "class identity");
        checkText8(info.category, sizeof info.category, category, "category");
        checkText8(info.name, sizeof info.name, name, "name");
        break;
    }
    case 1: {
        PClassInfo2 info;
        fillPattern(&info);
        const tresult r = f->vtbl->getClassInfo2(f, index, &info);
        FUZZ_CHECK(r == (valid ? kOk : kInvalidArg), "getClassInfo2 " + std::to_string(r));
        if (!valid) {
            FUZZ_CHECK(untouched(&info), "refused getClassInfo2 wrote");
            break;
        }
        FUZZ_CHECK(memcmp(info.cid, cid.data(), 16) == 0 && info.cardinality == 0x7FFFFFFF,
                   "class identity");
        checkText8(info.name, sizeof info.name, name, "name");
        FUZZ_CHECK(info.classFlags == (index == 0 ? 1u : 0u), "class flags");
        checkText8(info.subCategories, sizeof info.subCategories, index == 0 ? "Fx|Delay" : "",
                   "subcategories");
        checkText8(info.vendor, sizeof info.vendor, "", "class vendor");
        checkText8(info.version, sizeof info.version, "1.3.0.1", "version");
        checkText8(info.sdkVersion, sizeof info.sdkVersion, "VST VST 3.7.12 | Varno", "sdk");
        break;
    }
    default: {
        PClassInfoW info;
        fillPattern(&info);
        const tresult r = f->vtbl->getClassInfoUnicode(f, index, &info);
        FUZZ_CHECK(r == (valid ? kOk : kInvalidArg), "getClassInfoUnicode " + std::to_string(r));
        if (!valid) {
            FUZZ_CHECK(untouched(&info), "refused getClassInfoUnicode wrote");
            break;
        }
        FUZZ_CHECK(memcmp(info.cid, cid.data(), 16) == 0 && info.cardinality == 0x7FFFFFFF,
                   "class identity");
        checkText8(info.category, sizeof info.category, category, "category");
        checkText16(info.name, 64, name, "name");
        checkText16(info.vendor, 64, "", "class vendor");
        checkText16(info.version, 64, "1.3.0.1", "version");
        checkText16(info.sdkVersion, 64, "VST 3.7.12", "sdk");
        // The text check stops at the terminator, so the rest is tested here. The processor's name
        // has 30 units, which leaves 30 to 63 to be zero; the controller's has 41. Leftover
        // pattern would show at once.
        for (size_t i = utf16(name).size(); i < 64; ++i) {
            FUZZ_CHECK(info.name[i] == 0, "name not zero-filled");
        }
        break;
    }
    }
}

// The interface position an identifier selects in each object, or -1.
int processorPosition(const char* iid) {
    // Positions count vtable pointers from the start of the object. The base identifiers map to
    // position 0 whichever interface was asked, since asking for FUnknown has to give one pointer
    // that identifies the object.
    if (is(iid, kFUnknown) || is(iid, kIPluginBase) || is(iid, kIComponent)) {
        return 0;
    }
    if (is(iid, kIAudioProcessor)) {
        return 1;
    }
    return is(iid, kIProcessContextRequirements) ? 2 : -1;
}

// Same scheme for the controller, which has two positions. createInstance accepts fewer
// identifiers than queryInterface here; opCreate narrows the result for that.
int controllerPosition(const char* iid) {
    if (is(iid, kFUnknown) || is(iid, kIPluginBase) || is(iid, kIEditController)) {
        return 0;
    }
    return is(iid, kIMidiMapping) ? 1 : -1;
}

// Every interface of an object answers every identifier alike, and counts on one shared count.
void checkIdentity(void* start, int interfaces, int (*position)(const char*), Input& in) {
    // The caller must hold exactly one reference and start must be the object's first interface
    // pointer. Each round ends with the count back at one, so the rounds are independent and the
    // object outlives them.
    for (int round = 0; round < 3; ++round) {
        const int through = int(in.below(uint32_t(interfaces)));
        // The interface pointers are consecutive vtable pointers at the start of the object, so
        // stepping by through gives a usable interface pointer. The question is thus put through a
        // randomly chosen interface, not just the first.
        FUnknown* self = reinterpret_cast<FUnknown*>(static_cast<void**>(start) + through);
        std::unique_ptr<char[]> iid = readId(in);
        const int pos = position(iid.get());
        void* obj = reinterpret_cast<void*>(uintptr_t(0x1234));
        const tresult r = self->vtbl->queryInterface(self, iid.get(), &obj);
        // A refusal has to clear the result and take no reference, so there is nothing to release
        // before the next round.
        if (pos < 0) {
            FUZZ_CHECK(r == kNoIface && obj == nullptr, "unknown interface answered");
            continue;
        }
        FUZZ_CHECK(r == kOk && obj == static_cast<void*>(static_cast<void**>(start) + pos),
                   "interface " + std::to_string(pos) + " answered " + std::to_string(r));
        // The count runs 1 from creation, 2 after queryInterface, 3 after addRef, then 2 and 1.
        // Mixing self and other proves a shared count: with one count per interface the numbers
        // would differ whenever the two pointers do.
        FUnknown* other = static_cast<FUnknown*>(obj);
        // One extra reference now: addRef through one pointer, release through the other.
        FUZZ_CHECK(self->vtbl->addRef(self) == 3, "shared count after addRef");
        FUZZ_CHECK(other->vtbl->release(other) == 2, "shared count after release");
        FUZZ_CHECK(self->vtbl->release(self) == 1, "shared count back");
    }
}

void opCreate(Input& in) {
    IPluginFactory* f = factory();
    std::unique_ptr<char[]> cid = readId(in);
    std::unique_ptr<char[]> iid = readId(in);
    void* obj = reinterpret_cast<void*>(uintptr_t(0x1234));
    const tresult r = f->vtbl->createInstance(f, cid.get(), iid.get(), &obj);
    const bool processor = is(cid.get(), kProcessorClass);
    const bool controller = is(cid.get(), kControllerClass);
    int pos = -1;
    int interfaces = 0;
    int (*position)(const char*) = nullptr;
    if (processor) {
        pos = processorPosition(iid.get());
        interfaces = 3;
        position = processorPosition;
    } else if (controller) {
        // The processor can be created through any of its three interfaces, but the controller not
        // through IMidiMapping, although queryInterface on a finished controller does answer that
        // one.
        pos = controllerPosition(iid.get()) == 0 ? 0 : -1; // created through position 0 only
        interfaces = 2;
        position = controllerPosition;
    }
    // An unknown class is tested before the interface because the two refusals differ in what they
    // do to the result: here it is set to null.
    if (!processor && !controller) {
        FUZZ_CHECK(r == kNoIface && obj == nullptr, "unknown class answered");
        return;
    }
    // With a known class and a refused interface the result keeps its marker. The return code is
    // the same as for an unknown class, so only obj tells the two apart.
    if (pos < 0) {
        FUZZ_CHECK(r == kNoIface && obj == reinterpret_cast<void*>(uintptr_t(0x1234)),
                   "refused interface touched the result");
        return;
    }
    FUZZ_CHECK(r == kOk && obj != nullptr, "createInstance answered " + std::to_string(r));
    // createInstance hands back the interface asked for, which need not be the first. Asking for
    // IAudioProcessor gives position 1, so the start lies one pointer before obj.
    void* start = static_cast<void**>(obj) - pos;
    checkIdentity(start, interfaces, position, in);
    // checkIdentity has left a single reference, so this release must answer 0. The object is gone
    // afterwards and neither obj nor start may be used.
    FUnknown* u = static_cast<FUnknown*>(obj);
    FUZZ_CHECK(u->vtbl->release(u) == 0, "last release");
}

// ---------------------------------------------------------------------------------------------
// Processor

void opBuses(Plugin& p, Input& in) {
    const int32_t type = readIndex(in);
    const int32_t dir = readIndex(in);
    const int32_t index = readIndex(in);
    // One audio bus exists in each direction, so index 0 is the only one accepted. getBusCount
    // takes no index, which is why its check repeats the other conditions without it.
    const bool valid = type == kAudio && index == 0 && (dir == kInput || dir == kOutput);
    switch (in.below(4)) {
    case 0: {
        const int32_t count = p.comp->vtbl->getBusCount(p.comp, type, dir);
        FUZZ_CHECK(count == (type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0),
                   "getBusCount " + std::to_string(count));
        break;
    }
    case 1: {
        BusInfo info;
        fillPattern(&info);
        const tresult r = p.comp->vtbl->getBusInfo(p.comp, type, dir, index, &info);
        FUZZ_CHECK(r == (valid ? kOk : kInvalidArg), "getBusInfo " + std::to_string(r));
        if (!valid) {
            FUZZ_CHECK(untouched(&info), "refused getBusInfo wrote");
            break;
        }
        // Zeroed first, because the memcmp below covers the whole record: the units behind the
        // name and any padding must be zero in the plug-in's answer too. A new field with a
        // non-zero value has to be set here as well.
        BusInfo expected;
        memset(&expected, 0, sizeof expected);
        expected.mediaType = kAudio;
        expected.direction = dir;
        expected.channelCount = 1;
        const std::u16string name = utf16(dir == kInput ? "Input" : "Output");
        memcpy(expected.name, name.data(), name.size() * 2);
        expected.busType = kMain;
        expected.flags = kDefaultActive;
        FUZZ_CHECK(memcmp(&info, &expected, sizeof info) == 0, "bus description");
        break;
    }
    case 2: {
        // Any byte is passed, not just 0 and 1; the expected answer depends on the bus alone.
        const TBool state = in.u8();
        const tresult r = p.comp->vtbl->activateBus(p.comp, type, dir, index, state);
        FUZZ_CHECK(r == (valid ? kOk : kInvalidArg), "activateBus " + std::to_string(r));
        break;
    }
    default: {
        RoutingInfo a{}, b{};
        // type and dir serve only as random bits here, choosing which of the two records is passed
        // as null. Both calls are unsupported, so the answer must be the same for any combination.
        FUZZ_CHECK(p.comp->vtbl->getRoutingInfo(p.comp, (type & 1) ? &a : nullptr,
                                                (dir & 1) ? &b : nullptr) == kNotImpl,
                   "getRoutingInfo");
        FUZZ_CHECK(p.comp->vtbl->setIoMode(p.comp, index) == kNotImpl, "setIoMode");
        break;
    }
    }
}

SpeakerArrangement readArrangement(Input& in) {
    static const SpeakerArrangement common[] = {kSpeakerArrMono,     kSpeakerArrStereo,     0, 1,
                                                kSpeakerArrMono | 1, ~SpeakerArrangement(0)};
    // Mostly takes the table, because a random 64-bit value would hardly ever be the mono
    // arrangement that setBusArrangements accepts.
    const uint8_t sel = in.u8();
    return sel < 200 ? common[sel % 6] : in.u64();
}

// Gives 1 for 160 of the 256 selector values so that the arrangements themselves often decide the
// outcome. The next 80 give -1 to 3, and the last 16 any 32-bit count.
int32_t readCount(Input& in) {
    const uint8_t sel = in.u8();
    if (sel < 160) {
        return 1;
    }
    return sel < 240 ? int32_t(sel % 5) - 1 : in.i32();
}

void opArrangements(Plugin& p, Input& in) {
    if (in.u8() & 1) {
        const int32_t numIns = readCount(in);
        const int32_t numOuts = readCount(in);
        const uint8_t nulls = in.u8();
        // Arrays of exactly the count given (at most 8; a larger count is a lie the plug-in must
        // not act on by reading further).
        const size_t inSize = numIns > 0 ? size_t(numIns < 8 ? numIns : 8) : 0;
        const size_t outSize = numOuts > 0 ? size_t(numOuts < 8 ? numOuts : 8) : 0;
        // Separate heap blocks of the exact size let an address checker catch a read past the end.
        // A count of 1000 gets 8 elements; a count of 0 or less gets an empty block, whose pointer
        // is not null but may not be read.
        std::unique_ptr<SpeakerArrangement[]> ins(new SpeakerArrangement[inSize]);
        std::unique_ptr<SpeakerArrangement[]> outs(new SpeakerArrangement[outSize]);
        for (size_t i = 0; i < inSize; ++i) {
            ins[i] = readArrangement(in);
        }
        for (size_t i = 0; i < outSize; ++i) {
            outs[i] = readArrangement(in);
        }
        SpeakerArrangement* inPtr = (nulls & 1) ? nullptr : ins.get();
        SpeakerArrangement* outPtr = (nulls & 2) ? nullptr : outs.get();
        const tresult r = p.proc->vtbl->setBusArrangements(p.proc, inPtr, numIns, outPtr, numOuts);
        // A negative count is judged first and wins over null pointers and wrong arrangements. In
        // the next test the counts and pointers come before ins[0] and outs[0], so an empty array
        // is not read. Everything else, such as stereo or two inputs, is a plain kFalse.
        tresult expected = kFalse;
        if (numIns < 0 || numOuts < 0) {
            expected = kInvalidArg;
        } else if (numIns == 1 && numOuts == 1 && inPtr && outPtr && ins[0] == kSpeakerArrMono &&
                   outs[0] == kSpeakerArrMono) {
            expected = kOk;
        }
        FUZZ_CHECK(r == expected, "setBusArrangements " + std::to_string(r));
        return;
    }
    const int32_t dir = readIndex(in);
    const int32_t index = readIndex(in);
    // Stands in for the fill pattern: a refused call must leave exactly this value behind.
    SpeakerArrangement arr = 0x5A5A5A5A5A5A5A5Aull;
    const tresult r = p.proc->vtbl->getBusArrangement(p.proc, dir, index, &arr);
    const bool valid = (dir == kInput || dir == kOutput) && index == 0;
    FUZZ_CHECK(r == (valid ? kOk : kInvalidArg), "getBusArrangement " + std::to_string(r));
    FUZZ_CHECK(arr == (valid ? kSpeakerArrMono : 0x5A5A5A5A5A5A5A5Aull), "arrangement");
}

void opProcessorMisc(Plugin& p, IProcessContextRequirements* req, Input& in) {
    const int32_t value = readIndex(in);
    FUZZ_CHECK(p.proc->vtbl->canProcessSampleSize(p.proc, value) ==
                   (value == kSample32 ? kOk : kNotImpl),
               "canProcessSampleSize");
    FUZZ_CHECK(p.proc->vtbl->getLatencySamples(p.proc) == 0 &&
                   p.proc->vtbl->getTailSamples(p.proc) == 0,
               "latency or tail");
    FUZZ_CHECK(req->vtbl->getProcessContextRequirements(req) == 0, "context requirements");
    if (in.u8() & 1) {
        FUZZ_CHECK(p.comp->vtbl->getControllerClassId(p.comp, nullptr) == kFalse, "null class");
    } else {
        // A heap block of exactly 16 bytes, so that writing a longer identifier or a terminator
        // runs off its end where an address checker sees it.
        std::unique_ptr<char[]> cid(new char[16]);
        FUZZ_CHECK(p.comp->vtbl->getControllerClassId(p.comp, cid.get()) == kOk &&
                       is(cid.get(), kControllerClass),
                   "controller class");
    }
}

// ---------------------------------------------------------------------------------------------
// Controller

struct Handler {
    // Must stay the first member: the plug-in gets this object's address as an interface pointer
    // and finds the function table by reading the pointer at its start.
    const FUnknownVtbl* vtbl; // a component handler's FUnknown part; nothing else is called
    // Counts only what the plug-in takes, since the host side adds no reference of its own. It is
    // signed, so one release too many shows as -1.
    int refs = 0;
};
uint32_t VSTCALL handlerAddRef(void* self) {
    return uint32_t(++static_cast<Handler*>(self)->refs);
}
uint32_t VSTCALL handlerRelease(void* self) {
    return uint32_t(--static_cast<Handler*>(self)->refs);
}
tresult VSTCALL handlerQueryInterface(void*, const char*, void** obj) {
    if (obj) {
        *obj = nullptr;
    }
    return kNoIface;
}
// The entries must follow the order of the members in FUnknownVtbl, because the plug-in calls by
// position.
const FUnknownVtbl handlerVtbl = {handlerQueryInterface, handlerAddRef, handlerRelease};

void opParameterInfo(Plugin& p, Input& in) {
    const int32_t index = readIndex(in);
    ParameterInfo info;
    fillPattern(&info);
    const tresult r = p.ctl->vtbl->getParameterInfo(p.ctl, index, &info);
    const bool valid = index >= 0 && index < 5;
    // An index out of range is answered with kFalse here, unlike the class and bus queries, which
    // answer kInvalidArg.
    FUZZ_CHECK(r == (valid ? kOk : kFalse), "getParameterInfo " + std::to_string(r));
    if (!valid) {
        FUZZ_CHECK(untouched(&info), "refused getParameterInfo wrote");
        return;
    }
    static const char* const titles[5] = {"Feedforward delay", "Feedback delay",
                                          "Blend coefficient", "Feedforward coefficient",
                                          "Feedback coefficient"};
    // Same order as titles and kParams; a new or moved parameter means changing all three and the
    // count of five. 0, 0.5 and 1 are exact in binary, so comparing with == is sound.
    static const double defaults[5] = {0.0, 0.0, 1.0, 0.5, 0.5};
    FUZZ_CHECK(info.id == kParams[index].id && info.stepCount == 0 &&
                   info.defaultNormalizedValue == defaults[index] && info.unitId == 0 &&
                   info.flags == kParamCanAutomate,
               "parameter record " + std::to_string(index));
    checkText16(info.title, 128, titles[index], "title");
    checkText16(info.units, 128, index < 2 ? "ms" : "", "units");
    FUZZ_CHECK(p.ctl->vtbl->getParameterCount(p.ctl) == 5, "parameter count");
}

void opConversions(Plugin& p, Input& in) {
    const ParamID id = readParamId(in);
    // One number is used both as a normalised and as a plain value, so each conversion also meets
    // input meant for the other direction.
    const double value = readNormalized(in);
    const int k = hostParamIndex(id);
    const double plain = p.ctl->vtbl->normalizedParamToPlain(p.ctl, id, value);
    const double normalized = p.ctl->vtbl->plainParamToNormalized(p.ctl, id, value);
    const tresult r = p.ctl->vtbl->setParamNormalized(p.ctl, id, value);
    if (k < 0) {
        FUZZ_CHECK(r == kFalse, "setParamNormalized of an unknown identifier");
        // Bare values without a result code: whatever they answer, they read nothing outside
        // the parameter tables (the address checker watches).
        (void)p.ctl->vtbl->getParamNormalized(p.ctl, id);
        return;
    }
    // No tolerance is allowed: the host-side model and the plug-in have to do the same arithmetic
    // in the same order, and a change on one side needs the matching change on the other.
    FUZZ_CHECK(sameBits(plain, hostPlainOf(k, value)), "normalizedParamToPlain " + num(plain));
    FUZZ_CHECK(sameBits(normalized, hostNormalizedOf(k, value)),
               "plainParamToNormalized " + num(normalized));
    FUZZ_CHECK(r == kOk, "setParamNormalized");
    const double stored = p.ctl->vtbl->getParamNormalized(p.ctl, id);
    // What is read back need not be the value that was set. The controller is expected to convert
    // to plain units, constrain that, and convert back, so the model follows the same three steps.
    const double expected = hostNormalizedOf(k, hostConstrained(k, hostPlainOf(k, value)));
    FUZZ_CHECK(sameBits(stored, expected),
               "getParamNormalized " + num(stored) + " expected " + num(expected));
}

void opControllerMisc(Plugin& p, Handler* handlers, Input& in) {
    switch (in.below(4)) {
    case 0: {
        // queryInterface adds a reference to the controller. The release at the end of this case
        // balances it; without that the object would outlive the Plugin.
        void* mapping = nullptr;
        const Id16 iid = makeId(kIMidiMapping);
        FUZZ_CHECK(p.ctl->vtbl->queryInterface(p.ctl, iid.data(), &mapping) == kOk, "IMidiMapping");
        IMidiMapping* m = static_cast<IMidiMapping*>(mapping);
        // A recognisable value that has to survive, since no bus, channel or controller number has
        // an assignment.
        ParamID id = 0xDEADBEEF;
        const int32_t bus = in.i32();
        const int16_t channel = int16_t(in.u16());
        const int16_t number = int16_t(in.u16());
        FUZZ_CHECK(m->vtbl->getMidiControllerAssignment(m, bus, channel, number, &id) ==
                           kInvalidArg &&
                       id == 0xDEADBEEF,
                   "MIDI assignment");
        m->vtbl->release(m);
        break;
    }
    case 1: {
        // Any name, in a block of exactly its length.
        std::vector<uint8_t> bytes = in.bytes(in.below(16));
        std::unique_ptr<char[]> name(new char[bytes.size() + 1]);
        // An empty vector may have a null data pointer, and memcpy must not be given one even for
        // zero bytes.
        if (!bytes.empty()) {
            memcpy(name.get(), bytes.data(), bytes.size());
        }
        name[bytes.size()] = 0;
        FUZZ_CHECK(p.ctl->vtbl->createView(p.ctl, (in.u8() & 1) ? nullptr : name.get()) == nullptr,
                   "createView");
        // The stream counts its calls, so this shows that the controller refuses both requests
        // without reading or writing anything.
        FuzzStream s;
        FUZZ_CHECK(p.ctl->vtbl->setState(p.ctl, s.stream()) == kNotImpl &&
                       p.ctl->vtbl->getState(p.ctl, s.stream()) == kNotImpl && s.reads == 0 &&
                       s.writes == 0,
                   "controller's own state");
        break;
    }
    case 2: {
        // A handler, another one, the same again or none: at most one reference held.
        const uint8_t sel = in.u8() % 3;
        IComponentHandler* h =
            sel == 2 ? nullptr : reinterpret_cast<IComponentHandler*>(&handlers[sel]);
        FUZZ_CHECK(p.ctl->vtbl->setComponentHandler(p.ctl, h) == kOk, "setComponentHandler");
        // Replacing a handler has to release the previous one, even if an earlier operation set
        // it. Setting the first, the second and then none gives counts of 1 and 0, 0 and 1, 0 and
        // 0; setting the same one twice must leave it at 1.
        FUZZ_CHECK(handlers[0].refs + handlers[1].refs == (h ? 1 : 0) &&
                       (!h || handlers[sel].refs == 1),
                   "handler references " + std::to_string(handlers[0].refs) + " " +
                       std::to_string(handlers[1].refs));
        break;
    }
    default: {
        const tresult r = p.ctl->vtbl->initialize(p.ctl, (in.u8() & 1) ? hostContext() : nullptr);
        (void)r; // a second initialize is refused; whichever, the calls below still answer
        // Nothing initialises the controller again right away, so later operations go on with a
        // terminated one and still expect the same answers.
        if (in.u8() & 1) {
            FUZZ_CHECK(p.ctl->vtbl->terminate(p.ctl) == kOk, "terminate");
        }
        break;
    }
    }
}

// Null pointers where the host should have passed something: refused, nothing written, no
// reference taken, nothing allocated.
void opNullArguments(Plugin& p, Input& in) {
    IPluginFactory* f = factory();
    // Despite its name this is the valid identifier of FUnknown. It keeps the other arguments
    // correct, so a refusal can only come from the null pointer.
    const Id16 unknown = makeId(kFUnknown);
    void* obj = reinterpret_cast<void*>(uintptr_t(0x1234));
    switch (in.below(6)) {
    case 0:
        FUZZ_CHECK(f->vtbl->queryInterface(f, nullptr, &obj) == kNoIface && obj == nullptr,
                   "factory queryInterface(null)");
        // Only failure is required here, not a particular code. The same holds for the other calls
        // below that are compared with != kOk.
        FUZZ_CHECK(f->vtbl->queryInterface(f, unknown.data(), nullptr) != kOk,
                   "factory queryInterface into null");
        break;
    case 1: {
        const Id16 cid = makeId((in.u8() & 1) ? kProcessorClass : kControllerClass);
        FUZZ_CHECK(f->vtbl->createInstance(f, nullptr, unknown.data(), &obj) == kNoIface &&
                       obj == nullptr,
                   "createInstance(null class)");
        // The call before has set obj to null, so the marker must be put back to show that this
        // refusal leaves the result alone.
        obj = reinterpret_cast<void*>(uintptr_t(0x1234));
        FUZZ_CHECK(f->vtbl->createInstance(f, cid.data(), nullptr, &obj) == kNoIface &&
                       obj == reinterpret_cast<void*>(uintptr_t(0x1234)),
                   "createInstance(null interface)");
        FUZZ_CHECK(f->vtbl->createInstance(f, cid.data(), unknown.data(), nullptr) != kOk,
                   "createInstance into null");
        break;
    }
    case 2:
    case 3: {
        FUnknown* u = (in.u8() & 1) ? reinterpret_cast<FUnknown*>(p.comp)
                                    : reinterpret_cast<FUnknown*>(p.ctl);
        FUZZ_CHECK(u->vtbl->queryInterface(u, nullptr, &obj) == kNoIface && obj == nullptr,
                   "queryInterface(null)");
        FUZZ_CHECK(u->vtbl->queryInterface(u, unknown.data(), nullptr) != kOk,
                   "queryInterface into null");
        // Compared with itself and not with a fixed number, because the component also carries the
        // reference infoInput holds as req while the controller does not.
        const uint32_t count = u->vtbl->addRef(u);
        FUZZ_CHECK(u->vtbl->release(u) == count - 1, "count");
        break;
    }
    case 4:
        // The indices 0 and 1 are both valid classes, which leaves the missing record as the sole
        // reason to refuse.
        FUZZ_CHECK(f->vtbl->getFactoryInfo(f, nullptr) != kOk &&
                       f->vtbl->getClassInfo(f, 0, nullptr) != kOk &&
                       f->vtbl->getClassInfo2(f, 1, nullptr) != kOk &&
                       f->vtbl->getClassInfoUnicode(f, 0, nullptr) != kOk,
                   "class information into null");
        break;
    default:
        FUZZ_CHECK(p.comp->vtbl->getBusInfo(p.comp, kAudio, kInput, 0, nullptr) != kOk &&
                       p.proc->vtbl->getBusArrangement(p.proc, kOutput, 0, nullptr) != kOk &&
                       p.ctl->vtbl->getParameterInfo(p.ctl, 0, nullptr) != kOk,
                   "descriptions into null");
        FUZZ_CHECK(p.comp->vtbl->setState(p.comp, nullptr) == kFalse &&
                       p.comp->vtbl->getState(p.comp, nullptr) == kFalse &&
                       p.ctl->vtbl->setComponentState(p.ctl, nullptr) == kFalse,
                   "state with a null stream");
        // The exception in this group: a missing setup is accepted with kOk.
        FUZZ_CHECK(p.proc->vtbl->setupProcessing(p.proc, nullptr) == kOk, "setupProcessing(null)");
        break;
    }
}

} // namespace

// Runs one input against a fresh processor and controller that live through all its operations, so
// state left by one operation, such as a held handler or a terminated controller, is there for the
// next.
int infoInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    // Declared outside the inner block so that they outlive the Plugin, which may still call
    // release on a handler while it is being destroyed.
    Handler handlers[2] = {{&handlerVtbl, 0}, {&handlerVtbl, 0}};
    {
        Plugin p;
        FUZZ_CHECK(p.comp->vtbl->initialize(p.comp, hostContext()) == kOk, "initialize");
        FUZZ_CHECK(p.ctl->vtbl->initialize(p.ctl, hostContext()) == kOk, "initialize");
        void* obj = nullptr;
        const Id16 reqIid = makeId(kIProcessContextRequirements);
        FUZZ_CHECK(p.comp->vtbl->queryInterface(p.comp, reqIid.data(), &obj) == kOk,
                   "IProcessContextRequirements");
        IProcessContextRequirements* req = static_cast<IProcessContextRequirements*>(obj);
        // Emptiness is tested between operations only; one that starts near the end of the data
        // still runs to its end with whatever Input hands out.
        for (int op = 0; op < kMaxOps && !in.empty(); ++op) {
            switch (in.below(10)) {
            case 0:
                opFactoryInfo(in);
                break;
            case 1:
                opClassInfo(in);
                break;
            case 2:
                opCreate(in);
                break;
            case 3:
                opBuses(p, in);
                break;
            case 4:
                opArrangements(p, in);
                break;
            case 5:
                opProcessorMisc(p, req, in);
                break;
            case 6:
                opParameterInfo(p, in);
                break;
            case 7:
                opConversions(p, in);
                break;
            case 8:
                opControllerMisc(p, handlers, in);
                break;
            default:
                opNullArguments(p, in);
                break;
            }
        }
        // Balances the queryInterface above and has to come before the block ends, while the
        // component still exists. Otherwise the component would keep one reference too many.
        req->vtbl->release(req);
    }
    // The controller's last release gives back the handler it held.
    FUZZ_CHECK(handlers[0].refs == 0 && handlers[1].refs == 0, "handler reference kept");
    return 0;
}

} // namespace fuzz
