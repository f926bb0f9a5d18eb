/*
 * Converts text and class identifiers between the plug-in interface's forms and plain strings,
 * with small helpers for splitting, formatting and levels. utf8 and utf16 are a pair that put
 * U+FFFD in place of units they cannot decode, rather than failing. cidText prints 16 identifier
 * bytes as 32 hex digits and cidFromText reads them back, both minding the platform's byte layout.
 * The functions share no state.
 */
#include "text.h"

#include <ctype.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>

#include "vst_ids.h"

namespace chost {

// The first byte carries the length and the top bits, each later byte six more bits: 0xE9 becomes
// C3 A9.
static void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string utf8(const char16* text, size_t max) {
    std::string out;
    // Stops at a zero or at max, so a fixed-size array filled to its end needs no terminator.
    for (size_t i = 0; i < max && text[i] != 0; ++i) {
        uint32_t u = text[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < max && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // A surrogate pair makes one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra ++i skips the second half.
            u = 0x10000 + ((u - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            // Half a pair on its own has no valid UTF-8 form.
            u = 0xFFFD;
        }
        appendUtf8(out, u);
    }
    return out;
}

std::string text8(const char* text, size_t max) {
    size_t n = 0;
    while (n < max && text[n] != '\0') {
        ++n;
    }
    return std::string(text, n);
}

std::u16string utf16(const std::string& text) {
    std::u16string out;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        uint32_t cp = s[i];
        size_t len = 1;
        if (cp >= 0xF0 && cp < 0xF8) {
            len = 4;
            cp &= 0x07;
        } else if (cp >= 0xE0 && cp < 0xF0) {
            len = 3;
            cp &= 0x0F;
        } else if (cp >= 0xC0 && cp < 0xE0) {
            len = 2;
            cp &= 0x1F;
        } else if (cp >= 0x80) {
            // A continuation byte without a lead, or a byte from 0xF8 up, is replaced on its own
            // and the loop moves on by one.
            cp = 0xFFFD;
        }
        if (len > 1) {
            // A sequence cut off by the end of the text becomes a single U+FFFD, and the loop ends
            // without reading past the data.
            if (i + len > n) {
                cp = 0xFFFD;
                len = n - i;
            } else {
                for (size_t k = 1; k < len; ++k) {
                    // Each byte adds its low six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
                    cp = (cp << 6) | (s[i + k] & 0x3F);
                }
            }
        }
        i += len;
        if (cp >= 0x10000) {
            // The reverse of the pairing in utf8: 0x1F600 leaves 0xF600, which splits into D83D
            // and DE00.
            cp -= 0x10000;
            out += char16(0xD800 + (cp >> 10));
            out += char16(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16(cp);
        }
    }
    return out;
}

// The published words from 16 identifier bytes in this platform's layout.
static void cidWords(const char* bytes16, uint32_t w[4]) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes16);
    for (int i = 0; i < 4; ++i) {
        w[i] = uint32_t(b[4 * i]) << 24 | uint32_t(b[4 * i + 1]) << 16 |
               uint32_t(b[4 * i + 2]) << 8 | uint32_t(b[4 * i + 3]);
    }
    // In this layout the first word is stored in reverse and the second as two reversed halves:
    // bytes 00 to 07 in order give 03020100 and 05040706. The last two words are the same in both
    // layouts.
    if (hostlib::kNativeLayout == hostlib::IdLayout::Windows) {
        w[0] = uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
        w[1] = uint32_t(b[5]) << 24 | uint32_t(b[4]) << 16 | uint32_t(b[7]) << 8 | b[6];
    }
}

std::string cidText(const char* bytes16) {
    uint32_t w[4];
    cidWords(bytes16, w);
    return format("%08X%08X%08X%08X", w[0], w[1], w[2], w[3]);
}

// Takes exactly 32 hex digits in either case. bytes16 must have room for 16 bytes and is written
// only after every digit has passed.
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
        // Eight digits go to each word, the highest first, so "0000001F" gives 0x1F.
        w[i / 8] = (w[i / 8] << 4) | d;
    }
    const hostlib::Id16 id = hostlib::makeId(w[0], w[1], w[2], w[3]);
    for (int i = 0; i < 16; ++i) {
        bytes16[i] = id[size_t(i)];
    }
    return true;
}

std::string lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        // The cast matters: tolower is undefined for negative values, which a plain char above
        // 0x7F can have.
        c = char(tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Empty parts are kept, so there is always one part more than there are separators: "a,,b" gives
// three and an empty text gives one.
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
    va_list copy;
    // The measuring call uses up its argument list, so it gets a copy and args stays fresh for the
    // second call.
    va_copy(copy, args);
    const int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) {
        // The size includes the terminator, which lands on the string's own closing zero. A
        // formatting error or empty result skips this and returns an empty string.
        vsnprintf(out.data(), size_t(n) + 1, fmt, args);
    }
    va_end(args);
    return out;
}

std::string dbfs(double linear) {
    // The negated test also sends NaN here. For a valid level, 0.5 gives "-6.0 dBFS".
    if (!(linear > 0.0)) {
        return "-inf dBFS";
    }
    return format("%.1f dBFS", 20.0 * log10(linear));
}

} // namespace chost
