// A host-level fixture: the built bundle loaded, one edit controller created from the factory and
// initialised, and small helpers that read as the host's side of the conversation.
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "expected_params.h"
#include "memory_stream.h"
#include "module_loader.h"
#include "plugin_host.h"
#include "results.h"
#include "state_blob.h"
#include "vst_ids.h"

namespace ctltest {

// The five parameter identifiers as a host knows them from getParameterInfo.
inline constexpr ParamID kFfDelay = testsupport::kParams[testsupport::kFfDelay].id;
inline constexpr ParamID kFbDelay = testsupport::kParams[testsupport::kFbDelay].id;
inline constexpr ParamID kBlend = testsupport::kParams[testsupport::kBlend].id;
inline constexpr ParamID kFfCoeff = testsupport::kParams[testsupport::kFfCoeff].id;
inline constexpr ParamID kFbCoeff = testsupport::kParams[testsupport::kFbCoeff].id;
using testsupport::kParamIds;

// A unit that no text the controller writes contains, to see what it left untouched.
inline constexpr char16 kSentinel = 0xABCD;

// UTF-16 to a std::string, one char per unit; units outside ASCII show as '?'. Stops at the
// terminator or after max units.
inline std::string ascii(const char16* s, size_t max = 128) {
    std::string out;
    for (size_t i = 0; i < max && s[i] != 0; ++i) {
        out.push_back(s[i] < 0x80 ? static_cast<char>(s[i]) : '?');
    }
    return out;
}

// An ASCII text as a zero-terminated UTF-16 buffer.
inline std::vector<char16> utf16(const std::string& s) {
    std::vector<char16> out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

// A state blob: the floats as little-endian bytes, in order.
inline std::vector<uint8_t> blob(std::initializer_list<float> values) {
    return testsupport::blobOf(values);
}

inline uint64_t bitsOf(double v) {
    uint64_t b;
    memcpy(&b, &v, 8);
    return b;
}
inline double doubleFromBits(uint64_t b) {
    double v;
    memcpy(&v, &b, 8);
    return v;
}

class BundleTest : public ::testing::Test {
public:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(hostlib::loadBundle(hostlib::defaultBundlePath(), &module, &error)) << error;
        factory = module.factory;
    }
    void TearDown() override { hostlib::unloadBundle(&module); }

    // A controller straight from the factory, not initialised; the caller owns one reference.
    IEditController* createController() {
        const hostlib::Id16 cid = hostlib::makeId(hostlib::kControllerClass);
        const hostlib::Id16 iid = hostlib::makeId(hostlib::kIEditController);
        void* obj = nullptr;
        if (factory->vtbl->createInstance(factory, cid.data(), iid.data(), &obj) != hostlib::kOk) {
            return nullptr;
        }
        return static_cast<IEditController*>(obj);
    }

    hostlib::Module module;
    IPluginFactory* factory = nullptr;
};

class ControllerTest : public BundleTest {
public:
    void SetUp() override {
        BundleTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ctl = createController();
        ASSERT_NE(ctl, nullptr);
        ASSERT_EQ(ctl->vtbl->initialize(ctl, hostlib::hostContext()), hostlib::kOk);
    }
    void TearDown() override {
        if (ctl) {
            ctl->vtbl->terminate(ctl);
            ctl->vtbl->release(ctl);
            ctl = nullptr;
        }
        BundleTest::TearDown();
    }

    double normalized(ParamID id) { return ctl->vtbl->getParamNormalized(ctl, id); }
    tresult setNormalized(ParamID id, double v) {
        return ctl->vtbl->setParamNormalized(ctl, id, v);
    }
    double toPlain(ParamID id, double n) { return ctl->vtbl->normalizedParamToPlain(ctl, id, n); }
    double toNormalized(ParamID id, double p) {
        return ctl->vtbl->plainParamToNormalized(ctl, id, p);
    }
    // The five current normalized values, in table order.
    std::vector<double> allNormalized() {
        std::vector<double> out;
        for (ParamID id : kParamIds) {
            out.push_back(normalized(id));
        }
        return out;
    }
    tresult setComponentState(const std::vector<uint8_t>& bytes) {
        hostlib::MemoryStream s(bytes);
        return ctl->vtbl->setComponentState(ctl, s.stream());
    }
    // The text of a normalized value; the whole array, prefilled with the sentinel, in *units.
    tresult stringByValue(ParamID id, double n, std::string* text,
                          std::vector<char16>* units = nullptr) {
        String128 s;
        for (char16& u : s) {
            u = kSentinel;
        }
        const tresult r = ctl->vtbl->getParamStringByValue(ctl, id, n, s);
        if (text) {
            *text = ascii(s);
        }
        if (units) {
            units->assign(s, s + 128);
        }
        return r;
    }
    tresult valueByString(ParamID id, const std::string& text, double* n) {
        std::vector<char16> t = utf16(text);
        return ctl->vtbl->getParamValueByString(ctl, id, t.data(), n);
    }

    IEditController* ctl = nullptr;
};

} // namespace ctltest
