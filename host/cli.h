// The command line: what every command's file shares (the --set option, usage errors, the demo's
// settings, the limits on block sizes and sample rates and their validators), and the function
// each command's file offers to add itself to the program. A command's options, their checks and
// its callback live in its own file; main() only lists the commands.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "session.h"

namespace chost {

// The exit status of the command that ran: 0 success, 1 failure, 2 a usage error.
struct CommandStatus {
    int value = 2;
};

// Each adds its subcommand to `app`; its callback stores the exit status in `status`.
void addListCommand(CLI::App& app, CommandStatus& status);
void addRenderCommand(CLI::App& app, CommandStatus& status);
void addPresetCommand(CLI::App& app, CommandStatus& status);
void addResponseCommand(CLI::App& app, CommandStatus& status);
void addScanCommand(CLI::App& app, CommandStatus& status);
void addModuleInfoCommand(CLI::App& app, CommandStatus& status);

// The limits every command that runs audio shares: a block of 1 to 2^20 samples, a rate of
// 1000 Hz to 1 MHz (from --rate, or the rate an input file states).
inline constexpr int32_t kMaxBlockSamples = 1 << 20;
inline constexpr double kMinRateHz = 1000.0, kMaxRateHz = 1.0e6;
bool rateIsValid(double hz);
extern const char* const kRateRule; // "between 1000 and 1000000 Hz"
// The validators of --block and --rate, and of any other number that has a range: `rule` is the
// message for a value outside [lo, hi] (or not a number).
CLI::Validator blockSizeCheck();
CLI::Validator rateCheck();
CLI::Validator rangeCheck(double lo, double hi, const std::string& rule);

// Rows of text as a table indented by two spaces, each column as wide as its widest cell.
void printTable(FILE* out, const std::vector<std::vector<std::string>>& rows);

// Prints "combvane-host: MESSAGE" and the pointer to --help; returns 2, the usage error status.
int usageError(const std::string& message);

// The --set option (repeatable "Title=VALUE") into `sets`.
void addSetOption(CLI::App* command, std::vector<std::string>& sets);
// The --set arguments; false (after the usage message) if one has no '='.
bool parseSets(const std::vector<std::string>& args, std::vector<ParamSetting>* out);
// The demo's settings first, so --set can change them.
std::vector<ParamSetting> withDemoSettings(const std::vector<ParamSetting>& given);

} // namespace chost
