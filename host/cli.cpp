/*
 * Holds the checks and text handling that the subcommands share. The validators run while CLI11
 * parses the arguments; parseSets then splits the collected --set strings, and withDemoSettings
 * can merge the result over the demo's values.
 */
#include "cli.h"

#include <stdio.h>

#include <algorithm>

#include "demo.h"

namespace chost {

// False for NaN as well, because both comparisons fail.
bool rateIsValid(double hz) {
    return hz >= kMinRateHz && hz <= kMaxRateHz;
}
const char* const kRateRule = "between 1000 and 1000000 Hz";

// CLI11 takes an empty string as acceptance and other text as the error. The lambda copies its
// bounds and rule, since it runs after this call has returned.
CLI::Validator rangeCheck(double lo, double hi, const std::string& rule) {
    return CLI::Validator(
        [lo, hi, rule](std::string& text) {
            double v = 0.0;
            const bool number = CLI::detail::lexical_cast(text, v);
            return number && v >= lo && v <= hi ? std::string() : rule; // NaN fails
        },
        "", "range");
}
CLI::Validator blockSizeCheck() {
    return rangeCheck(1.0, double(kMaxBlockSamples),
                      "the block size must be between 1 and " + std::to_string(kMaxBlockSamples) +
                          " samples");
}
CLI::Validator rateCheck() {
    return rangeCheck(kMinRateHz, kMaxRateHz, std::string("the sample rate must be ") + kRateRule);
}

int usageError(const std::string& message) {
    fprintf(stderr, "combvane-host: %s\nRun with --help for more information.\n", message.c_str());
    return 2;
}

void addSetOption(CLI::App* command, std::vector<std::string>& sets) {
    // Without this limit a vector option would also take the plain arguments that follow it; each
    // --set takes one.
    command
        ->add_option("--set", sets,
                     "\"Title=VALUE\": set a parameter from the text a user would type "
                     "(repeatable); titles may be short titles or ids (0x21B50A64)")
        ->allow_extra_args(false);
}

bool parseSets(const std::vector<std::string>& args, std::vector<ParamSetting>* out) {
    for (const std::string& s : args) {
        ParamSetting setting;
        if (!parseSetting(s, &setting)) {
            usageError("--set wants \"Title=VALUE\", not \"" + s + "\"");
            return false;
        }
        out->push_back(setting);
    }
    return true;
}

// Keys are compared as exact text, so a short title or id is appended after the demo's entry
// instead of replacing it. Appended entries are searched too: a key given twice keeps its last
// text.
std::vector<ParamSetting> withDemoSettings(const std::vector<ParamSetting>& given) {
    std::vector<ParamSetting> sets = demoSettings();
    for (const ParamSetting& s : given) {
        bool replaced = false;
        for (ParamSetting& d : sets) {
            if (d.key == s.key) {
                d.text = s.text;
                replaced = true;
            }
        }
        if (!replaced) {
            sets.push_back(s);
        }
    }
    return sets;
}

// Widths count bytes, and the last cell of a row gets no padding, so lines have no trailing spaces
// from it.
void printTable(FILE* out, const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> width;
    for (const auto& r : rows) {
        width.resize(std::max(width.size(), r.size()), 0);
        for (size_t i = 0; i < r.size(); ++i) {
            width[i] = std::max(width[i], r[i].size());
        }
    }
    for (const auto& r : rows) {
        std::string line = "  ";
        for (size_t i = 0; i < r.size(); ++i) {
            line += r[i];
            if (i + 1 < r.size()) {
                line += std::string(width[i] - r[i].size() + 2, ' ');
            }
        }
        fprintf(out, "%s\n", line.c_str());
    }
}

} // namespace chost
