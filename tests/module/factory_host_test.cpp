// The module as a host sees it: loaded from the built bundle and driven only through its exports
// and the factory's and objects' function tables.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "module_loader.h"
#include "results.h"
#include "vst_ids.h"

using namespace hostlib;

namespace {

using GetFactoryFn = IPluginFactory*(VSTCALL*)();

// Every test gets its own load and unload of the bundle. The factory pointer is borrowed from the
// loaded module, so neither it nor an object made through it may be used once TearDown has run.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure here makes gtest skip the test body, so tests may use factory without a
        // check. TearDown still runs, so unloadBundle is also reached after a failed load.
        ASSERT_TRUE(loadBundle(defaultBundlePath(), &module, &error)) << error;
        factory = module.factory;
    }
    void TearDown() override { unloadBundle(&module); }

    // Encodes class and interface identifier in the same layout. A test that mixes layouts has to
    // call createInstance directly. The obj pointer is handed on untouched, so a marker value
    // placed in it by the caller shows whether the factory wrote to it.
    tresult create(const IdWords& cls, const IdWords& iface, void** obj,
                   IdLayout layout = kNativeLayout) {
        const Id16 cid = makeId(cls, layout);
        const Id16 iid = makeId(iface, layout);
        return factory->vtbl->createInstance(factory, cid.data(), iid.data(), obj);
    }

    // Works on the factory and on any interface pointer of an object, because each function table
    // starts with the FUnknown entries. The pointer passed in is also the self argument, so the
    // call enters through exactly that interface.
    static tresult query(void* object, const IdWords& iface, void** obj) {
        const Id16 iid = makeId(iface);
        return static_cast<FUnknown*>(object)->vtbl->queryInterface(object, iid.data(), obj);
    }
    static uint32_t addRef(void* object) {
        return static_cast<FUnknown*>(object)->vtbl->addRef(object);
    }
    // Returns the count left after the call; 0 means the object is gone and none of its interface
    // pointers may be used again.
    static uint32_t release(void* object) {
        return static_cast<FUnknown*>(object)->vtbl->release(object);
    }

    Module module;
    IPluginFactory* factory = nullptr;
};

#if !defined(_WIN32)
// Opens the binary with openModule instead of the fixture, so that the test makes the entry and
// exit calls itself. The entry count runs 1, 2, 1, 0, and exit returns true only while it stays
// above zero.
TEST(ModuleEntry, CountsEntriesAndExitsAndKeepsTheFactory) {
    Module m;
    std::string error;
    ASSERT_TRUE(openModule(bundleBinaryPath(defaultBundlePath()), &m, &error)) << error;
    auto getFactory = reinterpret_cast<GetFactoryFn>(moduleSymbol(m, "GetPluginFactory"));
    ASSERT_NE(nullptr, getFactory);
    IPluginFactory* before = getFactory();
    ASSERT_NE(nullptr, before);

    EXPECT_TRUE(m.entry(m.handle));
    EXPECT_TRUE(m.entry(m.handle));
    EXPECT_EQ(before, getFactory());
    EXPECT_TRUE(m.exit());  // one entry left
    EXPECT_FALSE(m.exit()); // the last exit reports that no reference remains
    // The factory outlives the last exit: the pointer stays the same until closeModule, which is
    // why it can be compared here and the cycle repeated.
    EXPECT_EQ(before, getFactory());

    // A complete cycle again.
    EXPECT_TRUE(m.entry(m.handle));
    EXPECT_FALSE(m.exit());
    closeModule(&m);
}
#endif

TEST_F(ModuleTest, FactoryIdentityAndCounting) {
    void* obj = reinterpret_cast<void*>(1);
    for (const IdWords* iface :
         {&kFUnknown, &kIPluginFactory, &kIPluginFactory2, &kIPluginFactory3}) {
        // Accepted queries start from null and refused ones from the marker 1, so in both cases
        // the expected value can only come from a write by queryInterface.
        obj = nullptr;
        EXPECT_EQ(kOk, query(factory, *iface, &obj)) << iface->name;
        EXPECT_EQ(static_cast<void*>(factory), obj) << iface->name;
    }
    for (const IdWords* iface : {&kIPluginBase, &kIComponent, &kIEditController}) {
        obj = reinterpret_cast<void*>(1);
        EXPECT_EQ(kNoIface, query(factory, *iface, &obj)) << iface->name;
        EXPECT_EQ(nullptr, obj) << iface->name;
    }
    // The four successful queries above were not released, yet addRef still answers 1. The factory
    // reports a constant instead of a running count, so unbalanced calls on it do not show up
    // here.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(1u, addRef(factory));
        EXPECT_EQ(1u, release(factory));
    }
    EXPECT_EQ(kNotImpl, factory->vtbl->setHostContext(factory, factory));
    EXPECT_EQ(2, factory->vtbl->countClasses(factory));
}

TEST_F(ModuleTest, FactoryInfo) {
    PFactoryInfo info;
    // The fill byte marks what the factory leaves alone; without it, untouched bytes could not be
    // told from written zeros.
    memset(&info, 0xAB, sizeof info);
    ASSERT_EQ(kOk, factory->vtbl->getFactoryInfo(factory, &info));
    EXPECT_STREQ("Quimbrel", info.vendor);
    // The vendor text has 8 characters, so its NUL sits at index 8 and index 9 is the first byte
    // that must still hold the fill.
    EXPECT_EQ(static_cast<char>(0xAB), info.vendor[9]) << "nothing written behind the text";
    EXPECT_EQ(0x10, info.flags);
    const std::string url = info.url, email = info.email;
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(0u, url.rfind("https://", 0)) << url;
    EXPECT_NE(std::string::npos, email.find('@')) << email;
}

// The expected class records, written out.
struct ClassExpect {
    const IdWords* cid;
    const char* category;
    const char* name;
    const char16_t* nameW;
    uint32_t flags;
    const char* subCategories;
};
// The position in this array is the class index passed to the factory, so the order of the entries
// is itself part of what is checked.
const ClassExpect kClasses[2] = {
    {&kProcessorClass, "Audio Module Class", "Lumendrift comb filter example",
     u"Lumendrift comb filter example", 1, "Fx|Delay"},
    {&kControllerClass, "Component Controller Class", "Lumendrift comb filter example Controller",
     u"Lumendrift comb filter example Controller", 0, ""},
};

// True when every unit of a UTF-16 field equals the text followed by zero units to its end.
bool wideFieldIs(const char16_t* field, size_t units, const char16_t* text) {
    const size_t n = std::char_traits<char16_t>::length(text);
    for (size_t i = 0; i < units; ++i) {
        if (field[i] != (i < n ? text[i] : 0)) {
            return false;
        }
    }
    return true;
}

// True when the 8-bit field holds the text and its NUL, and the fill byte after that.
bool textFieldIs(const char* field, size_t size, const char* text) {
    const size_t n = strlen(text);
    if (memcmp(field, text, n + 1) != 0) {
        return false;
    }
    for (size_t i = n + 1; i < size; ++i) {
        // The cast matters where char is signed: the field byte then reads as -85, which would
        // never equal the plain int 0xAB, 171.
        if (field[i] != static_cast<char>(0xAB)) {
            return false;
        }
    }
    return true;
}

// Reads each class through all three record versions and expects them to agree on identifier,
// category and name. The padding rules differ: 8-bit fields keep the fill behind their NUL, while
// the wide name and version fields are zeroed to the end.
TEST_F(ModuleTest, ClassInfoFieldByField) {
    for (int32_t index = 0; index < 2; ++index) {
        const ClassExpect& e = kClasses[index];
        const Id16 cid = makeId(*e.cid);

        PClassInfo info;
        memset(&info, 0xAB, sizeof info);
        ASSERT_EQ(kOk, factory->vtbl->getClassInfo(factory, index, &info));
        EXPECT_TRUE(sameId(info.cid, cid));
        EXPECT_EQ(0x7FFFFFFF, info.cardinality);
        EXPECT_TRUE(textFieldIs(info.category, sizeof info.category, e.category)) << index;
        EXPECT_TRUE(textFieldIs(info.name, sizeof info.name, e.name)) << index;

        PClassInfo2 info2;
        memset(&info2, 0xAB, sizeof info2);
        ASSERT_EQ(kOk, factory->vtbl->getClassInfo2(factory, index, &info2));
        EXPECT_TRUE(sameId(info2.cid, cid));
        EXPECT_EQ(0x7FFFFFFF, info2.cardinality);
        EXPECT_TRUE(textFieldIs(info2.category, sizeof info2.category, e.category));
        EXPECT_TRUE(textFieldIs(info2.name, sizeof info2.name, e.name));
        EXPECT_EQ(e.flags, info2.classFlags);
        EXPECT_TRUE(textFieldIs(info2.subCategories, sizeof info2.subCategories, e.subCategories));
        EXPECT_TRUE(textFieldIs(info2.vendor, sizeof info2.vendor, ""));
        EXPECT_TRUE(textFieldIs(info2.version, sizeof info2.version, "1.3.0.1"));
        EXPECT_TRUE(
            textFieldIs(info2.sdkVersion, sizeof info2.sdkVersion, "VST VST 3.7.12 | Varno"));

        PClassInfoW infoW;
        memset(&infoW, 0xAB, sizeof infoW);
        ASSERT_EQ(kOk, factory->vtbl->getClassInfoUnicode(factory, index, &infoW));
        EXPECT_TRUE(sameId(infoW.cid, cid));
        EXPECT_EQ(0x7FFFFFFF, infoW.cardinality);
        EXPECT_TRUE(textFieldIs(infoW.category, sizeof infoW.category, e.category));
        EXPECT_TRUE(wideFieldIs(infoW.name, 64, e.nameW));
        EXPECT_EQ(e.flags, infoW.classFlags);
        EXPECT_TRUE(textFieldIs(infoW.subCategories, sizeof infoW.subCategories, e.subCategories));
        EXPECT_EQ(0, infoW.vendor[0]);
        // An untouched UTF-16 unit consists of two fill bytes and reads 0xABAB in either byte
        // order. This field is therefore not zero-padded like the other wide ones, and wideFieldIs
        // would reject it.
        EXPECT_EQ(0xABAB, infoW.vendor[1]) << "only the lone zero unit is written";
        EXPECT_TRUE(wideFieldIs(infoW.version, 64, u"1.3.0.1"));
        // The wide record carries a shorter SDK text than the 8-bit one, so the two checks cannot
        // share one expected string.
        EXPECT_TRUE(wideFieldIs(infoW.sdkVersion, 64, u"VST 3.7.12"));
    }
}

TEST_F(ModuleTest, ClassIndexOutOfRangeWritesNothing) {
    // Index 2 is the first past the two classes. The negative values catch a check that tests only
    // the upper bound, and the extremes catch index arithmetic that overflows.
    for (int32_t index : {2, -1, 0x7FFFFFFF, static_cast<int32_t>(0x80000000u)}) {
        PClassInfo info;
        PClassInfo2 info2;
        PClassInfoW infoW;
        memset(&info, 0xAB, sizeof info);
        memset(&info2, 0xAB, sizeof info2);
        memset(&infoW, 0xAB, sizeof infoW);
        EXPECT_EQ(kInvalidArg, factory->vtbl->getClassInfo(factory, index, &info));
        EXPECT_EQ(kInvalidArg, factory->vtbl->getClassInfo2(factory, index, &info2));
        EXPECT_EQ(kInvalidArg, factory->vtbl->getClassInfoUnicode(factory, index, &infoW));
        EXPECT_EQ(static_cast<char>(0xAB), info.cid[0]);
        EXPECT_EQ(static_cast<char>(0xAB), info2.cid[0]);
        EXPECT_EQ(static_cast<char>(0xAB), infoW.cid[0]);
    }
}

// createInstance: which interface each accepted identifier yields, by position in the object.
struct CreateCase {
    const IdWords* cls;
    const IdWords* iface;
    bool accepted;
    // Read only for accepted cases; the 0 in refused rows has no meaning.
    int position; // 0, 1, 2: table pointer the result must point to
};
// IMidiMapping is refused here although the finished controller answers a query for it (see
// kControllerQueries). A host has to create the controller through another interface first and
// then query.
const CreateCase kCreateCases[] = {
    {&kProcessorClass, &kFUnknown, true, 0},
    {&kProcessorClass, &kIPluginBase, true, 0},
    {&kProcessorClass, &kIComponent, true, 0},
    {&kProcessorClass, &kIAudioProcessor, true, 1},
    {&kProcessorClass, &kIProcessContextRequirements, true, 2},
    {&kProcessorClass, &kIEditController, false, 0},
    {&kProcessorClass, &kIConnectionPoint, false, 0},
    {&kControllerClass, &kFUnknown, true, 0},
    {&kControllerClass, &kIPluginBase, true, 0},
    {&kControllerClass, &kIEditController, true, 0},
    {&kControllerClass, &kIMidiMapping, false, 0},
    {&kControllerClass, &kIComponent, false, 0},
    {&kControllerClass, &kIAudioProcessor, false, 0},
};

TEST_F(ModuleTest, CreateInstanceAcceptsAndRefusesInterfaces) {
    for (const CreateCase& c : kCreateCases) {
        SCOPED_TRACE(std::string(c.cls->name) + " / " + c.iface->name);
        void* obj = reinterpret_cast<void*>(1);
        const tresult r = create(*c.cls, *c.iface, &obj);
        if (!c.accepted) {
            EXPECT_EQ(kNoIface, r);
            // A known class with a refused interface leaves obj alone, whereas an unknown class
            // sets it to null, as the next test expects.
            EXPECT_EQ(reinterpret_cast<void*>(1), obj) << "obj left as passed";
            continue;
        }
        ASSERT_EQ(kOk, r);
        ASSERT_NE(nullptr, obj);
        // The object start is reachable through FUnknown from any interface; the result sits
        // `position` pointers behind it.
        void* start = nullptr;
        ASSERT_EQ(kOk, query(obj, kFUnknown, &start));
        // IAudioProcessor has position 1, so with 8-byte pointers the result must lie 8 bytes
        // behind the start.
        EXPECT_EQ(static_cast<char*>(start) + c.position * sizeof(void*), obj);
        // Creation gives one reference and the FUnknown query a second, so the releases must
        // return 1 and then 0.
        EXPECT_EQ(1u, release(start));
        EXPECT_EQ(0u, release(obj)) << "created with exactly one reference";
    }
}

TEST_F(ModuleTest, CreateInstanceRefusesUnknownClassesAndTheOtherLayout) {
    const IdLayout other = kNativeLayout == IdLayout::Posix ? IdLayout::Windows : IdLayout::Posix;
    void* obj = reinterpret_cast<void*>(1);
    // An interface identifier serves as a class identifier that the factory does not know.
    EXPECT_EQ(kNoIface, create(kIComponent, kIComponent, &obj));
    EXPECT_EQ(nullptr, obj);
    obj = reinterpret_cast<void*>(1);
    // In the other layout the class bytes no longer match, so the factory sees an unknown class
    // and clears obj, even though the same words are accepted in the native layout.
    EXPECT_EQ(kNoIface, create(kProcessorClass, kIComponent, &obj, other));
    EXPECT_EQ(nullptr, obj);
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(kNoIface, create(kControllerClass, kIEditController, &obj, other));
    EXPECT_EQ(nullptr, obj);

    // The right class with an interface in the other layout: refused, except FUnknown, whose
    // bytes read the same in both.
    obj = reinterpret_cast<void*>(1);
    const Id16 cid = makeId(kProcessorClass);
    const Id16 iid = makeId(kIComponent, other);
    EXPECT_EQ(kNoIface, factory->vtbl->createInstance(factory, cid.data(), iid.data(), &obj));
    const Id16 unknownOther = makeId(kFUnknown, other);
    ASSERT_EQ(kOk, factory->vtbl->createInstance(factory, cid.data(), unknownOther.data(), &obj));
    EXPECT_EQ(0u, release(obj));
}

// queryInterface of both objects, through every one of their interfaces.
struct QueryCase {
    const IdWords* iface;
    bool accepted;
    int position;
};
// Three table pointers, positions 0 to 2; the caller of checkQueries passes that number as the
// interface count.
const QueryCase kProcessorQueries[] = {
    {&kFUnknown, true, 0},
    {&kIPluginBase, true, 0},
    {&kIComponent, true, 0},
    {&kIAudioProcessor, true, 1},
    {&kIProcessContextRequirements, true, 2},
    {&kIEditController, false, 0},
    {&kIConnectionPoint, false, 0},
    {&kIAudioPresentationLatency, false, 0},
    {&kIPluginFactory, false, 0},
};
const QueryCase kControllerQueries[] = {
    {&kFUnknown, true, 0},          {&kIPluginBase, true, 0}, {&kIEditController, true, 0},
    {&kIMidiMapping, true, 1},      {&kIComponent, false, 0}, {&kIAudioProcessor, false, 0},
    {&kIEditController2, false, 0}, {&kIUnitInfo, false, 0},  {&kIConnectionPoint, false, 0},
};

// Expects start to be the position 0 pointer of an object holding exactly one reference, and
// leaves it with one. The exact counts below fail if the caller holds more.
void checkQueries(void* start, int interfaces, const QueryCase* cases, size_t count) {
    for (int via = 0; via < interfaces; ++via) {
        void* self = static_cast<char*>(start) + via * sizeof(void*);
        for (size_t i = 0; i < count; ++i) {
            const QueryCase& c = cases[i];
            SCOPED_TRACE(std::string("through interface ") + std::to_string(via) + ": " +
                         c.iface->name);
            void* obj = reinterpret_cast<void*>(1);
            const Id16 iid = makeId(*c.iface);
            const tresult r =
                static_cast<FUnknown*>(self)->vtbl->queryInterface(self, iid.data(), &obj);
            if (!c.accepted) {
                EXPECT_EQ(kNoIface, r);
                // Unlike a refused interface in createInstance, a refused query must overwrite the
                // marker with null.
                EXPECT_EQ(nullptr, obj);
                continue;
            }
            ASSERT_EQ(kOk, r);
            EXPECT_EQ(static_cast<char*>(start) + c.position * sizeof(void*), obj);
            // The query added one reference to the shared count.
            EXPECT_EQ(3u, static_cast<FUnknown*>(self)->vtbl->addRef(self));
            // The extra reference was taken through self and is dropped through obj. Only a count
            // shared by both pointers gives 3, 2, 1, and the object is back to one reference for
            // the next case.
            EXPECT_EQ(2u, static_cast<FUnknown*>(obj)->vtbl->release(obj));
            EXPECT_EQ(1u, static_cast<FUnknown*>(obj)->vtbl->release(obj));
        }
    }
}

TEST_F(ModuleTest, ProcessorQueryInterfaceThroughEveryInterface) {
    void* start = nullptr;
    ASSERT_EQ(kOk, create(kProcessorClass, kIComponent, &start));
    checkQueries(start, 3, kProcessorQueries, std::size(kProcessorQueries));
    // Reaching 0 shows that no query in the table left a reference behind.
    EXPECT_EQ(0u, release(start));
}

TEST_F(ModuleTest, ControllerQueryInterfaceThroughEveryInterface) {
    void* start = nullptr;
    ASSERT_EQ(kOk, create(kControllerClass, kIEditController, &start));
    checkQueries(start, 2, kControllerQueries, std::size(kControllerQueries));
    EXPECT_EQ(0u, release(start));
}

TEST_F(ModuleTest, SharedCountAcrossInterfaces) {
    void* processor = nullptr;
    ASSERT_EQ(kOk, create(kProcessorClass, kIAudioProcessor, &processor));
    void* component = nullptr;
    ASSERT_EQ(kOk, query(processor, kFUnknown, &component)); // count 2
    // Creation returned the position 1 pointer, so the object start lies one pointer before it.
    EXPECT_EQ(static_cast<char*>(processor) - sizeof(void*), component);
    EXPECT_EQ(1u, release(processor));
    EXPECT_EQ(0u, release(component)); // frees the object
}

#if defined(__GLIBC__)
// Creating and releasing objects gives every byte back to the heap.
TEST_F(ModuleTest, ReleaseFreesTheObjects) {
    auto churn = [&] {
        for (int i = 0; i < 200; ++i) {
            void* p = nullptr;
            void* c = nullptr;
            ASSERT_EQ(kOk, create(kProcessorClass, kIComponent, &p));
            ASSERT_EQ(kOk, create(kControllerClass, kIEditController, &c));
            void* midi = nullptr;
            // The query adds a second reference to the controller, so it takes both the midi and
            // the c release to free it.
            ASSERT_EQ(kOk, query(c, kIMidiMapping, &midi));
            release(midi);
            release(c);
            release(p);
        }
    };
    churn(); // warm up the allocator's bookkeeping
    const size_t before = mallinfo2().uordblks;
    churn();
    // uordblks counts the bytes currently allocated, so even one small block lost per round would
    // appear 200 times in the difference.
    EXPECT_EQ(before, mallinfo2().uordblks);
}
#endif

} // namespace
