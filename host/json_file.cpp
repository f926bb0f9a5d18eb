/*
 * Wraps jsoncpp behind free functions that report parse failures through a return value and a
 * message. File text goes from readJsonFile into parseJson, whose raw library errors pass through
 * tidyMessage before the caller sees them. In the other direction writeJson produces indented
 * text, and jsonDiff walks two trees together, quoting differing values through compact. The
 * functions share no state, so their order of use is free.
 */
#include "json_file.h"

#include <memory>

#include "files.h"
#include "text.h"
#include "vstpreset.h"

namespace chost {

// jsoncpp reports "* Line 2, Column 8\n  Syntax error: value, object or array expected.\n";
// the host says "line 2, column 8: value, object or array expected".
static std::string tidyMessage(const std::string& raw) {
    std::string out;
    size_t at = 0;
    while (at < raw.size()) {
        size_t end = raw.find('\n', at);
        if (end == std::string::npos) {
            end = raw.size();
        }
        std::string line = raw.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line[0] == ' ' || line[0] == '*')) {
            line.erase(0, 1);
        }
        if (line.empty()) {
            continue;
        }
        // A position line opens a new error, so a second one is set off with "; ". The text that
        // belongs to it arrives on the next pass of the loop, which is why no message is added
        // here. compare is fine on lines shorter than five characters: it looks only at what is
        // there.
        if (line.compare(0, 5, "Line ") == 0) {
            if (!out.empty()) {
                out += "; ";
            }
            std::string where = line.substr(5);
            const size_t column = where.find(", Column ");
            if (column != std::string::npos) {
                where.replace(column, 9, ", column ");
            }
            out += "line " + where + ": ";
            continue;
        }
        if (line.compare(0, 14, "Syntax error: ") == 0) {
            line.erase(0, 14);
        }
        while (!line.empty() && line.back() == '.') {
            line.pop_back();
        }
        if (!line.empty()) {
            // The cast matters because tolower is undefined for negative values, which a plain
            // char can hold for non-ASCII bytes.
            line[0] = char(tolower(static_cast<unsigned char>(line[0])));
        }
        out += line;
    }
    return out.empty() ? "not JSON" : out;
}

// `out` is assigned only after a successful parse, so a failed call leaves the caller's value as
// it was. `error` may be null.
bool parseJson(const std::string& text, Json::Value* out, std::string* error) {
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["allowTrailingCommas"] = true;
    builder["rejectDupKeys"] = true;
    builder["failIfExtra"] = true;
    builder["allowSpecialFloats"] = false;
    builder["allowSingleQuotes"] = false;
    // The parser recurses once per nesting level, so this bounds its use of the call stack. The
    // message in the handler below repeats the number; change both together.
    builder["stackLimit"] = 256;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string raw;
    Json::Value value;
    bool parsed = false;
    try {
        parsed = reader->parse(text.data(), text.data() + text.size(), &value, &raw);
    } catch (const std::exception& e) {
        // jsoncpp throws when the nesting passes the stack limit.
        raw = std::string(e.what()).find("stackLimit") != std::string::npos
                  ? "arrays and objects nested more than 256 levels deep"
                  : e.what();
    }
    // Ordinary syntax errors and caught exceptions both end up here, since `parsed` stays false
    // when parse throws. The message can quote a key from the input, hence the escaping.
    if (!parsed) {
        if (error) {
            *error = hostlib::escapeText(tidyMessage(raw));
        }
        return false;
    }
    *out = std::move(value);
    return true;
}

// A read failure is described by readFile itself; only parse errors get the path put in front
// here.
bool readJsonFile(const std::string& path, Json::Value* out, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!hostlib::readFile(path, &bytes, error)) {
        return false;
    }
    std::string why;
    if (!parseJson(std::string(bytes.begin(), bytes.end()), out, &why)) {
        if (error) {
            *error = path + ": " + why;
        }
        return false;
    }
    return true;
}

std::string writeJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

static std::string compact(const Json::Value& v) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, v);
}

// Recursive: each level extends `path`, for example ".Classes", then ".Classes[0]", then
// ".Classes[0].Name". Results are appended, so entries already in `out` are kept.
void jsonDiff(const Json::Value& expected, const Json::Value& found, const std::string& path,
              std::vector<std::string>* out) {
    const std::string where = path.empty() ? "(top)" : path;
    // jsoncpp stores signed, unsigned and real numbers as different types. A flag word built as
    // UInt 0 is parsed back as Int 0, and a scale of 1.0 may be written as 1 in a file; neither
    // should count as a difference.
    const bool bothNumbers =
        expected.isNumeric() && found.isNumeric() && !expected.isBool() && !found.isBool();
    if (expected.type() != found.type() && !bothNumbers) {
        out->push_back(where + ": expected " + compact(expected) + ", found " + compact(found));
        return;
    }
    if (expected.isObject()) {
        for (const std::string& key : expected.getMemberNames()) {
            if (!found.isMember(key)) {
                out->push_back(path + "." + key + ": missing");
            } else {
                jsonDiff(expected[key], found[key], path + "." + key, out);
            }
        }
        for (const std::string& key : found.getMemberNames()) {
            if (!expected.isMember(key)) {
                out->push_back(path + "." + key + ": not expected");
            }
        }
        return;
    }
    if (expected.isArray()) {
        // With unequal lengths only the counts are reported, because one inserted element would
        // make each later pair differ.
        if (expected.size() != found.size()) {
            out->push_back(where + hostlib::format(": expected %u items, found %u", expected.size(),
                                                   found.size()));
            return;
        }
        for (Json::ArrayIndex i = 0; i < expected.size(); ++i) {
            jsonDiff(expected[i], found[i], path + hostlib::format("[%u]", i), out);
        }
        return;
    }
    const bool same = bothNumbers ? expected.asDouble() == found.asDouble() : expected == found;
    if (!same) {
        out->push_back(where + ": expected " + compact(expected) + ", found " + compact(found));
    }
}

} // namespace chost
