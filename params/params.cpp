#include "params.h"

#include <math.h>

// Table invariants that the operations below rely on: every range is non-empty and holds its
// default, every row's engine index is its row number, the link table stays inside the rows, the
// rows are linear, and each identifier finds its own row.
static constexpr bool tablesConsistent() {
    for (uint32_t i = 0; i < kParamCount; ++i) {
        const ParameterData& row = parameterInData[parameterInfoToDataIndex[i]];
        if (!(row.min < row.max) || !(row.min <= row.def && row.def <= row.max) ||
            row.index != parameterInfoToDataIndex[i] ||
            parameterInfoToDataIndex[i] >= kParamCount || (row.flags & kParamFlagExponential) ||
            paramIdToIndex(row.id) != int32_t(i)) {
            return false;
        }
    }
    return true;
}
static_assert(tablesConsistent());

const ParameterData* paramRowForId(uint32_t id) {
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
