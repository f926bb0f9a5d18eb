// The render command: an audio file (or the built-in demo signal) through a plug-in, block by
// block, with parameter values set as text and linear automation at block edges.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "session.h"

namespace chost {

struct ParamRamp {
    std::string key;
    std::string from, to;
};

enum class Progress { Auto, Never, Always };

struct RenderOptions {
    std::string bundle;
    std::string classSelector;
    std::string inPath, outPath;
    bool demo = false;
    std::vector<ParamSetting> sets;
    std::vector<ParamRamp> ramps;
    int32_t block = 512;
    double rate = 0.0;        // 0: the input's rate (demo: 48000 Hz)
    double tailSeconds = 0.0; // silence appended after the input
    std::string format = "float";
    std::string presetIn, presetOut;
    Progress progress = Progress::Auto;
    bool quiet = false;
};

// Parses "Title=FROM:TO"; false if the text has no '=' or no ':'.
bool parseRamp(const std::string& arg, ParamRamp* out);

// Runs the render; messages go to `err`, the summary to `out`. Returns the process exit code
// (0 success, 1 failure).
int render(const RenderOptions& options, FILE* out, FILE* err);

// The ramp's normalized value for block `index` of `blocks`: `from` at the first block, `to` at
// the last, linear in between.
double rampValue(double from, double to, int64_t index, int64_t blocks);

} // namespace chost
