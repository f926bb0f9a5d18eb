// A fixed run for instruction counts: fixed_run STATE BLOCK [fast|reference] [FB_SAMPLES]
// processes 49152 samples (1.024 s at 48 kHz, a whole number of blocks for 32, 256 and 2048) in
// one of the benchmark states (FB_SAMPLES: the feedback delay of the short_fb state).
// bench/callgrind.sh counts the instructions inside the block routine with valgrind
// --tool=callgrind.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench_states.h"

static constexpr size_t kSamples = 49152;

// Kept out of line so the instruction count can be limited to it by name.
__attribute__((noinline)) void fixed_run_block(BenchEngine& b, const float* x, float* y, size_t n,
                                               bool reference) {
    if (reference) {
        lx_comb_process_each(&b.e.comb_coeffs, &b.e.comb_state, x, y, n);
    } else {
        const float* in[1] = {x};
        float* out[1] = {y};
        engine_process(&b.e, in, out, n);
    }
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s STATE(0-5) BLOCK [fast|reference] [FB_SAMPLES]\n", argv[0]);
        return 2;
    }
    const int which = atoi(argv[1]);
    const size_t n = (size_t)strtoul(argv[2], nullptr, 10);
    const bool reference = argc > 3 && strcmp(argv[3], "reference") == 0;
    if (which < 0 || which >= kStateCount || n == 0 || kSamples % n != 0) {
        fprintf(stderr, "bad arguments\n");
        return 2;
    }
    const float fb_samples = argc > 4 ? strtof(argv[4], nullptr) : 4.0f;
    BenchEngine b(which, fb_samples);
    const std::vector<float> x = bench_input(n);
    std::vector<float> y(n);
    double sum = 0.0;
    for (size_t done = 0; done < kSamples; done += n) {
        b.before_block();
        fixed_run_block(b, x.data(), y.data(), n, reference);
        sum += y[n - 1];
    }
    printf("%s block %zu samples %zu checksum %.9g\n", bench_state_name(which), n, kSamples, sum);
    return 0;
}
