// The render command: an audio file (or the built-in demo signal) through a plug-in, block by
// block, with parameter values set as text and automation from breakpoints: every breakpoint
// inside the file ends a block, so a change lands on the sample it names whether the plug-in
// applies parameter points at their offsets or at block edges; within a block, the queue holds
// the value at its first sample and, while the value moves, the value at its last.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "automation.h"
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
    std::vector<ParamRamp> ramps; // short for two breakpoints: the start and the end
    std::string automationPath;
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

} // namespace chost
