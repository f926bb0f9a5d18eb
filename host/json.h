// A small JSON reader and writer, enough for moduleinfo.json: objects, arrays, strings, numbers,
// booleans and null, with the JSON5 leniencies that file format allows (trailing commas and
// comments when reading).
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace chost {

struct JsonField;

struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0.0;
    std::string string;
    std::vector<Json> items;       // Array
    std::vector<JsonField> fields; // Object, in file order

    static Json makeString(std::string s);
    static Json makeNumber(double v);
    static Json makeBool(bool v);
    static Json makeArray();
    static Json makeObject();

    // Object access: null if absent.
    const Json* find(const std::string& key) const;
    Json& add(const std::string& key, Json value);
    void push(Json value);

    // Structural equality: objects compare as key sets (order ignored), arrays in order.
    bool operator==(const Json& other) const;

    // Indented text, two spaces per level.
    std::string dump(int indent = 0) const;
};

// One member of an object. A named record rather than std::pair, so that the vector above may be
// declared while Json is still incomplete.
struct JsonField {
    std::string first;
    Json second;
};

// Parses a whole text; false with a message (line and column) on a syntax error, a duplicate
// key or trailing garbage.
bool parseJson(const std::string& text, Json* out, std::string* error);

// Lists the differences between two values as "path: expected X, found Y" lines.
void jsonDiff(const Json& expected, const Json& found, const std::string& path,
              std::vector<std::string>* out);

} // namespace chost
