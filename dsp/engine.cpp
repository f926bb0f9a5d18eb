#include "engine.h"

#include <string.h>

// Longest delay either tap can be set to, seconds.
static constexpr float ENGINE_MAX_DELAY_S = 1.0f;

// The whole record starts zeroed, so the values that only get meaning at the first reset are
// deterministic and no ring memory is attached.
void engine_init(engine* e) {
    memset(e, 0, sizeof *e);
    lx_comb_init(&e->comb_coeffs, ENGINE_MAX_DELAY_S);
    e->comb_state.delay.buffer = nullptr;
    e->comb_state.delay.write_index = 0;
}

// A new rate means a new ring length: memory attached for the old one is no longer valid (the
// processor frees it), so it is detached here and the ring stays detached until engine_mem_set.
void engine_set_sample_rate(engine* e, float fs) {
    e->memo.valid = 0;
    lx_comb_set_sample_rate(&e->comb_coeffs, fs);
    e->comb_state.delay.buffer = nullptr;
}

size_t engine_mem_req(const engine* e) {
    return lx_comb_mem_req(&e->comb_coeffs);
}

void engine_mem_set(engine* e, void* memory) {
    e->memo.valid = 0;
    lx_comb_mem_set(&e->comb_coeffs, &e->comb_state, memory);
}

void engine_reset(engine* e) {
    e->memo.valid = 0;
    lx_comb_reset_coeffs(&e->comb_coeffs);
    lx_comb_reset_state(&e->comb_coeffs, &e->comb_state, 0.0f);
    e->start_on_targets = true;
}

void engine_start_on_targets(engine* e) {
    e->memo.valid = 0;
    lx_comb_reset_coeffs(&e->comb_coeffs);
    e->start_on_targets = false;
}

void engine_process_first(engine* e, const float* x, float* y, size_t n) {
    engine_start_on_targets(e);
    lx_comb_process_memo(&e->comb_coeffs, &e->comb_state, x, y, n, &e->memo);
}
