// Text helpers of the host side: UTF-16 (the plug-in's texts) to and from UTF-8 (the terminal's,
// through utfcpp), identifiers as hex text, and number formatting.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "vst3_abi.h"

namespace hostlib {

// UTF-16 text of at most `max` units, ended by the first zero unit, as UTF-8. Unpaired
// surrogates become U+FFFD.
std::string utf8(const char16* text, size_t max);
template <size_t N>
std::string utf8(const char16 (&text)[N]) {
    return utf8(text, N);
}
// An 8-bit text of at most `max` bytes, ended by the first NUL.
std::string text8(const char* text, size_t max);
template <size_t N>
std::string text8(const char (&text)[N]) {
    return text8(text, N);
}
// UTF-8 to UTF-16 (no terminator added). Malformed UTF-8 (a stray or missing continuation byte,
// an overlong form, a surrogate or a code point above U+10FFFF) is refused: false, with a message
// that names the first bad byte.
bool utf16(const std::string& text, std::u16string* out, std::string* error);
// True if `text` is well-formed UTF-8; otherwise false with the message utf16 gives.
bool validUtf8(const std::string& text, std::string* error);
// The text with every byte outside printable ASCII written as \xHH, for messages.
std::string printable(const std::string& text);
// Text from a file or a plug-in made safe for a terminal: well-formed UTF-8 passes, while
// control characters (C0, DEL and C1) and bytes that are not well-formed UTF-8 are written as
// \xHH, so no escape sequence or broken character reaches the terminal. With `keepLines`, line
// feeds and tabs pass too.
std::string escapeText(const std::string& text, bool keepLines = false);
// escapeText in double quotes, for naming a title or a key in a message.
std::string quoted(const std::string& text);

// A 16-byte class identifier as the 32 hex digits of its four published words (the form that
// moduleinfo.json and .vstpreset files use), whatever the platform's byte layout.
std::string cidText(const char* bytes16);
// The reverse; false if the text is not 32 hex digits.
bool cidFromText(const std::string& text, char* bytes16);

// Lower-case copy, for forgiving comparisons of titles.
std::string lower(const std::string& text);
// Splits at every occurrence of `sep`.
std::vector<std::string> split(const std::string& text, char sep);
// printf into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Level as dBFS text ("-inf" for silence).
std::string dbfs(double linear);

} // namespace hostlib
