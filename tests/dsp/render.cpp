// Renders a fixed set of scenarios through the engine and prints one hash per scenario. Built
// once at -O0, once at -O3 and once for a CPU with FMA; the outputs must be identical, which
// shows the arithmetic does not depend on optimisation or on contraction into FMA.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "engine.h"
#include "scenario.h"

namespace {

struct Hash {
    uint64_t h = 1469598103934665603ull; // FNV-1a 64
    void add(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    // NaN payloads are not part of the defined output (operand order of a commutative operation
    // decides them), so every NaN hashes alike.
    void add(float x) {
        uint32_t b;
        memcpy(&b, &x, sizeof b);
        add(x != x ? 0x7fc00000u : b);
    }
};

uint64_t render(uint64_t seed, bool per_sample, bool nan_input) {
    ScenarioRandom r{seed};
    engine e;
    engine_init(&e);
    for (uint32_t i = 0; i < 5; ++i) {
        engine_set_parameter(&e, i, scenario_value(r, i));
    }
    engine_set_sample_rate(&e, scenario_rate(r));
    std::vector<float> ring(engine_mem_req(&e) / sizeof(float));
    engine_mem_set(&e, ring.data());
    engine_reset(&e);
    Hash h;
    std::vector<float> x, y;
    const uint32_t kind = r.next();
    for (int block = 0; block < 80; ++block) {
        for (uint32_t i = 0; i < 5; ++i) {
            if (r.chance(15)) {
                engine_set_parameter(&e, i, scenario_value(r, i));
            }
        }
        const size_t n = r.next() % 1500;
        x.resize(n);
        y.resize(n);
        for (float& v : x) {
            v = scenario_input(r, kind);
        }
        if (nan_input && n != 0 && r.chance(10)) {
            x[r.next() % n] = 0.0f / (float)(n - n); // NaN without the library
        }
        if (per_sample) {
            lx_comb_process_each(&e.comb_coeffs, &e.comb_state, x.data(), y.data(), n);
        } else {
            const float* in[1] = {x.data()};
            float* out[1] = {y.data()};
            engine_process(&e, in, out, n);
        }
        for (const float v : y) {
            h.add(v);
        }
    }
    const lx_comb_coeffs& c = e.comb_coeffs;
    for (const float v : {c.blend.current, c.ff.current, c.fb.current, c.ff_delay_cur,
                          c.fb_delay_cur, c.ff_frac, c.fb_frac}) {
        h.add(v);
    }
    h.add((uint32_t)c.ff_int);
    h.add((uint32_t)c.fb_int);
    return h.h;
}

} // namespace

int main() {
    for (uint64_t seed = 1; seed <= 48; ++seed) {
        const bool nan_input = seed > 40;
        printf("scenario %2llu  block %016llx  per-sample %016llx\n", (unsigned long long)seed,
               (unsigned long long)render(seed, false, nan_input),
               (unsigned long long)render(seed, true, nan_input));
    }
    return 0;
}
