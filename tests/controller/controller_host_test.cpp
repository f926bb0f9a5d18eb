// The edit controller as a host drives it: parameter descriptions, normalized values, the
// processor's state handed over by the host, the component handler, and the interfaces it
// declines. Everything goes through the built bundle's function tables.
#include "controller_fixture.h"

#include <math.h>

#include <limits>

using namespace hostlib;
using namespace ctltest;

namespace {

// ---------------------------------------------------------------------------------------------
// Parameter descriptions

// The text, then zero units up to the end of the 128.
void expectText128(const char16* actual, const char16* expected, const char* field) {
    // The expected text must end in a zero unit, since its length is counted here rather than
    // passed in.
    size_t n = 0;
    while (expected[n] != 0) {
        ++n;
    }
    for (size_t i = 0; i < 128; ++i) {
        // Past the counted length the wanted unit is 0, so a short expected text is not read
        // beyond its terminator, while the actual array must hold all 128 units.
        const char16 want = i < n ? expected[i] : 0;
        // The assertion leaves this helper at the first wrong unit, so a bad field gives one
        // failure instead of up to 128, and the caller still goes on to the next field.
        ASSERT_EQ(actual[i], want) << field << " unit " << i;
    }
}

TEST_F(ControllerTest, CountsFiveParameters) {
    EXPECT_EQ(ctl->vtbl->getParameterCount(ctl), 5);
}

TEST_F(ControllerTest, ParameterInfoFieldByField) {
    for (int32_t index = 0; index < 5; ++index) {
        SCOPED_TRACE(index);
        const testsupport::HostParam& c = testsupport::kParams[index];
        ParameterInfo info;
        memset(&info, 0xCD, sizeof info); // every field and every text unit must be written
        ASSERT_EQ(ctl->vtbl->getParameterInfo(ctl, index, &info), kOk);
        EXPECT_EQ(info.id, c.id);
        expectText128(info.title, c.title, "title");
        expectText128(info.shortTitle, c.shortTitle, "shortTitle");
        expectText128(info.units, c.units, "units");
        EXPECT_EQ(info.stepCount, 0);
        // Comparing bits also tells 0.0 from -0.0, which a comparison of doubles would treat as
        // equal.
        EXPECT_EQ(bitsOf(info.defaultNormalizedValue), bitsOf(c.defaultNormalized));
        EXPECT_EQ(info.unitId, 0);
        EXPECT_EQ(info.flags, 1); // kCanAutomate only
        // The host's default and the controller's value after initialize agree.
        EXPECT_EQ(normalized(c.id), c.defaultNormalized);
    }
}

TEST_F(ControllerTest, ParameterInfoOutsideTheListWritesNothing) {
    // 5 is the first index past the end, and the negative ones would slip through a check that
    // looked at the upper bound alone.
    for (int32_t index :
         {5, 6, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        SCOPED_TRACE(index);
        ParameterInfo info;
        memset(&info, 0xCD, sizeof info);
        // The copy is made byte by byte, padding included, so the memcmp below sees a write
        // anywhere in the struct.
        ParameterInfo untouched;
        memcpy(&untouched, &info, sizeof info);
        EXPECT_EQ(ctl->vtbl->getParameterInfo(ctl, index, &info), kFalse);
        EXPECT_EQ(memcmp(&info, &untouched, sizeof info), 0);
    }
    // The index is valid here, so the null pointer alone decides the answer: kInvalidArg, not the
    // kFalse of a bad index.
    EXPECT_EQ(ctl->vtbl->getParameterInfo(ctl, 0, nullptr), kInvalidArg);
}

// ---------------------------------------------------------------------------------------------
// Normalized values

TEST_F(ControllerTest, DefaultsAfterInitialize) {
    // The order is both delays, blend, kFfCoeff, kFbCoeff. The two 0.5 values stand for plain 0,
    // the middle of their ranges: -1 + 0.5 * 2 and -0.999 + 0.5 * 1.998.
    EXPECT_EQ(allNormalized(), (std::vector<double>{0.0, 0.0, 1.0, 0.5, 0.5}));
}

struct SetCase {
    ParamID id;
    double normalizedIn;
    double normalizedBack; // what getParamNormalized then gives
    double plainBack;      // and that as a plain value
};

// The rows rest on these plain ranges: 0 to 1000 for the delays, 0 to 1 for the blend, -1 to 1 for
// kFfCoeff and -0.999 to 0.999 for kFbCoeff. For example, 0.75 on kFfCoeff gives -1 + 0.75 * 2 =
// 0.5.
const SetCase kSetCases[] = {
    {kFfDelay, 0.5, 0.5, 500.0},
    {kFbDelay, 0.125, 0.125, 125.0},
    {kBlend, 1.7, 1.0, 1.0},       // above the range: stored as the maximum
    {kBlend, -3.0, 0.0, 0.0},      // below it: the minimum
    {kFbCoeff, -0.2, 0.0, -0.999}, // the feedback coefficient stops at -0.999
    {kFbCoeff, 1.0, 1.0, 0.999},
    {kFfCoeff, 0.75, 0.75, 0.5},
    {kFfDelay, std::numeric_limits<double>::infinity(), 1.0, 1000.0},
    {kFfDelay, -std::numeric_limits<double>::infinity(), 0.0, 0.0},
};

TEST_F(ControllerTest, SetNormalizedStoresTheConstrainedPlainValue) {
    for (const SetCase& c : kSetCases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.id << std::dec << " <- " << c.normalizedIn);
        // The snapshot is taken anew for each row because the values set by earlier rows stay in
        // the controller.
        std::vector<double> expected = allNormalized();
        ASSERT_EQ(setNormalized(c.id, c.normalizedIn), kOk);
        EXPECT_EQ(normalized(c.id), c.normalizedBack);
        EXPECT_EQ(toPlain(c.id, normalized(c.id)), c.plainBack);
        // No other parameter moved.
        for (size_t k = 0; k < 5; ++k) {
            // The entry for the parameter just set is out of date in the snapshot, so it is
            // skipped. The index k has to mean the same parameter in kParamIds and in
            // allNormalized.
            if (kParamIds[k] != c.id) {
                EXPECT_EQ(normalized(kParamIds[k]), expected[k]) << k;
            }
        }
    }
}

TEST_F(ControllerTest, UnknownIdentifierIsRefusedAndChangesNothing) {
    // One value is moved off its default first, so a refused call that reset the parameters would
    // show up as well.
    ASSERT_EQ(setNormalized(kFfDelay, 0.5), kOk);
    const std::vector<double> before = allNormalized();
    for (ParamID id : {0u, 1u, 0x0066197Du, 0xFFFFFFFFu, 0x21B50A65u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(setNormalized(id, 0.5), kFalse);
        EXPECT_EQ(allNormalized(), before);
        // The bare-value operations answer 0.0 for an identifier they do not know.
        EXPECT_EQ(bitsOf(normalized(id)), bitsOf(0.0));
        // The inputs 0.5 and 500.0 are not zero, so an operation that handed its argument straight
        // back would fail here.
        EXPECT_EQ(bitsOf(toPlain(id, 0.5)), bitsOf(0.0));
        EXPECT_EQ(bitsOf(toNormalized(id, 500.0)), bitsOf(0.0));
    }
}

// Each row is checked in both directions, so the two values must map to each other.
struct MappingCase {
    ParamID id;
    double normalized;
    double plain;
};

// Conversions asked by the host are mappings only: nothing is limited to the range.
const MappingCase kMappingCases[] = {
    {kFfDelay, 0.5, 500.0},  {kFfDelay, 1.5, 1500.0}, {kFbDelay, -0.1, -100.0},
    {kFbDelay, 2.0, 2000.0}, {kBlend, 0.3, 0.3},      {kFfCoeff, 0.25, -0.5},
    {kFfCoeff, 0.0, -1.0},   {kFbCoeff, 0.0, -0.999}, {kFbCoeff, 0.5, 0.0},
    {kFbCoeff, 1.0, 0.999},
};

TEST_F(ControllerTest, ConversionsAreUnlimitedMappings) {
    for (const MappingCase& c : kMappingCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id << std::dec << " " << c.normalized);
        EXPECT_EQ(toPlain(c.id, c.normalized), c.plain);
        // The way back may round differently from the way there, so it is compared within a few
        // units in the last place, while the plain value above must match exactly.
        EXPECT_DOUBLE_EQ(toNormalized(c.id, c.plain), c.normalized);
    }
    EXPECT_EQ(toNormalized(kFfDelay, 2000.0), 2.0);
    // None of this touched the stored values.
    EXPECT_EQ(allNormalized(), (std::vector<double>{0.0, 0.0, 1.0, 0.5, 0.5}));
}

// ---------------------------------------------------------------------------------------------
// Life cycle

TEST_F(ControllerTest, SecondInitializeIsRefusedUntilTerminate) {
    // 0.25 differs from the blend's default of 1.0, so a refused initialize that still loaded the
    // defaults would be noticed.
    ASSERT_EQ(setNormalized(kBlend, 0.25), kOk);
    EXPECT_EQ(ctl->vtbl->initialize(ctl, hostContext()), kFalse);
    EXPECT_EQ(normalized(kBlend), 0.25); // values unchanged

    EXPECT_EQ(ctl->vtbl->terminate(ctl), kOk);
    EXPECT_EQ(normalized(kBlend), 0.25);         // terminate keeps the values
    EXPECT_EQ(setNormalized(kBlend, 0.75), kOk); // and everything keeps working
    EXPECT_EQ(normalized(kBlend), 0.75);

    // After terminate, initialize is accepted again and loads the defaults, which takes the blend
    // from 0.75 back to 1.0.
    EXPECT_EQ(ctl->vtbl->initialize(ctl, hostContext()), kOk);
    EXPECT_EQ(allNormalized(), (std::vector<double>{0.0, 0.0, 1.0, 0.5, 0.5}));
}

// The test creates its own controller because it has to look at the values before the first
// initialize.
TEST_F(BundleTest, NullContextLeavesTheControllerUninitialised) {
    IEditController* ctl = createController();
    ASSERT_NE(ctl, nullptr);
    // Before initialize the values are the zero-filled block of the factory: plain 0.0 each.
    EXPECT_EQ(ctl->vtbl->getParamNormalized(ctl, ctltest::kFfCoeff), 0.5);
    // Plain 0 lies in the middle of kFfCoeff's range, (0 + 1) / 2 = 0.5, but at the bottom of the
    // blend's, so the blend reads 0.0 here and not its default 1.0.
    EXPECT_EQ(ctl->vtbl->getParamNormalized(ctl, ctltest::kBlend), 0.0);
    EXPECT_EQ(ctl->vtbl->initialize(ctl, nullptr), kOk);
    EXPECT_EQ(ctl->vtbl->getParamNormalized(ctl, ctltest::kBlend), 1.0);
    EXPECT_EQ(ctl->vtbl->setParamNormalized(ctl, ctltest::kBlend, 0.5), kOk);
    // A null context counts as none: initialize is accepted again and loads the defaults.
    EXPECT_EQ(ctl->vtbl->initialize(ctl, hostContext()), kOk);
    EXPECT_EQ(ctl->vtbl->getParamNormalized(ctl, ctltest::kBlend), 1.0);
    // Now a real context is held, so a further initialize is refused.
    EXPECT_EQ(ctl->vtbl->initialize(ctl, hostContext()), kFalse);
    EXPECT_EQ(ctl->vtbl->terminate(ctl), kOk);
    EXPECT_EQ(ctl->vtbl->terminate(ctl), kOk); // terminate twice is harmless
    EXPECT_EQ(ctl->vtbl->release(ctl), 0u);
}

// ---------------------------------------------------------------------------------------------
// The processor's state, handed over by the host

TEST_F(ControllerTest, ComponentStateExample) {
    ASSERT_EQ(setComponentState(blob({250.0f, 2000.0f, 0.5f, -3.0f, 0.25f})), kOk);
    // Stored plain values 250, 1000 (clamped), 0.5, -1 (clamped), 0.25.
    EXPECT_EQ(normalized(kFfDelay), 0.25);
    EXPECT_EQ(normalized(kFbDelay), 1.0);
    EXPECT_EQ(normalized(kBlend), 0.5);
    EXPECT_EQ(normalized(kFfCoeff), 0.0);
    // The mapping is (plain - minimum) / range, here with minimum -0.999 and range 1.998. The test
    // writes out the same steps so that the results can be compared exactly.
    EXPECT_EQ(normalized(kFbCoeff), (0.25 + 0.999) / 1.998);
    EXPECT_DOUBLE_EQ(toPlain(kFbCoeff, normalized(kFbCoeff)), 0.25);
}

TEST_F(ControllerTest, ComponentStateClampsInfinitiesAndKeepsValuesInRange) {
    const float inf = std::numeric_limits<float>::infinity();
    // The fourth value lies inside its range and is mapped, not clamped: (0.375 + 1) / 2 = 0.6875.
    ASSERT_EQ(setComponentState(blob({inf, -inf, 1.5f, 0.375f, -inf})), kOk);
    EXPECT_EQ(allNormalized(), (std::vector<double>{1.0, 0.0, 1.0, 0.6875, 0.0}));
    // A value inside its range arrives as the float widened to double, unchanged.
    ASSERT_EQ(setComponentState(blob({12.345f, 0.0f, 0.3f, 0.0f, 0.4995f})), kOk);
    // 12.345 has no exact float, so the expected value must start from the widened float; 12.345 /
    // 1000.0 in doubles would differ.
    EXPECT_EQ(normalized(kFfDelay), static_cast<double>(12.345f) / 1000.0);
    EXPECT_EQ(normalized(kBlend), static_cast<double>(0.3f));
    EXPECT_EQ(normalized(kFbCoeff), (static_cast<double>(0.4995f) + 0.999) / 1.998);
}

struct RefusedState {
    const char* name;
    std::vector<uint8_t> bytes;
};

std::vector<RefusedState> refusedStates() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<RefusedState> out;
    // The NaN visits each slot in turn, with the other four values acceptable, so a check that
    // left out one slot would let a state through.
    for (int slot = 0; slot < 5; ++slot) {
        float v[5] = {250.0f, 2000.0f, 0.5f, -3.0f, 0.25f};
        v[slot] = nan;
        out.push_back({"NaN in a slot", blob({v[0], v[1], v[2], v[3], v[4]})});
    }
    // A signalling NaN with a payload, and a negative one, are NaNs all the same.
    std::vector<uint8_t> b = blob({250.0f, 2000.0f, 0.5f, -3.0f, 0.25f});
    // These are the bytes of 0x7F800001, lowest first. They are copied in as bytes because passing
    // a signalling NaN around as a float may turn it into a quiet one. Offset 16 is the fifth
    // float, 4 * 4.
    const uint8_t snan[4] = {0x01, 0x00, 0x80, 0x7F};
    memcpy(b.data() + 16, snan, 4);
    out.push_back({"signalling NaN", b});
    const uint8_t negNan[4] = {0x00, 0x00, 0xC0, 0xFF};
    memcpy(b.data() + 16, negNan, 4);
    out.push_back({"negative NaN", b});
    const std::vector<uint8_t> good = blob({250.0f, 2000.0f, 0.5f, -3.0f, 0.25f});
    out.push_back({"0 bytes", {}});
    out.push_back({"19 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 19)});
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    out.push_back({"21 bytes", longer});
    // This is two acceptable states back to back: the length must be exactly 20, so the first half
    // may not be taken on its own.
    out.push_back({"40 bytes", blob({1, 2, 0.5f, 0, 0, 1, 2, 0.5f, 0, 0})});
    out.push_back({"4 bytes", blob({1.0f})});
    return out;
}

TEST_F(ControllerTest, RefusedComponentStatesChangeNothing) {
    // Both values differ from the defaults and from what the refused states carry. If a state with
    // NaN in its last slot were stored value by value, kFfDelay would turn from 0.125 into 0.25.
    ASSERT_EQ(setNormalized(kFfDelay, 0.125), kOk);
    ASSERT_EQ(setNormalized(kFbCoeff, 0.75), kOk);
    const std::vector<double> before = allNormalized();
    for (const RefusedState& c : refusedStates()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(setComponentState(c.bytes), kFalse);
        EXPECT_EQ(allNormalized(), before);
    }
    // A null stream is answered with kFalse like any other unusable state, not with kInvalidArg.
    EXPECT_EQ(ctl->vtbl->setComponentState(ctl, nullptr), kFalse);
    EXPECT_EQ(allNormalized(), before);
}

// The setup is a plain function pointer, so the lambdas in the table must not capture anything.
struct StreamCase {
    const char* name;
    void (*setup)(MemoryStream*);
    int32_t expected;
};

// The state is 20 bytes long, so position 20 is its end, and success from there needs a seek back
// to the start. With pieces of 10 the first read brings half of the state, and that short read
// counts as a refusal.
const StreamCase kStreamCases[] = {
    {"handed over at its end", [](MemoryStream* s) { s->position = 20; }, kOk},
    {"handed over in the middle", [](MemoryStream* s) { s->position = 7; }, kOk},
    {"seek fails", [](MemoryStream* s) { s->failSeek = true; }, kFalse},
    {"tell fails", [](MemoryStream* s) { s->failTell = true; }, kFalse},
    {"reads in pieces of 10", [](MemoryStream* s) { s->maxReadChunk = 10; }, kFalse},
};

TEST_F(ControllerTest, ComponentStateIsReadWholeFromTheFirstByte) {
    for (const StreamCase& c : kStreamCases) {
        SCOPED_TRACE(c.name);
        // Initialize is refused while a context is held, so terminate has to come first. The pair
        // restores the defaults, and a 0.25 left by an earlier row cannot pass for a fresh load.
        ASSERT_EQ(ctl->vtbl->terminate(ctl), kOk);
        ASSERT_EQ(ctl->vtbl->initialize(ctl, hostContext()), kOk);
        MemoryStream s(blob({250.0f, 2000.0f, 0.5f, -3.0f, 0.25f}));
        c.setup(&s);
        EXPECT_EQ(ctl->vtbl->setComponentState(ctl, s.stream()), c.expected);
        // A refused stream leaves the delay at its default of 0.0.
        const double ff = c.expected == kOk ? 0.25 : 0.0;
        EXPECT_EQ(normalized(kFfDelay), ff);
        EXPECT_EQ(s.writes, 0); // the host's stream is only read
    }
}

// ---------------------------------------------------------------------------------------------
// The component handler

struct CountingHandler {
    // The table pointer must stay the first member: handler() passes this object off as the
    // interface, and a caller looks for the table at its start.
    const IComponentHandlerVtbl* vtbl;
    int refs = 1; // the host's own
    int addRefs = 0;
    int releases = 0;
    int edits = 0; // beginEdit, performEdit, endEdit, restartComponent
    // The constructor is defined further down because it needs the table, whose functions in turn
    // need this struct to be complete.
    CountingHandler();
    IComponentHandler* handler() { return reinterpret_cast<IComponentHandler*>(this); }
};

// Here self is the address that handler() gave out, so the cast leads back to the counting object.
CountingHandler* counting(void* self) {
    return static_cast<CountingHandler*>(self);
}

tresult VSTCALL handlerQueryInterface(void*, const char*, void** obj) {
    if (obj) {
        *obj = nullptr;
    }
    return kNoIface;
}
// The balance and the number of calls are kept apart: an extra addRef matched by an extra release
// leaves refs right but shows in the call counts.
uint32_t VSTCALL handlerAddRef(void* self) {
    counting(self)->addRefs += 1;
    return static_cast<uint32_t>(++counting(self)->refs);
}
// Reaching zero frees nothing, since the tests keep these objects on the stack and read the
// counters afterwards.
uint32_t VSTCALL handlerRelease(void* self) {
    counting(self)->releases += 1;
    return static_cast<uint32_t>(--counting(self)->refs);
}
// One function serves both beginEdit and endEdit, which take the same arguments; the tests expect
// the total to stay 0, so the kinds need not be told apart.
tresult VSTCALL handlerEdit(void* self, ParamID) {
    counting(self)->edits += 1;
    return kOk;
}
tresult VSTCALL handlerPerformEdit(void* self, ParamID, ParamValue) {
    counting(self)->edits += 1;
    return kOk;
}
tresult VSTCALL handlerRestart(void* self, int32_t) {
    counting(self)->edits += 1;
    return kOk;
}

const IComponentHandlerVtbl kCountingHandlerVtbl = {
    .queryInterface = handlerQueryInterface,
    .addRef = handlerAddRef,
    .release = handlerRelease,
    .beginEdit = handlerEdit,
    .performEdit = handlerPerformEdit,
    .endEdit = handlerEdit,
    .restartComponent = handlerRestart,
};

CountingHandler::CountingHandler() : vtbl(&kCountingHandlerVtbl) {}

TEST_F(ControllerTest, ComponentHandlerHoldsOneReference) {
    CountingHandler h;
    EXPECT_EQ(ctl->vtbl->setComponentHandler(ctl, h.handler()), kOk);
    EXPECT_EQ(h.refs, 2);
    // Setting the handler already held must not even take and return a reference, which is why
    // addRefs is checked along with refs.
    EXPECT_EQ(ctl->vtbl->setComponentHandler(ctl, h.handler()), kOk); // the same one again
    EXPECT_EQ(h.refs, 2);
    EXPECT_EQ(h.addRefs, 1);
    EXPECT_EQ(ctl->vtbl->setComponentHandler(ctl, nullptr), kOk);
    EXPECT_EQ(h.refs, 1);
    EXPECT_EQ(h.releases, 1);
    EXPECT_EQ(ctl->vtbl->setComponentHandler(ctl, nullptr), kOk); // nothing held: nothing given
    EXPECT_EQ(h.releases, 1);
    EXPECT_EQ(h.edits, 0);
}

TEST_F(ControllerTest, ReplacingTheHandlerGivesTheOldOneBack) {
    CountingHandler a, b;
    ASSERT_EQ(ctl->vtbl->setComponentHandler(ctl, a.handler()), kOk);
    ASSERT_EQ(ctl->vtbl->setComponentHandler(ctl, b.handler()), kOk);
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(b.refs, 2);
    // Parameter traffic and terminate never call the handler nor give it back.
    ASSERT_EQ(setNormalized(kBlend, 0.5), kOk);
    ASSERT_EQ(setComponentState(blob({250.0f, 2000.0f, 0.5f, -3.0f, 0.25f})), kOk);
    ASSERT_EQ(ctl->vtbl->terminate(ctl), kOk);
    // Terminate drops the context but not the handler, which stays held until it is replaced,
    // cleared or the controller goes away.
    EXPECT_EQ(b.refs, 2);
    EXPECT_EQ(a.edits + b.edits, 0);
    // The handlers live on this test's stack, so the controller has to let go of the last one
    // before the body ends.
    ASSERT_EQ(ctl->vtbl->setComponentHandler(ctl, nullptr), kOk);
    EXPECT_EQ(b.refs, 1);
}

// The test owns this controller and so can perform the final release itself and look at the
// handler afterwards.
TEST_F(BundleTest, TheLastReleaseGivesAHeldHandlerBack) {
    IEditController* ctl = createController();
    ASSERT_NE(ctl, nullptr);
    ASSERT_EQ(ctl->vtbl->initialize(ctl, hostContext()), kOk);
    CountingHandler h;
    ASSERT_EQ(ctl->vtbl->setComponentHandler(ctl, h.handler()), kOk);
    ASSERT_EQ(ctl->vtbl->terminate(ctl), kOk);
    EXPECT_EQ(h.refs, 2);
    // The extra reference separates an ordinary release, which leaves the handler held, from the
    // last one, which gives it back.
    EXPECT_EQ(ctl->vtbl->addRef(ctl), 2u);
    EXPECT_EQ(ctl->vtbl->release(ctl), 1u);
    EXPECT_EQ(h.refs, 2); // not yet: the controller still lives
    EXPECT_EQ(ctl->vtbl->release(ctl), 0u);
    EXPECT_EQ(h.refs, 1);
    EXPECT_EQ(h.edits, 0);
}

// ---------------------------------------------------------------------------------------------
// What the controller declines

TEST_F(ControllerTest, NoView) {
    // The null needs the cast because all elements of the braced list must have one type, const
    // char*.
    for (const char* name : {"editor", "", "anything", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(ctl->vtbl->createView(ctl, name), nullptr);
    }
}

TEST_F(ControllerTest, NoOwnState) {
    MemoryStream s(blob({250.0f, 2000.0f, 0.5f, -3.0f, 0.25f}));
    // The bytes would be a fine processor state, so the refusal comes from the operation and not
    // from the data.
    EXPECT_EQ(ctl->vtbl->setState(ctl, s.stream()), kNotImpl);
    EXPECT_EQ(ctl->vtbl->getState(ctl, s.stream()), kNotImpl);
    // Even a null stream gets kNotImpl, not kInvalidArg: the argument plays no part in the answer.
    EXPECT_EQ(ctl->vtbl->setState(ctl, nullptr), kNotImpl);
    EXPECT_EQ(ctl->vtbl->getState(ctl, nullptr), kNotImpl);
    // The four counters only go up from zero, so a sum of 0 means that the stream was not touched
    // at all.
    EXPECT_EQ(s.reads + s.writes + s.seeks + s.tells, 0);
    EXPECT_EQ(normalized(kFfDelay), 0.0);
}

struct MidiCase {
    int32_t bus;
    int16_t channel;
    int16_t controller;
};

// Ordinary assignments stand beside negative and high numbers, because the answer must not depend
// on whether the request makes sense.
const MidiCase kMidiCases[] = {{0, 0, 0},    {0, 0, 1},   {0, 15, 127}, {1, 0, 7},
                               {-1, -1, -1}, {0, 0, 128}, {0, 0, 130},  {7, 3, 74}};

TEST_F(ControllerTest, NoMidiControllerIsMapped) {
    void* obj = nullptr;
    const Id16 iid = makeId(kIMidiMapping);
    // The successful query adds a reference to the controller, which the release at the end of the
    // test must give back.
    ASSERT_EQ(ctl->vtbl->queryInterface(ctl, iid.data(), &obj), kOk);
    IMidiMapping* midi = static_cast<IMidiMapping*>(obj);
    for (const MidiCase& c : kMidiCases) {
        SCOPED_TRACE(testing::Message() << c.bus << "/" << c.channel << "/" << c.controller);
        // The marker value shows whether a refused request still wrote an identifier.
        ParamID id = 0x12345678;
        EXPECT_EQ(
            midi->vtbl->getMidiControllerAssignment(midi, c.bus, c.channel, c.controller, &id),
            kInvalidArg);
        EXPECT_EQ(id, 0x12345678u);
    }
    EXPECT_EQ(midi->vtbl->getMidiControllerAssignment(midi, 0, 0, 1, nullptr), kInvalidArg);
    // The answer 1 shows that the mapping interface shares the controller's reference count, with
    // the reference from before the query still in place.
    EXPECT_EQ(midi->vtbl->release(midi), 1u);
}

} // namespace
