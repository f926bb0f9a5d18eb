// The processor's state carried to the controller the way a host does it: the processor writes
// its state into a stream, and the same bytes go to the controller's setComponentState.
#include "controller_fixture.h"

#include "param_changes.h"

using namespace hostlib;
using namespace ctltest;

namespace {

class RoundTripTest : public BundleTest {
public:
    void SetUp() override {
        BundleTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        std::string error;
        ASSERT_TRUE(instance.create(factory, &error)) << error;
        ASSERT_TRUE(instance.initialize());
        ctl = instance.controller;
    }
    void TearDown() override {
        instance.destroy();
        BundleTest::TearDown();
    }

    // What the controller must read back for a plain value the processor holds: the processor
    // keeps 32-bit floats, so the value goes through float before it is mapped.
    double expectedNormalized(ParamID id, double plain) {
        return ctl->vtbl->plainParamToNormalized(ctl, id,
                                                 static_cast<double>(static_cast<float>(plain)));
    }
    // The processor's state into the controller, by hand.
    tresult carryState() {
        const std::vector<uint8_t> bytes = instance.getState();
        EXPECT_EQ(bytes.size(), 20u);
        MemoryStream s(bytes);
        return ctl->vtbl->setComponentState(ctl, s.stream());
    }

    Instance instance;
    IEditController* ctl = nullptr;
};

TEST_F(RoundTripTest, DefaultsArriveAsDefaults) {
    ASSERT_EQ(carryState(), kOk);
    for (size_t k = 0; k < 5; ++k) {
        ParameterInfo info;
        ASSERT_EQ(ctl->vtbl->getParameterInfo(ctl, static_cast<int32_t>(k), &info), kOk);
        EXPECT_EQ(ctl->vtbl->getParamNormalized(ctl, info.id), info.defaultNormalizedValue) << k;
    }
}

struct Automation {
    ParamID id;
    double normalized;
};

// Normalized values sent to the processor as automation; the feedback coefficient's 0.4995 and
// 12.345 ms have no exact float, so those two also check the float step.
const Automation kAutomation[] = {
    {kFfDelay, 0.012345}, {kFbDelay, 0.25}, {kBlend, 0.5}, {kFfCoeff, 0.125}, {kFbCoeff, 0.75},
};

TEST_F(RoundTripTest, AutomatedValuesReachTheController) {
    ASSERT_TRUE(instance.activate(48000.0, 64));
    ParamChanges changes;
    for (const Automation& a : kAutomation) {
        changes.add(a.id, 0, a.normalized);
    }
    ProcessBuffers buffers;
    buffers.resize(64);
    ASSERT_EQ(instance.process(buffers, changes.changes()), kOk);

    ASSERT_EQ(carryState(), kOk);
    for (const Automation& a : kAutomation) {
        SCOPED_TRACE(testing::Message() << std::hex << a.id);
        const double plain = ctl->vtbl->normalizedParamToPlain(ctl, a.id, a.normalized);
        EXPECT_EQ(ctl->vtbl->getParamNormalized(ctl, a.id), expectedNormalized(a.id, plain));
    }
    // The way hosts wrap it up does the same.
    ASSERT_TRUE(instance.syncController());
    EXPECT_EQ(ctl->vtbl->getParamNormalized(ctl, kFbDelay), 0.25);
}

TEST_F(RoundTripTest, LoadedProjectStateReachesTheController) {
    // A project saved with out-of-range values: the processor clamps them on load, and the
    // controller sees what the processor holds.
    ASSERT_EQ(instance.setState(blob({250.0f, 2000.0f, 0.5f, -3.0f, 0.25f})), kOk);
    ASSERT_EQ(carryState(), kOk);
    EXPECT_EQ(ctl->vtbl->getParamNormalized(ctl, kFfDelay), 0.25);
    EXPECT_EQ(ctl->vtbl->getParamNormalized(ctl, kFbDelay), 1.0);
    EXPECT_EQ(ctl->vtbl->getParamNormalized(ctl, kBlend), 0.5);
    EXPECT_EQ(ctl->vtbl->getParamNormalized(ctl, kFfCoeff), 0.0);
    EXPECT_EQ(ctl->vtbl->getParamNormalized(ctl, kFbCoeff), expectedNormalized(kFbCoeff, 0.25));
    // And the texts the host then shows.
    String128 text;
    ASSERT_EQ(ctl->vtbl->getParamStringByValue(ctl, kFbDelay,
                                               ctl->vtbl->getParamNormalized(ctl, kFbDelay), text),
              kOk);
    EXPECT_EQ(ascii(text), "1000.00");
}

TEST_F(RoundTripTest, ControllerStateIsNotTheProcessorState) {
    // A host that asks the controller for a state of its own gets none, and the processor's
    // bytes stay the one source of truth.
    MemoryStream s;
    EXPECT_EQ(ctl->vtbl->getState(ctl, s.stream()), kNotImpl);
    EXPECT_TRUE(s.data.empty());
}

} // namespace
