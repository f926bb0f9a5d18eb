// The five parameters as a host knows them (identifiers, texts, plain ranges, defaults), written
// out independently of the plug-in's own tables, for the tests and benchmarks that predict what
// the plug-in does. The one place where these facts are spelt in the test tree.
#pragma once

#include <stdint.h>

namespace testsupport {

struct HostParam {
    uint32_t id;
    const char16_t* title;
    const char16_t* shortTitle;
    const char16_t* units;
    double min, max, def;     // plain values
    double defaultNormalized; // what getParameterInfo reports
    const char* symbol;       // the LV2 edition's port symbol
};

// Positions in the host's list, which are also the engine's parameter numbers.
enum HostParamIndex : uint32_t {
    kFfDelay = 0,
    kFbDelay = 1,
    kBlend = 2,
    kFfCoeff = 3,
    kFbCoeff = 4,
    kHostParamCount = 5
};

inline constexpr HostParam kParams[kHostParamCount] = {
    {0x21B50A64, u"Feedforward delay", u"FF delay", u"ms", 0.0, 1000.0, 0.0, 0.0, "ff_delay"},
    {0x49095060, u"Feedback delay", u"FB delay", u"ms", 0.0, 1000.0, 0.0, 0.0, "fb_delay"},
    {0x5386A851, u"Blend coefficient", u"Blend coeff", u"", 0.0, 1.0, 1.0, 1.0, "blend"},
    {0x00661980, u"Feedforward coefficient", u"FF coeff", u"", -1.0, 1.0, 0.0, 0.5, "ff_coeff"},
    {0x0066197C, u"Feedback coefficient", u"FB coeff", u"", -0.999, 0.999, 0.0, 0.5, "fb_coeff"},
};

// The five identifiers in list order.
inline constexpr uint32_t kParamIds[kHostParamCount] = {kParams[0].id, kParams[1].id, kParams[2].id,
                                                        kParams[3].id, kParams[4].id};

// The list position of an identifier, or -1.
inline int hostParamIndex(uint32_t id) {
    for (int k = 0; k < static_cast<int>(kHostParamCount); ++k) {
        if (kParams[k].id == id) {
            return k;
        }
    }
    return -1;
}

// All five parameters map linearly: normalized 0 is min, 1 is max. Unconstrained both ways.
inline double hostPlainOf(uint32_t k, double normalized) {
    return kParams[k].min + normalized * (kParams[k].max - kParams[k].min);
}
inline double hostNormalizedOf(uint32_t k, double plain) {
    return (plain - kParams[k].min) / (kParams[k].max - kParams[k].min);
}
// A plain value clamped into the parameter's range.
inline double hostConstrained(uint32_t k, double plain) {
    return plain < kParams[k].min   ? kParams[k].min
           : plain > kParams[k].max ? kParams[k].max
                                    : plain;
}

} // namespace testsupport
