// The parameter rows as every format reads them, and the four value operations on every path:
// linear rows of the table, and test rows for the on/off, integer and exponential bits. The VST 3
// records built from the rows are checked in tests/controller/parameter_info_test.cpp.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "expected_params.h"
#include "params.h"

namespace {

// An ASCII row text as the UTF-16 text of the expected table.
std::u16string utf16(const char* s) {
    return std::u16string(s, s + strlen(s));
}

using testsupport::kParams;

// Every fact of each row against the independently written table: what any format shows
// (identifier, symbol, titles, unit) and what the operations work with (range, default, flags).
TEST(ParameterRows, AreTheFiveParameters) {
    ASSERT_EQ(5u, kParamCount);
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i, parameterInfoToDataIndex[i]);
        const ParameterData& row = parameterInData[parameterInfoToDataIndex[i]];
        EXPECT_EQ(i, row.index);
        EXPECT_EQ(kParams[i].id, row.id);
        EXPECT_STREQ(kParams[i].symbol, row.symbol);
        EXPECT_EQ(std::u16string(kParams[i].title), utf16(row.title));
        EXPECT_EQ(std::u16string(kParams[i].shortTitle), utf16(row.shortTitle));
        EXPECT_EQ(std::u16string(kParams[i].units), utf16(row.unit));
        EXPECT_EQ(kParams[i].min, row.min);
        EXPECT_EQ(kParams[i].max, row.max);
        EXPECT_EQ(kParams[i].def, row.def);
        EXPECT_EQ(0u, row.flags);
        EXPECT_EQ(0.0, row.logFactor);
        EXPECT_EQ(kParams[i].defaultNormalized, paramPlainToNormalized(&row, row.def));
    }
}

TEST(ParameterIds, LookupTable) {
    struct Case {
        uint32_t id;
        int32_t index;
    };
    const Case cases[] = {
        {kParams[0].id, 0},
        {kParams[1].id, 1},
        {kParams[2].id, 2},
        {kParams[3].id, 3},
        {kParams[4].id, 4},
        {0, -1},
        {1, -1},
        {kParams[4].id + 1, -1},
        {kParams[3].id + 1, -1},
        {0xFFFFFFFF, -1},
        {kParams[0].id + 1, -1},
        {kParams[4].id - 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const int32_t index = paramIdToIndex(c.id);
        if (c.index < 0) {
            EXPECT_EQ(kParamNotFound, index);
            EXPECT_EQ(nullptr, paramRowForId(c.id));
        } else {
            EXPECT_EQ(c.index, index);
            EXPECT_EQ(&parameterInData[c.index], paramRowForId(c.id));
        }
    }
}

// The operations on the five real rows.
TEST(ParameterMapping, LinearRows) {
    struct Case {
        uint32_t row;
        double normalized;
        double plain;       // paramNormalizedToPlain
        double constrained; // paramConstrain of that
    };
    const Case cases[] = {
        {4, 0.0, -0.999, -0.999},  {4, 0.5, 0.0, 0.0},       {4, 1.0, 0.999, 0.999},
        {4, 0.75, 0.4995, 0.4995}, {0, 1.5, 1500.0, 1000.0}, {0, -0.1, -100.0, 0.0},
        {0, 0.5, 500.0, 500.0},    {1, 1.0, 1000.0, 1000.0}, {2, 0.25, 0.25, 0.25},
        {2, 2.0, 2.0, 1.0},        {3, 0.0, -1.0, -1.0},     {3, 0.5, 0.0, 0.0},
        {3, -1.0, -3.0, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " n " << c.normalized);
        const ParameterData* row = &parameterInData[c.row];
        const double plain = paramNormalizedToPlain(row, c.normalized);
        EXPECT_DOUBLE_EQ(c.plain, plain);
        EXPECT_DOUBLE_EQ(c.constrained, paramConstrain(row, plain));
        // Back to normalized: the inverse mapping, not limited either.
        EXPECT_NEAR(c.normalized, paramPlainToNormalized(row, plain), 1e-15);
    }
    // The exact ends and centre of the feedback coefficient.
    const ParameterData* fb = &parameterInData[4];
    EXPECT_EQ(-0.999, paramNormalizedToPlain(fb, 0.0));
    EXPECT_EQ(0.0, paramNormalizedToPlain(fb, 0.5));
    EXPECT_EQ(0.999, paramNormalizedToPlain(fb, 1.0));
    EXPECT_EQ(0.5, paramPlainToNormalized(fb, 0.0));
    // Plain values outside the range give normalized values outside 0..1.
    EXPECT_EQ(2.0, paramPlainToNormalized(&parameterInData[0], 2000.0));
    EXPECT_EQ(-0.5, paramPlainToNormalized(&parameterInData[1], -500.0));
}

TEST(ParameterConstrain, ContinuousRows) {
    const ParameterData* ffCoeff = &parameterInData[3];
    EXPECT_EQ(-1.0, paramConstrain(ffCoeff, -1.7));
    EXPECT_EQ(0.25, paramConstrain(ffCoeff, 0.25));
    EXPECT_EQ(1.0, paramConstrain(ffCoeff, INFINITY));
    EXPECT_EQ(-1.0, paramConstrain(ffCoeff, -INFINITY));
    EXPECT_TRUE(isnan(paramConstrain(ffCoeff, NAN))); // NaN passes the clamp unchanged
    EXPECT_EQ(1000.0, paramConstrain(&parameterInData[0], 1000.0));
    EXPECT_EQ(0.0, paramConstrain(&parameterInData[0], 0.0));
    EXPECT_EQ(-0.999, paramConstrain(&parameterInData[4], -1.0));
}

// Rows that the plug-in's table does not have, for the on/off, integer and exponential bits.
ParameterData testRow(double min, double max, uint32_t flags, double logFactor = 0.0) {
    return ParameterData{.index = 7,
                         .min = min,
                         .max = max,
                         .def = min,
                         .flags = flags,
                         .logFactor = logFactor,
                         .id = 7,
                         .symbol = "test",
                         .title = "Test",
                         .shortTitle = "Test",
                         .unit = ""};
}

TEST(ParameterConstrain, FlagPaths) {
    struct Case {
        const char* name;
        double min, max;
        uint32_t flags;
        double in;
        double out; // NaN: expect NaN
    };
    const double wide = 1e6;
    const Case cases[] = {
        // On/off (bit 0, or bit 1 alone): snap at 0.5, NaN to 0, then clamp.
        {"onoff 0.5", 0, 1, 1, 0.5, 1.0},
        {"onoff 0.49", 0, 1, 1, 0.49, 0.0},
        {"onoff NaN", 0, 1, 1, NAN, 0.0},
        {"onoff 7", 0, 1, 1, 7.0, 1.0},
        {"onoff -3", 0, 1, 1, -3.0, 0.0},
        {"onoff bit1 0.5", 0, 1, 2, 0.5, 1.0},
        {"onoff bit1 0.2", 0, 1, 2, 0.2, 0.0},
        {"onoff both bits", 0, 1, 3, 0.7, 1.0},
        {"onoff range 2..5", 2, 5, 1, 0.9, 2.0},
        {"onoff range 2..5 high", 2, 5, 1, 0.6, 2.0},
        {"onoff range -5..0.5", -5, 0.5, 1, 0.6, 0.5},
        // Integer (bit 2): halves away from zero.
        {"int 2.5", -wide, wide, 4, 2.5, 3.0},
        {"int -2.5", -wide, wide, 4, -2.5, -3.0},
        {"int 2.49", -wide, wide, 4, 2.49, 2.0},
        {"int -0.4", -wide, wide, 4, -0.4, 0.0},
        {"int -0.5", -wide, wide, 4, -0.5, -1.0},
        {"int 0.5", -wide, wide, 4, 0.5, 1.0},
        {"int 7", -wide, wide, 4, 7.0, 7.0},
        {"int clamp", 0, 10, 4, 10.6, 10.0},
        {"int clamp low", 0, 10, 4, -0.6, 0.0},
        // Beyond the 32-bit range the rounding saturates; a NaN takes the negative side.
        {"int huge", -1e300, 1e300, 4, 1e12, 2147483647.0},
        {"int huge negative", -1e300, 1e300, 4, -1e12, -2147483648.0},
        {"int NaN", -1e300, 1e300, 4, NAN, -2147483648.0},
        {"int NaN clamped", -1, 1, 4, NAN, -1.0},
        // On/off wins over integer when both are set.
        {"onoff and int 2.5", -wide, wide, 1 | 4, 2.5, 1.0},
        {"onoff and int 0.3", -wide, wide, 2 | 4, 0.3, 0.0},
        // Higher bits and the exponential bit change nothing in constrain.
        {"bit 4", -1, 1, 16, 0.3, 0.3},
        {"exponential", 1, 100, 8, 2.5, 2.5},
        {"exponential clamp", 1, 100, 8, 0.5, 1.0},
        {"none NaN", -1, 1, 0, NAN, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParameterData row = testRow(c.min, c.max, c.flags);
        const double v = paramConstrain(&row, c.in);
        if (isnan(c.out)) {
            EXPECT_TRUE(isnan(v));
        } else {
            EXPECT_EQ(c.out, v);
            EXPECT_FALSE(signbit(v) && v == 0.0 && !signbit(c.out)) << "sign of zero";
        }
    }
}

TEST(ParameterMapping, ExponentialRows) {
    // 20 Hz .. 20 kHz with k = ln(max / min).
    const double k = log(20000.0 / 20.0);
    const ParameterData row = testRow(20.0, 20000.0, 8, k);
    struct Case {
        double normalized;
        double plain;
    };
    const Case cases[] = {
        {0.0, 20.0},        {1.0, 20000.0},      {0.5, 20.0 * sqrt(1000.0)},
        {1.0 / 3.0, 200.0}, {2.0 / 3.0, 2000.0}, {1.5, 20.0 * pow(1000.0, 1.5)}, // not limited
        {-1.0, 0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.normalized);
        EXPECT_NEAR(c.plain, paramNormalizedToPlain(&row, c.normalized), c.plain * 1e-12);
        EXPECT_NEAR(c.normalized, paramPlainToNormalized(&row, c.plain), 1e-12);
    }
    // Exactly exp(n * k) * min and ln(p / min) / k, in that order of operations.
    EXPECT_EQ(exp(0.3 * k) * 20.0, paramNormalizedToPlain(&row, 0.3));
    EXPECT_EQ(log(700.0 / 20.0) / k, paramPlainToNormalized(&row, 700.0));
    // The factor is read only with bit 3: the same row without it maps linearly.
    const ParameterData linear = testRow(20.0, 20000.0, 0, k);
    EXPECT_EQ(20.0 + 0.5 * 19980.0, paramNormalizedToPlain(&linear, 0.5));
    EXPECT_EQ((700.0 - 20.0) / 19980.0, paramPlainToNormalized(&linear, 700.0));
}

TEST(ParameterMapping, HostValueToPlainValue) {
    // What the processor and the controller do with a host value: map, then constrain.
    struct Case {
        uint32_t id;
        double normalized;
        double value;
    };
    const Case cases[] = {
        {kParams[testsupport::kFbCoeff].id, 0.75, -0.999 + 0.75 * 1.998},
        {kParams[testsupport::kFfDelay].id, 1.5, 1000.0},
        {kParams[testsupport::kFbDelay].id, -0.25, 0.0},
        {kParams[testsupport::kBlend].id, 0.125, 0.125},
        {kParams[testsupport::kFfCoeff].id, 0.75, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const ParameterData* row = paramRowForId(c.id);
        ASSERT_NE(nullptr, row);
        EXPECT_EQ(c.value, paramConstrain(row, paramNormalizedToPlain(row, c.normalized)));
    }
    // The feedback coefficient's 0.75 is 0.4995 once stored as a 32-bit float.
    const ParameterData* fb = paramRowForId(kParams[testsupport::kFbCoeff].id);
    EXPECT_EQ(0.4995f, static_cast<float>(paramConstrain(fb, paramNormalizedToPlain(fb, 0.75))));
}

} // namespace
