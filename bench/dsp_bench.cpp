// engine_process per sample at 48 kHz in each benchmark state and three block sizes, against the
// one-sample-at-a-time form it must match bit for bit (lx_comb_process_each), in the same run.
// Denormals are flushed as in the processor.
//
// Each iteration feeds the same 8192 samples, in blocks of the given size and with the same
// targets before every block, through two engines: one by the block routine, then one by the
// per-sample form. Both are timed, so drift of a shared machine hits both alike. Counters:
//   fast_ns, ref_ns          nanoseconds per sample
//   ratio                    fast_ns / ref_ns
//   fast_cyc, ref_cyc        cycles per sample, from the core clock (bench_clock.h)
//   ghz                      that clock
// The reported time is the block routine's. Both outputs are compared after every iteration; a
// difference aborts the run.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>

#include "bench_clock.h"
#include "bench_states.h"
#include "mxcsr.h"

namespace {

constexpr size_t kRound = 8192; // samples per iteration, a whole number of blocks

void BM_engine_process(benchmark::State& st) {
    const int which = (int)st.range(0);
    const size_t n = (size_t)st.range(1);
    const testsupport::ScopedMxcsr modes(testsupport::kMxcsrProcessorModes);
    BenchEngine fast(which), ref(which);
    const std::vector<float> x = bench_input(kRound);
    std::vector<float> y_fast(kRound), y_ref(kRound);
    double t_fast = 0.0, t_ref = 0.0;
    for (auto _ : st) {
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t done = 0; done < kRound; done += n) {
            fast.before_block();
            const float* in[1] = {x.data() + done};
            float* out[1] = {y_fast.data() + done};
            engine_process(&fast.e, in, out, n);
        }
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        for (size_t done = 0; done < kRound; done += n) {
            ref.before_block();
            lx_comb_process_each(&ref.e.comb_coeffs, &ref.e.comb_state, x.data() + done,
                                 y_ref.data() + done, n);
        }
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        const double fast_s = std::chrono::duration<double>(t1 - t0).count();
        t_fast += fast_s;
        t_ref += std::chrono::duration<double>(t2 - t1).count();
        st.SetIterationTime(fast_s);
        if (memcmp(y_fast.data(), y_ref.data(), kRound * sizeof(float)) != 0) {
            fprintf(stderr, "block routine and per-sample form differ (%s, block %zu)\n",
                    bench_state_name(which), n);
            abort();
        }
    }
    const double samples = (double)st.iterations() * (double)kRound;
    const double fast_ns = t_fast * 1e9 / samples;
    const double ref_ns = t_ref * 1e9 / samples;
    const double ghz = bench_clock_ghz();
    st.counters["fast_ns"] = fast_ns;
    st.counters["ref_ns"] = ref_ns;
    st.counters["ratio"] = fast_ns / ref_ns;
    st.counters["fast_cyc"] = fast_ns * ghz;
    st.counters["ref_cyc"] = ref_ns * ghz;
    st.counters["ghz"] = ghz;
    st.SetLabel(bench_state_name(which));
}

} // namespace

BENCHMARK(BM_engine_process)
    ->ArgNames({"state", "block"})
    ->ArgsProduct({{kDefaults, kSettled, kGliding, kFbMinimum, kCoeffGlide}, {32, 256, 2048}})
    ->UseManualTime();
