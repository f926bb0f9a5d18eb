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

// Nanoseconds of `steps` steps of a chain of dependent rounded float operations, `ops` of them
// per step (2: v = (r * g) + x; 5: the same after the interpolation ((x1 - v) * f) + v): the
// latency that bounds a feedback loop whose every sample needs an earlier one.
double chain_ns(int ops, int steps) {
    volatile float seed = 0.25f;
    float v = seed;
    const float x1 = seed, f = 0.5f, g = 0.5f, in = 0.125f;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) {
        float r = v;
        if (ops == 5) {
            r = lx_add(lx_mul(x1 - v, f), v);
        }
        v = lx_add(lx_mul(r, g), in);
    }
    const auto t1 = std::chrono::steady_clock::now();
    seed = v;
    return std::chrono::duration<double, std::nano>(t1 - t0).count();
}

// Nanoseconds of kRound samples of `b` in blocks of n.
double time_engine(BenchEngine& b, const std::vector<float>& x, std::vector<float>& y, size_t n) {
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t done = 0; done < kRound; done += n) {
        b.before_block();
        const float* in[1] = {x.data() + done};
        float* out[1] = {y.data() + done};
        engine_process(&b.e, in, out, n);
    }
    benchmark::ClobberMemory();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count();
}

// A settled filter with a short feedback delay of D = range(0) / 2 samples (1 to 16.5, whole and
// half) at block 256, against two yardsticks timed in the same iterations, so that a clock that
// drifts between cases moves all of them alike:
// - the same settled filter with its long feedback delay (kSettled): `vs_long` = fast / long;
// - the bound the recursion sets. v[n] = x[n] + g * read(v, D) needs v from D samples back, and
//   from the older of the two samples read to the new v is a chain of five rounded operations
//   (x1 - x0, times the fraction, plus x0, times g, plus x), two where the fraction is 0 and the
//   kernel may take the read as x0 (the one-sample minimum). A feedback tap k = floor(D) - 1
//   samples behind the last write lets k + 1 samples overlap, so no kernel can do better than
//   chain / (k + 1) per sample: `bound`, from a chain of those operations timed alongside;
//   `vs_bound` = fast / bound.
// The per-sample reference loop runs in the same iterations too, and its output is compared.
void BM_short_feedback(benchmark::State& st) {
    const float d = (float)st.range(0) * 0.5f;
    const testsupport::ScopedMxcsr modes(testsupport::kMxcsrProcessorModes);
    BenchEngine fast(kShortFb, d), ref(kShortFb, d), long_fb(kSettled);
    const std::vector<float> x = bench_input(kRound);
    std::vector<float> y_fast(kRound), y_ref(kRound), y_long(kRound);
    const size_t n = 256;
    const int ops = d == 1.0f ? 2 : 5;
    const double overlap = (double)((int)d - 1) + 1.0;
    double t_fast = 0.0, t_ref = 0.0, t_long = 0.0, t_chain = 0.0;
    for (auto _ : st) {
        const double f = time_engine(fast, x, y_fast, n);
        t_fast += f;
        t_long += time_engine(long_fb, x, y_long, n);
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t done = 0; done < kRound; done += n) {
            lx_comb_process_each(&ref.e.comb_coeffs, &ref.e.comb_state, x.data() + done,
                                 y_ref.data() + done, n);
        }
        benchmark::ClobberMemory();
        t_ref +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        t_chain += chain_ns(ops, (int)kRound);
        st.SetIterationTime(f * 1e-9);
        if (memcmp(y_fast.data(), y_ref.data(), kRound * sizeof(float)) != 0) {
            fprintf(stderr, "block routine and per-sample form differ (delay %g)\n", (double)d);
            abort();
        }
    }
    const double samples = (double)st.iterations() * (double)kRound;
    const double ghz = bench_clock_ghz();
    const double bound_ns = t_chain / samples / overlap;
    st.counters["fast_cyc"] = t_fast / samples * ghz;
    st.counters["long_cyc"] = t_long / samples * ghz;
    st.counters["ref_cyc"] = t_ref / samples * ghz;
    st.counters["bound"] = bound_ns * ghz;
    st.counters["vs_long"] = t_fast / t_long;
    st.counters["vs_bound"] = t_fast / samples / bound_ns;
    st.counters["delay"] = d;
}

} // namespace

BENCHMARK(BM_engine_process)
    ->ArgNames({"state", "block"})
    ->ArgsProduct({{kDefaults, kSettled, kGliding, kFbMinimum, kCoeffGlide}, {32, 256, 2048}})
    ->UseManualTime();

BENCHMARK(BM_short_feedback)->ArgName("half_samples")->DenseRange(2, 33, 1)->UseManualTime();
