// The processor as a host sees it: loaded from the built bundle and driven only through its
// function tables. Lifecycle, buses, fixed answers, activation, block processing with parameter
// changes, silence, the floating-point mode and the persisted state.
#include "processor_support.h"

using namespace hostlib;
using namespace ptest;

namespace {

// ---------------------------------------------------------------------------------------------
// Lifecycle

TEST_F(ProcessorTest, InitializeOnceUntilTerminated) {
    EXPECT_EQ(kOk, initialize());
    EXPECT_EQ(kFalse, initialize()); // already initialised: nothing changes
    EXPECT_EQ(kOk, terminate());
    EXPECT_EQ(kOk, terminate()); // terminate again is harmless
    EXPECT_EQ(kOk, initialize());
}

// The null context is what this test turns on. After initialize with a real context a second call
// answers kFalse, while here it must answer kOk and put the five values back to their defaults.
TEST_F(ProcessorTest, InitializeWithNullContextCanBeRepeatedAndResets) {
    EXPECT_EQ(kOk, initialize(nullptr));
    ParamChanges changes;
    changes.add(kParams[kBlend].id, 0, 0.25);
    // No setup or activation has happened, yet the block still carries the change into the state.
    // The eight zeros only give the call something to process.
    run(std::vector<float>(8, 0.0f), changes.changes());
    // The blend runs from 0 to 1, so normalized 0.25 is also the plain value. Float holds it
    // exactly, which is why a plain EXPECT_EQ is enough.
    EXPECT_EQ(0.25f, stateValues()[kBlend]);
    // A null context does not count as initialised, so a second initialize is accepted and
    // starts again from the defaults.
    EXPECT_EQ(kOk, initialize(nullptr));
    EXPECT_EQ((std::vector<float>{0, 0, 1, 0, 0}), stateValues());
}

TEST_F(ProcessorTest, TerminateThenInitializeRestoresDefaultsAndBusStates) {
    start();
    ParamChanges changes;
    changes.add(kParams[kFfCoeff].id, 0, 0.75);
    run(noise(16), changes.changes());
    // The feedforward coefficient spans -1 to 1, so normalized 0.75 becomes 2 * 0.75 - 1 = 0.5.
    // The check makes sure there is a value away from the default of 0 for initialize to undo.
    ASSERT_EQ(0.5f, stateValues()[kFfCoeff]);
    ASSERT_EQ(kOk, setActive(false));
    ASSERT_EQ(kOk, terminate());
    ASSERT_EQ(kOk, initialize());
    EXPECT_EQ((std::vector<float>{0, 0, 1, 0, 0}), stateValues());
    // Both bus states are back to off: activation without activateBus processes silence.
    ASSERT_EQ(kOk, setup(48000));
    ASSERT_EQ(kOk, setActive(true));
    // Noise goes in because zeros would come out as zeros even if a bus had stayed on from before
    // terminate.
    const std::vector<float> out = run(noise(64));
    EXPECT_EQ(std::vector<float>(64, 0.0f), out);
}

TEST_F(ProcessorTest, DefaultStateAfterInitialize) {
    ASSERT_EQ(kOk, initialize());
    // Five little-endian floats of four bytes each. Bytes 8 to 11 are slot 2, the blend: 00 00 80
    // 3f reads as 0x3f800000, which is 1.0f. The other four slots are 0.0f, whose bytes are all
    // zero.
    const std::vector<uint8_t> expected = {0,    0,    0, 0, 0, 0, 0, 0, 0, 0,
                                           0x80, 0x3f, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(expected, getState());
}

// ---------------------------------------------------------------------------------------------
// Fixed answers

TEST_F(ProcessorTest, FixedAnswersInEveryState) {
    // Runs the same questions at each stage of the lifecycle, so an answer that came to depend on
    // initialize or on activation would fail under the name of that stage.
    auto check = [&](const char* state) {
        SCOPED_TRACE(state);
        EXPECT_EQ(0u, proc->vtbl->getLatencySamples(proc));
        EXPECT_EQ(0u, proc->vtbl->getTailSamples(proc));
        EXPECT_EQ(0u, contextReq->vtbl->getProcessContextRequirements(contextReq));
        EXPECT_EQ(kNotImpl, comp->vtbl->setIoMode(comp, 0));
        EXPECT_EQ(kNotImpl, comp->vtbl->setIoMode(comp, 1));
        RoutingInfo inInfo{}, outInfo{};
        EXPECT_EQ(kNotImpl, comp->vtbl->getRoutingInfo(comp, &inInfo, &outInfo));
        EXPECT_EQ(kNotImpl, proc->vtbl->setProcessing(proc, 1));
        EXPECT_EQ(kNotImpl, proc->vtbl->setProcessing(proc, 0));
        char cid[16];
        // The pattern fills the buffer first, so a call that answered kOk without writing all 16
        // bytes could not match the class id.
        memset(cid, 0x5a, sizeof(cid));
        EXPECT_EQ(kOk, comp->vtbl->getControllerClassId(comp, cid));
        EXPECT_TRUE(sameId(cid, makeId(kControllerClass)));
        EXPECT_EQ(kFalse, comp->vtbl->getControllerClassId(comp, nullptr));
    };
    check("created");
    ASSERT_EQ(kOk, initialize());
    check("initialized");
    ASSERT_EQ(kOk, setup(48000));
    ASSERT_EQ(kOk, setActive(true));
    check("active");
    ASSERT_EQ(kOk, setActive(false));
    ASSERT_EQ(kOk, terminate());
    check("terminated");
}

TEST_F(ProcessorTest, CanProcessSampleSize) {
    struct Case {
        int32_t size;
        tresult expected;
    };
    // The 64-bit size gets the same refusal as the numbers 2 and -1, which name no sample size at
    // all.
    const Case cases[] = {{kSample32, kOk}, {kSample64, kNotImpl}, {2, kNotImpl}, {-1, kNotImpl}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(c.expected, proc->vtbl->canProcessSampleSize(proc, c.size));
    }
}

// ---------------------------------------------------------------------------------------------
// Buses

TEST_F(ProcessorTest, BusCounts) {
    struct Case {
        int32_t type, dir, count;
    };
    // The values 2 and -1 lie just outside the valid types and directions. They must count as no
    // buses, so a direction that is not the input must not simply be taken for the output.
    const Case cases[] = {
        {kAudio, kInput, 1}, {kAudio, kOutput, 1}, {kEvent, kInput, 0}, {kEvent, kOutput, 0},
        {kAudio, 2, 0},      {kAudio, -1, 0},      {2, kInput, 0},      {-1, kOutput, 0},
    };
    ASSERT_EQ(kOk, initialize());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.dir);
        EXPECT_EQ(c.count, comp->vtbl->getBusCount(comp, c.type, c.dir));
    }
}

// The expected record, built byte by byte: every byte not named is zero.
std::vector<uint8_t> busRecord(int32_t dir, const char16_t* name) {
    // The record is 276 bytes: three 32-bit fields take bytes 0 to 11, the name of 128 UTF-16
    // units takes 12 to 267, and two more 32-bit fields follow at 268 and 272.
    std::vector<uint8_t> bytes(276, 0);
    auto put32 = [&](size_t at, uint32_t v) { memcpy(&bytes[at], &v, 4); };
    put32(0, 0);   // kAudio
    put32(4, dir); // direction
    put32(8, 1);   // one channel
    for (size_t i = 0; name[i]; ++i) {
        // Each unit takes two bytes, so unit i starts at 12 + 2 * i. The terminator is not copied:
        // it and the rest of the name field come from the zero fill, which means the processor has
        // to clear the tail of the name too.
        memcpy(&bytes[12 + 2 * i], &name[i], 2);
    }
    put32(268, 0); // kMain
    put32(272, 1); // kDefaultActive
    return bytes;
}

TEST_F(ProcessorTest, BusInfoRecordsByteByByte) {
    ASSERT_EQ(kOk, initialize());
    struct Case {
        int32_t dir;
        const char16_t* name;
    };
    for (const Case& c : {Case{kInput, u"Input"}, Case{kOutput, u"Output"}}) {
        SCOPED_TRACE(c.dir);
        BusInfo info;
        // A nonzero fill exposes every byte the call leaves alone, including those after the end
        // of the name.
        memset(&info, 0xA5, sizeof(info));
        ASSERT_EQ(kOk, comp->vtbl->getBusInfo(comp, kAudio, c.dir, 0, &info));
        // Comparing vectors also compares their lengths, so a BusInfo that is not exactly 276
        // bytes long fails here even if the fields are right.
        std::vector<uint8_t> got(sizeof(info));
        memcpy(got.data(), &info, sizeof(info));
        EXPECT_EQ(busRecord(c.dir, c.name), got);
    }
}

TEST_F(ProcessorTest, BusQueriesNamingNoBusAreRefused) {
    ASSERT_EQ(kOk, initialize());
    struct Case {
        int32_t type, dir, index;
    };
    const Case cases[] = {
        {kAudio, kInput, 1},  {kAudio, kInput, -1}, {kAudio, kOutput, 1}, {kEvent, kInput, 0},
        {kEvent, kOutput, 0}, {kAudio, 2, 0},       {kAudio, -1, 0},      {7, kInput, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.dir << "/" << c.index);
        BusInfo info;
        memset(&info, 0xA5, sizeof(info));
        // A refused query must leave the caller's record as it was. The 0xA5 fill makes any
        // partial write visible in the memcmp below.
        EXPECT_EQ(kInvalidArg, comp->vtbl->getBusInfo(comp, c.type, c.dir, c.index, &info));
        const std::vector<uint8_t> untouched(sizeof(info), 0xA5);
        EXPECT_EQ(0, memcmp(untouched.data(), &info, sizeof(info)));
        // Activation has to refuse exactly the same type, direction and index combinations as the
        // query, so neither can accept a bus that the other denies.
        EXPECT_EQ(kInvalidArg, comp->vtbl->activateBus(comp, c.type, c.dir, c.index, 1));
    }
    // Here the bus exists and only the record pointer is missing, which is refused with the same
    // code as an unknown bus.
    EXPECT_EQ(kInvalidArg, comp->vtbl->getBusInfo(comp, kAudio, kInput, 0, nullptr));
    EXPECT_EQ(kOk, comp->vtbl->activateBus(comp, kAudio, kInput, 0, 1));
    EXPECT_EQ(kOk, comp->vtbl->activateBus(comp, kAudio, kOutput, 0, 0));
}

TEST_F(ProcessorTest, SetBusArrangements) {
    ASSERT_EQ(kOk, initialize());
    // An arrangement is a bit set with one bit per speaker: 0x80000 has a single bit set, and 3
    // has two.
    const SpeakerArrangement mono = 0x80000, stereo = 3;
    struct Case {
        const char* name;
        std::vector<SpeakerArrangement> ins, outs;
        int32_t numIns, numOuts;
        tresult expected;
    };
    // Two kinds of refusal are kept apart: a well-formed request for something other than one mono
    // input and one mono output gives kFalse, while a negative count gives kInvalidArg. The
    // negative cases pass valid mono arrangements, so the count alone can cause their result.
    const Case cases[] = {
        {"mono/mono", {mono}, {mono}, 1, 1, kOk},
        {"stereo in", {stereo}, {mono}, 1, 1, kFalse},
        {"stereo out", {mono}, {stereo}, 1, 1, kFalse},
        {"two inputs", {mono, mono}, {mono}, 2, 1, kFalse},
        {"no output", {mono}, {}, 1, 0, kFalse},
        {"no input", {}, {mono}, 0, 1, kFalse},
        {"empty arrangement", {0}, {0}, 1, 1, kFalse},
        {"negative inputs", {mono}, {mono}, -1, 1, kInvalidArg},
        {"negative outputs", {mono}, {mono}, 1, -1, kInvalidArg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SpeakerArrangement> ins = c.ins, outs = c.outs;
        // The counts come from the case and not from the vector sizes, which is how a negative
        // count can be sent. An empty side is passed as a null pointer, so the processor must not
        // read the arrays before it has looked at the counts.
        EXPECT_EQ(c.expected,
                  proc->vtbl->setBusArrangements(proc, ins.empty() ? nullptr : ins.data(), c.numIns,
                                                 outs.empty() ? nullptr : outs.data(), c.numOuts));
    }
}

TEST_F(ProcessorTest, GetBusArrangement) {
    ASSERT_EQ(kOk, initialize());
    struct Case {
        int32_t dir, index;
        tresult expected;
    };
    const Case cases[] = {{kInput, 0, kOk},           {kOutput, 0, kOk},   {kInput, 1, kInvalidArg},
                          {kOutput, -1, kInvalidArg}, {2, 0, kInvalidArg}, {-1, 0, kInvalidArg}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dir << "/" << c.index);
        // A starting value that is not a result of the query, so the check below can tell that a
        // refused call did not write to it.
        SpeakerArrangement arr = 0x1234;
        EXPECT_EQ(c.expected, proc->vtbl->getBusArrangement(proc, c.dir, c.index, &arr));
        EXPECT_EQ(c.expected == kOk ? SpeakerArrangement(0x80000) : SpeakerArrangement(0x1234),
                  arr);
    }
}

// ---------------------------------------------------------------------------------------------
// Sample rate and activation

TEST_F(ProcessorTest, UnusableSampleRatesRefuseActivationSafely) {
    struct Case {
        const char* name;
        double rate;
    };
    const Case cases[] = {
        {"zero", 0.0},
        {"negative", -48000.0},
        {"NaN", NAN},
        {"infinite", INFINITY},
        {"negative infinite", -INFINITY},
        {"beyond float", 1e300},
        {"just above the limit", 10000001.0},
        {"absurd", 1e12},
    };
    ASSERT_EQ(kOk, initialize());
    ASSERT_EQ(kOk, activateBus(kInput, true));
    ASSERT_EQ(kOk, activateBus(kOutput, true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kOk, setup(c.rate)); // stored without validation
        EXPECT_EQ(kFalse, setActive(true));
        expectSilenceThatKeepsChanges(32);
        EXPECT_EQ(kOk, setActive(false));
    }
    // A usable rate afterwards activates normally.
    ASSERT_EQ(kOk, setup(48000));
    ASSERT_EQ(kOk, setActive(true));
    expectRecoveredLikeReference();
}

TEST_F(ProcessorTest, ActivationWithoutSetupIsRefused) {
    ASSERT_EQ(kOk, initialize());
    ASSERT_EQ(kOk, activateBus(kInput, true));
    ASSERT_EQ(kOk, activateBus(kOutput, true));
    EXPECT_EQ(kFalse, setActive(true));
    EXPECT_EQ(std::vector<float>(16, 0.0f), run(noise(16)));
    // The refusal that follows shows that the null setup left no usable rate behind.
    EXPECT_EQ(kOk, proc->vtbl->setupProcessing(proc, nullptr)); // ignored, still answered
    EXPECT_EQ(kFalse, setActive(true));
}

// The stored rate is the host's rate as a 32-bit float: the output matches the engine prepared
// for exactly that float, with delays set so that the rate shapes the sound.
TEST_F(ProcessorTest, SampleRateReachesTheEngineAsFloat) {
    // 44100.5 would expose a rate rounded to a whole number; as a float it is exact. 1 and
    // 10000000 are the outer rates of the list, and the second is the highest one accepted.
    const double rates[] = {44100.0, 48000.0, 96000.0, 44100.5, 8000.0, 1.0, 10000000.0};
    const std::vector<float> in = noise(512);
    for (double rate : rates) {
        SCOPED_TRACE(rate);
        // Each rate gets its own processor, because delay memory, values or bus states kept from
        // the previous rate would blur what the comparison shows.
        freshProcessor();
        ASSERT_EQ(kOk, initialize());
        ParamChanges changes;
        changes.add(kParams[kFfDelay].id, 0, 0.0001234);
        changes.add(kParams[kFbDelay].id, 0, 0.0002345);
        changes.add(kParams[kFbCoeff].id, 0, 0.8);
        changes.add(kParams[kFfCoeff].id, 0, 0.9);
        // This block runs before setup and activation so that the four values are in the engine
        // when setActive resets it. The reference does the same by calling set before activate,
        // and both then start at the final delays without a glide.
        run(std::vector<float>(4, 0.0f), changes.changes()); // inactive: values reach the engine
        ASSERT_EQ(kOk, setup(rate));
        ASSERT_EQ(kOk, activateBus(kInput, true));
        ASSERT_EQ(kOk, activateBus(kOutput, true));
        ASSERT_EQ(kOk, setActive(true));
        RefEngine ref;
        ref.set(kFfDelay, plainOf(kFfDelay, 0.0001234));
        ref.set(kFbDelay, plainOf(kFbDelay, 0.0002345));
        ref.set(kFbCoeff, plainOf(kFbCoeff, 0.8));
        ref.set(kFfCoeff, plainOf(kFfCoeff, 0.9));
        ref.activate(static_cast<float>(rate));
        EXPECT_TRUE(sameBits(ref.run(in), run(in)));
    }
}

TEST_F(ProcessorTest, ReactivationResetsTheEngine) {
    start(48000);
    ParamChanges changes;
    changes.add(kParams[kFbDelay].id, 0, 0.002);
    changes.add(kParams[kFbCoeff].id, 0, 0.9);
    const std::vector<float> in = noise(300);
    run(in, changes.changes());
    // There is no setActive(false) in between: activating an active processor is allowed and
    // resets it each time. The reference is never fed the first block, so any sample still left in
    // the delay memory would break the comparison.
    ASSERT_EQ(kOk, setActive(true)); // again: fresh memory, engine reset
    ASSERT_EQ(kOk, setActive(true));
    RefEngine ref;
    ref.set(kFbDelay, plainOf(kFbDelay, 0.002));
    ref.set(kFbCoeff, plainOf(kFbCoeff, 0.9));
    ref.activate(48000.0f);
    EXPECT_TRUE(sameBits(ref.run(in), run(in)));
    // At another rate the engine starts over at that rate.
    ASSERT_EQ(kOk, setup(96000));
    ASSERT_EQ(kOk, setActive(true));
    // The reference has already run one block, so it has to be activated again as well. That
    // clears its memory and moves it to the new rate, while the feedback values stay.
    ref.activate(96000.0f);
    EXPECT_TRUE(sameBits(ref.run(in), run(in)));
}

TEST_F(ProcessorTest, DeactivateWithoutActivation) {
    ASSERT_EQ(kOk, initialize());
    EXPECT_EQ(kOk, setActive(false));
    EXPECT_EQ(kOk, setActive(false));
    // Inactive: silence, no engine.
    EXPECT_EQ(std::vector<float>(8, 0.0f), run(noise(8)));
}

// ---------------------------------------------------------------------------------------------
// Output compared with the engine driven directly

// Blocks of several sizes with changes before and after some of them; the reference applies each
// block's first point before it and its last point after it.
TEST_F(ProcessorTest, OutputEqualsEngineDrivenDirectly) {
    // Sizes that do not divide the signal evenly are wanted too: 8192 samples in blocks of 7 make
    // 1170 full blocks and one of 2. With 4096 there are just two blocks, so only the changes of
    // block 0 take part.
    const int32_t sizes[] = {1, 7, 64, 4096};
    const std::vector<float> signal = noise(8192, 777);
    for (int32_t size : sizes) {
        SCOPED_TRACE(size);
        freshProcessor();
        start(48000);
        RefEngine ref;
        ref.activate(48000.0f);
        std::vector<float> expected, got;
        int block = 0;
        for (size_t at = 0; at < signal.size(); at += size_t(size), ++block) {
            const size_t n = std::min(size_t(size), signal.size() - at);
            const std::vector<float> in(signal.begin() + long(at), signal.begin() + long(at + n));
            ParamChanges changes;
            struct Change {
                uint32_t param;
                double first, last;
            };
            std::vector<Change> list;
            // Block 0 changes all five parameters, so every later sample depends on them. The
            // blend has equal first and last values, which covers a last point that brings nothing
            // new.
            if (block == 0) {
                list = {{kFfDelay, 0.0005, 0.0007},
                        {kFbDelay, 0.0013, 0.0011},
                        {kBlend, 0.6, 0.6},
                        {kFfCoeff, 0.7, 0.2},
                        {kFbCoeff, 0.8, 0.9}};
            } else if (block % 5 == 3) {
                // Blocks 3, 8, 13 and so on move the two coefficients in opposite directions.
                // Block 3 gives v = 0.1 + 0.05 * 3 = 0.25, so the feedback goes from 0.25 to 0.75
                // and the feedforward from 0.75 to 0.25. The modulo 11 keeps v between 0.1 and
                // 0.6.
                const double v = 0.1 + 0.05 * (block % 11);
                list = {{kFbCoeff, v, 1.0 - v}, {kFfCoeff, 1.0 - v, v}};
            }
            // The last point needs an offset of at least 1, or it would not be applied after the
            // block. For 64 samples this gives 63; for a single sample the maximum gives 1, which
            // is already past the block and still counts.
            const int32_t lastOffset = std::max(1, int32_t(n) - 1);
            for (const Change& c : list) {
                changes.add(kParams[c.param].id, 0, c.first);
                changes.add(kParams[c.param].id, lastOffset, c.last);
                ref.set(c.param, plainOf(c.param, c.first));
            }
            const std::vector<float> r = ref.run(in);
            for (const Change& c : list) {
                ref.set(c.param, plainOf(c.param, c.last));
            }
            expected.insert(expected.end(), r.begin(), r.end());
            const std::vector<float> o = run(in, changes.changes());
            got.insert(got.end(), o.begin(), o.end());
        }
        EXPECT_TRUE(sameBits(expected, got));
    }
}

// In place (input and output the same buffer) and out of place give the same samples; out of
// place leaves the input untouched.
TEST_F(ProcessorTest, InPlaceAndOutOfPlace) {
    start(48000);
    ParamChanges changes;
    changes.add(kParams[kFbDelay].id, 0, 0.001);
    changes.add(kParams[kFbCoeff].id, 0, 0.7);
    RefEngine ref;
    // The reference is activated first and set afterwards, because the processor also receives
    // these values after activation, at offset 0 of its first block. The opposite order would
    // leave out the glide.
    ref.activate(48000.0f);
    ref.set(kFbDelay, plainOf(kFbDelay, 0.001));
    ref.set(kFbCoeff, plainOf(kFbCoeff, 0.7));
    const std::vector<float> first = noise(50, 4);
    ASSERT_TRUE(sameBits(ref.run(first), run(first, changes.changes())));
    const std::vector<float> in = noise(200, 5);
    // Two runs in a row over the same input: the second starts from the delay memory the first
    // left behind. expectedA therefore belongs to the out-of-place block and expectedB to the
    // in-place one, and the two calls below must keep that order.
    const std::vector<float> expectedA = ref.run(in);
    const std::vector<float> expectedB = ref.run(in);

    buffers.resize(200);
    buffers.in[0] = in;
    ASSERT_EQ(kOk, process(buffers.get()));
    EXPECT_TRUE(sameBits(in, buffers.in[0]));
    EXPECT_TRUE(sameBits(expectedA, buffers.out[0]));

    std::vector<float> shared = in;
    // Both pointers name the same buffer, so each input sample has to be read before the output
    // sample replaces it.
    testsupport::MonoBlock inPlace(shared.data(), shared.data(), 200);
    ASSERT_EQ(kOk, process(&inPlace.data));
    EXPECT_TRUE(sameBits(expectedB, shared));
}

// ---------------------------------------------------------------------------------------------
// Point timing at the block edges

struct TimingCase {
    const char* name;
    std::vector<ParamQueue::Point> points;
    double before; // NaN: nothing applied before the block
    double after;  // NaN: nothing applied after it
};

// A case's name in test names and messages, not its bytes (its addresses change per run).
void PrintTo(const TimingCase& c, std::ostream* os) {
    *os << c.name;
}

class PointTiming : public ProcessorTest, public testing::WithParamInterface<TimingCase> {};

// Each case is played twice. The reference sets the "before" value, runs the first block, sets the
// "after" value and runs the second. The processor gets all points with the first block and none
// with the second, so a value applied at the wrong end shows up in one of the two outputs.
TEST_P(PointTiming, FirstPointAtZeroBeforeLastPointFromOneAfter) {
    const TimingCase& c = GetParam();
    start(48000);
    RefEngine ref;
    ref.activate(48000.0f);
    const uint32_t param = kFfCoeff;
    ParamChanges changes;
    for (const ParamQueue::Point& p : c.points) {
        changes.add(kParams[param].id, p.offset, p.value);
    }
    const std::vector<float> in1 = noise(64, 1), in2 = noise(64, 2);
    // Zero is the default of the feedforward coefficient, and it remains the expected value when a
    // case applies nothing on either side.
    float expectedValue = 0.0f;
    if (!isnan(c.before)) {
        expectedValue = plainOf(param, c.before);
        ref.set(param, expectedValue);
    }
    const std::vector<float> r1 = ref.run(in1);
    if (!isnan(c.after)) {
        expectedValue = plainOf(param, c.after);
        ref.set(param, expectedValue);
    }
    const std::vector<float> r2 = ref.run(in2);
    EXPECT_TRUE(sameBits(r1, run(in1, changes.changes())));
    EXPECT_TRUE(sameBits(r2, run(in2)));
    // The state must hold whichever value was applied last. Comparing bits also tells 0.0 from
    // -0.0.
    EXPECT_EQ(bitsOf(expectedValue), bitsOf(stateValues()[param]));
}

// NaN is unequal to itself, so the test asks isnan instead of comparing. In before and after it
// means that nothing is applied; inside a point it is a real input that the processor has to skip.
const double kNone = NAN;

// Only the first and the last point of a queue matter: the first if its offset is exactly 0, the
// last if its offset is 1 or more. With {0, 0.9}, {0, 0.2} the last point sits at 0 and is
// dropped; with {0, 0.9}, {1000, 0.2} it lies past the 64 samples and still applies. An offset of
// -1 fits neither rule. Values outside 0 to 1 are clamped, so 1.5 acts as 1.0. In the last case
// 0.5 maps to 2 * 0.5 - 1 = 0, the value already held.
INSTANTIATE_TEST_SUITE_P(
    Processor, PointTiming,
    testing::Values(
        TimingCase{"offsets_0_and_10", {{0, 0.9}, {10, 0.2}}, 0.9, 0.2},
        TimingCase{"one_point_at_5", {{5, 0.9}}, kNone, 0.9},
        TimingCase{"one_point_at_0", {{0, 0.9}}, 0.9, kNone},
        TimingCase{"two_points_at_0", {{0, 0.9}, {0, 0.2}}, 0.9, kNone},
        TimingCase{"middle_points_ignored", {{0, 0.9}, {5, 0.1}, {9, 0.3}, {40, 0.6}}, 0.9, 0.6},
        TimingCase{"first_not_at_0", {{3, 0.9}, {7, 0.2}}, kNone, 0.2},
        TimingCase{"last_at_1", {{0, 0.9}, {1, 0.2}}, 0.9, 0.2},
        TimingCase{"last_beyond_block", {{0, 0.9}, {1000, 0.2}}, 0.9, 0.2},
        TimingCase{"negative_offset", {{-1, 0.9}}, kNone, kNone},
        TimingCase{"nan_first", {{0, NAN}, {10, 0.4}}, kNone, 0.4},
        TimingCase{"nan_last", {{0, 0.8}, {10, NAN}}, 0.8, kNone},
        TimingCase{"above_one_clamped", {{0, 1.5}, {10, 7.0}}, 1.0, 1.0},
        TimingCase{"below_zero_clamped", {{0, -0.5}, {10, -INFINITY}}, 0.0, 0.0},
        TimingCase{"infinity_clamped", {{0, INFINITY}}, 1.0, kNone},
        TimingCase{"same_as_current", {{0, 0.5}, {10, 0.5}}, kNone, kNone}),
    [](const testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

// The timing tests above can only tell timings apart when the engine responds to the value.
TEST_F(ProcessorTest, TimingIsAudible) {
    RefEngine early, late;
    early.activate(48000.0f);
    late.activate(48000.0f);
    // This is a plain value, not a normalized one: the reference engine is set directly and has no
    // mapping from 0..1 in between.
    early.set(kFfCoeff, 0.8f);
    const std::vector<float> in = noise(64, 1);
    EXPECT_FALSE(sameBits(early.run(in), late.run(in)));
}

TEST_F(ProcessorTest, QueuesThatCannotApplyAreSkipped) {
    start(48000);
    ParamChanges changes;
    changes.addNullQueue();
    changes.add(0x12345678, 0, 0.3);            // no such parameter
    changes.queue(kParams[kBlend].id);          // no points
    changes.add(kParams[kFfDelay].id, 0, 0.25); // getPoint fails
    // Marks the queue that was just filled with a point. It reports one point and then fails to
    // deliver it, so its parameter has to stay as it was.
    changes.queue(kParams[kFfDelay].id).failGetPoint = true;
    // The one usable queue comes last on purpose: a processor that gave up at the first bad queue
    // would never reach it.
    changes.add(kParams[kFbCoeff].id, 0, 0.75); // applies
    run(noise(16), changes.changes());
    const std::vector<float> expected = {0, 0, 1, 0, plainOf(kFbCoeff, 0.75)};
    EXPECT_EQ(expected, stateValues());
}

// A list whose count is a lie: it holds a queue that would change the blend coefficient, but
// reports `count` queues; it records whether the processor asked for any.
struct CountingChanges {
    // Must stay the first member. The processor receives the address of this object as an
    // IParameterChanges and reads the function table from its start, so a member placed before it
    // would be taken for the table.
    const IParameterChangesVtbl* vtbl;
    int32_t count;
    // Forwarding to a real list means that a processor which ignored the count would really change
    // the blend, so the state check would catch it as well as the call counter.
    ParamChanges inner; // one real queue at position 0
    int dataCalls = 0;
    static CountingChanges* self(void* p) { return static_cast<CountingChanges*>(p); }
    static tresult VSTCALL qi(void*, const char*, void** obj) {
        *obj = nullptr;
        return kNoIface;
    }
    // Serves as both addRef and release. The object lives on the test's stack, so no reference
    // count may ever lead to its deletion.
    static uint32_t VSTCALL one(void*) { return 1; }
    static int32_t VSTCALL getCount(void* p) { return self(p)->count; }
    static IParamValueQueue* VSTCALL data(void* p, int32_t index) {
        ++self(p)->dataCalls;
        IParameterChanges* inner = self(p)->inner.changes();
        return inner->vtbl->getParameterData(inner, index);
    }
    static IParamValueQueue* VSTCALL add(void*, const ParamID*, int32_t*) { return nullptr; }
    // The order is that of the interface's function table: the three base functions, then the
    // count, the queue access and the insertion. The second and third entries are the same
    // function.
    static constexpr IParameterChangesVtbl table = {qi, one, one, getCount, data, add};
    explicit CountingChanges(int32_t reported) : vtbl(&table), count(reported) {
        inner.add(kParams[kBlend].id, 0, 0.5);
    }
    IParameterChanges* changes() { return reinterpret_cast<IParameterChanges*>(this); }
};

// A null list, a list that reports no queues, and one that reports a negative count apply
// nothing, and the processor asks none of them for a queue; the same queue with a true count
// does apply.
TEST_F(ProcessorTest, NullEmptyAndNegativeChangeLists) {
    start(48000);
    const std::vector<float> defaults = {0, 0, 1, 0, 0};
    run(noise(16), nullptr);
    EXPECT_EQ(defaults, stateValues());
    // The last value is the smallest 32-bit integer. It is written as a subtraction because
    // 2147483648 does not fit an int, and the list needs elements of a single type.
    for (int32_t count : {0, -1, -2147483647 - 1}) {
        SCOPED_TRACE(count);
        CountingChanges lying(count);
        run(noise(16), lying.changes());
        EXPECT_EQ(0, lying.dataCalls);
        EXPECT_EQ(defaults, stateValues());
    }
    CountingChanges honest(1);
    run(noise(16), honest.changes());
    EXPECT_EQ(2, honest.dataCalls); // one per pass
    EXPECT_EQ(0.5f, stateValues()[kBlend]);
}

// ---------------------------------------------------------------------------------------------
// Silence and odd buffers

struct Layout {
    // These vectors own the samples, and everything below points into them: the pointer arrays
    // into the vectors, the buses into the pointer arrays, and data at the buses. A copied Layout
    // would still point into the old one, so build it where it is used. A test may edit a pointer
    // or a count afterwards and the processor sees it.
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPtrs, outPtrs;
    AudioBusBuffers inBus{}, outBus{};
    ProcessData data{};
    Layout(int32_t n, int inChannels, int outChannels, const std::vector<float>& signal) {
        in.assign(size_t(inChannels), signal);
        // Outputs start out filled with the marker, which lets a test tell a channel that was set
        // to zero from one that was never touched. The buffers follow the signal's length and not
        // n, so a count of 0 or less still comes with real memory.
        out.assign(size_t(outChannels), std::vector<float>(signal.size(), kMarker));
        for (auto& c : in) {
            inPtrs.push_back(c.data());
        }
        for (auto& c : out) {
            outPtrs.push_back(c.data());
        }
        inBus.numChannels = inChannels;
        inBus.channelBuffers32 = inPtrs.data();
        outBus.numChannels = outChannels;
        outBus.channelBuffers32 = outPtrs.data();
        data.numSamples = n;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
    }
};

bool allEqual(const std::vector<float>& v, float x) {
    for (float s : v) {
        // The comparison is by bits, so -0.0 does not pass for 0.0: silence here means samples
        // whose bits are all zero.
        if (bitsOf(s) != bitsOf(x)) {
            return false;
        }
    }
    return true;
}

// The processor looks at the bus states when it is activated and keeps that answer. Switching a
// bus in either direction has to wait for the next setActive(true), which also resets the engine.
TEST_F(ProcessorTest, BusesActivatedAfterActivationWaitForTheNextActivation) {
    ASSERT_EQ(kOk, initialize());
    ASSERT_EQ(kOk, setup(48000));
    ASSERT_EQ(kOk, setActive(true));
    ASSERT_EQ(kOk, activateBus(kInput, true));
    ASSERT_EQ(kOk, activateBus(kOutput, true));
    Layout l(64, 1, 1, noise(64));
    ASSERT_EQ(kOk, process(&l.data));
    EXPECT_TRUE(allEqual(l.out[0], 0.0f));
    ASSERT_EQ(kOk, setActive(true));
    // A freshly activated reference is right here, because the silent block before must have left
    // nothing in the engine's memory.
    RefEngine ref;
    ref.activate(48000.0f);
    EXPECT_TRUE(sameBits(ref.run(noise(64)), run(noise(64))));
    // Switching a bus off while active changes nothing until the next activation.
    ASSERT_EQ(kOk, activateBus(kOutput, false));
    // The reference runs on without a reset, so the match also proves that switching the bus off
    // did not disturb the delay memory.
    EXPECT_TRUE(sameBits(ref.run(noise(64, 9)), run(noise(64, 9))));
    ASSERT_EQ(kOk, setActive(true));
    EXPECT_TRUE(allEqual(run(noise(64)), 0.0f));
}

// The effect runs only when both buses were active at activation: with either or both off,
// every output channel is silenced and the input is not written.
TEST_F(ProcessorTest, InactiveBusesSilenceEveryOutputChannel) {
    struct Case {
        const char* name;
        bool input, output; // activated before setActive(true)
        int outputChannels;
    };
    const Case cases[] = {
        {"neither bus", false, false, 1},
        {"neither bus, two output channels", false, false, 2},
        {"only the input bus", true, false, 1},
        {"only the input bus, two output channels", true, false, 2},
        {"only the output bus", false, true, 1},
        {"only the output bus, two output channels", false, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshWithBuses(c.input, c.output);
        Layout l(100, 1, c.outputChannels, noise(100));
        ASSERT_EQ(kOk, process(&l.data));
        for (const std::vector<float>& out : l.out) {
            EXPECT_TRUE(allEqual(out, 0.0f));
        }
        EXPECT_TRUE(sameBits(noise(100), l.in[0]));
    }
}

// The silence flags belong to the host: the processor neither reads nor writes them, on an
// active block and on a silent one alike.
TEST_F(ProcessorTest, SilenceFlagsAreLeftAsTheHostSetThem) {
    const uint64_t kInFlags = 0xA5A5A5A5DEADBEEFull, kOutFlags = 0x5A5A5A5A01234567ull;
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active ? "both buses active" : "buses inactive");
        freshWithBuses(active, active);
        Layout l(64, 1, 1, noise(64));
        l.inBus.silenceFlags = kInFlags;
        l.outBus.silenceFlags = kOutFlags;
        ASSERT_EQ(kOk, process(&l.data));
        EXPECT_EQ(kInFlags, l.inBus.silenceFlags);
        EXPECT_EQ(kOutFlags, l.outBus.silenceFlags);
        EXPECT_FALSE(allEqual(l.out[0], kMarker)); // the block was processed, or silenced
    }
}

// A host that ignores the mono arrangement: the first channel of each side is the effect, further
// output channels are silent, further input channels are not read, nothing is written elsewhere.
TEST_F(ProcessorTest, ExtraChannelsAreNotWrittenPast) {
    start(48000);
    RefEngine ref;
    ref.activate(48000.0f);
    const std::vector<float> in = noise(64, 3);
    Layout l(64, 2, 3, in);
    l.in[1] = noise(64, 4);
    ASSERT_EQ(kOk, process(&l.data));
    EXPECT_TRUE(sameBits(ref.run(in), l.out[0]));
    EXPECT_TRUE(allEqual(l.out[1], 0.0f));
    EXPECT_TRUE(allEqual(l.out[2], 0.0f));
    EXPECT_TRUE(sameBits(noise(64, 4), l.in[1]));
}

// A host that hands the same buffer for output channels 0 and 1: silencing the extra channel
// must not wipe the channel just processed, so the buffer holds the processed signal.
TEST_F(ProcessorTest, OneBufferForTwoOutputChannelsKeepsTheSignal) {
    start(48000);
    RefEngine ref;
    ref.activate(48000.0f);
    const std::vector<float> in = noise(64, 5);
    Layout l(64, 1, 2, in);
    // The bus points at this array, so the change is visible to the processor even though the
    // Layout is already built.
    l.outPtrs[1] = l.outPtrs[0];
    ASSERT_EQ(kOk, process(&l.data));
    EXPECT_TRUE(sameBits(ref.run(in), l.out[0]));
    EXPECT_TRUE(allEqual(l.out[1], kMarker)); // the second buffer was never handed over
}

// Active buses without the buffers they should have.
TEST_F(ProcessorTest, MissingBuffersGiveSilenceWhereThereIsAnOutput) {
    start(48000);
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture anything. Each one gets
        // the Layout as its argument and breaks one thing in it.
        void (*spoil)(Layout&);
        bool outputWritten; // the output buffer receives zeros (else it stays untouched)
    };
    // The rows fall into two groups. With a fault on the input side the output still exists and
    // must be cleared to zero; with a fault on the output side there is nowhere to write, so the
    // marker has to survive.
    const Case cases[] = {
        {"null input buffer", [](Layout& l) { l.inPtrs[0] = nullptr; }, true},
        {"null input array", [](Layout& l) { l.inBus.channelBuffers32 = nullptr; }, true},
        {"no input channel", [](Layout& l) { l.inBus.numChannels = 0; }, true},
        {"negative input channels", [](Layout& l) { l.inBus.numChannels = -3; }, true},
        {"no input bus", [](Layout& l) { l.data.numInputs = 0; }, true},
        {"null input buses", [](Layout& l) { l.data.inputs = nullptr; }, true},
        {"negative input buses", [](Layout& l) { l.data.numInputs = -1; }, true},
        {"null output buffer", [](Layout& l) { l.outPtrs[0] = nullptr; }, false},
        {"no output channel", [](Layout& l) { l.outBus.numChannels = 0; }, false},
        {"no output bus", [](Layout& l) { l.data.numOutputs = 0; }, false},
        {"null output buses", [](Layout& l) { l.data.outputs = nullptr; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout l(64, 1, 1, noise(64));
        c.spoil(l);
        // The call answers kOk in all of these cases. The same active processor serves every row,
        // so one bad block must not keep it from handling the next.
        ASSERT_EQ(kOk, process(&l.data));
        EXPECT_TRUE(allEqual(l.out[0], c.outputWritten ? 0.0f : kMarker));
        EXPECT_TRUE(sameBits(noise(64), l.in[0]));
    }
}

// A block of 0 samples (or a negative count, taken as 0) with no buffers at all: both passes run
// and apply their points, no sample is touched, active or not.
TEST_F(ProcessorTest, EmptyBlocksStillApplyChanges) {
    for (bool active : {true, false}) {
        for (int32_t n : {0, -5}) {
            SCOPED_TRACE(testing::Message() << "active " << active << " n " << n);
            freshWithBuses(active, active);
            ParamChanges changes;
            changes.add(kParams[kBlend].id, 0, 0.25);
            changes.add(kParams[kFfCoeff].id, 0, 0.9);
            changes.add(kParams[kFfCoeff].id, 1, 0.1);
            ProcessData d{};
            d.numSamples = n;
            d.inputParameterChanges = changes.changes();
            ASSERT_EQ(kOk, process(&d));
            EXPECT_EQ((std::vector<float>{0, 0, 0.25f, plainOf(kFfCoeff, 0.1), 0}), stateValues());
            // With buffers but a count of 0 or less nothing is written.
            Layout l(64, 1, 1, noise(64));
            l.data.numSamples = n;
            ASSERT_EQ(kOk, process(&l.data));
            EXPECT_TRUE(allEqual(l.out[0], kMarker));
        }
    }
}

// Values that arrive while the buses are inactive reach the engine and the state; the next
// activation resets the engine on them.
TEST_F(ProcessorTest, ChangesWhileInactiveReachEngineAndState) {
    ASSERT_EQ(kOk, initialize());
    ASSERT_EQ(kOk, setup(48000));
    ASSERT_EQ(kOk, setActive(true)); // buses off: silence
    ParamChanges changes;
    changes.add(kParams[kFbDelay].id, 0, 0.003);
    changes.add(kParams[kFbCoeff].id, 0, 0.1);
    // The second point, at offset 20, is applied by the pass after the block, so 0.95 is what the
    // state and the engine have to hold in the end.
    changes.add(kParams[kFbCoeff].id, 20, 0.95);
    EXPECT_TRUE(allEqual(run(noise(64), changes.changes()), 0.0f));
    const std::vector<float> expected = {0, plainOf(kFbDelay, 0.003), 1, 0,
                                         plainOf(kFbCoeff, 0.95)};
    EXPECT_EQ(expected, stateValues());
    ASSERT_EQ(kOk, activateBus(kInput, true));
    ASSERT_EQ(kOk, activateBus(kOutput, true));
    ASSERT_EQ(kOk, setActive(true));
    RefEngine ref;
    // Set before activate, because the silent block has already handed these values to the engine.
    // The reset then starts on them and nothing glides.
    ref.set(kFbDelay, expected[kFbDelay]);
    ref.set(kFbCoeff, expected[kFbCoeff]);
    ref.activate(48000.0f);
    const std::vector<float> in = noise(500, 8);
    EXPECT_TRUE(sameBits(ref.run(in), run(in)));
}

// ---------------------------------------------------------------------------------------------
// Floating-point mode

// A parameter-change list that records the MXCSR whenever the processor calls it. It allocates
// nothing, being called on the audio thread.
struct ProbeChanges {
    // Has to be the first member, since changes() passes the object's own address off as an
    // interface pointer.
    const IParameterChangesVtbl* vtbl;
    uint32_t seen[8] = {};
    size_t calls = 0;
    static ProbeChanges* self(void* p) { return static_cast<ProbeChanges*>(p); }
    static tresult VSTCALL qi(void*, const char*, void** obj) {
        *obj = nullptr;
        return kNoIface;
    }
    static uint32_t VSTCALL one(void*) { return 1; }
    static int32_t VSTCALL count(void* p) {
        ProbeChanges* probe = self(p);
        // Calls past the eighth are counted but not stored, so unexpected extra calls show up in
        // the counter without writing past the array.
        if (probe->calls < 8) {
            probe->seen[probe->calls] = testsupport::mxcsrRead();
        }
        ++probe->calls;
        // With no queues reported, the processor has no reason to ask for one, and each parameter
        // pass makes exactly one call here. That gives the two calls the test expects per block.
        return 0;
    }
    static IParamValueQueue* VSTCALL data(void*, int32_t) { return nullptr; }
    static IParamValueQueue* VSTCALL add(void*, const ParamID*, int32_t*) { return nullptr; }
    static constexpr IParameterChangesVtbl table = {qi, one, one, count, data, add};
    ProbeChanges() : vtbl(&table) {}
    IParameterChanges* changes() { return reinterpret_cast<IParameterChanges*>(this); }
};

TEST_F(ProcessorTest, MxcsrIsSetDuringTheCallAndGivenBackBitByBit) {
    start(48000);
    const uint32_t defaultCsr = 0x1F80; // all exceptions masked, round to nearest
    struct Case {
        const char* name;
        uint32_t csr;
    };
    // The rounding field is bits 13 and 14: 0x6000 sets both, which is toward zero, and 0x2000
    // sets the lower one, which is down. 0x3D is binary 111101, the six status flags without bit
    // 1.
    const Case cases[] = {
        {"both clear", defaultCsr},
        {"both set", defaultCsr | kMxcsrFtz | kMxcsrDaz},
        {"FTZ only", defaultCsr | kMxcsrFtz},
        {"DAZ only", defaultCsr | kMxcsrDaz},
        {"round toward zero, both clear", defaultCsr | 0x6000},
        {"round down, both set", defaultCsr | 0x2000 | kMxcsrFtz | kMxcsrDaz},
        {"status flags raised before", defaultCsr | 0x3D}, // every flag but the denormal one
    };
    const uint32_t saved = testsupport::mxcsrRead();
    for (bool active : {true, false}) {
        ASSERT_EQ(kOk, activateBus(kOutput, active));
        ASSERT_EQ(kOk, setActive(true));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (active ? " active" : " inactive"));
            // True when exactly one of the two modes is set. A machine with a single bit for both
            // cannot represent such a start value, so the case would compare against something
            // that was never in force.
            const bool oneFlushMode = ((c.csr & kMxcsrFtz) != 0) != ((c.csr & kMxcsrDaz) != 0);
            if (oneFlushMode && !testsupport::kSeparateFlushModes) {
                continue; // aarch64: one bit (FPCR.FZ) for both
            }
            ProbeChanges probe;
            buffers.resize(256);
            buffers.in[0] = noise(256);
            buffers.in[0][3] = 1e-40f; // a denormal
            ProcessData* d = buffers.get(probe.changes());
            // The register holds the case's value for the process call alone and is put back
            // before the first check, so the test framework does not run with an unusual rounding
            // mode.
            testsupport::mxcsrWrite(c.csr);
            const tresult r = process(d);
            const uint32_t after = testsupport::mxcsrRead();
            testsupport::mxcsrWrite(saved);
            EXPECT_EQ(kOk, r);
            // Every control bit as it was; status flags may only have been added.
            EXPECT_EQ(c.csr & ~0x3Fu, after & ~0x3Fu);
            // Status flags are sticky and may be raised by the processing, so the test only asks
            // that no earlier flag was lost. Starting from 0x3D, both 0x3D and 0x3F pass, while
            // 0x3C fails.
            EXPECT_EQ(c.csr & 0x3Fu, after & c.csr & 0x3Fu);
            // Both parameter passes ran with both modes on and every other control bit kept.
            ASSERT_EQ(2u, probe.calls);
            for (uint32_t csr : {probe.seen[0], probe.seen[1]}) {
                EXPECT_EQ(kMxcsrFtz | kMxcsrDaz, csr & (kMxcsrFtz | kMxcsrDaz));
                // During the call only the two flush bits may differ from the caller's value. The
                // rounding mode and the exception masks stay as the host set them, and the status
                // flags are left out of the comparison.
                EXPECT_EQ(c.csr & ~(0x3Fu | kMxcsrFtz | kMxcsrDaz),
                          csr & ~(0x3Fu | kMxcsrFtz | kMxcsrDaz));
            }
        }
    }
}

// With denormals flushed, a denormal input sample does not come out as a denormal.
TEST_F(ProcessorTest, DenormalsDoNotReachTheOutput) {
    start(48000);
    std::vector<float> in(64, 0.0f);
    in[0] = 1e-40f;
    in[5] = -3e-39f;
    std::vector<float> out;
    {
        // The caller has both modes off here, so only the processor's own setting can flush the
        // two denormals. The scope ends before the checks, and these then run with the earlier
        // mode again.
        const testsupport::ScopedMxcsr bothClear(0, kMxcsrFtz | kMxcsrDaz);
        out = run(in);
    }
    for (float s : out) {
        // 1.17549435e-38 is the smallest normal float, so a nonzero sample below it is a denormal.
        // A NaN fails both halves of the condition and is reported as well.
        EXPECT_TRUE(s == 0.0f || fabsf(s) >= 1.17549435e-38f) << s;
    }
}

// ---------------------------------------------------------------------------------------------
// State

TEST_F(ProcessorTest, StateRoundTripIsBitExact) {
    start(48000);
    ParamChanges changes;
    // Five different values, so two swapped slots would show, and with enough digits that a state
    // kept at lower precision than float would not give the same bits.
    const double n[5] = {0.123456789, 0.987654321, 0.333333333, 0.777777777, 0.0101010101};
    for (uint32_t i = 0; i < 5; ++i) {
        changes.add(kParams[i].id, 0, n[i]);
    }
    run(noise(32), changes.changes());
    const std::vector<uint8_t> saved = getState();
    ASSERT_EQ(20u, saved.size());
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(bitsOf(plainOf(i, n[i])), bitsOf(valuesOf(saved)[i])) << i;
    }
    EXPECT_EQ(saved, getState()); // no change between: identical bytes

    // Another instance loads it and writes back the same bytes, before and after a block.
    freshProcessor();
    start(48000);
    ASSERT_EQ(kOk, setState(saved));
    // No block has run since the load, so getState must already answer with the loaded values and
    // not with those the engine still uses.
    EXPECT_EQ(saved, getState());
    run(noise(32));
    EXPECT_EQ(saved, getState());
}

// The loaded values reach the engine at the next pass, all five at once.
TEST_F(ProcessorTest, SetStateWhileActiveReachesTheEngineAtTheNextBlock) {
    start(48000);
    RefEngine ref;
    ref.activate(48000.0f);
    const std::vector<float> a = noise(128, 1), b = noise(128, 2);
    EXPECT_TRUE(sameBits(ref.run(a), run(a)));
    const float loaded[5] = {1.5f, 2.25f, 0.5f, -0.25f, 0.875f};
    ASSERT_EQ(kOk, setState(blobOf(loaded)));
    for (uint32_t i = 0; i < 5; ++i) {
        // The reference takes the values between its two runs, which is when the processor must
        // take them: after block a is finished and before the first sample of block b.
        ref.set(i, loaded[i]);
    }
    EXPECT_TRUE(sameBits(ref.run(b), run(b)));
}

// A host change made in the same block as a load is applied after the loaded values.
TEST_F(ProcessorTest, ChangeInTheBlockAfterALoadWins) {
    start(48000);
    const float loaded[5] = {1.0f, 2.0f, 0.5f, -0.5f, 0.5f};
    ASSERT_EQ(kOk, setState(blobOf(loaded)));
    ParamChanges changes;
    changes.add(kParams[kBlend].id, 0, 0.75);
    // The pass before the block first takes the load and then the host's point, so the blend goes
    // from 1 to 0.5 to 0.75. The other order would end at 0.5 and lose the host's change.
    run(noise(16), changes.changes());
    const std::vector<float> expected = {1.0f, 2.0f, 0.75f, -0.5f, 0.5f};
    EXPECT_EQ(expected, stateValues());
}

TEST_F(ProcessorTest, SetStateWhileInactiveWaitsForActivation) {
    ASSERT_EQ(kOk, initialize());
    const float loaded[5] = {0.5f, 1.25f, 0.25f, 0.75f, -0.5f};
    ASSERT_EQ(kOk, setState(blobOf(loaded)));
    EXPECT_EQ(blobOf(loaded), getState());
    ASSERT_EQ(kOk, setup(48000));
    ASSERT_EQ(kOk, activateBus(kInput, true));
    ASSERT_EQ(kOk, activateBus(kOutput, true));
    ASSERT_EQ(kOk, setActive(true));
    // The loaded values reach the engine with the first block and apply from its first sample,
    // as if they had been set before the activation.
    RefEngine ref;
    for (uint32_t i = 0; i < 5; ++i) {
        ref.set(i, loaded[i]);
    }
    ref.activate(48000.0f);
    const std::vector<float> in = noise(600, 11);
    EXPECT_TRUE(sameBits(ref.run(in), run(in)));
    EXPECT_EQ(blobOf(loaded), getState());
}

TEST_F(ProcessorTest, SetStateClampsIntoRanges) {
    ASSERT_EQ(kOk, initialize());
    struct Case {
        const char* name;
        float in[5];
        float out[5];
    };
    const float inf = INFINITY;
    // The limits are 0 to 1000 for the delays, 0 to 1 for the blend, -1 to 1 for the feedforward
    // and -0.999 to 0.999 for the feedback. The "below" row crosses all five: -5 and minus
    // infinity become 0, -1 becomes 0, -1.5 becomes -1, and the feedback's -1 becomes -0.999.
    // Infinities are clamped like other numbers, whereas a NaN makes the whole load fail.
    const Case cases[] = {
        {"inside", {250, 999.5f, 0.125f, -0.75f, 0.998f}, {250, 999.5f, 0.125f, -0.75f, 0.998f}},
        {"+inf ff delay", {inf, 0, 1, 0, 0}, {1000, 0, 1, 0, 0}},
        {"-inf fb coeff", {0, 0, 1, 0, -inf}, {0, 0, 1, 0, -0.999f}},
        {"2000 ms", {2000, 2000, 1, 0, 0}, {1000, 1000, 1, 0, 0}},
        {"blend 1.5", {0, 0, 1.5f, 0, 0}, {0, 0, 1, 0, 0}},
        {"below", {-5, -inf, -1, -1.5f, -1}, {0, 0, 0, -1, -0.999f}},
        {"above", {1e30f, 1000.5f, inf, 2, 1}, {1000, 1000, 1, 1, 0.999f}},
        {"ends", {0, 1000, 0, -1, 0.999f}, {0, 1000, 0, -1, 0.999f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kOk, setState(blobOf(c.in)));
        EXPECT_EQ(blobOf(c.out), getState());
    }
}

struct StreamCase {
    const char* name;
    std::vector<uint8_t> bytes;
    // Where the stream stands when setState receives it, which need not be the start.
    int64_t position;
    void (*configure)(MemoryStream&);
};

std::vector<uint8_t> goodBlob() {
    const float v[5] = {10, 20, 0.5f, 0.25f, -0.125f};
    return blobOf(v);
}

std::vector<uint8_t> withNanAt(int slot) {
    std::vector<uint8_t> b = goodBlob();
    const float nan = NAN;
    // Slot i starts at byte 4 * i, so slot 3 covers bytes 12 to 15. The other four values remain
    // valid, which makes the NaN the only reason to refuse the blob.
    memcpy(&b[size_t(4 * slot)], &nan, 4);
    return b;
}

TEST_F(ProcessorTest, SetStateRefusalsChangeNothing) {
    const std::vector<uint8_t> good = goodBlob();
    std::vector<uint8_t> before4 = good, after1 = good;
    before4.insert(before4.begin(), {1, 2, 3, 4});
    after1.push_back(9);
    auto none = [](MemoryStream&) {};
    // The length of the whole stream has to be 20, not what is left from the current position:
    // four bytes in front with the position at 4 leave exactly one good blob, and it is still
    // refused. A read that delivers only 10 bytes is not continued with a second one.
    const StreamCase cases[] = {
        {"empty", {}, 0, none},
        {"19 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 19), 0, none},
        {"21 bytes", after1, 0, none},
        {"bytes before, read from the blob", before4, 4, none},
        {"bytes after", after1, 0, none},
        {"reads split 10+10", goodBlob(), 0, [](MemoryStream& s) { s.maxReadChunk = 10; }},
        {"seek fails", goodBlob(), 0, [](MemoryStream& s) { s.failSeek = true; }},
        {"tell fails", goodBlob(), 0, [](MemoryStream& s) { s.failTell = true; }},
        {"NaN in 0", withNanAt(0), 0, none},
        {"NaN in 1", withNanAt(1), 0, none},
        {"NaN in 2", withNanAt(2), 0, none},
        {"NaN in 3", withNanAt(3), 0, none},
        {"NaN in 4", withNanAt(4), 0, none},
    };
    start(48000);
    ParamChanges changes;
    // Moves the state away from the defaults and from the 10 ms in the good blob, so neither a
    // reset nor a partial load could go unnoticed.
    changes.add(kParams[kFfDelay].id, 0, 0.5);
    run(noise(16), changes.changes());
    const std::vector<uint8_t> state = getState();
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream s(c.bytes);
        s.position = c.position;
        c.configure(s);
        EXPECT_EQ(kFalse, comp->vtbl->setState(comp, s.stream()));
        EXPECT_EQ(state, getState());
        run(noise(16)); // nothing was marked as loaded either
        EXPECT_EQ(state, getState());
    }
    EXPECT_EQ(kFalse, comp->vtbl->setState(comp, nullptr));
    EXPECT_EQ(state, getState());
}

TEST_F(ProcessorTest, SetStateAcceptsWhateverPositionAndReadResult) {
    struct Case {
        const char* name;
        int64_t position;
        int32_t readResult;
    };
    // The starting position must not matter: even with the stream at byte 20, where nothing is
    // left to read, the full blob is found. In the last row the read reports failure but delivers
    // its 20 bytes, and the bytes decide.
    const Case cases[] = {{"at start", 0, kOk},
                          {"at end", 20, kOk},
                          {"in middle", 7, kOk},
                          {"read reports failure", 0, kFalse}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kOk, initialize(nullptr)); // a null context: initialize again, from defaults
        MemoryStream s(goodBlob());
        s.position = c.position;
        s.readResult = c.readResult;
        EXPECT_EQ(kOk, comp->vtbl->setState(comp, s.stream()));
        EXPECT_EQ(1, s.reads); // one read for the whole blob
        EXPECT_EQ(goodBlob(), getState());
    }
}

TEST_F(ProcessorTest, GetStateWritesOnceAndChecksTheCount) {
    ASSERT_EQ(kOk, initialize());
    EXPECT_EQ(kFalse, comp->vtbl->getState(comp, nullptr));
    struct Case {
        const char* name;
        int32_t writeLimit;
        int32_t writeResult;
        tresult expected;
    };
    // The number of bytes written decides and the stream's result does not: 19 of 20 bytes with
    // kOk is a failure, while all 20 with kFalse is a success. A limit of -1 lets the whole write
    // through.
    const Case cases[] = {{"full write", -1, kOk, kOk},
                          {"short write", 19, kOk, kFalse},
                          {"nothing written", 0, kOk, kFalse},
                          {"result ignored", -1, kFalse, kOk},
                          {"short write reported ok", 10, kOk, kFalse}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream s;
        s.writeLimit = c.writeLimit;
        s.writeResult = c.writeResult;
        EXPECT_EQ(c.expected, comp->vtbl->getState(comp, s.stream()));
        // One write even when it falls short: the processor does not try to send the rest, so the
        // caller is left with a cut-off stream and a kFalse.
        EXPECT_EQ(1, s.writes);
        EXPECT_EQ(0, s.reads);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The first values after an activation

// However a host sends its values for the start of a render (with the first block at offset 0,
// in a block of no samples before it, or by setState while inactive), they apply from sample 0
// exactly as values set before the activation do; a change in the second block glides as any
// later change does.
TEST_F(ProcessorTest, FirstValuesApplyFromSampleZero) {
    enum How { kFirstBlock, kEmptyBlockBefore, kSetStateWhileInactive };
    const How hows[] = {kFirstBlock, kEmptyBlockBefore, kSetStateWhileInactive};
    const double rates[] = {44100.0, 48000.0, 96000.0};
    const double normalized[5] = {0.11, 0.00454, 0.7, 0.725, 0.95};
    const std::vector<float> first = noise(3000, 21), second = noise(3000, 22);
    for (const double rate : rates) {
        for (const How how : hows) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, way " << how);
            freshProcessor();
            float plain[5];
            ParamChanges changes;
            for (uint32_t k = 0; k < 5; ++k) {
                plain[k] = plainOf(k, normalized[k]);
                changes.add(kParams[k].id, 0, normalized[k]);
            }
            std::vector<float> got;
            if (how == kSetStateWhileInactive) {
                ASSERT_EQ(kOk, initialize());
                ASSERT_EQ(kOk, setState(blobOf(plain)));
                ASSERT_EQ(kOk, setup(rate));
                ASSERT_EQ(kOk, activateBus(kInput, true));
                ASSERT_EQ(kOk, activateBus(kOutput, true));
                ASSERT_EQ(kOk, setActive(true));
                got = run(first);
            } else {
                start(rate);
                if (how == kEmptyBlockBefore) {
                    run({}, changes.changes());
                    got = run(first);
                } else {
                    got = run(first, changes.changes());
                }
            }
            RefEngine ref;
            for (uint32_t k = 0; k < 5; ++k) {
                ref.set(k, plain[k]);
            }
            ref.activate(float(rate));
            EXPECT_TRUE(sameBits(ref.run(first), got));
            ParamChanges later;
            later.add(kParams[kFbCoeff].id, 0, 0.2);
            ref.set(kFbCoeff, plainOf(kFbCoeff, 0.2));
            const std::vector<float> expected = ref.run(second);
            EXPECT_TRUE(sameBits(expected, run(second, later.changes())));
            EXPECT_NE(testsupport::bitsOf(ref.comb().fb.current),
                      testsupport::bitsOf(ref.comb().fb.target)); // still gliding
        }
    }
}

// Automation from the defaults to a long feedback delay at a high feedback coefficient lands on
// the values exactly: once landed (within 1 s) the filter is the one a preset loaded before the
// activation gives, and with a silent first second both render the same samples from then on.
TEST_F(ProcessorTest, AutomatedGlidesLandOnThePresetsValues) {
    const double rate = 96000.0;
    const size_t block = 512, blocks = size_t(3 * rate) / block;
    const double normalized[5] = {0.0, 0.2507, 1.0, 0.5, 1.0}; // 250.7 ms, feedback 0.999
    float plain[5];
    for (uint32_t k = 0; k < 5; ++k) {
        plain[k] = plainOf(k, normalized[k]);
    }
    ASSERT_EQ(plain[4], 0.999f);
    std::vector<std::vector<float>> renders;
    for (const bool preset : {true, false}) {
        freshProcessor();
        ASSERT_EQ(kOk, initialize());
        if (preset) {
            ASSERT_EQ(kOk, setState(blobOf(plain)));
        }
        ASSERT_EQ(kOk, setup(rate));
        ASSERT_EQ(kOk, activateBus(kInput, true));
        ASSERT_EQ(kOk, activateBus(kOutput, true));
        ASSERT_EQ(kOk, setActive(true));
        std::vector<float> out;
        for (size_t b = 0; b < blocks; ++b) {
            const size_t at = b * block;
            std::vector<float> in(block, 0.0f);
            if (at >= size_t(rate)) {
                in = noise(block, uint32_t(b));
            }
            ParamChanges changes;
            if (!preset && b == 1) { // automation: the second block moves both
                changes.add(kParams[kFbDelay].id, 0, normalized[kFbDelay]);
                changes.add(kParams[kFbCoeff].id, 0, normalized[kFbCoeff]);
            }
            const std::vector<float> o = run(in, changes.changes());
            out.insert(out.end(), o.begin(), o.end());
        }
        renders.push_back(out);
    }
    const size_t from = size_t(rate);
    EXPECT_TRUE(sameBits(std::vector<float>(renders[0].begin() + long(from), renders[0].end()),
                         std::vector<float>(renders[1].begin() + long(from), renders[1].end())));
}
