// Our own declarations of the VST 3 binary interface: basic types, records, enums and the
// function tables of every interface this plug-in implements or calls. Everything here is plain
// data with natural alignment, which is the layout hosts use on every 64-bit target the module is
// built for (x86-64 Linux, Windows and macOS, aarch64 Linux, arm64 macOS); every size, offset and
// slot position is pinned by static_assert below.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define VSTCALL __stdcall // accepted and ignored on x86-64; documents the host's convention
#else
#define VSTCALL
#endif

// ---------------------------------------------------------------------------------------------
// Basic types

typedef int32_t tresult;
// A whole byte rather than bool, so whatever value the host passes in it is a valid one to read.
// Test it against zero instead of comparing it with 1.
typedef uint8_t TBool;
// char16_t is 16 bits wide on each of these targets. wchar_t would not do, since it has 32 bits on
// Linux and macOS.
typedef char16_t char16;
typedef uint32_t ParamID;
typedef double ParamValue;
// A set with one bit per speaker, so the number of set bits is the channel count: 0x80000 has one
// bit (mono) and 3 has two (stereo).
typedef uint64_t SpeakerArrangement;
// The 128 units include the terminator. As a record member the array is stored in place (256
// bytes); as a function parameter it would decay to a bare pointer and lose its length.
typedef char16 String128[128];

static_assert(sizeof(tresult) == 4 && alignof(tresult) == 4);
static_assert(sizeof(TBool) == 1);
static_assert(sizeof(char16) == 2 && alignof(char16) == 2);
static_assert(sizeof(String128) == 256);
static_assert(sizeof(ParamValue) == 8 && alignof(ParamValue) == 8);
static_assert(sizeof(SpeakerArrangement) == 8);
// The pointer-bearing records and their offsets below assume 8-byte pointers, for example
// ProcessData.inputs at 24 and outputs at 32.
static_assert(sizeof(void*) == 8, "64-bit targets only");
// Where char is unsigned, the cast yields 255, the comparison is false and the build stops here.
static_assert(static_cast<char>(-1) < 0, "char is signed (aarch64 Linux builds say -fsigned-char)");

// ---------------------------------------------------------------------------------------------
// Enumerations and flags (identical on all targets)

enum : int32_t { kAudio = 0, kEvent = 1 };                            // MediaTypes
// The fixed underlying types in this group match the record fields and arguments that carry the
// values, so storing a constant changes neither its width nor its sign.
enum : int32_t { kInput = 0, kOutput = 1 };                           // BusDirections
enum : int32_t { kMain = 0, kAux = 1 };                               // BusTypes
// These are separate bits (1 and 2) of BusInfo.flags and may be combined with a bitwise or.
enum : uint32_t { kDefaultActive = 1, kIsControlVoltage = 2 };        // BusInfo flags
// Selects which member of the AudioBusBuffers union is live: kSample32 means float samples,
// kSample64 means double.
enum : int32_t { kSample32 = 0, kSample64 = 1 };                      // SymbolicSampleSizes
enum : int32_t { kRealtime = 0, kPrefetch = 1, kOffline = 2 };        // ProcessModes
// The numbers follow the order of start, current position and end, and go into the mode argument
// of IBStream seek.
enum : int32_t { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };    // IBStream seek modes
enum : int32_t { kParamCanAutomate = 1, kParamIsReadOnly = 2 };       // ParameterInfo flags
enum : int32_t { kFactoryUnicode = 0x10 };                            // PFactoryInfo flags
// The largest int32_t, which sets no practical limit on how many instances a host creates.
enum : int32_t { kManyInstances = 0x7FFFFFFF };                       // class cardinality
// These are bits for classFlags, which the two longer class records have and PClassInfo lacks.
// kDistributable says that processor and controller may run apart, so they must not rely on
// sharing memory.
enum : uint32_t { kDistributable = 1, kSimpleModeSupported = 2 };     // class flags
// The cast comes before the shift so that the shift is done in 64 bits, the width of the set. Bit
// 19 gives 524288, or 0x80000.
constexpr SpeakerArrangement kSpeakerM = SpeakerArrangement(1) << 19; // 0x80000
constexpr SpeakerArrangement kSpeakerArrMono = kSpeakerM;
// Bits 0 and 1, the left and right speakers: 1 + 2 = 3.
constexpr SpeakerArrangement kSpeakerArrStereo = 3;

// ---------------------------------------------------------------------------------------------
// Records

struct PFactoryInfo {
    char vendor[64];
    char url[256];
    char email[128];
    int32_t flags;
};

// The shortest class record. cid holds 16 raw bytes in the platform's identifier layout, not text:
// it has no terminator and may contain zero bytes.
struct PClassInfo {
    char cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
};

// Its first 116 bytes have the same layout as PClassInfo; the added fields follow from classFlags
// on.
struct PClassInfo2 {
    char cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
    uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

// Not PClassInfo2 with a cast: name takes 128 bytes here instead of 64, so the two records part
// after it and classFlags moves from 116 to 180.
struct PClassInfoW {
    char cid[16];
    int32_t cardinality;
    char category[32]; // 8-bit, even in the Unicode record
    char16 name[64];
    uint32_t classFlags;
    char subCategories[128]; // 8-bit, even in the Unicode record
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};

// Describes one parameter to the host. The default is given in the normalized range 0 to 1, not in
// the units shown to the user.
struct ParameterInfo {
    // The host names the parameter by this id in later calls, while getParameterInfo itself takes
    // an index. The two numbers need not be equal.
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // 0 stands for a continuous parameter; n stands for n + 1 discrete values, so a switch has 1.
    int32_t stepCount;
    ParamValue defaultNormalizedValue;
    int32_t unitId;
    int32_t flags;
};

// A bus is addressed by media type, direction and index together, so an index counts within one
// type and direction.
struct BusInfo {
    int32_t mediaType;
    int32_t direction;
    int32_t channelCount;
    String128 name;
    int32_t busType;
    uint32_t flags;
};

struct RoutingInfo {
    int32_t mediaType;
    int32_t busIndex;
    int32_t channel;
};

// Given to setupProcessing before processing starts. Its maxSamplesPerBlock is the upper bound for
// numSamples in later process calls, so buffers can be sized from it ahead of the audio thread's
// work.
struct ProcessSetup {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t maxSamplesPerBlock;
    double sampleRate;
};

struct AudioBusBuffers {
    int32_t numChannels;
    // One bit per channel, channel 0 in the lowest bit; a set bit says that the channel holds
    // silence. A stereo bus that is silent throughout has the value 3.
    uint64_t silenceFlags;
    union {
        // Both members are the same pointer at offset 16, seen as two types. Choose by
        // symbolicSampleSize of the call, then index by channel and by sample; reading through the
        // wrong one misinterprets the samples.
        float** channelBuffers32;
        double** channelBuffers64;
    };
};

// Named ahead because ProcessData holds pointers to them. IParameterChanges is completed near the
// end, after its function table; IEventList stays an incomplete type, so its pointers can be
// passed on or tested but not called through.
struct IParameterChanges;
struct IEventList;

// Transport and time information for one block. Many fields are meaningful only when their bit in
// state is set, so check state before using them.
struct ProcessContext {
    uint32_t state;
    double sampleRate;
    int64_t projectTimeSamples;
    int64_t systemTime;
    int64_t continousTimeSamples;
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    // Two bytes and one 16-bit mask pack into 4 bytes without padding, which puts the next field
    // at 92.
    struct {
        uint8_t keyNote;
        uint8_t rootNote;
        int16_t chordMask;
    } chord;
    int32_t smpteOffsetSubframes;
    struct {
        uint32_t framesPerSecond;
        uint32_t flags;
    } frameRate;
    int32_t samplesToNextClock;
};

// All that one process call receives. The records and buffers belong to the host and are valid for
// that call only, so no pointer from here may be kept.
struct ProcessData {
    int32_t processMode;
    int32_t symbolicSampleSize;
    // May be 0: VST 3 hosts use such a call to deliver parameter changes without audio, and then
    // buses may be absent too.
    int32_t numSamples;
    int32_t numInputs;
    int32_t numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    // The change lists, event lists and context are optional, so each pointer needs a null test
    // before use.
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

// Pins the total size and the alignment, so padding at the end is covered as well. The last assert
// has no semicolon; the line using the macro supplies it.
#define VST3_LAYOUT(T, size, align)                                                                \
    static_assert(sizeof(T) == (size), #T " size");                                                \
    static_assert(alignof(T) == (align), #T " alignment")
// offsetof needs standard-layout types, one reason why the records here are plain structs without
// bases.
#define VST3_FIELD(T, field, off) static_assert(offsetof(T, field) == (off), #T "." #field)

// 64 + 256 + 128 = 448 bytes of text, then the 4 bytes of flags make 452.
VST3_LAYOUT(PFactoryInfo, 452, 4);
VST3_FIELD(PFactoryInfo, vendor, 0);
VST3_FIELD(PFactoryInfo, url, 64);
VST3_FIELD(PFactoryInfo, email, 320);
VST3_FIELD(PFactoryInfo, flags, 448);

// 16 + 4 + 32 + 64 = 116. The char arrays need no alignment, so the int32_t at 16 sets the
// record's alignment of 4.
VST3_LAYOUT(PClassInfo, 116, 4);
VST3_FIELD(PClassInfo, cid, 0);
VST3_FIELD(PClassInfo, cardinality, 16);
VST3_FIELD(PClassInfo, category, 20);
VST3_FIELD(PClassInfo, name, 52);

// The 116 bytes of the short record, then 4 + 128 + 3 * 64 = 324 more, make 440.
VST3_LAYOUT(PClassInfo2, 440, 4);
VST3_FIELD(PClassInfo2, cid, 0);
VST3_FIELD(PClassInfo2, cardinality, 16);
VST3_FIELD(PClassInfo2, category, 20);
VST3_FIELD(PClassInfo2, name, 52);
VST3_FIELD(PClassInfo2, classFlags, 116);
VST3_FIELD(PClassInfo2, subCategories, 120);
VST3_FIELD(PClassInfo2, vendor, 248);
VST3_FIELD(PClassInfo2, version, 312);
VST3_FIELD(PClassInfo2, sdkVersion, 376);

// name starts at 52 and takes 64 * 2 = 128 bytes, hence 180 for classFlags. The three 16-bit texts
// at the end add 384 to 312, which makes 696.
VST3_LAYOUT(PClassInfoW, 696, 4);
VST3_FIELD(PClassInfoW, cid, 0);
VST3_FIELD(PClassInfoW, cardinality, 16);
VST3_FIELD(PClassInfoW, category, 20);
VST3_FIELD(PClassInfoW, name, 52);
VST3_FIELD(PClassInfoW, classFlags, 180);
VST3_FIELD(PClassInfoW, subCategories, 184);
VST3_FIELD(PClassInfoW, vendor, 312);
VST3_FIELD(PClassInfoW, version, 440);
VST3_FIELD(PClassInfoW, sdkVersion, 568);

// Three strings of 256 bytes start at 4 and end at 772. stepCount then ends at 776, a multiple of
// 8, so the double follows without a gap.
VST3_LAYOUT(ParameterInfo, 792, 8);
VST3_FIELD(ParameterInfo, id, 0);
VST3_FIELD(ParameterInfo, title, 4);
VST3_FIELD(ParameterInfo, shortTitle, 260);
VST3_FIELD(ParameterInfo, units, 516);
VST3_FIELD(ParameterInfo, stepCount, 772);
VST3_FIELD(ParameterInfo, defaultNormalizedValue, 776);
VST3_FIELD(ParameterInfo, unitId, 784);
VST3_FIELD(ParameterInfo, flags, 788);

// 12 bytes of integers and 256 of name put busType at 268. No member is wider than 4 bytes, so the
// record needs no padding.
VST3_LAYOUT(BusInfo, 276, 4);
VST3_FIELD(BusInfo, mediaType, 0);
VST3_FIELD(BusInfo, direction, 4);
VST3_FIELD(BusInfo, channelCount, 8);
VST3_FIELD(BusInfo, name, 12);
VST3_FIELD(BusInfo, busType, 268);
VST3_FIELD(BusInfo, flags, 272);

VST3_LAYOUT(RoutingInfo, 12, 4);
VST3_FIELD(RoutingInfo, mediaType, 0);
VST3_FIELD(RoutingInfo, busIndex, 4);
VST3_FIELD(RoutingInfo, channel, 8);

// The three integers end at 12; 4 bytes of padding bring the double to 16.
VST3_LAYOUT(ProcessSetup, 24, 8);
VST3_FIELD(ProcessSetup, processMode, 0);
VST3_FIELD(ProcessSetup, symbolicSampleSize, 4);
VST3_FIELD(ProcessSetup, maxSamplesPerBlock, 8);
VST3_FIELD(ProcessSetup, sampleRate, 16);

// The 64-bit flags need a multiple of 8, so 4 bytes of padding follow numChannels.
VST3_LAYOUT(AudioBusBuffers, 24, 8);
VST3_FIELD(AudioBusBuffers, numChannels, 0);
VST3_FIELD(AudioBusBuffers, silenceFlags, 8);
VST3_FIELD(AudioBusBuffers, channelBuffers32, 16);
// The same offset as the line above, since the two pointers share a union.
VST3_FIELD(AudioBusBuffers, channelBuffers64, 16);

// There are two gaps: 4 bytes after state, and 4 at the end, where samplesToNextClock stops at 108
// and the size rounds up to 112.
VST3_LAYOUT(ProcessContext, 112, 8);
VST3_FIELD(ProcessContext, state, 0);
VST3_FIELD(ProcessContext, sampleRate, 8);
VST3_FIELD(ProcessContext, projectTimeSamples, 16);
VST3_FIELD(ProcessContext, systemTime, 24);
VST3_FIELD(ProcessContext, continousTimeSamples, 32);
VST3_FIELD(ProcessContext, projectTimeMusic, 40);
VST3_FIELD(ProcessContext, barPositionMusic, 48);
VST3_FIELD(ProcessContext, cycleStartMusic, 56);
VST3_FIELD(ProcessContext, cycleEndMusic, 64);
VST3_FIELD(ProcessContext, tempo, 72);
VST3_FIELD(ProcessContext, timeSigNumerator, 80);
VST3_FIELD(ProcessContext, timeSigDenominator, 84);
VST3_FIELD(ProcessContext, chord, 88);
VST3_FIELD(ProcessContext, smpteOffsetSubframes, 92);
VST3_FIELD(ProcessContext, frameRate, 96);
VST3_FIELD(ProcessContext, samplesToNextClock, 104);

// Five integers end at 20, padding leads to 24, and seven pointers of 8 bytes fill the rest: 24 +
// 56 = 80.
VST3_LAYOUT(ProcessData, 80, 8);
VST3_FIELD(ProcessData, processMode, 0);
VST3_FIELD(ProcessData, symbolicSampleSize, 4);
VST3_FIELD(ProcessData, numSamples, 8);
VST3_FIELD(ProcessData, numInputs, 12);
VST3_FIELD(ProcessData, numOutputs, 16);
VST3_FIELD(ProcessData, inputs, 24);
VST3_FIELD(ProcessData, outputs, 32);
VST3_FIELD(ProcessData, inputParameterChanges, 40);
VST3_FIELD(ProcessData, outputParameterChanges, 48);
VST3_FIELD(ProcessData, inputEvents, 56);
VST3_FIELD(ProcessData, outputEvents, 64);
VST3_FIELD(ProcessData, processContext, 72);

// ---------------------------------------------------------------------------------------------
// Interfaces. An interface pointer points at an object whose first member is a pointer to a
// table of functions; every function receives that interface pointer first. Derived interfaces
// repeat their bases' slots first.

#define FUNKNOWN_SLOTS                                                                             \
    tresult(VSTCALL* queryInterface)(void* self, const char* iid, void** obj);                     \
    uint32_t(VSTCALL* addRef)(void* self);                                                         \
    uint32_t(VSTCALL* release)(void* self)

// Expands the three base slots first, so initialize lands in slot 3 and terminate in slot 4. Slots
// come from macros rather than a base struct, because a struct that adds members to a base with
// members is not standard layout, and offsetof could not portably check it. Like FUNKNOWN_SLOTS,
// it leaves the final semicolon to the user.
#define IPLUGINBASE_SLOTS                                                                          \
    FUNKNOWN_SLOTS;                                                                                \
    tresult(VSTCALL* initialize)(void* self, void* context);                                       \
    tresult(VSTCALL* terminate)(void* self)

// The part each table here begins with. An interface pointer of unknown kind can therefore be
// queried, retained and released through this type alone.
struct FUnknownVtbl {
    FUNKNOWN_SLOTS;
};

struct IPluginBaseVtbl {
    IPLUGINBASE_SLOTS;
};

// One table serves three generations: slots 3 to 6 are the first factory interface, slot 7 comes
// from the second, and slots 8 and 9 from the third. A host that knows an older one simply calls
// no further than its last slot.
struct IPluginFactoryVtbl { // IPluginFactory3 with its two bases
    FUNKNOWN_SLOTS;
    tresult(VSTCALL* getFactoryInfo)(void* self, PFactoryInfo* info);
    // Returns the count itself, not a result code. Valid indices for the class info calls run from
    // 0 to this count less one.
    int32_t(VSTCALL* countClasses)(void* self);
    tresult(VSTCALL* getClassInfo)(void* self, int32_t index, PClassInfo* info);
    // cid and iid each point to 16 raw bytes, so compare them by length and not as strings. The
    // new object comes back through obj, already carrying a reference for the caller.
    tresult(VSTCALL* createInstance)(void* self, const char* cid, const char* iid, void** obj);
    tresult(VSTCALL* getClassInfo2)(void* self, int32_t index, PClassInfo2* info);
    tresult(VSTCALL* getClassInfoUnicode)(void* self, int32_t index, PClassInfoW* info);
    tresult(VSTCALL* setHostContext)(void* self, void* context);
};

// Five inherited slots and nine of its own, 14 in all. Their order is the binary contract: moving
// a line makes a host call a different function.
struct IComponentVtbl {
    IPLUGINBASE_SLOTS;
    // The caller provides room for the 16 bytes of the controller's class identifier.
    tresult(VSTCALL* getControllerClassId)(void* self, char* classId);
    tresult(VSTCALL* setIoMode)(void* self, int32_t mode);
    int32_t(VSTCALL* getBusCount)(void* self, int32_t type, int32_t dir);
    tresult(VSTCALL* getBusInfo)(void* self, int32_t type, int32_t dir, int32_t index,
                                 BusInfo* bus);
    tresult(VSTCALL* getRoutingInfo)(void* self, RoutingInfo* inInfo, RoutingInfo* outInfo);
    tresult(VSTCALL* activateBus)(void* self, int32_t type, int32_t dir, int32_t index,
                                  TBool state);
    // Brackets the active phase: the host finishes setup first, calls with 1 before it processes
    // and with 0 afterwards.
    tresult(VSTCALL* setActive)(void* self, TBool state);
    tresult(VSTCALL* setState)(void* self, struct IBStream* state);
    tresult(VSTCALL* getState)(void* self, struct IBStream* state);
};

// Built on the three basic slots only, so slot 3 is setBusArrangements where IComponent has
// initialize. An object that offers both needs a table pointer for each, and a pointer to one must
// not be used as the other.
struct IAudioProcessorVtbl {
    FUNKNOWN_SLOTS;
    // The arrays hold numIns and numOuts speaker sets, one per bus, so their lengths count buses
    // and not channels.
    tresult(VSTCALL* setBusArrangements)(void* self, SpeakerArrangement* inputs, int32_t numIns,
                                         SpeakerArrangement* outputs, int32_t numOuts);
    tresult(VSTCALL* getBusArrangement)(void* self, int32_t dir, int32_t index,
                                        SpeakerArrangement* arr);
    tresult(VSTCALL* canProcessSampleSize)(void* self, int32_t symbolicSampleSize);
    // Returns a number of samples directly; a result code returned here would be read as latency.
    uint32_t(VSTCALL* getLatencySamples)(void* self);
    tresult(VSTCALL* setupProcessing)(void* self, ProcessSetup* setup);
    tresult(VSTCALL* setProcessing)(void* self, TBool state);
    // Runs on the host's audio thread, so it should neither block nor allocate.
    tresult(VSTCALL* process)(void* self, ProcessData* data);
    uint32_t(VSTCALL* getTailSamples)(void* self);
};

struct IProcessContextRequirementsVtbl {
    FUNKNOWN_SLOTS;
    uint32_t(VSTCALL* getProcessContextRequirements)(void* self);
};

// Five inherited slots and thirteen of its own. setState is slot 6 here and slot 12 in IComponent,
// so equal names do not mean equal positions.
struct IEditControllerVtbl {
    IPLUGINBASE_SLOTS;
    // Receives the processor's saved state, so that the controller can bring its parameter values
    // into line; setState below handles the controller's own data.
    tresult(VSTCALL* setComponentState)(void* self, struct IBStream* state);
    tresult(VSTCALL* setState)(void* self, struct IBStream* state);
    tresult(VSTCALL* getState)(void* self, struct IBStream* state);
    int32_t(VSTCALL* getParameterCount)(void* self);
    tresult(VSTCALL* getParameterInfo)(void* self, int32_t paramIndex, ParameterInfo* info);
    // string points to a String128 owned by the caller: at most 127 units and a terminator fit,
    // though the pointer type does not show it.
    tresult(VSTCALL* getParamStringByValue)(void* self, ParamID id, ParamValue valueNormalized,
                                            char16* string);
    tresult(VSTCALL* getParamValueByString)(void* self, ParamID id, char16* string,
                                            ParamValue* valueNormalized);
    // This and the next two return the value itself, so they have no result code with which to
    // report an unknown id.
    ParamValue(VSTCALL* normalizedParamToPlain)(void* self, ParamID id, ParamValue valueNormalized);
    ParamValue(VSTCALL* plainParamToNormalized)(void* self, ParamID id, ParamValue plainValue);
    ParamValue(VSTCALL* getParamNormalized)(void* self, ParamID id);
    tresult(VSTCALL* setParamNormalized)(void* self, ParamID id, ParamValue value);
    tresult(VSTCALL* setComponentHandler)(void* self, struct IComponentHandler* handler);
    // Typed void* because no view interface is declared here. Null tells the host that there is no
    // editor of the plug-in's own.
    void*(VSTCALL* createView)(void* self, const char* name);
};

struct IMidiMappingVtbl {
    FUNKNOWN_SLOTS;
    // channel and controller number are 16 bits wide, unlike busIndex. On success the parameter's
    // id is written through the last pointer.
    tresult(VSTCALL* getMidiControllerAssignment)(void* self, int32_t busIndex, int16_t channel,
                                                  int16_t midiControllerNumber, ParamID* id);
};

// Host side.

struct IBStreamVtbl {
    // Implemented by the host and called by the plug-in, with the interface pointer passed again
    // as self: stream->vtbl->read(stream, ...).
    FUNKNOWN_SLOTS;
    // The number of bytes actually moved comes back through the last argument and can be less than
    // asked for, as at the end of the stream.
    tresult(VSTCALL* read)(void* self, void* buffer, int32_t numBytes, int32_t* numBytesRead);
    tresult(VSTCALL* write)(void* self, void* buffer, int32_t numBytes, int32_t* numBytesWritten);
    tresult(VSTCALL* seek)(void* self, int64_t pos, int32_t mode, int64_t* result);
    tresult(VSTCALL* tell)(void* self, int64_t* pos);
};

// The changes of one parameter within one block, as points ordered by sample offset.
struct IParamValueQueueVtbl {
    FUNKNOWN_SLOTS;
    ParamID(VSTCALL* getParameterId)(void* self);
    int32_t(VSTCALL* getPointCount)(void* self);
    // sampleOffset counts from the start of the current block, and value is normalized.
    tresult(VSTCALL* getPoint)(void* self, int32_t index, int32_t* sampleOffset, ParamValue* value);
    tresult(VSTCALL* addPoint)(void* self, int32_t sampleOffset, ParamValue value, int32_t* index);
};

// The outer level of the parameter changes: one queue per changed parameter. Walk it by index up
// to getParameterCount, then walk each queue's points.
struct IParameterChangesVtbl {
    FUNKNOWN_SLOTS;
    int32_t(VSTCALL* getParameterCount)(void* self);
    struct IParamValueQueue*(VSTCALL* getParameterData)(void* self, int32_t index);
    // The id is passed by address here, whereas the edit calls take it by value.
    struct IParamValueQueue*(VSTCALL* addParameterData)(void* self, const ParamID* id,
                                                        int32_t* index);
};

// The controller reports a user's edit through this table in a fixed order: beginEdit, one or more
// performEdit, then endEdit, with the same id throughout.
struct IComponentHandlerVtbl {
    FUNKNOWN_SLOTS;
    tresult(VSTCALL* beginEdit)(void* self, ParamID id);
    tresult(VSTCALL* performEdit)(void* self, ParamID id, ParamValue valueNormalized);
    tresult(VSTCALL* endEdit)(void* self, ParamID id);
    tresult(VSTCALL* restartComponent)(void* self, int32_t flags);
};

// An interface pointer as seen from outside: the address of a table pointer.
struct FUnknown {
    // The first and only member, so the address of the interface is also the address of its table
    // pointer. The structs below share this shape and differ only in the type of table, which lets
    // the compiler check the slot names.
    const FUnknownVtbl* vtbl;
};
struct IPluginBase {
    const IPluginBaseVtbl* vtbl;
};
struct IPluginFactory {
    const IPluginFactoryVtbl* vtbl;
};
struct IComponent {
    const IComponentVtbl* vtbl;
};
struct IAudioProcessor {
    const IAudioProcessorVtbl* vtbl;
};
struct IProcessContextRequirements {
    const IProcessContextRequirementsVtbl* vtbl;
};
struct IEditController {
    const IEditControllerVtbl* vtbl;
};
struct IMidiMapping {
    const IMidiMappingVtbl* vtbl;
};
// Completes the type that the state functions above name as struct IBStream; that spelling already
// declared it at namespace scope.
struct IBStream {
    const IBStreamVtbl* vtbl;
};
struct IParamValueQueue {
    const IParamValueQueueVtbl* vtbl;
};
struct IParameterChanges {
    const IParameterChangesVtbl* vtbl;
};
struct IComponentHandler {
    const IComponentHandlerVtbl* vtbl;
};

// Turns a slot number into a byte offset: slot 8 of IComponentVtbl, getBusInfo, must lie at 8 * 8
// = 64.
#define VST3_SLOT(T, slot, k) static_assert(offsetof(T, slot) == (k) * sizeof(void*), #T "::" #slot)

VST3_SLOT(FUnknownVtbl, queryInterface, 0);
VST3_SLOT(FUnknownVtbl, addRef, 1);
VST3_SLOT(FUnknownVtbl, release, 2);
// The size check catches a slot appended at the end, which would leave the positions above
// unchanged.
static_assert(sizeof(FUnknownVtbl) == 3 * sizeof(void*));

// Numbering starts at 3 because the shared macro fills slots 0 to 2, which are pinned once above.
VST3_SLOT(IPluginBaseVtbl, initialize, 3);
VST3_SLOT(IPluginBaseVtbl, terminate, 4);
static_assert(sizeof(IPluginBaseVtbl) == 5 * sizeof(void*));

VST3_SLOT(IPluginFactoryVtbl, getFactoryInfo, 3);
VST3_SLOT(IPluginFactoryVtbl, countClasses, 4);
VST3_SLOT(IPluginFactoryVtbl, getClassInfo, 5);
VST3_SLOT(IPluginFactoryVtbl, createInstance, 6);
VST3_SLOT(IPluginFactoryVtbl, getClassInfo2, 7);
VST3_SLOT(IPluginFactoryVtbl, getClassInfoUnicode, 8);
VST3_SLOT(IPluginFactoryVtbl, setHostContext, 9);
static_assert(sizeof(IPluginFactoryVtbl) == 10 * sizeof(void*));

// The inherited pair is checked again here, since this table expands the macro on its own.
VST3_SLOT(IComponentVtbl, initialize, 3);
VST3_SLOT(IComponentVtbl, terminate, 4);
VST3_SLOT(IComponentVtbl, getControllerClassId, 5);
VST3_SLOT(IComponentVtbl, setIoMode, 6);
VST3_SLOT(IComponentVtbl, getBusCount, 7);
VST3_SLOT(IComponentVtbl, getBusInfo, 8);
VST3_SLOT(IComponentVtbl, getRoutingInfo, 9);
VST3_SLOT(IComponentVtbl, activateBus, 10);
VST3_SLOT(IComponentVtbl, setActive, 11);
VST3_SLOT(IComponentVtbl, setState, 12);
VST3_SLOT(IComponentVtbl, getState, 13);
static_assert(sizeof(IComponentVtbl) == 14 * sizeof(void*));

VST3_SLOT(IAudioProcessorVtbl, setBusArrangements, 3);
VST3_SLOT(IAudioProcessorVtbl, getBusArrangement, 4);
VST3_SLOT(IAudioProcessorVtbl, canProcessSampleSize, 5);
VST3_SLOT(IAudioProcessorVtbl, getLatencySamples, 6);
VST3_SLOT(IAudioProcessorVtbl, setupProcessing, 7);
VST3_SLOT(IAudioProcessorVtbl, setProcessing, 8);
VST3_SLOT(IAudioProcessorVtbl, process, 9);
VST3_SLOT(IAudioProcessorVtbl, getTailSamples, 10);
static_assert(sizeof(IAudioProcessorVtbl) == 11 * sizeof(void*));

VST3_SLOT(IProcessContextRequirementsVtbl, getProcessContextRequirements, 3);
static_assert(sizeof(IProcessContextRequirementsVtbl) == 4 * sizeof(void*));

// Slots 3 and 4 are inherited and 5 to 17 are its own, giving the 18 pointers of the size check.
VST3_SLOT(IEditControllerVtbl, initialize, 3);
VST3_SLOT(IEditControllerVtbl, terminate, 4);
VST3_SLOT(IEditControllerVtbl, setComponentState, 5);
VST3_SLOT(IEditControllerVtbl, setState, 6);
VST3_SLOT(IEditControllerVtbl, getState, 7);
VST3_SLOT(IEditControllerVtbl, getParameterCount, 8);
VST3_SLOT(IEditControllerVtbl, getParameterInfo, 9);
VST3_SLOT(IEditControllerVtbl, getParamStringByValue, 10);
VST3_SLOT(IEditControllerVtbl, getParamValueByString, 11);
VST3_SLOT(IEditControllerVtbl, normalizedParamToPlain, 12);
VST3_SLOT(IEditControllerVtbl, plainParamToNormalized, 13);
VST3_SLOT(IEditControllerVtbl, getParamNormalized, 14);
VST3_SLOT(IEditControllerVtbl, setParamNormalized, 15);
VST3_SLOT(IEditControllerVtbl, setComponentHandler, 16);
VST3_SLOT(IEditControllerVtbl, createView, 17);
static_assert(sizeof(IEditControllerVtbl) == 18 * sizeof(void*));

VST3_SLOT(IMidiMappingVtbl, getMidiControllerAssignment, 3);
static_assert(sizeof(IMidiMappingVtbl) == 4 * sizeof(void*));

// For the host-side tables these positions decide which host function a call reaches, so a wrong
// number fails in the host's code and not here.
VST3_SLOT(IBStreamVtbl, read, 3);
VST3_SLOT(IBStreamVtbl, write, 4);
VST3_SLOT(IBStreamVtbl, seek, 5);
VST3_SLOT(IBStreamVtbl, tell, 6);
static_assert(sizeof(IBStreamVtbl) == 7 * sizeof(void*));

VST3_SLOT(IParamValueQueueVtbl, getParameterId, 3);
VST3_SLOT(IParamValueQueueVtbl, getPointCount, 4);
VST3_SLOT(IParamValueQueueVtbl, getPoint, 5);
VST3_SLOT(IParamValueQueueVtbl, addPoint, 6);
static_assert(sizeof(IParamValueQueueVtbl) == 7 * sizeof(void*));

VST3_SLOT(IParameterChangesVtbl, getParameterCount, 3);
VST3_SLOT(IParameterChangesVtbl, getParameterData, 4);
VST3_SLOT(IParameterChangesVtbl, addParameterData, 5);
static_assert(sizeof(IParameterChangesVtbl) == 6 * sizeof(void*));

VST3_SLOT(IComponentHandlerVtbl, beginEdit, 3);
VST3_SLOT(IComponentHandlerVtbl, performEdit, 4);
VST3_SLOT(IComponentHandlerVtbl, endEdit, 5);
VST3_SLOT(IComponentHandlerVtbl, restartComponent, 6);
static_assert(sizeof(IComponentHandlerVtbl) == 7 * sizeof(void*));

#undef VST3_LAYOUT
#undef VST3_FIELD
#undef VST3_SLOT
