// JSON as the host reads and writes it, through jsoncpp: the lenient forms that moduleinfo.json
// files use (comments, trailing commas) are read, a duplicate key or text after the value is
// refused, and errors name the line and column and what was expected there.
#pragma once

#include <string>
#include <vector>

#include <json/json.h>

namespace chost {

// Parses a whole text; false with a message ("line L, column C: what") on any error.
bool parseJson(const std::string& text, Json::Value* out, std::string* error);
// A whole file; the message starts with the path.
bool readJsonFile(const std::string& path, Json::Value* out, std::string* error);

// Indented text, two spaces per level.
std::string writeJson(const Json::Value& value);

// Lists the differences between two values as "path: expected X, found Y" lines; object keys in
// any order, arrays in order.
void jsonDiff(const Json::Value& expected, const Json::Value& found, const std::string& path,
              std::vector<std::string>* out);

} // namespace chost
