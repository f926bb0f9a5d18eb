#include "lx_delay.h"

#include "lx_math.h"

void lx_delay_init(lx_delay_coeffs* c, float max_delay) {
    c->max_delay = max_delay;
}

// length = ceil(max_delay * fs) + 1: the product rounded to float before the ceiling, the ceiling
// converted to unsigned 64-bit before adding 1. The ring holds the current sample and the
// ceil(max_delay * fs) before it. The conversion saturates (NaN or negative rates give a ceiling
// of 0, rates beyond 2^64 samples UINT64_MAX) and the + 1 does not wrap, so length is at least 1.
void lx_delay_set_sample_rate(lx_delay_coeffs* c, float fs) {
    const float samples = c->max_delay * fs;
    const uint64_t whole = lx_float_to_u64_sat(lx_ceil(samples));
    c->length = whole == UINT64_MAX ? whole : whole + 1;
}

// 4 bytes per sample. A ring too long to be addressed (length * 4 beyond size_t, only reachable
// with absurd sample rates) asks for nothing; the comb filter then runs without memory.
size_t lx_delay_mem_req(const lx_delay_coeffs* c) {
    if (c->length > (uint64_t)(SIZE_MAX / sizeof(float))) {
        return 0;
    }
    return (size_t)c->length * sizeof(float);
}

void lx_delay_mem_set(lx_delay_state* s, void* memory) {
    s->buffer = (float*)memory;
}

// Fill every slot with x0 and restart at index 0, so the first write goes to index 1. Without
// memory only the index is reset.
void lx_delay_reset_state(const lx_delay_coeffs* c, lx_delay_state* s, float x0) {
    s->write_index = 0;
    if (s->buffer == nullptr) {
        return;
    }
    for (uint64_t i = 0; i < c->length; ++i) {
        s->buffer[i] = x0;
    }
}
