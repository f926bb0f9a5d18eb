// Parameter value texts with any input: TCharToD and getParamValueByString with any UTF-16 text
// (held in a block of exactly its length, so a read past the terminator shows), and
// getParamStringByValue with any double, every bit pattern, into a host array of exactly 128
// units filled with a sentinel. The text must be terminated within the 128 units, leave the
// units behind the terminator alone, and hold only digits, "-" and "." (with exactly two
// decimals), or be one of the words "nan", "inf" and "-inf" that stand for values no number
// text can show. Below 2^53 it must be exactly the number text the digit algorithm gives; read
// back, it gives the value cut to two decimals.
//
// Input layout: op (0 TCharToD, 1 getParamValueByString, 2 getParamStringByValue and the text
// read back, 3 null arguments), then for op 0 and 1 a flags byte (bit 0 null text, bit 1 null
// result) and an identifier (op 1), then the text as little-endian UTF-16 units to the end; for
// op 2 an identifier, a flags byte (bit 0: any bit pattern rather than a weighted pick) and the
// normalized value.
#include <math.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "results.h"

extern "C" void TCharToD(const char16* string, double* value);

namespace fuzz {
namespace {

using hostlib::kFalse;
using hostlib::kOk;

constexpr char16 kSentinel = 0xABCD;
constexpr double kNotWritten = -12345.678; // what a result holds before the call

bool isDigit(char16 u) {
    return u >= u'0' && u <= u'9';
}

// The number a text stands for: an optional "-", digits, and a "." followed by at least one
// digit; the decimal weights by repeated multiplication with 0.1. The first unit that does not
// fit ends it.
double parseText(const char16* s) {
    if (!s) {
        return 0.0;
    }
    bool negative = false;
    if (*s == u'-') {
        negative = true;
        ++s;
    }
    double v = 0.0;
    while (isDigit(*s)) {
        v = v * 10.0 + double(*s - u'0');
        ++s;
    }
    if (*s == u'.' && isDigit(s[1])) {
        ++s;
        double p = 1.0;
        while (isDigit(*s)) {
            p = p * 0.1;
            v = v + double(*s - u'0') * p;
            ++s;
        }
    }
    return negative ? -v : v;
}

// The digit of v at place p, checked to be a digit: below 2^53 the algorithm never leaves 0..9.
int digitOf(double v, double p) {
    const double q = v / p;
    FUZZ_CHECK(q >= 0.0 && q < 10.0, "digit quotient " + num(q));
    return int(q);
}

// The number text of a finite value below 2^53 in magnitude, digit by digit: sign, integer
// digits (a single 0 below 1), ".", two decimals, all cut.
std::u16string numberText(double v) {
    std::u16string out;
    if (v < 0.0) {
        out.push_back(u'-');
        v = -v;
    }
    if (v < 1.0) {
        out.push_back(u'0');
    } else {
        double p = 1.0;
        while (v >= p) {
            p = p * 10.0;
        }
        p = p * 0.1;
        while (p >= 1.0) {
            const int d = digitOf(v, p);
            out.push_back(char16(u'0' + d));
            v = v - double(d) * p;
            p = p * 0.1;
        }
    }
    out.push_back(u'.');
    double p = 0.1;
    int d = digitOf(v, p);
    out.push_back(char16(u'0' + d));
    v = v - double(d) * p;
    p = p * 0.1;
    d = digitOf(v, p);
    out.push_back(char16(u'0' + d));
    return out;
}

std::string ascii(const std::u16string& s) {
    std::string out;
    for (char16 u : s) {
        out.push_back(u < 0x80 ? char(u) : '?');
    }
    return out;
}

// The text from the host's input: the units to the end, in a block of exactly that many units
// and the terminator.
std::vector<char16> readText(Input& in) {
    std::vector<char16> text;
    while (in.remaining() >= 2) {
        text.push_back(char16(in.u16()));
    }
    text.push_back(0);
    text.shrink_to_fit();
    return text;
}

void checkParse(Input& in) {
    const uint8_t flags = in.u8();
    std::vector<char16> text = readText(in);
    const char16* s = (flags & 1) ? nullptr : text.data();
    double value = kNotWritten;
    TCharToD(s, (flags & 2) ? nullptr : &value);
    if (!(flags & 2)) {
        const double expected = parseText(s);
        FUZZ_CHECK(sameBits(value, expected),
                   "TCharToD gave " + num(value) + " expected " + num(expected));
    }
}

void checkValueByString(IEditController* ctl, Input& in) {
    const uint8_t flags = in.u8();
    const ParamID id = readParamId(in);
    std::vector<char16> text = readText(in);
    char16* s = (flags & 1) ? nullptr : text.data();
    double value = kNotWritten;
    const tresult r = ctl->vtbl->getParamValueByString(ctl, id, s, (flags & 2) ? nullptr : &value);
    const int k = hostParamIndex(id);
    if (k < 0) {
        FUZZ_CHECK(r == kFalse, "unknown identifier answered " + std::to_string(r));
        FUZZ_CHECK(sameBits(value, kNotWritten), "result written for an unknown identifier");
        return;
    }
    if (flags & 3) {
        FUZZ_CHECK(r != kOk, "null argument accepted");
        FUZZ_CHECK(sameBits(value, kNotWritten), "result written for a null argument");
        return;
    }
    FUZZ_CHECK(r == kOk, "answered " + std::to_string(r));
    const double expected = hostNormalizedOf(k, parseText(s));
    FUZZ_CHECK(sameBits(value, expected), "value " + num(value) + " expected " + num(expected));
}

// The text in the host's 128 units: terminated inside them, sentinels behind it untouched.
std::u16string hostText(const char16* units) {
    int32_t length = -1;
    for (int32_t i = 0; i < 128; ++i) {
        if (units[i] == 0) {
            length = i;
            break;
        }
    }
    FUZZ_CHECK(length >= 0, "no terminator within 128 units");
    for (int32_t i = length + 1; i < 128; ++i) {
        FUZZ_CHECK(units[i] == kSentinel, "unit " + std::to_string(i) + " behind the text written");
    }
    return std::u16string(units, size_t(length));
}

// -?(0|[1-9][0-9]*)\.[0-9][0-9]; the number of integer digits goes to *digits.
bool isNumberText(const std::u16string& t, int* digits) {
    size_t i = 0;
    if (i < t.size() && t[i] == u'-') {
        ++i;
    }
    const size_t first = i;
    while (i < t.size() && isDigit(t[i])) {
        ++i;
    }
    *digits = int(i - first);
    if (*digits == 0 || (*digits > 1 && t[first] == u'0')) {
        return false;
    }
    return t.size() == i + 3 && t[i] == u'.' && isDigit(t[i + 1]) && isDigit(t[i + 2]);
}

void checkText(double plain, const std::u16string& text) {
    for (char16 u : text) {
        FUZZ_CHECK(isDigit(u) || u == u'-' || u == u'.' || u == u'n' || u == u'a' || u == u'i' ||
                       u == u'f',
                   "unit outside the alphabet in \"" + ascii(text) + "\"");
    }
    if (isnan(plain)) {
        FUZZ_CHECK(text == u"nan", "NaN shows as \"" + ascii(text) + "\"");
        return;
    }
    if (text == u"inf" || text == u"-inf") {
        FUZZ_CHECK((text == u"-inf") == (plain < 0.0), "sign of \"" + ascii(text) + "\"");
        FUZZ_CHECK(fabs(plain) >= 1e122, num(plain) + " shows as \"" + ascii(text) + "\"");
        return;
    }
    int digits = 0;
    FUZZ_CHECK(isNumberText(text, &digits), num(plain) + " shows as \"" + ascii(text) + "\"");
    FUZZ_CHECK((text[0] == u'-') == (plain < 0.0), "sign of \"" + ascii(text) + "\"");
    FUZZ_CHECK(fabs(plain) < 1e124, num(plain) + " shows as a number");
    if (fabs(plain) < 9007199254740992.0) { // 2^53
        const std::u16string expected = numberText(plain);
        FUZZ_CHECK(text == expected, num(plain) + " shows as \"" + ascii(text) + "\", expected \"" +
                                         ascii(expected) + "\"");
        // Read back: the value cut to two decimals, never above it in magnitude.
        const double back = fabs(parseText(text.c_str()));
        const double cut = fabs(plain) - back;
        FUZZ_CHECK(cut > -1e-9 * (fabs(plain) + 1.0) && cut < 0.0100001 + 1e-15 * fabs(plain),
                   "\"" + ascii(text) + "\" reads back as " + num(back) + " for " + num(plain));
    } else if (fabs(plain) >= 1.0) {
        // As many integer digits as the magnitude has (the last places of huge values may be
        // held at 0 or 9, their number may not change).
        const double magnitude = log10(fabs(plain));
        FUZZ_CHECK(digits >= int(floor(magnitude)) && digits <= int(floor(magnitude)) + 2,
                   std::to_string(digits) + " digits for " + num(plain));
    }
}

void checkStringByValue(IEditController* ctl, Input& in) {
    const ParamID id = readParamId(in);
    const uint8_t flags = in.u8();
    const double normalized = (flags & 1) ? in.f64() : readNormalized(in);
    std::vector<char16> units(128, kSentinel);
    units.shrink_to_fit();
    const tresult r = ctl->vtbl->getParamStringByValue(ctl, id, normalized, units.data());
    const int k = hostParamIndex(id);
    if (k < 0) {
        FUZZ_CHECK(r == kFalse, "unknown identifier answered " + std::to_string(r));
        for (char16 u : units) {
            FUZZ_CHECK(u == kSentinel, "text written for an unknown identifier");
        }
        return;
    }
    FUZZ_CHECK(r == kOk, "answered " + std::to_string(r));
    const std::u16string text = hostText(units.data());
    checkText(hostPlainOf(k, normalized), text);

    // The text read back by the controller: the normalized value of the number it shows (0 for
    // the words, which hold no number).
    std::vector<char16> typed(text.begin(), text.end());
    typed.push_back(0);
    double back = kNotWritten;
    FUZZ_CHECK(ctl->vtbl->getParamValueByString(ctl, id, typed.data(), &back) == kOk, "read back");
    const double expected = hostNormalizedOf(k, parseText(typed.data()));
    FUZZ_CHECK(sameBits(back, expected), "read back " + num(back) + " expected " + num(expected));
}

void checkNullArguments(IEditController* ctl, Input& in) {
    const ParamID id = readParamId(in);
    const double normalized = readNormalized(in);
    FUZZ_CHECK(ctl->vtbl->getParamStringByValue(ctl, id, normalized, nullptr) != kOk,
               "null text accepted");
    TCharToD(nullptr, nullptr);
    double value = kNotWritten;
    TCharToD(nullptr, &value);
    FUZZ_CHECK(sameBits(value, 0.0), "a null text reads as " + num(value));
}

} // namespace

int valueTextInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    Plugin p;
    FUZZ_CHECK(p.ctl->vtbl->initialize(p.ctl, hostContext()) == kOk, "initialize");
    switch (in.below(4)) {
    case 0:
        checkParse(in);
        break;
    case 1:
        checkValueByString(p.ctl, in);
        break;
    case 2:
        checkStringByValue(p.ctl, in);
        break;
    default:
        checkNullArguments(p.ctl, in);
        break;
    }
    return 0;
}

} // namespace fuzz
