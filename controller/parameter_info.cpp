#include "parameter_info.h"

// An ASCII text into a String128: one UTF-16 unit a character, zero units up to the end. False
// for a text that does not fit with its terminator or holds a character outside ASCII.
static constexpr bool putText(char16 (&out)[128], const char* text) {
    size_t n = 0;
    for (; text[n] != '\0'; ++n) {
        const unsigned char c = static_cast<unsigned char>(text[n]);
        if (n == 127 || c > 0x7F) {
            return false;
        }
        out[n] = static_cast<char16>(c);
    }
    for (; n < 128; ++n) {
        out[n] = 0;
    }
    return true;
}

// A row's record: its identifier and texts, no steps, the normalized form of its plain default
// (every row maps linearly), no unit group, automatable. `ok` is false when a text does not fit.
struct BuiltRecords {
    ParameterInfo records[kParamCount];
    bool ok;
};

static constexpr BuiltRecords buildRecords() {
    BuiltRecords built = {};
    built.ok = true;
    for (uint32_t i = 0; i < kParamCount; ++i) {
        const ParameterData& row = parameterInData[parameterInfoToDataIndex[i]];
        ParameterInfo& info = built.records[i];
        info.id = row.id;
        built.ok = built.ok && putText(info.title, row.title) &&
                   putText(info.shortTitle, row.shortTitle) && putText(info.units, row.unit);
        info.stepCount = 0;
        info.defaultNormalizedValue = (row.def - row.min) / (row.max - row.min);
        info.unitId = 0;
        info.flags = kParamCanAutomate;
    }
    return built;
}

static constexpr BuiltRecords kBuilt = buildRecords();
static_assert(kBuilt.ok, "every title, short title and unit is ASCII and fits a String128");

// Copied out of kBuilt at compile time: constant data, like a table written out by hand.
constexpr ParameterInfo parameterInfo[kParamCount] = {
    kBuilt.records[0], kBuilt.records[1], kBuilt.records[2], kBuilt.records[3], kBuilt.records[4],
};
static_assert(kParamCount == 5, "one initializer a row above");
