#include "json.h"

#include <math.h>
#include <stdlib.h>

#include <set>

#include "text.h"

namespace chost {

Json Json::makeString(std::string s) {
    Json j;
    j.kind = Kind::String;
    j.string = std::move(s);
    return j;
}
Json Json::makeNumber(double v) {
    Json j;
    j.kind = Kind::Number;
    j.number = v;
    return j;
}
Json Json::makeBool(bool v) {
    Json j;
    j.kind = Kind::Bool;
    j.boolean = v;
    return j;
}
Json Json::makeArray() {
    Json j;
    j.kind = Kind::Array;
    return j;
}
Json Json::makeObject() {
    Json j;
    j.kind = Kind::Object;
    return j;
}

// A linear search that returns the first match, or null if the key is absent. The pointer refers
// into this object, so it must not outlive it.
const Json* Json::find(const std::string& key) const {
    for (const auto& f : fields) {
        if (f.first == key) {
            return &f.second;
        }
    }
    return nullptr;
}

void Json::push(Json value) {
    items.push_back(std::move(value));
}

// Appends without looking for an existing key; keeping keys unique is up to the caller, as the
// parser does with its own set. The returned reference lets a caller go on filling the new member
// in place.
Json& Json::add(const std::string& key, Json value) {
    fields.push_back(JsonField{key, std::move(value)});
    return fields.back().second;
}

// Arrays must match in order, while objects match whatever the order of their keys.
bool Json::operator==(const Json& o) const {
    if (kind != o.kind) {
        return false;
    }
    switch (kind) {
    case Kind::Null:
        return true;
    case Kind::Bool:
        return boolean == o.boolean;
    case Kind::Number:
        return number == o.number;
    case Kind::String:
        return string == o.string;
    case Kind::Array:
        return items == o.items;
    case Kind::Object:
        // With equal sizes and unique keys, finding every field of this object in the other is
        // enough; no second pass in the other direction is needed.
        if (fields.size() != o.fields.size()) {
            return false;
        }
        for (const auto& f : fields) {
            const Json* other = o.find(f.first);
            if (!other || !(f.second == *other)) {
                return false;
            }
        }
        return true;
    }
    return false;
}

static std::string quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20) {
                out += format("\\u%04X", c);
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

static std::string numberText(double v) {
    // Whole numbers are written without exponent or fraction, so 3.0 gives "3". The limit lies
    // just under 2^53, up to which a double holds every integer exactly.
    if (v == floor(v) && fabs(v) < 9.0e15) {
        return format("%.0f", v);
    }
    // 17 significant digits are enough to read back the same double, at the price of longer text:
    // 0.1 gives "0.10000000000000001".
    return format("%.17g", v);
}

// `indent` is the column of the line the value starts on. Children go two columns deeper and the
// closing bracket returns to `indent`. The first line is not indented, because the caller has
// already written what stands before it.
std::string Json::dump(int indent) const {
    const std::string pad(size_t(indent + 2), ' ');
    const std::string end(size_t(indent), ' ');
    switch (kind) {
    case Kind::Null:
        return "null";
    case Kind::Bool:
        return boolean ? "true" : "false";
    case Kind::Number:
        return numberText(number);
    case Kind::String:
        return quote(string);
    case Kind::Array: {
        if (items.empty()) {
            return "[]";
        }
        // An array without nested arrays or objects stays on one line, like [1, 2, 3]. One nested
        // child is enough to put every item on its own line.
        bool simple = true;
        for (const auto& i : items) {
            simple = simple && i.kind != Kind::Array && i.kind != Kind::Object;
        }
        std::string out = "[";
        for (size_t i = 0; i < items.size(); ++i) {
            if (simple) {
                out += (i ? ", " : "") + items[i].dump(indent);
            } else {
                out += (i ? ",\n" : "\n") + pad + items[i].dump(indent + 2);
            }
        }
        return out + (simple ? "]" : "\n" + end + "]");
    }
    case Kind::Object: {
        if (fields.empty()) {
            return "{}";
        }
        std::string out = "{";
        for (size_t i = 0; i < fields.size(); ++i) {
            out += (i ? ",\n" : "\n") + pad + quote(fields[i].first) + ": " +
                   fields[i].second.dump(indent + 2);
        }
        return out + "\n" + end + "}";
    }
    }
    return "null";
}

namespace {

// Holds a reference to the text, not a copy, so the text must outlive the parser. `pos` never goes
// beyond the text's size, which the compare calls below rely on.
struct Parser {
    const std::string& s;
    size_t pos = 0;
    std::string error;

    bool fail(const std::string& what) {
        if (error.empty()) {
            size_t line = 1, col = 1;
            for (size_t i = 0; i < pos && i < s.size(); ++i) {
                if (s[i] == '\n') {
                    ++line;
                    col = 1;
                } else {
                    ++col;
                }
            }
            error = format("line %zu, column %zu: %s", line, col, what.c_str());
        }
        return false;
    }

    // Repeats until neither blanks nor a comment follow, since either may come after the other. It
    // never fails: a block comment without an end runs to the end of the text.
    void skip() {
        for (;;) {
            while (pos < s.size() &&
                   (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r')) {
                ++pos;
            }
            // At the end of the text `pos` equals the size, where compare sees an empty range and
            // simply does not match; it would throw only beyond that.
            if (s.compare(pos, 2, "//") == 0) {
                while (pos < s.size() && s[pos] != '\n') {
                    ++pos;
                }
            } else if (s.compare(pos, 2, "/*") == 0) {
                const size_t close = s.find("*/", pos + 2);
                pos = close == std::string::npos ? s.size() : close + 2;
            } else {
                return;
            }
        }
    }

    // Reads exactly four hex digits, in either case, and moves past them. The length is checked up
    // front so the loop can index without further tests.
    bool hex4(uint32_t* v) {
        if (pos + 4 > s.size()) {
            return fail("short \\u escape");
        }
        *v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s[pos++];
            *v <<= 4;
            if (c >= '0' && c <= '9') {
                *v |= uint32_t(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                *v |= uint32_t(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                *v |= uint32_t(c - 'A' + 10);
            } else {
                return fail("bad \\u escape");
            }
        }
        return true;
    }

    // Expects `pos` on the opening quote and on success leaves it after the closing one. It serves
    // both object keys and string values.
    bool string(std::string* out) {
        ++pos; // opening quote
        out->clear();
        while (pos < s.size() && s[pos] != '"') {
            char c = s[pos++];
            // The cast keeps UTF-8 bytes from counting as negative and being refused. A raw line
            // break or tab inside a string is an error and has to be written as an escape.
            if (static_cast<unsigned char>(c) < 0x20) {
                return fail("control character in string");
            }
            if (c != '\\') {
                *out += c;
                continue;
            }
            // A backslash as the last character leaves the loop and ends in the "unterminated
            // string" message below.
            if (pos >= s.size()) {
                break;
            }
            c = s[pos++];
            switch (c) {
            case '"':
            case '\\':
            case '/':
                *out += c;
                break;
            case 'b':
                *out += '\b';
                break;
            case 'f':
                *out += '\f';
                break;
            case 'n':
                *out += '\n';
                break;
            case 'r':
                *out += '\r';
                break;
            case 't':
                *out += '\t';
                break;
            case 'u': {
                uint32_t cp;
                if (!hex4(&cp)) {
                    return false;
                }
                if (cp >= 0xD800 && cp < 0xDC00 && s.compare(pos, 2, "\\u") == 0) {
                    pos += 2;
                    uint32_t low;
                    if (!hex4(&low)) {
                        return false;
                    }
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                // utf8 is given 16-bit units, so a large code point is split into its two halves
                // again: 0x1F600 gives 0xD83D and 0xDE00. For a smaller one the second unit is
                // zero.
                const char16 units[3] = {
                    char16(cp >= 0x10000 ? 0xD800 + ((cp - 0x10000) >> 10) : cp),
                    char16(cp >= 0x10000 ? 0xDC00 + (cp & 0x3FF) : 0), 0};
                *out += utf8(units, 3);
                break;
            }
            default:
                return fail("bad escape");
            }
        }
        if (pos >= s.size()) {
            return fail("unterminated string");
        }
        ++pos;
        return true;
    }

    // Reads one value of whatever kind, choosing by its first character, and calls itself for
    // children with `depth` one higher.
    bool value(Json* out, int depth) {
        // Limits the recursion, so deeply nested input ends in an error instead of using up the
        // stack. The outermost value has depth 0, and a value at depth 64 is still accepted.
        if (depth > 64) {
            return fail("nested too deeply");
        }
        skip();
        if (pos >= s.size()) {
            return fail("value expected");
        }
        const char c = s[pos];
        if (c == '{') {
            *out = Json::makeObject();
            ++pos;
            // Keys seen so far in this object only; a nested object has its own set, so the same
            // key may appear again at another level.
            std::set<std::string> keys;
            for (;;) {
                skip();
                // Tested at the start of each round, this accepts both an empty object and a comma
                // before the closing brace, as in {"a": 1,}.
                if (pos < s.size() && s[pos] == '}') {
                    ++pos;
                    return true;
                }
                if (pos >= s.size() || s[pos] != '"') {
                    return fail("key expected");
                }
                std::string key;
                if (!string(&key)) {
                    return false;
                }
                if (!keys.insert(key).second) {
                    return fail("duplicate key \"" + key + "\"");
                }
                skip();
                if (pos >= s.size() || s[pos] != ':') {
                    return fail("':' expected");
                }
                ++pos;
                Json v;
                if (!value(&v, depth + 1)) {
                    return false;
                }
                out->add(key, std::move(v));
                skip();
                if (pos < s.size() && s[pos] == ',') {
                    ++pos;
                } else if (pos < s.size() && s[pos] == '}') {
                    ++pos;
                    return true;
                } else {
                    return fail("',' or '}' expected");
                }
            }
        }
        if (c == '[') {
            *out = Json::makeArray();
            ++pos;
            for (;;) {
                skip();
                // Covers the empty array and, after a comma, a closing bracket with no further
                // item.
                if (pos < s.size() && s[pos] == ']') {
                    ++pos;
                    return true;
                }
                Json v;
                if (!value(&v, depth + 1)) {
                    return false;
                }
                out->push(std::move(v));
                skip();
                if (pos < s.size() && s[pos] == ',') {
                    ++pos;
                } else if (pos < s.size() && s[pos] == ']') {
                    ++pos;
                    return true;
                } else {
                    return fail("',' or ']' expected");
                }
            }
        }
        if (c == '"') {
            *out = Json::makeString("");
            return string(&out->string);
        }
        // Only the length of the word is compared, so for "trueish" this step succeeds and the
        // caller then fails on the letters left over.
        for (const char* word : {"true", "false", "null"}) {
            const std::string w = word;
            if (s.compare(pos, w.size(), w) == 0) {
                pos += w.size();
                *out = w == "null" ? Json() : Json::makeBool(w == "true");
                return true;
            }
        }
        // strtod can work on the text directly because c_str() ends in a zero. A lone minus sign
        // converts nothing and leaves `end` at `start`, which is reported as a bad number.
        if (c == '-' || (c >= '0' && c <= '9')) {
            const char* start = s.c_str() + pos;
            char* end = nullptr;
            const double v = strtod(start, &end);
            if (end == start) {
                return fail("bad number");
            }
            pos += size_t(end - start);
            *out = Json::makeNumber(v);
            return true;
        }
        return fail("unexpected character");
    }
};

} // namespace

// `out` is written only on success, so a failed parse leaves the caller's value as it was. `error`
// may be null if the message is not wanted.
bool parseJson(const std::string& text, Json* out, std::string* error) {
    Parser p{text, 0, {}};
    Json v;
    bool ok = p.value(&v, 0);
    if (ok) {
        // Blanks and comments may follow the value, but nothing else: "1 2" fails here although
        // its first value is fine.
        p.skip();
        if (p.pos != text.size()) {
            ok = p.fail("text after the value");
        }
    }
    if (!ok) {
        if (error) {
            *error = p.error;
        }
        return false;
    }
    *out = std::move(v);
    return true;
}

// Appends one line per difference and does not clear `out`, which lets the recursion collect
// everything in one list. The path grows on the way down: {"a": [1, 2]} against {"a": [1, 3]}
// gives ".a[1]: expected 2, found 3".
void jsonDiff(const Json& expected, const Json& found, const std::string& path,
              std::vector<std::string>* out) {
    // The outermost value has an empty path and needs a name in messages. Children are still built
    // from `path` itself, so their paths begin with a dot or a bracket.
    const std::string where = path.empty() ? "(top)" : path;
    if (expected.kind != found.kind) {
        out->push_back(where + ": expected " + expected.dump() + ", found " + found.dump());
        return;
    }
    if (expected.kind == Json::Kind::Object) {
        // Missing and differing members are found from the expected side; the second loop then
        // needs to report only the keys that side lacks. Order does not matter.
        for (const auto& f : expected.fields) {
            const Json* other = found.find(f.first);
            if (!other) {
                out->push_back(path + "." + f.first + ": missing");
            } else {
                jsonDiff(f.second, *other, path + "." + f.first, out);
            }
        }
        for (const auto& f : found.fields) {
            if (!expected.find(f.first)) {
                out->push_back(path + "." + f.first + ": not expected");
            }
        }
        return;
    }
    if (expected.kind == Json::Kind::Array) {
        // Arrays of different length give a single message about the counts. Comparing by index
        // after an inserted item would report every later item as changed.
        if (expected.items.size() != found.items.size()) {
            out->push_back(where + format(": expected %zu items, found %zu", expected.items.size(),
                                          found.items.size()));
            return;
        }
        for (size_t i = 0; i < expected.items.size(); ++i) {
            jsonDiff(expected.items[i], found.items[i], path + format("[%zu]", i), out);
        }
        return;
    }
    // Only null, booleans, numbers and strings get this far, and both sides are of the same kind.
    if (!(expected == found)) {
        out->push_back(where + ": expected " + expected.dump() + ", found " + found.dump());
    }
}

} // namespace chost
