#include "value_text.h"

#include "controller.h"

// ---------------------------------------------------------------------------------------------
// Plain value to text.

namespace {

// Appends units to the host's array. By construction no text is longer than 127 units; the
// bound on length is a second guard so that nothing can ever be written past the array.
struct TextWriter {
    char16* text;
    int32_t length;
};

} // namespace

static void textPut(TextWriter* w, char16 unit) {
    if (w->length < kValueTextUnits - 1) {
        w->text[w->length] = unit;
        w->length += 1;
    }
}

static void textPutWord(TextWriter* w, const char* word) {
    for (const char* c = word; *c != '\0'; ++c) {
        textPut(w, static_cast<char16>(*c));
    }
}

static int32_t textFinish(TextWriter* w) {
    w->text[w->length] = 0;
    return w->length;
}

// The digit of v at place p: v / p truncated toward zero. Below 2^53 the places and remainders
// are exact and the quotient always truncates to 0 to 9. Beyond that the remainders carry less
// precision than the places and the quotient can leave the range (below 0, or 10 and more, from
// about 10^28); it is then held at 0 or 9, so the text never holds a unit other than a digit.
// The comparisons come before the conversion so that no quotient, NaN included, reaches an
// out-of-range integer conversion.
static int32_t digitAt(double v, double p) {
    const double q = v / p;
    if (q >= 9.0) {
        return 9;
    }
    if (q >= 1.0) {
        return static_cast<int32_t>(q);
    }
    return 0;
}

static void textPutDigit(TextWriter* w, int32_t digit) {
    textPut(w, static_cast<char16>(u'0' + digit));
}

int32_t valueTextFromPlain(double value, char16* text) {
    TextWriter w = {text, 0};
    double v = value;
    if (v != v) {
        textPutWord(&w, "nan");
        return textFinish(&w);
    }
    // Negative zero is not below 0 and gets no sign.
    if (v < 0.0) {
        textPut(&w, u'-');
        v = -v;
    }
    if (v < 1.0) {
        textPut(&w, u'0');
    } else {
        // The first power of ten above v, by repeated multiplication. The count of places stops
        // the search at 10^123: beyond it the digits would not fit, an infinity would search
        // forever, and p itself would overflow to infinity near the largest doubles.
        double p = 1.0;
        int32_t places = 0;
        while (v >= p) {
            if (places == kValueTextMaxIntegerDigits) {
                textPutWord(&w, "inf");
                return textFinish(&w);
            }
            p = p * 10.0;
            places += 1;
        }
        p = p * 0.1;
        while (p >= 1.0) {
            const int32_t d = digitAt(v, p);
            textPutDigit(&w, d);
            v = v - static_cast<double>(d) * p;
            p = p * 0.1;
        }
    }
    textPut(&w, u'.');
    // Two decimals, cut. The second place is the double product 0.1 * 0.1
    // (0.010000000000000002), not the double nearest to 0.01: keep it that way, the texts
    // hosts have stored depend on it.
    double p = 0.1;
    int32_t d = digitAt(v, p);
    textPutDigit(&w, d);
    v = v - static_cast<double>(d) * p;
    p = p * 0.1;
    d = digitAt(v, p);
    textPutDigit(&w, d);
    return textFinish(&w);
}

// ---------------------------------------------------------------------------------------------
// Text to plain value.

static bool isDigitUnit(char16 unit) {
    return unit >= u'0' && unit <= u'9';
}

static double digitValue(char16 unit) {
    return static_cast<double>(unit - u'0');
}

double valueTextToPlain(const char16* text) {
    if (text == nullptr) {
        return 0.0;
    }
    const char16* u = text;
    bool negative = false;
    if (*u == u'-') {
        negative = true;
        ++u;
    }
    double v = 0.0;
    while (isDigitUnit(*u)) {
        v = v * 10.0 + digitValue(*u);
        ++u;
    }
    // The decimal weights come from repeated multiplication by 0.1, so "0.3" reads as
    // 0.30000000000000004 and "12.345" as 12.345.
    if (*u == u'.' && isDigitUnit(u[1])) {
        ++u;
        double p = 1.0;
        while (isDigitUnit(*u)) {
            p = p * 0.1;
            v = v + digitValue(*u) * p;
            ++u;
        }
    }
    return negative ? -v : v;
}

// Exported from the Linux and macOS modules under this name, with C linkage; any thread.
extern "C" void TCharToD(const char16* string, double* value) {
    if (value == nullptr) {
        return;
    }
    *value = valueTextToPlain(string);
}
