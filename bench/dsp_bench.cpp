// engine_process per sample at 48 kHz in four states and three block sizes, next to the
// one-sample-at-a-time form it must match bit for bit (lx_comb_process_each). Denormals are
// flushed as in the processor.
#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include "bench_states.h"

namespace {

void run(benchmark::State& st, bool per_sample) {
    const int which = (int)st.range(0);
    const size_t n = (size_t)st.range(1);
    const unsigned int csr = _mm_getcsr();
    _mm_setcsr(csr | 0x8040u);
    BenchEngine b(which);
    const std::vector<float> x = bench_input(n);
    std::vector<float> y(n);
    const float* in[1] = {x.data()};
    float* out[1] = {y.data()};
    for (auto _ : st) {
        b.before_block();
        if (per_sample) {
            lx_comb_process_each(&b.e.comb_coeffs, &b.e.comb_state, x.data(), y.data(), n);
        } else {
            engine_process(&b.e, in, out, n);
        }
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    _mm_setcsr(csr);
    const double samples = (double)st.iterations() * (double)n;
    // Inverted rate: seconds per sample, printed with its SI prefix (e.g. 5.3ns).
    st.counters["time/sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    st.SetItemsProcessed((int64_t)samples);
    st.SetLabel(bench_state_name(which));
}

void BM_engine_process(benchmark::State& st) {
    run(st, false);
}
void BM_per_sample_reference(benchmark::State& st) {
    run(st, true);
}

const std::vector<std::vector<int64_t>> kGrid = {{kDefaults, kSettled, kGliding, kFbMinimum},
                                                 {32, 256, 2048}};

} // namespace

BENCHMARK(BM_engine_process)->ArgNames({"state", "block"})->ArgsProduct(kGrid);
BENCHMARK(BM_per_sample_reference)->ArgNames({"state", "block"})->ArgsProduct(kGrid);
