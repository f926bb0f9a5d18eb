// How long combvane-host takes to read, or to refuse, an automation file as it grows: one
// parameter whose key is `key` characters long with `points` breakpoints, the last one earlier
// than the one before it, so the whole file is read before it is refused. Both the key and the
// count scale the file; the time per byte should stay flat (Complexity: O(N) in the file size).
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "automation.h"

namespace {

std::string automationFile(size_t key, int points) {
    std::string text = "{\"" + std::string(key, 'k') + "\": [";
    for (int i = 0; i < points; ++i) {
        text += (i ? ",[" : "[") + std::to_string(i + 1 == points ? 0 : i + 1) + ",1]";
    }
    return text + "]}";
}

void refuse(benchmark::State& state) {
    const size_t key = size_t(state.range(0));
    const int points = int(state.range(1));
    char path[] = "/tmp/combvane-automation-bench-XXXXXX";
    const int fd = mkstemp(path);
    const std::string text = automationFile(key, points);
    if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) {
        state.SkipWithError("cannot write the automation file");
        return;
    }
    close(fd);
    for (auto _ : state) {
        std::vector<chost::AutomationText> lanes;
        std::string error;
        const bool ok = chost::readAutomation(path, &lanes, &error);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(error.data());
    }
    unlink(path);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.SetComplexityN(int64_t(text.size()));
}

// The key and the breakpoints grow together, up to the 100,000-character key with 40,000
// breakpoints of the file that once took 10 s to refuse.
BENCHMARK(refuse)
    ->Args({6250, 2500})
    ->Args({12500, 5000})
    ->Args({25000, 10000})
    ->Args({50000, 20000})
    ->Args({100000, 40000})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
