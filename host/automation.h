// Parameter automation for render: breakpoints in time per parameter, with values typed as a
// user types them, read from a JSON file (or made from a --ramp), and turned into the value a
// parameter has at any sample: constant before the first breakpoint and after the last, linear
// between two breakpoints, and a step where two breakpoints share a time.
//
// The file: {"Feedforward delay": [[0, "0"], [2.5, "20"]],
//            "Feedback coefficient": [[0, "0.5"], [1, "0.5"], [1, "0.9"]]}
// with times in seconds (not decreasing) and values as strings or numbers.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "plugin_host.h"

namespace chost {

struct Breakpoint {
    double seconds = 0.0;
    std::string text;
};

struct AutomationText {
    std::string key; // title, short title or identifier
    std::vector<Breakpoint> points;
};

// Reads an automation file; false with a message (file, parameter, breakpoint, what is wrong).
bool readAutomation(const std::string& path, std::vector<AutomationText>* out, std::string* error);

// A lane resolved for one parameter: breakpoints at sample positions with normalized values.
struct Lane {
    const hostlib::ParamDesc* param = nullptr;
    struct Point {
        int64_t sample;
        double value;
    };
    std::vector<Point> points; // sorted by sample; equal samples in file order
    bool fromRamp = false;

    // The value at a sample position.
    double valueAt(int64_t sample) const;
};

} // namespace chost
