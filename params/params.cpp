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

const ParameterData* paramRowForId(ParamID id) {
    const int32_t index = paramIdToIndex(id);
    if (index == kParamNotFound) {
        return nullptr;
    }
    return &parameterInData[parameterInfoToDataIndex[index]];
}

double paramPlainToNormalized(const ParameterData* row, double plain) {
    if (row->flags & kParamFlagExponential) {
        return log(plain / row->min) / row->logFactor;
    }
    return (plain - row->min) / (row->max - row->min);
}

float paramConstrainToFloat(const ParameterData* row, double value) {
    return static_cast<float>(paramConstrain(row, value));
}
