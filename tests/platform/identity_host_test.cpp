// What differs between the platforms, seen by a host through the built bundle: identifiers are
// matched only in this platform's byte layout (the Windows GUID layout in the Windows build, the
// word-by-word layout in the Linux and macOS builds), identifiers handed out are in that layout,
// and every result code arrives with this platform's value. The expected values are written out
// here for both platforms rather than taken from the plug-in's headers.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>

#include "module_loader.h"
#include "plugin_host.h"
#include "vst_ids.h"

using namespace hostlib;

namespace {

#if defined(_WIN32)
// Both values are compile-time constants, so each build carries the expectations of its own
// platform only and the tests below need no further preprocessor branches.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// The two constants are always opposites: whichever layout a build must accept, the other is the
// one it must refuse.
constexpr IdLayout kOwnLayout = kWindows ? IdLayout::Windows : IdLayout::Posix;
constexpr IdLayout kOtherLayout = kWindows ? IdLayout::Posix : IdLayout::Windows;

// The result codes: name, value on Linux and macOS, value on Windows.
struct ResultCode {
    const char* name;
    int32_t posix;
    int32_t windows;
    // Picks the column for the platform the test was built for; comparisons with a returned code
    // go through this, not through a raw column.
    int32_t expected() const { return kWindows ? windows : posix; }
};
constexpr ResultCode kResultOk = {"kResultOk", 0, 0};
// Shares the value 0 with kResultOk on both platforms, so a test cannot tell which of the two
// names the module returned.
constexpr ResultCode kResultTrue = {"kResultTrue", 0, 0};
constexpr ResultCode kResultFalse = {"kResultFalse", 1, 1};
// The cast turns the unsigned COM code into the negative number a host receives: 0x80070057 is
// 2147942487, and less 2^32 that is -2147024809.
constexpr ResultCode kInvalidArgument = {"kInvalidArgument", 2, int32_t(0x80070057u)};
constexpr ResultCode kNotImplemented = {"kNotImplemented", 3, int32_t(0x80004001u)};
constexpr ResultCode kNoInterface = {"kNoInterface", -1, int32_t(0x80004002u)};
constexpr ResultCode kOutOfMemory = {"kOutOfMemory", 6, int32_t(0x8007000Eu)};

// Loads the built bundle and creates an initialized instance for each test, so every test starts
// from fresh objects.
class PlatformIdentity : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure in this function makes the framework skip the test body, so the tests
        // can use the factory and the instance without checking them again.
        ASSERT_TRUE(loadBundle(defaultBundlePath(), &module, &error)) << error;
        factory = module.factory;
        ASSERT_TRUE(instance.create(factory, &error)) << error;
        ASSERT_TRUE(instance.initialize());
    }
    void TearDown() override {
        // The instance goes first: its objects run code that lives in the module, which must still
        // be loaded while they are released.
        instance.destroy();
        unloadBundle(&module);
    }

    // queryInterface on the object behind an interface pointer, in the given layout; releases
    // what it obtains (the factory does not count).
    int32_t query(void* object, const IdWords& iid, IdLayout layout, bool* gotPointer) {
        const Id16 id = makeId(iid, layout);
        void* obj = reinterpret_cast<void*>(uintptr_t(1)); // must be overwritten
        // The first word of an interface object is the pointer to its function table, and every
        // table begins with the FUnknown entries. That is why one helper can query the factory,
        // the component, the processor and the controller alike.
        const FUnknownVtbl* vtbl = *static_cast<const FUnknownVtbl* const*>(object);
        const int32_t r = vtbl->queryInterface(object, id.data(), &obj);
        *gotPointer = obj != nullptr;
        // Releases only after a success that gave a pointer, so the queries leave no extra
        // reference on the instance's objects. On failure obj is not touched: a result still
        // holding the starting value 1 counts as a pointer, so the callers' check for no pointer
        // demands that null was written.
        if (r == kResultOk.expected() && obj) {
            (*static_cast<const FUnknownVtbl* const*>(obj))->release(obj);
        }
        return r;
    }

    Module module;
    IPluginFactory* factory = nullptr;
    Instance instance;
};

// Every interface the three objects answer, asked for in both layouts. FUnknown reads the same
// in both, so both spellings are accepted.
TEST_F(PlatformIdentity, InterfacesMatchOnlyInThisPlatformsLayout) {
    struct Case {
        const char* object;
        void* pointer;
        const IdWords* iid;
    };
    // The processor object is asked through two of its interface pointers, the component and the
    // audio processor, so the answers are checked from more than one table.
    const Case cases[] = {
        {"factory", factory, &kIPluginFactory},
        {"factory", factory, &kIPluginFactory2},
        {"factory", factory, &kIPluginFactory3},
        {"processor", instance.component, &kIPluginBase},
        {"processor", instance.component, &kIComponent},
        {"processor", instance.component, &kIAudioProcessor},
        {"processor", instance.processor, &kIProcessContextRequirements},
        {"controller", instance.controller, &kIPluginBase},
        {"controller", instance.controller, &kIEditController},
        {"controller", instance.controller, &kIMidiMapping},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.object) + " " + c.iid->name;
        bool got = false;
        EXPECT_EQ(kResultOk.expected(), query(c.pointer, *c.iid, kOwnLayout, &got)) << what;
        EXPECT_TRUE(got) << what;
        // Only the byte order differs from the accepted query above, so a refusal here can come
        // from nothing but the layout.
        EXPECT_EQ(kNoInterface.expected(), query(c.pointer, *c.iid, kOtherLayout, &got)) << what;
        EXPECT_FALSE(got) << what << " in the other layout";
        // The layouts differ only in the first eight bytes, and those are all zero in FUnknown, so
        // reordering them changes nothing.
        EXPECT_EQ(kResultOk.expected(), query(c.pointer, kFUnknown, kOtherLayout, &got)) << what;
        EXPECT_TRUE(got) << what;
    }
}

TEST_F(PlatformIdentity, ClassIdentifiersMatchOnlyInThisPlatformsLayout) {
    struct Case {
        const IdWords* cid;
        const IdWords* iid;
    };
    const Case cases[] = {{&kProcessorClass, &kIComponent}, {&kControllerClass, &kIEditController}};
    for (const Case& c : cases) {
        for (IdLayout layout : {kOwnLayout, kOtherLayout}) {
            const Id16 cid = makeId(*c.cid, layout);
            // The interface identifier stays in the accepted layout in both rounds, so the class
            // identifier alone decides the outcome.
            const Id16 iid = makeId(*c.iid, kOwnLayout);
            void* obj = reinterpret_cast<void*>(uintptr_t(1));
            const int32_t r = factory->vtbl->createInstance(factory, cid.data(), iid.data(), &obj);
            if (layout == kOwnLayout) {
                EXPECT_EQ(kResultOk.expected(), r) << c.cid->name;
                // Fatal, because the next statement reads the function table through obj.
                ASSERT_NE(nullptr, obj) << c.cid->name;
                (*static_cast<const FUnknownVtbl* const*>(obj))->release(obj);
            } else {
                EXPECT_EQ(kNoInterface.expected(), r) << c.cid->name << " in the other layout";
                // Starting from 1, obj passes only if the factory clears it when it does not know
                // the class. When memory runs out, the last test expects the opposite: obj left as
                // it was.
                EXPECT_EQ(nullptr, obj) << c.cid->name << " in the other layout";
            }
        }
    }
}

TEST_F(PlatformIdentity, IdentifiersHandedOutAreInThisPlatformsLayout) {
    // Zeroed first, so a call that reports success without writing the identifier fails the
    // comparison.
    char controllerClass[16] = {};
    ASSERT_EQ(kResultOk.expected(),
              instance.component->vtbl->getControllerClassId(instance.component, controllerClass));
    EXPECT_TRUE(sameId(controllerClass, makeId(kControllerClass, kOwnLayout)));

    const IdWords* classes[] = {&kProcessorClass, &kControllerClass};
    // The index order is part of the expectation: the processor class is 0 and the controller
    // class is 1.
    for (int32_t index = 0; index < 2; ++index) {
        PClassInfo info{};
        ASSERT_EQ(kResultOk.expected(), factory->vtbl->getClassInfo(factory, index, &info));
        EXPECT_TRUE(sameId(info.cid, makeId(*classes[index], kOwnLayout))) << index;
        PClassInfoW infoW{};
        ASSERT_EQ(kResultOk.expected(), factory->vtbl->getClassInfoUnicode(factory, index, &infoW));
        EXPECT_TRUE(sameId(infoW.cid, makeId(*classes[index], kOwnLayout))) << index;
    }
    // The worked example: the processor class in both layouts.
    const unsigned char posix[16] = {0x33, 0x47, 0xF7, 0x02, 0x63, 0x44, 0x49, 0x85,
                                     0xB2, 0x01, 0x0E, 0x0E, 0x7F, 0xD7, 0xCD, 0x3F};
    // The first four bytes are reversed as one 32-bit number, 33 47 F7 02 to 02 F7 47 33. The next
    // four are swapped as two 16-bit numbers, 63 44 to 44 63 and 49 85 to 85 49. The last eight
    // stay in place.
    const unsigned char windows[16] = {0x02, 0xF7, 0x47, 0x33, 0x44, 0x63, 0x85, 0x49,
                                       0xB2, 0x01, 0x0E, 0x0E, 0x7F, 0xD7, 0xCD, 0x3F};
    PClassInfo info{};
    ASSERT_EQ(kResultOk.expected(), factory->vtbl->getClassInfo(factory, 0, &info));
    // Compares with literal bytes instead of makeId, so a mistake in that helper cannot hide the
    // same mistake in the module.
    EXPECT_EQ(0, memcmp(info.cid, kWindows ? windows : posix, 16));
}

// Each result code, provoked through the module, arrives with this platform's value
// (kOutOfMemory below, with the test variant).
TEST_F(PlatformIdentity, EveryResultCodeHasThisPlatformsValue) {
    IPluginFactory* f = factory;
    IComponent* component = instance.component;
    IAudioProcessor* processor = instance.processor;
    struct Case {
        ResultCode code;
        const char* how;
        // A plain function pointer, so the lambdas below cannot capture; the objects they need
        // come in as arguments.
        int32_t (*provoke)(IPluginFactory*, IComponent*, IAudioProcessor*);
    };
    const Case cases[] = {
        {kResultOk, "factory getFactoryInfo",
         [](IPluginFactory* f, IComponent*, IAudioProcessor*) {
             PFactoryInfo info{};
             return f->vtbl->getFactoryInfo(f, &info);
         }},
        {kResultTrue, "setBusArrangements with one mono input and output",
         [](IPluginFactory*, IComponent*, IAudioProcessor* p) {
             SpeakerArrangement in = kSpeakerArrMono, out = kSpeakerArrMono;
             return p->vtbl->setBusArrangements(p, &in, 1, &out, 1);
         }},
        {kResultFalse, "setBusArrangements with a stereo input",
         [](IPluginFactory*, IComponent*, IAudioProcessor* p) {
             // Differs from the accepted arrangement above only in the input, which ties the
             // refusal to the stereo bus.
             SpeakerArrangement in = kSpeakerArrStereo, out = kSpeakerArrMono;
             return p->vtbl->setBusArrangements(p, &in, 1, &out, 1);
         }},
        {kInvalidArgument, "factory getClassInfo(2)",
         [](IPluginFactory* f, IComponent*, IAudioProcessor*) {
             PClassInfo info{};
             // The factory has classes 0 and 1, so 2 is the first index out of range.
             return f->vtbl->getClassInfo(f, 2, &info);
         }},
        {kNotImplemented, "factory setHostContext",
         [](IPluginFactory* f, IComponent*, IAudioProcessor*) {
             return f->vtbl->setHostContext(f, nullptr);
         }},
        {kNoInterface, "factory queryInterface(IPluginBase)",
         [](IPluginFactory* f, IComponent*, IAudioProcessor*) {
             // An interface that the processor and the controller answer but the factory does not.
             const Id16 iid = makeId(kIPluginBase);
             void* obj = nullptr;
             return f->vtbl->queryInterface(f, iid.data(), &obj);
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.code.expected(), c.provoke(f, component, processor))
            << c.code.name << " from " << c.how;
    }
    // The Windows values are the COM codes, as signed 32-bit numbers.
    EXPECT_EQ(-2147024809, kInvalidArgument.windows);
    EXPECT_EQ(-2147467263, kNotImplemented.windows);
    EXPECT_EQ(-2147467262, kNoInterface.windows);
}

// kOutOfMemory needs an allocation that fails: the test variant of the module can be told to
// fail its allocations. Both allocating operations report it with this platform's value.
TEST(PlatformResultCodes, OutOfMemoryHasThisPlatformsValue) {
    // Loaded here and not through the fixture, because the fixture opens the default bundle and
    // this test needs the variant with the hooks.
    Module module;
    std::string error;
    ASSERT_TRUE(loadBundle(COMBVANE_HOOKS_BUNDLE, &module, &error)) << error;
    auto failAllocations =
        reinterpret_cast<void (*)(int32_t)>(moduleSymbol(module, "combvaneTestFailAllocations"));
    if (!failAllocations) {
        // Must come before the skip, which returns from the test at once.
        unloadBundle(&module);
        GTEST_SKIP() << "the test variant cannot make allocations fail in this build";
    }
    IPluginFactory* factory = module.factory;

    const Id16 cid = makeId(kProcessorClass, kOwnLayout);
    const Id16 iid = makeId(kIComponent, kOwnLayout);
    void* obj = reinterpret_cast<void*>(uintptr_t(1));
    // The test passes 0 right before a call that must run out of memory and -1 before anything
    // that must succeed again.
    failAllocations(0);
    EXPECT_EQ(kOutOfMemory.expected(),
              factory->vtbl->createInstance(factory, cid.data(), iid.data(), &obj));
    failAllocations(-1);
    EXPECT_EQ(reinterpret_cast<void*>(uintptr_t(1)), obj) << "obj written on failure";

    {
        // The inner block ends the instance's lifetime before the module is unloaded below.
        Instance instance;
        ASSERT_TRUE(instance.create(factory, &error)) << error;
        ASSERT_TRUE(instance.initialize());
        IComponent* c = instance.component;
        IAudioProcessor* p = instance.processor;
        ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
        ASSERT_EQ(kResultOk.expected(), p->vtbl->setupProcessing(p, &setup));
        failAllocations(0);
        EXPECT_EQ(kOutOfMemory.expected(), c->vtbl->setActive(c, 1)) << "delay memory";
        failAllocations(-1);
        // The same call with the same setup now succeeds, so the failed activation must leave the
        // component in a state from which it can be activated without a new setupProcessing.
        EXPECT_EQ(kResultOk.expected(), c->vtbl->setActive(c, 1)) << "a later activation";
        EXPECT_EQ(kResultOk.expected(), c->vtbl->setActive(c, 0));
    }
    unloadBundle(&module);
    EXPECT_EQ(-2147024882, kOutOfMemory.windows);
}

} // namespace
