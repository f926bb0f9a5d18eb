// Parameter values as text and back, through the built bundle: the controller's two text
// operations and the exported TCharToD. The blend coefficient maps normalized n to plain n
// exactly (for every double but -0.0), so it carries any plain value to the text writer.
#include "controller_fixture.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <limits>
#include <random>

using namespace hostlib;
using namespace ctltest;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct TextCase {
    ParamID id;
    double normalized;
    double plain; // what the normalized value maps to (checked first)
    const char* text;
};

// Every row of the worked examples, each plain value reached from a normalized input. -0.0 has
// no normalized input (min + n * range is +0.0 for n = -0.0 on every row); the host still gets
// "0.00" for n = -0.0, and the writer's own handling of -0.0 is covered by the unit test.
const TextCase kWorkedExamples[] = {
    {kFfDelay, 0.0, 0.0, "0.00"},
    {kBlend, -0.0, 0.0, "0.00"},
    {kBlend, 0.5, 0.5, "0.50"},
    {kFbCoeff, 0.0, -0.999, "-0.99"},
    {kFbCoeff, 1.0, 0.999, "0.99"},
    {kFfCoeff, 0.0, -1.0, "-1.00"},
    {kFfDelay, 1.0, 1000.0, "1000.00"},
    {kFfDelay, 0.012345, 12.345, "12.34"},
    {kBlend, 0.3, 0.3, "0.29"},
    {kBlend, 0.25, 0.25, "0.24"},
    {kFfDelay, 0.1234, 123.39999999999999, "123.39"},
    {kFfDelay, -0.25, -250.0, "-250.00"},
    {kFfDelay, 2.0, 2000.0, "2000.00"},
};

// The edge cases of each parameter, normalized input to text.
const TextCase kEdgeCases[] = {
    {kFfDelay, 0.5, 500.0, "500.00"},
    {kFbDelay, 1.0, 1000.0, "1000.00"},
    {kFbDelay, 2.0, 2000.0, "2000.00"},
    {kFbCoeff, 0.5, 0.0, "0.00"},
    {kFbCoeff, 0.25, -0.4995, "-0.49"},
    {kFfCoeff, 0.25, -0.5, "-0.50"},
    {kFfCoeff, 0.75, 0.5, "0.50"},
    {kFfCoeff, 1.0, 1.0, "1.00"},
    {kBlend, 1.0, 1.0, "1.00"},
    {kBlend, 0.01, 0.01, "0.00"}, // 0.01 / (0.1 * 0.1) is just below 1: cut to 0
    {kBlend, 0.999, 0.999, "0.99"},
    {kBlend, 0.0001, 0.0001, "0.00"},
    {kFfDelay, 1e-6, 0.001, "0.00"},
    {kFfDelay, 0.001, 1.0, "1.00"},
    {kFfDelay, 0.01, 10.0, "10.00"},
    {kFfDelay, 0.1, 100.0, "100.00"},
};

void checkTextCases(ControllerTest* t, const TextCase* cases, size_t n,
                    double (ControllerTest::*toPlain)(ParamID, double),
                    tresult (ControllerTest::*text)(ParamID, double, std::string*,
                                                    std::vector<char16>*)) {
    for (size_t i = 0; i < n; ++i) {
        const TextCase& c = cases[i];
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.id << std::dec << " n=" << c.normalized << " -> " << c.text);
        ASSERT_EQ((t->*toPlain)(c.id, c.normalized), c.plain);
        std::string s;
        std::vector<char16> units;
        ASSERT_EQ((t->*text)(c.id, c.normalized, &s, &units), kOk);
        EXPECT_EQ(s, c.text);
        // The terminator follows the text, and the rest of the host's array is untouched.
        const size_t len = strlen(c.text);
        EXPECT_EQ(units[len], 0);
        for (size_t k = len + 1; k < 128; ++k) {
            ASSERT_EQ(units[k], kSentinel) << "unit " << k;
        }
    }
}

class ValueTextTest : public ControllerTest {
protected:
    void check(const TextCase* cases, size_t n) {
        checkTextCases(this, cases, n, &ControllerTest::toPlain, &ControllerTest::stringByValue);
    }
};

TEST_F(ValueTextTest, WorkedExamples) {
    check(kWorkedExamples, sizeof kWorkedExamples / sizeof kWorkedExamples[0]);
}

TEST_F(ValueTextTest, EdgeCasesOfEachParameter) {
    check(kEdgeCases, sizeof kEdgeCases / sizeof kEdgeCases[0]);
}

TEST_F(ValueTextTest, TextIgnoresTheStoredValue) {
    ASSERT_EQ(setNormalized(kFfDelay, 0.75), kOk);
    std::string s;
    ASSERT_EQ(stringByValue(kFfDelay, 0.5, &s), kOk);
    EXPECT_EQ(s, "500.00");
    EXPECT_EQ(normalized(kFfDelay), 0.75);
}

TEST_F(ValueTextTest, UnknownIdentifierWritesNothing) {
    for (ParamID id : {0u, 1u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        std::vector<char16> units;
        EXPECT_EQ(stringByValue(id, 0.5, nullptr, &units), kFalse);
        for (char16 u : units) {
            ASSERT_EQ(u, kSentinel);
        }
        double n = 12345.0;
        EXPECT_EQ(valueByString(id, "0.5", &n), kFalse);
        EXPECT_EQ(n, 12345.0);
    }
}

TEST_F(ValueTextTest, NullHostPointersAreRefused) {
    // The identifier is checked first: an unknown one answers kResultFalse whatever the pointers.
    EXPECT_EQ(ctl->vtbl->getParamStringByValue(ctl, 0, 0.5, nullptr), kFalse);
    EXPECT_EQ(ctl->vtbl->getParamValueByString(ctl, 0, nullptr, nullptr), kFalse);
    EXPECT_EQ(ctl->vtbl->getParamStringByValue(ctl, kFfDelay, 0.5, nullptr), kInvalidArg);
    double n = 7.0;
    EXPECT_EQ(ctl->vtbl->getParamValueByString(ctl, kFfDelay, nullptr, &n), kInvalidArg);
    EXPECT_EQ(n, 7.0);
    std::vector<char16> text = utf16("250");
    EXPECT_EQ(ctl->vtbl->getParamValueByString(ctl, kFfDelay, text.data(), nullptr), kInvalidArg);
}

// ---------------------------------------------------------------------------------------------
// Values the host should never send, and plain values far outside every range. The texts stay
// short and terminated; "nan", "inf" and "-inf" are the only texts with other units than "-",
// "." and digits.

struct ExtremeCase {
    const char* name;
    ParamID id;
    double normalized;
    const char* text;
};

const ExtremeCase kExtremeCases[] = {
    {"NaN", kBlend, kNaN, "nan"},
    {"negative NaN", kBlend, -kNaN, "nan"},
    {"NaN with payload", kBlend, doubleFromBits(0x7FF80000DEADBEEFull), "nan"},
    {"signalling NaN", kBlend, doubleFromBits(0x7FF0000000000001ull), "nan"},
    {"negative NaN with payload", kBlend, doubleFromBits(0xFFFFFFFFFFFFFFFFull), "nan"},
    {"NaN on a delay", kFfDelay, kNaN, "nan"},
    {"+inf", kBlend, kInf, "inf"},
    {"-inf", kBlend, -kInf, "-inf"},
    {"+inf on a coefficient", kFfCoeff, kInf, "inf"},
    {"-inf on the feedback coefficient", kFbCoeff, -kInf, "-inf"},
    {"DBL_MAX", kBlend, DBL_MAX, "inf"},
    {"-DBL_MAX", kBlend, -DBL_MAX, "-inf"},
    {"DBL_MAX on a delay overflows to inf", kFfDelay, DBL_MAX, "inf"},
    {"1e300 on a delay", kFbDelay, 1e300, "inf"},
    {"2e123", kBlend, 2e123, "inf"},
    {"-2e123", kBlend, -2e123, "-inf"},
    {"1e200", kBlend, 1e200, "inf"},
    {"smallest subnormal", kBlend, doubleFromBits(1), "0.00"},
    {"negative smallest subnormal", kBlend, -doubleFromBits(1), "-0.00"},
    {"largest subnormal", kBlend, doubleFromBits(0x000FFFFFFFFFFFFFull), "0.00"},
    {"DBL_MIN", kBlend, DBL_MIN, "0.00"},
    {"-DBL_MIN", kBlend, -DBL_MIN, "-0.00"},
    {"1e22", kBlend, 1e22, "10000000000000000000000.00"},
    {"2^53", kBlend, 9007199254740992.0, "9007199254740992.00"},
    {"-(2^53 - 1)", kBlend, -9007199254740991.0, "-9007199254740991.00"},
};

TEST_F(ValueTextTest, NonFiniteAndHugeValuesGiveShortTerminatedTexts) {
    for (const ExtremeCase& c : kExtremeCases) {
        SCOPED_TRACE(c.name);
        std::string s;
        std::vector<char16> units;
        ASSERT_EQ(stringByValue(c.id, c.normalized, &s, &units), kOk);
        EXPECT_EQ(s, c.text);
        const size_t len = strlen(c.text);
        EXPECT_EQ(units[len], 0);
        for (size_t k = len + 1; k < 128; ++k) {
            ASSERT_EQ(units[k], kSentinel) << "unit " << k;
        }
    }
}

// What a finite text must look like: an optional "-" (exactly when the value is below 0), the
// integer digits without a leading zero (or one "0"), ".", two digits. From 10^22 up the powers
// of ten found by repeated multiplication are no longer exact, and one just above the value can
// leave a leading "0" (9.9999999999999992e22 shows as "099999999999999976631753.44").
::testing::AssertionResult wellFormed(const std::string& s, double v) {
    size_t i = 0;
    if (v < 0.0) {
        if (s.empty() || s[0] != '-') {
            return ::testing::AssertionFailure() << "missing sign in '" << s << "'";
        }
        i = 1;
    }
    const size_t intStart = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        ++i;
    }
    const size_t intDigits = i - intStart;
    if (intDigits == 0 || (intDigits > 1 && s[intStart] == '0' && fabs(v) < 1e22)) {
        return ::testing::AssertionFailure() << "bad integer part in '" << s << "'";
    }
    if (s.size() != i + 3 || s[i] != '.' || s[i + 1] < '0' || s[i + 1] > '9' || s[i + 2] < '0' ||
        s[i + 2] > '9') {
        return ::testing::AssertionFailure() << "bad decimals in '" << s << "'";
    }
    return ::testing::AssertionSuccess();
}

// The text against the value it shows: decimals are cut, so the text lies at most about one
// unit of the last decimal below the magnitude (and never noticeably above it); for huge
// magnitudes, where the digits past the double's precision are noise, within a relative 1e-13.
::testing::AssertionResult closeToValue(const std::string& s, double v) {
    const double shown = fabs(strtod(s.c_str(), nullptr));
    const double m = fabs(v);
    const double slack = m * 1e-15 + 1e-300;
    if (m < 1e12) {
        if (shown > m + slack || shown < m - 0.0101 - slack) {
            return ::testing::AssertionFailure() << "'" << s << "' for " << m;
        }
    } else if (fabs(shown - m) > m * 1e-13) {
        return ::testing::AssertionFailure() << "'" << s << "' for " << m;
    }
    return ::testing::AssertionSuccess();
}

// Every text of a finite value below 10^123 is a well-formed number close to the value;
// anything else is one of the three words; and nothing is longer than 127 units or touches
// the array after the terminator.
void checkAnyValue(ControllerTest* t, double v) {
    SCOPED_TRACE(testing::Message() << "plain " << v << " bits " << std::hex << bitsOf(v));
    std::string s;
    std::vector<char16> units;
    ASSERT_EQ(t->stringByValue(kBlend, v, &s, &units), kOk);
    ASSERT_LE(s.size(), 127u);
    ASSERT_EQ(units[s.size()], 0);
    for (size_t k = s.size() + 1; k < 128; ++k) {
        ASSERT_EQ(units[k], kSentinel) << "unit " << k;
    }
    if (isnan(v)) {
        ASSERT_EQ(s, "nan");
    } else if (s == "inf" || s == "-inf") {
        // Only infinities and magnitudes from about 10^123 up get the overflow text.
        ASSERT_GE(fabs(v), 9.99999999999e122);
        ASSERT_EQ(s, v < 0 ? "-inf" : "inf");
    } else {
        ASSERT_LT(fabs(v), 1.00000000001e123);
        ASSERT_TRUE(wellFormed(s, v));
        ASSERT_TRUE(closeToValue(s, v));
    }
}

TEST_F(ValueTextTest, LongestTextsFitWithTheirTerminator) {
    // 123 integer digits with sign, point and two decimals: 127 units and the terminator.
    for (double v : {-9.99e122, 9.99e122, -1.2345678901234567e122, 1.2345678901234567e122}) {
        SCOPED_TRACE(v);
        std::string s;
        std::vector<char16> units;
        ASSERT_EQ(stringByValue(kBlend, v, &s, &units), kOk);
        EXPECT_EQ(s.size(), v < 0 ? 127u : 126u);
        EXPECT_EQ(units[s.size()], 0);
        checkAnyValue(this, v);
    }
}

TEST_F(ValueTextTest, AroundEveryPowerOfTen) {
    // The places where the digit steps are at their least exact: just below, at and above
    // d * 10^k, up to the last magnitude that still fits and beyond it.
    for (int k = 0; k <= 125; ++k) {
        const double p = pow(10.0, k);
        for (int d = 1; d <= 10; ++d) {
            const double c = d * p;
            double below = c, above = c;
            for (int step = 0; step < 40; ++step) {
                below = nextafter(below, 0.0);
                above = nextafter(above, kInf);
                checkAnyValue(this, below);
                checkAnyValue(this, -above);
                if (HasFatalFailure()) {
                    return;
                }
            }
            checkAnyValue(this, c);
        }
    }
}

TEST_F(ValueTextTest, RandomDoublesOfEveryMagnitude) {
    std::mt19937_64 rng(20240611);
    for (int i = 0; i < 200000; ++i) {
        const double v = doubleFromBits(rng());
        checkAnyValue(this, v);
        if (HasFatalFailure()) {
            return;
        }
    }
    // Values in the parameters' own ranges, more densely.
    std::uniform_real_distribution<double> inRange(-1000.0, 1000.0);
    for (int i = 0; i < 200000; ++i) {
        checkAnyValue(this, inRange(rng));
        if (HasFatalFailure()) {
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Text to value

struct ParseCase {
    ParamID id;
    const char* text;
    double normalized;
};

// Each parameter's text read back as a plain value and mapped, without limits.
const ParseCase kParseCases[] = {
    {kFfDelay, "250", 0.25},
    {kFfDelay, "250 ms", 0.25},
    {kFfDelay, "12.345", 0.012345},
    {kFfDelay, "abc", 0.0},
    {kFfDelay, "", 0.0},
    {kFfDelay, "2000", 2.0},
    {kFfDelay, "-250", -0.25},
    {kFfDelay, "1000.00", 1.0},
    {kFbDelay, "500.00", 0.5},
    {kFbCoeff, "-0.5", 0.24974974974974976},
    {kFbCoeff, "0.5", 0.7502502502502503},
    {kFbCoeff, "abc", 0.5},
    {kFfCoeff, "-1", 0.0},
    {kFfCoeff, "-", 0.5},
    {kFfCoeff, ".5", 0.75},
    {kFfCoeff, "abc", 0.5},
    {kFfCoeff, "1", 1.0},
    {kBlend, "0.29", 0.29000000000000004},  // "0.3" shows as "0.29", which reads back lower
    {kBlend, "0.01", 0.010000000000000002}, // weights by repeated x 0.1; a division gives 0.01
    {kBlend, "1,5", 1.0},
    {kBlend, "1e3", 1.0},
    {kBlend, " 5", 0.0},
    {kBlend, "+5", 0.0},
};

TEST_F(ValueTextTest, ParsesHostText) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id << std::dec << " '" << c.text << "'");
        double n = -12345.0;
        ASSERT_EQ(valueByString(c.id, c.text, &n), kOk);
        EXPECT_EQ(n, c.normalized);
    }
}

// The value of a text "i.dd" with the decimals weighted two ways: by repeated multiplication by
// 0.1 (the plug-in's rule) and by division by 10. The texts where the two differ are the ones
// that tell the rule apart ("0.01" is the first, kept as a row of the table above).
struct Weighted {
    double byTenths, byDivision;
};
Weighted weightTwoDecimals(int integer, int d1, int d2) {
    double tenths = integer, divided = integer;
    double p = 1.0, q = 1.0;
    p = p * 0.1;
    q = q / 10.0;
    tenths = tenths + d1 * p;
    divided = divided + d1 * q;
    p = p * 0.1;
    q = q / 10.0;
    tenths = tenths + d2 * p;
    divided = divided + d2 * q;
    return {tenths, divided};
}

TEST_F(ValueTextTest, DecimalsAreWeightedByRepeatedTenths) {
    for (int i = 0; i <= 1; ++i) {
        for (int d = 0; d < 100; ++d) {
            const Weighted w = weightTwoDecimals(i, d / 10, d % 10);
            if (w.byTenths == w.byDivision) {
                continue;
            }
            char text[8];
            snprintf(text, sizeof text, "%d.%02d", i, d);
            SCOPED_TRACE(text);
            double n = -1.0;
            ASSERT_EQ(valueByString(kBlend, text, &n), kOk);
            EXPECT_EQ(bitsOf(n), bitsOf(w.byTenths)); // on the blend, normalized is plain
        }
    }
}

TEST_F(ValueTextTest, TextOfEveryTableValueReadsBackAtOrJustInsideIt) {
    for (ParamID id : kParamIds) {
        for (int i = 0; i <= 1000; ++i) {
            const double n = i / 1000.0;
            SCOPED_TRACE(testing::Message() << std::hex << id << std::dec << " n=" << n);
            std::string s;
            ASSERT_EQ(stringByValue(id, n, &s), kOk);
            ASSERT_LE(s.size(), 7u); // "1000.00" at most
            double back = 0.0;
            ASSERT_EQ(valueByString(id, s, &back), kOk);
            // Cut toward zero: the magnitude comes back at most about 0.01 lower, never higher.
            const double plain = fabs(toPlain(id, n)), plainBack = fabs(toPlain(id, back));
            EXPECT_LE(plainBack, plain + 1e-12);
            EXPECT_GE(plainBack, plain - 0.0101);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// TCharToD, called as a host calls it: through the module's exported symbol.

using TCharToDFn = void (*)(const char16*, double*);

struct TCharCase {
    const char* text;
    uint64_t bits; // the exact double
};

const TCharCase kTCharCases[] = {
    {"250", bitsOf(250.0)},
    {"250 ms", bitsOf(250.0)},
    {"12.345", bitsOf(12.345)},
    {"abc", bitsOf(0.0)},
    {"-0.5", bitsOf(-0.5)},
    {"0.5", bitsOf(0.5)},
    {"-1", bitsOf(-1.0)},
    {"-", bitsOf(-0.0)}, // a lone sign: negative zero
    {".5", bitsOf(0.5)},
    {"1,5", bitsOf(1.0)},
    {"1e3", bitsOf(1.0)},
    {" 5", bitsOf(0.0)},
    {"+5", bitsOf(0.0)},
    {"0.3", bitsOf(0.30000000000000004)},
    {"", bitsOf(0.0)},
    {"5.", bitsOf(5.0)},
    {"5.x", bitsOf(5.0)},
    {"1.2.3", bitsOf(1.2)},
    {"--5", bitsOf(-0.0)},
    {"-.5", bitsOf(-0.5)},
    {"-abc", bitsOf(-0.0)},
    {"007", bitsOf(7.0)},
    {"-1000.00", bitsOf(-1000.0)},
    {"0.01", bitsOf(0.010000000000000002)}, // repeated x 0.1, not 1 / 100
};

class TCharToDTest : public BundleTest {
public:
    void SetUp() override {
        BundleTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        parse = reinterpret_cast<TCharToDFn>(moduleSymbol(module, "TCharToD"));
    }
    double read(const std::vector<char16>& text) {
        double v = -12345.0;
        parse(text.data(), &v);
        return v;
    }
    TCharToDFn parse = nullptr;
};

#if defined(_WIN32)
TEST_F(TCharToDTest, NotExportedOnWindows) {
    EXPECT_EQ(parse, nullptr);
}
#else
TEST_F(TCharToDTest, ParsesTheTable) {
    ASSERT_NE(parse, nullptr);
    for (const TCharCase& c : kTCharCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(bitsOf(read(utf16(c.text))), c.bits) << read(utf16(c.text));
    }
}

TEST_F(TCharToDTest, OnlyAsciiDigitsCount) {
    ASSERT_NE(parse, nullptr);
    // ARABIC-INDIC DIGIT THREE, FULLWIDTH DIGIT FIVE, and a digit followed by one of them.
    EXPECT_EQ(bitsOf(read({0x0663, 0})), bitsOf(0.0));
    EXPECT_EQ(bitsOf(read({0xFF15, 0})), bitsOf(0.0));
    EXPECT_EQ(bitsOf(read({u'4', 0xFF15, u'1', 0})), bitsOf(4.0));
    EXPECT_EQ(bitsOf(read({u'4', u'.', 0x0663, 0})), bitsOf(4.0));
}

TEST_F(TCharToDTest, VeryLongTextsStayFinitelyDefined) {
    ASSERT_NE(parse, nullptr);
    // Integer digits beyond the double's range overflow to infinity; decimal weights below the
    // smallest double vanish. Texts longer than a String128 are read to their terminator.
    EXPECT_EQ(read(utf16(std::string(400, '9'))), kInf);
    EXPECT_EQ(read(utf16("-" + std::string(400, '9'))), -kInf);
    EXPECT_EQ(bitsOf(read(utf16("0." + std::string(400, '0') + "1"))), bitsOf(0.0));
    EXPECT_EQ(read(utf16("2." + std::string(300, '0'))), 2.0);
}

TEST_F(TCharToDTest, NullPointers) {
    ASSERT_NE(parse, nullptr);
    double v = 99.0;
    parse(nullptr, &v);
    EXPECT_EQ(bitsOf(v), bitsOf(0.0));
    std::vector<char16> text = utf16("5");
    parse(text.data(), nullptr); // nothing to write: nothing happens
}

TEST_F(TCharToDTest, AgreesWithTheControllerOnTheBlendCoefficient) {
    ASSERT_NE(parse, nullptr);
    IEditController* ctl = createController();
    ASSERT_NE(ctl, nullptr);
    ASSERT_EQ(ctl->vtbl->initialize(ctl, hostContext()), kOk);
    for (const TCharCase& c : kTCharCases) {
        SCOPED_TRACE(c.text);
        std::vector<char16> text = utf16(c.text);
        double n = 0.0;
        ASSERT_EQ(ctl->vtbl->getParamValueByString(ctl, kBlend, text.data(), &n), kOk);
        EXPECT_EQ(bitsOf(n), c.bits); // normalized = plain on the blend coefficient, sign too
    }
    ctl->vtbl->terminate(ctl);
    ctl->vtbl->release(ctl);
}
#endif

} // namespace
