// The number text writer on its own, for the one input no normalized value reaches (-0.0) and
// for the count of units it reports.
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>

#include <limits>
#include <string>

#include "value_text.h"

namespace {

// Each row pairs a double with the exact text expected; the loop test narrows the written units to
// char so they compare with it, and a separate test covers the buffer limit.
struct WriterCase {
    double value;
    const char* text;
};

// Extra decimals are cut, not rounded (-0.999 gives -0.99), and even 0.25, exact in binary, is
// expected as 0.24, so printf cannot supply new rows. -1e-300 keeps its minus sign, while -0.0 and
// NaN lose theirs.
const WriterCase kWriterCases[] = {
    {-0.0, "0.00"},
    {0.0, "0.00"},
    {-1e-300, "-0.00"},
    {0.5, "0.50"},
    {-0.999, "-0.99"},
    {12.345, "12.34"},
    {0.3, "0.29"},
    {0.25, "0.24"},
    {123.39999999999999, "123.39"},
    {-250.0, "-250.00"},
    {std::numeric_limits<double>::infinity(), "inf"},
    {-std::numeric_limits<double>::infinity(), "-inf"},
    {-std::numeric_limits<double>::quiet_NaN(), "nan"},
    {-DBL_MAX, "-inf"},
};

TEST(ValueTextWriter, TextsAndLengths) {
    for (const WriterCase& c : kWriterCases) {
        SCOPED_TRACE(c.text);
        char16 units[kValueTextUnits];
        for (char16& u : units) {
            // A nonzero filler makes a missing terminator or a write just past it show up below.
            u = 0xABCD;
        }
        const int32_t n = valueTextFromPlain(c.value, units);
        std::string s;
        for (int32_t i = 0; i < n; ++i) {
            s.push_back(static_cast<char>(units[i]));
        }
        EXPECT_EQ(s, c.text);
        EXPECT_EQ(static_cast<size_t>(n), strlen(c.text));
        EXPECT_EQ(units[n], 0);
        // Reads one unit beyond the terminator, so a row's text may have at most kValueTextUnits -
        // 2 units.
        EXPECT_EQ(units[n + 1], 0xABCD);
    }
}

TEST(ValueTextWriter, LongestTextEndsInTheLastUnit) {
    char16 units[kValueTextUnits];
    // Sign, 123 integer digits, point and two decimals make 127 units, and the terminator takes
    // the last one.
    EXPECT_EQ(valueTextFromPlain(-9.99e122, units), kValueTextUnits - 1);
    EXPECT_EQ(units[kValueTextUnits - 1], 0);
    EXPECT_EQ(units[0], u'-');
    EXPECT_EQ(units[kValueTextUnits - 4], u'.');
}

TEST(ValueTextReader, NullReadsAsZero) {
    EXPECT_EQ(valueTextToPlain(nullptr), 0.0);
}

} // namespace
