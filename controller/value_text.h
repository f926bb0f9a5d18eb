// Plain parameter values as the text a host shows, and host text back to plain values. No state:
// both directions read only their arguments.
#pragma once

#include <stdint.h>

#include "vst3_abi.h"

enum : int32_t {
    // Units of the host's String128, the terminator included.
    kValueTextUnits = 128,
    // Integer digits that still fit: 128 units less the sign, the point, two decimals and the
    // terminator. Magnitudes of about 10^123 and above have more and get the overflow text.
    kValueTextMaxIntegerDigits = kValueTextUnits - 5,
};

// Writes the text of a plain value into the host's 128 units (text must not be null) and returns
// the number of units before the terminator; the units after the terminator are left as they were.
//
// Finite values below about 10^123 in magnitude: "-" for a negative value (not for -0.0), the
// integer digits without leading zeros (a single "0" below 1), ".", and exactly two decimals,
// cut and never rounded, all computed in double arithmetic: 0.3 shows as "0.29".
//
// Everything else gets a short word a host can show: "nan" for a NaN of any sign or payload,
// and "inf" / "-inf" for an infinity or a magnitude whose digits would not fit.
int32_t valueTextFromPlain(double value, char16* text);

// Reads a zero-terminated UTF-16 number: an optional leading "-", digits, and a "." with at
// least one digit after it. The first unit that does not fit ends the number; text without a
// number reads as 0 (a lone "-" as -0.0). A null text reads as 0.
double valueTextToPlain(const char16* text);
