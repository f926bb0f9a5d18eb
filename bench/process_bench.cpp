// The per-block cost of the built plug-in's process(), called like a host calls it: one instance
// at 48 kHz with mono buses, blocks of 0 or 256 samples, and
//   null   no parameter change list
//   empty  a change list without queues
//   five   one point at offset 0 for each of the five parameters (two lists with different
//          values alternate, so every block applies five real changes)
// The time column is per call; the console adds cycles per call (bench_clock.h). The host's queue
// calls are included; the instruction counts in bench/callgrind.sh separate them.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <string>

#include "bench_clock.h"
#include "expected_params.h"
#include "module_loader.h"
#include "param_changes.h"
#include "plugin_host.h"

namespace {

using testsupport::kParamIds;

enum Mode : int { kNull = 0, kEmpty = 1, kFive = 2 };

const char* mode_name(int m) {
    return m == kNull ? "null" : m == kEmpty ? "empty" : "five";
}

hostlib::Module& bench_module() {
    static hostlib::Module module;
    static bool loaded = false;
    if (!loaded) {
        std::string error;
        if (!hostlib::loadBundle(hostlib::defaultBundlePath(), &module, &error)) {
            fprintf(stderr, "%s\n", error.c_str());
        }
        loaded = true;
    }
    return module;
}

void BM_process(benchmark::State& st) {
    const int mode = (int)st.range(0);
    const int32_t samples = (int32_t)st.range(1);
    hostlib::Module& module = bench_module();
    if (!module.factory) {
        st.SkipWithError("bundle not loaded");
        return;
    }
    hostlib::Instance instance;
    std::string error;
    if (!instance.create(module.factory, &error) || !instance.initialize() ||
        !instance.activate(48000.0, 4096)) {
        st.SkipWithError(error.c_str());
        return;
    }
    hostlib::ParamChanges lists[2];
    for (int l = 0; l < 2; ++l) {
        for (int k = 0; k < 5; ++k) {
            lists[l].add(kParamIds[k], 0, l == 0 ? 0.25 + 0.1 * k : 0.5 + 0.05 * k);
        }
    }
    hostlib::ParamChanges none;
    IParameterChanges* changes[2] = {nullptr, nullptr};
    if (mode == kEmpty) {
        changes[0] = changes[1] = none.changes();
    } else if (mode == kFive) {
        changes[0] = lists[0].changes();
        changes[1] = lists[1].changes();
    }
    // Two sets of buffers, one ProcessData each, built before the loop.
    hostlib::ProcessBuffers buffers[2];
    ProcessData* data[2];
    for (int b = 0; b < 2; ++b) {
        buffers[b].resize(samples);
        data[b] = buffers[b].get(changes[b]);
    }
    IAudioProcessor* p = instance.processor;
    int64_t call = 0;
    for (auto _ : st) {
        p->vtbl->process(p, data[call & 1]);
        ++call;
    }
    st.counters["ghz"] = bench_clock_ghz();
    st.SetLabel(mode_name(mode));
}

// Cycles per call from the measured time; added once the benchmark has run.
class CyclesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> copy = runs;
        for (Run& r : copy) {
            const double ns =
                r.GetAdjustedRealTime() * (r.time_unit == benchmark::kNanosecond    ? 1.0
                                           : r.time_unit == benchmark::kMicrosecond ? 1e3
                                                                                    : 1e6);
            r.counters["cycles"] = ns * bench_clock_ghz();
        }
        ConsoleReporter::ReportRuns(copy);
    }
};

} // namespace

BENCHMARK(BM_process)
    ->ArgNames({"mode", "samples"})
    ->ArgsProduct({{kNull, kEmpty, kFive}, {0, 256}});

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CyclesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    hostlib::unloadBundle(&bench_module());
    return 0;
}
