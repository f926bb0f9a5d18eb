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

// Both forms over the same rounds in one engine state; see the counters above.
void run_pair(benchmark::State& st, int which, size_t n, float fb_samples) {
    const testsupport::ScopedMxcsr modes(testsupport::kMxcsrProcessorModes);
    BenchEngine fast(which, fb_samples), ref(which, fb_samples);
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

void BM_engine_process(benchmark::State& st) {
    run_pair(st, (int)st.range(0), (size_t)st.range(1), 0.0f);
}

// Cycles of one step of a chain of dependent rounded float operations, `ops` of them per step
// (2: v = (r * g) + x; 5: the same after the interpolation ((x1 - v) * f) + v): the latency that
// bounds a feedback loop whose every sample needs the previous one.
double chain_cycles(int ops) {
    static double cached[6] = {};
    if (cached[ops] != 0.0) {
        return cached[ops];
    }
    constexpr int kSteps = 1 << 22;
    volatile float seed = 0.25f;
    float v = seed, x1 = seed, f = 0.5f, g = 0.5f, in = 0.125f;
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kSteps; ++i) {
            float r = v;
            if (ops == 5) {
                r = lx_add(lx_mul(x1 - v, f), v);
            }
            v = lx_add(lx_mul(r, g), in);
        }
        const auto t1 = std::chrono::steady_clock::now();
        const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / kSteps;
        best = ns < best ? ns : best;
    }
    seed = v;
    cached[ops] = best * bench_clock_ghz();
    return cached[ops];
}

// A settled filter with a short feedback delay, range(0) / 2 samples (1 to 16.5, whole and half),
// at block 256. The recursion v[n] = x[n] + g * read(v, D) needs v from D samples back, and its
// read is interpolated: from the older of the two samples read to the new v is a chain of five
// rounded operations (x1 - x0, times the fraction, plus x0, times g, plus x), two where the
// fraction is 0 and the kernel leaves the interpolation off the path (the one-sample minimum). A
// feedback tap k = floor(D) - 1 samples behind the last write lets k + 1 samples overlap, so no
// kernel can do better than chain / (k + 1) cycles per sample: the counter `bound`, from the
// chain latency measured in the same run. `vs_bound` is fast_cyc over it.
void BM_short_feedback(benchmark::State& st) {
    const float d = (float)st.range(0) * 0.5f;
    run_pair(st, kShortFb, 256, d);
    const double k = (double)((int)d - 1);
    const bool whole_minimum = d == 1.0f;
    const double bound = chain_cycles(whole_minimum ? 2 : 5) / (k + 1.0);
    st.counters["bound"] = bound;
    st.counters["vs_bound"] = st.counters["fast_cyc"] / bound;
    st.counters["delay"] = d;
}

} // namespace

BENCHMARK(BM_engine_process)
    ->ArgNames({"state", "block"})
    ->ArgsProduct({{kDefaults, kSettled, kGliding, kFbMinimum, kCoeffGlide}, {32, 256, 2048}})
    ->UseManualTime();

BENCHMARK(BM_short_feedback)->ArgName("half_samples")->DenseRange(2, 33, 1)->UseManualTime();
