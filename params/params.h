// The five parameters as rows that belong to no plug-in format (identifier, symbol, titles, unit,
// range, default), and the operations every parameter value passes through. Each format's layer
// builds what its host reads from these rows: the VST 3 ParameterInfo records
// (controller/parameter_info.cpp), the LV2 control ports of combvane.ttl (lv2/turtle.cpp, when
// the bundle is built).
#pragma once

#include <stddef.h>
#include <math.h>
#include <stdint.h>

enum : uint32_t {
    kParamCount = 5,
    // Identifiers, the parameters' names towards the host (saved in projects and automation).
    kParamIdFeedforwardDelay = 0x21B50A64, // ms
    kParamIdFeedbackDelay = 0x49095060,    // ms
    kParamIdBlendCoeff = 0x5386A851,
    kParamIdFeedforwardCoeff = 0x00661980,
    kParamIdFeedbackCoeff = 0x0066197C,
};

// Behaviour bits of a ParameterData row.
enum : uint32_t {
    kParamFlagOnOff = 1,       // snap to 0.0 or 1.0
    kParamFlagOnOffAlt = 2,    // same effect as bit 0
    kParamFlagInteger = 4,     // round to a whole number (unless on/off)
    kParamFlagExponential = 8, // exponential normalized <-> plain mapping
};

// Texts are ASCII. The symbol is a short name made of lowercase letters, digits and "_", for
// formats that name a parameter by such a word (LV2 port symbols, which saved sessions store).
struct ParameterData {
    uint64_t index;         // engine's number for the parameter
    double min;             // plain value at normalized 0
    double max;             // plain value at normalized 1
    double def;             // plain default
    uint32_t flags;         // kParamFlag* bits
    double logFactor;       // k of the exponential mapping, ln(max / min); read only with bit 3
    uint32_t id;            // kParamId*: the identifier hosts save in projects and automation
    const char* symbol;     // "ff_delay"
    const char* title;      // "Feedforward delay"
    const char* shortTitle; // "FF delay"
    const char* unit;       // "ms", or "" for a plain number
};

// Returned by paramIdToIndex for an identifier that is none of the five.
inline constexpr int32_t kParamNotFound = -1;

// The rows, in the order hosts list the parameters: engine index, plain range and default, flags,
// log factor, then the identifier and the texts every format shows. Constant data in the header,
// so that each format's layer can build its own records from it at compile time.
inline constexpr ParameterData parameterInData[kParamCount] = {
    {0, 0.0, 1000.0, 0.0, 0, 0.0, kParamIdFeedforwardDelay, "ff_delay", "Feedforward delay",
     "FF delay", "ms"},
    {1, 0.0, 1000.0, 0.0, 0, 0.0, kParamIdFeedbackDelay, "fb_delay", "Feedback delay", "FB delay",
     "ms"},
    {2, 0.0, 1.0, 1.0, 0, 0.0, kParamIdBlendCoeff, "blend", "Blend coefficient", "Blend coeff", ""},
    {3, -1.0, 1.0, 0.0, 0, 0.0, kParamIdFeedforwardCoeff, "ff_coeff", "Feedforward coefficient",
     "FF coeff", ""},
    // Stops short of +-1 to stay stable.
    {4, -0.999, 0.999, 0.0, 0, 0.0, kParamIdFeedbackCoeff, "fb_coeff", "Feedback coefficient",
     "FB coeff", ""},
};

// A host list position -> its row (row numbers and list positions coincide).
inline constexpr uint64_t parameterInfoToDataIndex[kParamCount] = {0, 1, 2, 3, 4};

// The operations every host value passes through, on the audio thread too (for each parameter
// change of a block), hence inline.

// Identifier -> list position 0..4, or kParamNotFound.
constexpr int32_t paramIdToIndex(uint32_t id) {
    switch (id) {
    case kParamIdFeedforwardDelay:
        return 0;
    case kParamIdFeedbackDelay:
        return 1;
    case kParamIdBlendCoeff:
        return 2;
    case kParamIdFeedforwardCoeff:
        return 3;
    case kParamIdFeedbackCoeff:
        return 4;
    default:
        return kParamNotFound;
    }
}

inline double paramNormalizedToPlain(const ParameterData* row, double normalized) {
    if (row->flags & kParamFlagExponential) {
        return exp(normalized * row->logFactor) * row->min;
    }
    return row->min + normalized * (row->max - row->min);
}

double paramPlainToNormalized(const ParameterData* row, double plain);

// Rounds half away from zero into a signed 32-bit integer. Values outside that range (and NaN)
// saturate instead of overflowing the conversion: NaN becomes INT32_MIN, like the negative side
// it is treated as.
inline double paramRoundToInt32(double v) {
    const double r = v >= 0.0 ? v + 0.5 : v + -0.5;
    if (!(r > -2147483649.0)) {
        return -2147483648.0;
    }
    if (!(r < 2147483648.0)) {
        return 2147483647.0;
    }
    return static_cast<double>(static_cast<int32_t>(r));
}

inline double paramConstrain(const ParameterData* row, double value) {
    double v = value;
    if (row->flags & (kParamFlagOnOff | kParamFlagOnOffAlt)) {
        v = v >= 0.5 ? 1.0 : 0.0; // NaN compares false and becomes 0.0
    } else if (row->flags & kParamFlagInteger) {
        v = paramRoundToInt32(v);
    }
    if (v < row->min) {
        return row->min;
    }
    if (v > row->max) {
        return row->max;
    }
    return v; // NaN passes: neither comparison holds
}

// A plain value as the engine holds it: paramConstrain, then rounded to a 32-bit float (the
// rounding comes after the constraint, never before). NaN passes, as through paramConstrain.
float paramConstrainToFloat(const ParameterData* row, double value);

// The row of a host identifier, through the link table; null when the identifier is unknown.
const ParameterData* paramRowForId(uint32_t id);
