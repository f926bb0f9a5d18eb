/*
 * Converts text between encodings, escapes bytes for messages, turns class identifiers into hex
 * and back, and offers small string tools, all as free functions without shared state. Incoming
 * UTF-16 is repaired and then converted, while incoming UTF-8 is checked first and refused with a
 * message. That message goes through printable, which leaves only ASCII, whereas escapeText lets
 * well-formed sequences pass and relies on sequenceLength to judge each position. Identifier text
 * passes through four 32-bit words in both directions, so only cidWords and makeId deal with the
 * platform's byte order.
 */
#include "text.h"

#include <ctype.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>

#include <iterator>

#include <utf8.h>

#include "vst_ids.h"

namespace hostlib {

std::string utf8(const char16* text, size_t max) {
    std::u16string units;
    // The bound is tested before the unit is read, so an array filled to its last unit without a
    // terminator is not read past its end.
    for (size_t i = 0; i < max && text[i] != 0; ++i) {
        units += text[i];
    }
    // A text from a plug-in is shown, not refused: an unpaired surrogate becomes U+FFFD.
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            // Steps over the low half of a valid pair; otherwise the next pass would meet it alone
            // and replace it.
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            units[i] = 0xFFFD;
        }
    }
    std::string out;
    // utf16to8 throws on an unpaired surrogate, which the loop above has ruled out.
    utf8::utf16to8(units.begin(), units.end(), std::back_inserter(out));
    return out;
}

std::string text8(const char* text, size_t max) {
    size_t n = 0;
    while (n < max && text[n] != '\0') {
        ++n;
    }
    return std::string(text, n);
}

bool validUtf8(const std::string& text, std::string* error) {
    const auto bad = utf8::find_invalid(text.begin(), text.end());
    if (bad == text.end()) {
        return true;
    }
    if (error) {
        // find_invalid stops at the start of the bad sequence, and the message counts from 1. For
        // the bytes 61 62 FF, `at` is 2 and the message ends in "(byte 3: FF)".
        const size_t at = size_t(bad - text.begin());
        std::string bytes;
        for (size_t i = at; i < text.size() && i < at + 4; ++i) {
            bytes += format("%s%02X", i == at ? "" : " ", static_cast<unsigned char>(text[i]));
        }
        std::string message = "\"";
        message += printable(text);
        message += "\" is not valid UTF-8 (byte ";
        message += std::to_string(at + 1);
        message += ": ";
        message += bytes;
        message += ")";
        *error = message;
    }
    return false;
}

bool utf16(const std::string& text, std::u16string* out, std::string* error) {
    // Checking first turns malformed input into a false return, where utf8to16 would throw; `out`
    // is still untouched at that point.
    if (!validUtf8(text, error)) {
        return false;
    }
    out->clear();
    utf8::utf8to16(text.begin(), text.end(), std::back_inserter(*out));
    return true;
}

std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            out += format("\\x%02X", c);
        }
    }
    return out;
}

// The length of the well-formed UTF-8 sequence at `p` (at most `n` bytes), 0 if there is none.
static size_t sequenceLength(const unsigned char* p, size_t n) {
    // Reads p[0] unconditionally, so `n` must be at least 1; escapeText's loop condition
    // guarantees it.
    const unsigned char c = p[0];
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        // A continuation byte cannot lead, C0 and C1 could only start overlong forms, and F5 and
        // above would exceed U+10FFFF.
        return 0;
    }
    if (n < len) {
        return 0;
    }
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 << 6 | 0x29 =
        // 0xE9.
        cp = cp << 6 | (p[i] & 0x3F);
    }
    // Two-byte forms need no test here, since the lowest lead, C2, already gives 0x80. E0 80 80 is
    // caught as overlong, and F4 90 80 80 gives 0x110000, which is too large.
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) {
        return 0;
    }
    return len;
}

std::string escapeText(const std::string& text, bool keepLines) {
    std::string out;
    out.reserve(text.size());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        const size_t len = sequenceLength(p + i, n - i);
        // The C1 controls U+0080 to U+009F are encoded as C2 80 to C2 9F. Testing `len` first
        // ensures that p[i + 1] exists.
        const bool control = c < 0x20 || c == 0x7F || (c == 0xC2 && len == 2 && p[i + 1] < 0xA0);
        if (len == 0 || (control && !(keepLines && (c == '\n' || c == '\t')))) {
            // A C1 control is two bytes in UTF-8; both are shown.
            const size_t shown = len == 0 ? 1 : len;
            for (size_t k = 0; k < shown; ++k) {
                out += format("\\x%02X", p[i + k]);
            }
            // After a malformed sequence only one byte is consumed and the scan resumes at the
            // next, so E2 82 41 comes out as \xE2\x82A and the letter survives.
            i += shown;
            continue;
        }
        out.append(text, i, len);
        i += len;
    }
    return out;
}

std::string quoted(const std::string& text) {
    std::string out(1, '"');
    out += escapeText(text);
    out += '"';
    return out;
}

// The published words from 16 identifier bytes in this platform's layout.
static void cidWords(const char* bytes16, uint32_t w[4]) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes16);
    for (int i = 0; i < 4; ++i) {
        w[i] = uint32_t(b[4 * i]) << 24 | uint32_t(b[4 * i + 1]) << 16 |
               uint32_t(b[4 * i + 2]) << 8 | uint32_t(b[4 * i + 3]);
    }
    // Undoes makeId's permutation: the first word is stored little-endian, the second as two
    // little-endian halves. Stored bytes 6E 15 AE 45 at positions 4 to 7 give back 0x156E45AE.
    if (kNativeLayout == IdLayout::Windows) {
        w[0] = uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
        w[1] = uint32_t(b[5]) << 24 | uint32_t(b[4]) << 16 | uint32_t(b[7]) << 8 | b[6];
    }
}

std::string cidText(const char* bytes16) {
    uint32_t w[4];
    cidWords(bytes16, w);
    return format("%08X%08X%08X%08X", w[0], w[1], w[2], w[3]);
}

// Accepts either letter case. `bytes16` is written only after all 32 digits have parsed, so a
// refused text leaves it unchanged.
bool cidFromText(const std::string& text, char* bytes16) {
    if (text.size() != 32) {
        return false;
    }
    uint32_t w[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 32; ++i) {
        const int c = toupper(static_cast<unsigned char>(text[i]));
        uint32_t d;
        if (c >= '0' && c <= '9') {
            d = uint32_t(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            d = uint32_t(c - 'A' + 10);
        } else {
            return false;
        }
        // Eight digits fill each word, the most significant first: digits 0 to 7 go to w[0], 8 to
        // 15 to w[1].
        w[i / 8] = (w[i / 8] << 4) | d;
    }
    const Id16 id = makeId(w[0], w[1], w[2], w[3]);
    for (int i = 0; i < 16; ++i) {
        bytes16[i] = id[size_t(i)];
    }
    return true;
}

std::string lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        c = char(tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Empty parts are kept, so n separators give n + 1 parts: "a,,b" split at a comma gives "a", ""
// and "b", and an empty text gives one empty part.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        if (at == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // The measuring call uses up its argument list, so it gets a copy and the writing call gets
    // the original.
    va_list copy;
    va_copy(copy, args);
    const int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) {
        // The size includes the terminator, which lands on the string's own closing NUL. A zero or
        // negative `n` skips this and returns an empty string.
        vsnprintf(out.data(), size_t(n) + 1, fmt, args);
    }
    va_end(args);
    return out;
}

std::string dbfs(double linear) {
    // Written as a negation so that NaN takes this branch along with zero and negative values. For
    // comparison, 0.5 gives "-6.0 dBFS".
    if (!(linear > 0.0)) {
        return "-inf dBFS";
    }
    return format("%.1f dBFS", 20.0 * log10(linear));
}

} // namespace hostlib
