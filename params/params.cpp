#include "params.h"

#include <math.h>

// UTF-16 literals padded with zero units to the full 128 of a String128.
#define P(id, title, shortTitle, units, def)                                                       \
    { id, u"" title, u"" shortTitle, u"" units, 0, def, 0, kParamCanAutomate }

constexpr ParameterInfo parameterInfo[kParamCount] = {
    P(kParamIdFeedforwardDelay, "Feedforward delay", "FF delay", "ms", 0.0),
    P(kParamIdFeedbackDelay, "Feedback delay", "FB delay", "ms", 0.0),
    P(kParamIdBlendCoeff, "Blend coefficient", "Blend coeff", "", 1.0),
    P(kParamIdFeedforwardCoeff, "Feedforward coefficient", "FF coeff", "", 0.5),
    P(kParamIdFeedbackCoeff, "Feedback coefficient", "FB coeff", "", 0.5),
};
#undef P

constexpr ParameterData parameterInData[kParamCount] = {
    {0, 0.0, 1000.0, 0.0, 0, 0.0},   // feedforward delay, ms
    {1, 0.0, 1000.0, 0.0, 0, 0.0},   // feedback delay, ms
    {2, 0.0, 1.0, 1.0, 0, 0.0},      // blend coefficient
    {3, -1.0, 1.0, 0.0, 0, 0.0},     // feedforward coefficient
    {4, -0.999, 0.999, 0.0, 0, 0.0}, // feedback coefficient: stops short of +-1 to stay stable
};

constexpr uint64_t parameterInfoToDataIndex[kParamCount] = {0, 1, 2, 3, 4};

// Table invariants that the operations below rely on: every range is non-empty, every row's
// engine index is its row number, the link table stays inside the rows, and each record's default
// normalized value is the normalized form of its row's plain default (linear rows).
static constexpr bool tablesConsistent() {
    for (uint32_t i = 0; i < kParamCount; ++i) {
        const ParameterData& row = parameterInData[parameterInfoToDataIndex[i]];
        if (!(row.min < row.max) || row.index != parameterInfoToDataIndex[i] ||
            parameterInfoToDataIndex[i] >= kParamCount || (row.flags & kParamFlagExponential)) {
            return false;
        }
        if ((row.def - row.min) / (row.max - row.min) != parameterInfo[i].defaultNormalizedValue) {
            return false;
        }
    }
    return true;
}
static_assert(tablesConsistent());

int32_t paramIdToIndex(ParamID id) {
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

const ParameterData* paramRowForId(ParamID id) {
    const int32_t index = paramIdToIndex(id);
    if (index == kParamNotFound) {
        return nullptr;
    }
    return &parameterInData[parameterInfoToDataIndex[index]];
}

double paramNormalizedToPlain(const ParameterData* row, double normalized) {
    if (row->flags & kParamFlagExponential) {
        return exp(normalized * row->logFactor) * row->min;
    }
    return row->min + normalized * (row->max - row->min);
}

double paramPlainToNormalized(const ParameterData* row, double plain) {
    if (row->flags & kParamFlagExponential) {
        return log(plain / row->min) / row->logFactor;
    }
    return (plain - row->min) / (row->max - row->min);
}

// Rounds half away from zero into a signed 32-bit integer. Values outside that range (and NaN)
// saturate instead of overflowing the conversion: NaN becomes INT32_MIN, like the negative side
// it is treated as.
static double roundToInt32(double v) {
    const double r = v >= 0.0 ? v + 0.5 : v + -0.5;
    if (!(r > -2147483649.0)) {
        return -2147483648.0;
    }
    if (!(r < 2147483648.0)) {
        return 2147483647.0;
    }
    return static_cast<double>(static_cast<int32_t>(r));
}

double paramConstrain(const ParameterData* row, double value) {
    double v = value;
    if (row->flags & (kParamFlagOnOff | kParamFlagOnOffAlt)) {
        v = v >= 0.5 ? 1.0 : 0.0; // NaN compares false and becomes 0.0
    } else if (row->flags & kParamFlagInteger) {
        v = roundToInt32(v);
    }
    if (v < row->min) {
        return row->min;
    }
    if (v > row->max) {
        return row->max;
    }
    return v; // NaN passes: neither comparison holds
}

float paramConstrainToFloat(const ParameterData* row, double value) {
    return static_cast<float>(paramConstrain(row, value));
}
