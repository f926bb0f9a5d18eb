// The fuzz targets in an ordinary test build: every committed seed input and every kept
// regression input (a crash or failed check the fuzzer once found) run through its target.
// A failed check names the input file; a crash ends the test program.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_targets.h"

namespace {

namespace fs = std::filesystem;

struct Target {
    const char* name;
    int (*run)(const uint8_t*, size_t);
};

const Target kTargets[] = {
    {"state", fuzz::stateInput},
    {"value_text", fuzz::valueTextInput},
    {"process", fuzz::processInput},
    {"info", fuzz::infoInput},
};

void PrintTo(const Target& t, std::ostream* os) {
    *os << t.name;
}

// The files of one folder, sorted; none when it does not exist.
std::vector<fs::path> inputsIn(const fs::path& dir) {
    std::vector<fs::path> files;
    if (fs::is_directory(dir)) {
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
            if (e.is_regular_file() && e.path().filename().string()[0] != '.' &&
                e.path().extension() != ".md") {
                files.push_back(e.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f),
                                std::istreambuf_iterator<char>());
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, SeedAndRegressionInputs) {
    const Target& t = GetParam();
    const fs::path root = COMBVANE_FUZZ_DIR;
    std::vector<fs::path> files = inputsIn(root / "corpus" / t.name);
    const std::vector<fs::path> regressions = inputsIn(root / "regression" / t.name);
    ASSERT_FALSE(files.empty()) << "no seed inputs for " << t.name;
    files.insert(files.end(), regressions.begin(), regressions.end());
    // COMBVANE_FUZZ_INPUTS names a folder with further inputs in <target>/ folders, such as the
    // corpus a fuzz run grew, to replay them in this build (for coverage, or under a debugger).
    if (const char* extra = getenv("COMBVANE_FUZZ_INPUTS")) {
        const std::vector<fs::path> more = inputsIn(fs::path(extra) / t.name);
        files.insert(files.end(), more.begin(), more.end());
    }
    fuzz::setThrowOnFailure(true);
    for (const fs::path& file : files) {
        const std::vector<uint8_t> bytes = readFile(file);
        try {
            t.run(bytes.data(), bytes.size());
        } catch (const std::exception& e) {
            ADD_FAILURE() << file.string() << ": " << e.what();
        }
    }
    fuzz::setThrowOnFailure(false);
    RecordProperty("inputs", int(files.size()));
    printf("%s: %zu inputs (%zu regression)\n", t.name, files.size(), regressions.size());
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
