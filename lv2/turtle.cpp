// Writes the parts of the LV2 bundle's Turtle that come from the parameter rows (params/params.h),
// when the bundle is built, so that a range, a title or a symbol changes in its row only:
//
//   combvane_lv2_turtle ports TEMPLATE OUT
//     TEMPLATE (combvane.ttl as configured: the plug-in's statement left open after its last
//     property), then its ports: a control port a row, then the audio ports (lv2_ports.h).
//   combvane_lv2_turtle presets TEMPLATE LIST PLUGIN_URI OUT
//     TEMPLATE (the head of presets.ttl), then one preset a line of LIST: its URI, its label and
//     a "title=value" a parameter, separated by tabs. Each value is written as a decimal under
//     the symbol of the row with that title.
//
// A build tool, not part of the plug-in. Exit 1 with a message, and no OUT written, for a row
// text Turtle cannot hold as it is, a unit with no LV2 name, a preset that does not set every
// parameter once, a title no row has, or a value that is not a plain decimal number.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "lv2_ports.h"
#include "params.h"

namespace {

bool fail(const std::string& message) {
    fprintf(stderr, "combvane_lv2_turtle: %s\n", message.c_str());
    return false;
}

bool readFile(const char* path, std::string* text) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        return fail(std::string("cannot read ") + path);
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
        text->append(buffer, n);
    }
    const bool ok = !ferror(f);
    fclose(f);
    return ok || fail(std::string("cannot read ") + path);
}

// Through a temporary file beside it, so that a failed run leaves no partial file for the build to
// take as up to date.
bool writeFile(const char* path, const std::string& text) {
    const std::string temporary = std::string(path) + ".part";
    FILE* f = fopen(temporary.c_str(), "wb");
    if (!f) {
        return fail("cannot write " + temporary);
    }
    const bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
    if (fclose(f) != 0 || !written || rename(temporary.c_str(), path) != 0) {
        remove(temporary.c_str());
        return fail(std::string("cannot write ") + path);
    }
    return true;
}

// A Turtle string literal: printable ASCII without quote or backslash, so it needs no escape.
bool quoted(const char* text, std::string* out) {
    for (const char* c = text; *c; ++c) {
        if (*c < 0x20 || *c > 0x7E || *c == '"' || *c == '\\') {
            return fail(std::string("\"") + text + "\" needs escapes in Turtle");
        }
    }
    *out = std::string("\"") + text + "\"";
    return true;
}

// The shortest decimal with at least one digit after the point that reads back as v.
bool decimal(double v, std::string* out) {
    if (!(v > -1e15 && v < 1e15)) {
        return fail(std::to_string(v) + " is not a plain decimal number");
    }
    char text[64];
    for (int digits = 1; digits <= 17; ++digits) {
        snprintf(text, sizeof text, "%.*f", digits, v);
        if (strtod(text, nullptr) == v) {
            *out = text;
            return true;
        }
    }
    return fail(std::string(text) + " does not read back as the row's value");
}

// The LV2 unit of a row's unit text; "" when the row has none.
bool lv2Unit(const char* unit, std::string* out) {
    if (unit[0] == '\0') {
        out->clear();
        return true;
    }
    if (strcmp(unit, "ms") == 0) {
        *out = "units:ms";
        return true;
    }
    return fail(std::string("the unit \"") + unit + "\" has no LV2 name here");
}

bool appendPorts(std::string* ttl) {
    *ttl += "    lv2:port [\n";
    for (uint32_t i = 0; i < kParamCount; ++i) {
        const ParameterData& row = parameterInData[i];
        std::string symbol, name, shortName, def, min, max, unit;
        if (!quoted(row.symbol, &symbol) || !quoted(row.title, &name) ||
            !quoted(row.shortTitle, &shortName) || !decimal(row.def, &def) ||
            !decimal(row.min, &min) || !decimal(row.max, &max) || !lv2Unit(row.unit, &unit)) {
            return false;
        }
        *ttl += "        a lv2:InputPort, lv2:ControlPort ;\n";
        *ttl += "        lv2:index " + std::to_string(i) + " ;\n";
        *ttl += "        lv2:symbol " + symbol + " ;\n";
        *ttl += "        lv2:name " + name + " ;\n";
        *ttl += "        lv2:shortName " + shortName + " ;\n";
        *ttl += "        lv2:default " + def + " ;\n";
        *ttl += "        lv2:minimum " + min + " ;\n";
        *ttl += "        lv2:maximum " + max;
        *ttl += unit.empty() ? "\n" : " ;\n        units:unit " + unit + "\n";
        *ttl += "    ] , [\n";
    }
    *ttl += "        a lv2:InputPort, lv2:AudioPort ;\n";
    *ttl += "        lv2:index " + std::to_string(kPortAudioIn) + " ;\n";
    *ttl += "        lv2:symbol \"in\" ;\n";
    *ttl += "        lv2:name \"In\"\n";
    *ttl += "    ] , [\n";
    *ttl += "        a lv2:OutputPort, lv2:AudioPort ;\n";
    *ttl += "        lv2:index " + std::to_string(kPortAudioOut) + " ;\n";
    *ttl += "        lv2:symbol \"out\" ;\n";
    *ttl += "        lv2:name \"Out\"\n";
    *ttl += "    ] .\n";
    return true;
}

std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t end; (end = line.find(separator, start)) != std::string::npos; start = end + 1) {
        fields.push_back(line.substr(start, end - start));
    }
    fields.push_back(line.substr(start));
    return fields;
}

// A value as a user types it ("-0.5", "110"), as a decimal with a digit after the point.
bool presetValue(const std::string& text, std::string* out) {
    size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
    const size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
    }
    bool plain = i > digits;
    bool point = false;
    if (plain && i < text.size() && text[i] == '.') {
        point = true;
        const size_t fraction = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        plain = i > fraction;
    }
    if (!plain || i != text.size()) {
        return fail("\"" + text + "\" is not a plain number");
    }
    *out = point ? text : text + ".0";
    return true;
}

bool appendPreset(const std::string& line, const std::string& pluginUri, std::string* ttl) {
    const std::vector<std::string> fields = split(line, '\t');
    if (fields.size() != 2 + kParamCount) {
        return fail("a preset line has " + std::to_string(fields.size()) + " fields, not " +
                    std::to_string(2 + kParamCount) + ": " + line);
    }
    std::string label;
    if (!quoted(fields[1].c_str(), &label)) {
        return false;
    }
    std::string values[kParamCount];
    bool given[kParamCount] = {};
    for (size_t f = 2; f < fields.size(); ++f) {
        const size_t equals = fields[f].find('=');
        const std::string title = fields[f].substr(0, equals);
        uint32_t row = 0;
        while (row < kParamCount && title != parameterInData[row].title) {
            ++row;
        }
        if (equals == std::string::npos || row == kParamCount) {
            return fail(fields[1] + ": no parameter is titled \"" + title + "\"");
        }
        if (given[row]) {
            return fail(fields[1] + ": \"" + title + "\" is set twice");
        }
        given[row] = true;
        if (!presetValue(fields[f].substr(equals + 1), &values[row])) {
            return fail(fields[1] + ": the value of \"" + title + "\"");
        }
    }
    *ttl += "\n<" + fields[0] + ">\n";
    *ttl += "    a pset:Preset ;\n";
    *ttl += "    lv2:appliesTo <" + pluginUri + "> ;\n";
    *ttl += "    rdfs:label " + label + " ;\n";
    *ttl += "    lv2:port [\n";
    for (uint32_t row = 0; row < kParamCount; ++row) {
        *ttl += std::string("        lv2:symbol \"") + parameterInData[row].symbol + "\" ;\n";
        *ttl += "        pset:value " + values[row] + "\n";
        *ttl += row + 1 < kParamCount ? "    ] , [\n" : "    ] .\n";
    }
    return true;
}

bool appendPresets(const std::string& list, const std::string& pluginUri, std::string* ttl) {
    for (const std::string& line : split(list, '\n')) {
        if (!line.empty() && !appendPreset(line, pluginUri, ttl)) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string ttl, list;
    bool ok;
    if (argc == 4 && strcmp(argv[1], "ports") == 0) {
        ok = readFile(argv[2], &ttl) && appendPorts(&ttl) && writeFile(argv[3], ttl);
    } else if (argc == 6 && strcmp(argv[1], "presets") == 0) {
        ok = readFile(argv[2], &ttl) && readFile(argv[3], &list) &&
             appendPresets(list, argv[4], &ttl) && writeFile(argv[5], ttl);
    } else {
        ok = fail("usage: combvane_lv2_turtle ports TEMPLATE OUT | "
                  "presets TEMPLATE LIST PLUGIN_URI OUT");
    }
    return ok ? 0 : 1;
}
