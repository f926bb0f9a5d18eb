// Shared pieces of the host tests: running combvane-host, per-test scratch folders, WAV files,
// test signals, and an independent rendering of combvane through hostlib (the oracle that the
// host's output is compared with).
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace hosttest {

struct Outcome {
    int status = -1; // exit code, or -1 if the program did not exit normally
    std::string out, err;
};

// Runs combvane-host with these arguments (no shell); stdout and stderr are captured.
Outcome runHost(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
// Runs any program the same way.
Outcome runProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {});

// A fresh, empty folder for the current test.
std::string scratch();

std::string combvaneBundle();
std::string fixtureBundle();

using Channels = std::vector<std::vector<float>>;
void writeWav(const std::string& path, const Channels& channels, int rate);
Channels readWav(const std::string& path, double* rate = nullptr);

// Deterministic test material: decaying noise bursts and a sine, different per seed.
std::vector<float> signal(size_t frames, uint32_t seed);

// combvane driven directly through hostlib: one mono instance, `changes` (parameter id,
// normalized value) sent at offset 0 of the first block, `ramps` (id, from, to) at offset 0 of
// every block with the value a straight line from `from` at the first sample to `to` just after
// the last one has at the block's first sample (combvane applies a block's later points after
// it, where the next block's first point replaces them).
struct Change {
    uint32_t id;
    double value;
};
struct RampChange {
    uint32_t id;
    double from, to;
};
std::vector<float> oracleRender(const std::vector<float>& in, double rate, int32_t block,
                                const std::vector<Change>& changes,
                                const std::vector<RampChange>& ramps = {});
// The controller's normalized value for a text (getParamValueByString through hostlib).
double oracleValue(uint32_t id, const std::string& text);

// Lines of text with runs of blanks collapsed to one space, for matching table rows.
std::vector<std::string> squeezedLines(const std::string& text);
bool hasLine(const std::string& text, const std::string& squeezedLine);

} // namespace hosttest
