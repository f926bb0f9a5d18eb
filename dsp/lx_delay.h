// Delay line: a ring of 32-bit float samples in memory supplied by the caller, read at an
// integer delay plus a fraction with linear interpolation.
//
// Invariant: the sample written k writes ago sits at (write_index - k) modulo length, for k from
// 0 to length - 1. Wrapping is done by comparison, never by modulo or mask, so length need not be
// a power of two.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lx_math.h"

struct lx_delay_coeffs {
    uint64_t length; // samples in the ring: ceil(max_delay * fs) + 1, at least 1
    float max_delay; // seconds
};

struct lx_delay_state {
    float* buffer;        // `length` samples, owned by the caller; null while none is attached
    uint64_t write_index; // most recently written sample, below length
};

void lx_delay_init(lx_delay_coeffs* c, float max_delay);     // max_delay in seconds
void lx_delay_set_sample_rate(lx_delay_coeffs* c, float fs); // fs in Hz
size_t lx_delay_mem_req(const lx_delay_coeffs* c);           // bytes, 0 if not addressable
void lx_delay_mem_set(lx_delay_state* s, void* memory);      // float-aligned, >= mem_req
void lx_delay_reset_state(const lx_delay_coeffs* c, lx_delay_state* s, float x0);

// The sample di writes behind the most recent one, moved by df towards the next older sample:
// ((x1 - x0) * df) + x0, rounded in this order. Requires di <= length (di == length is a full
// turn, the same as 0) and 0 <= df < 1.
static inline float lx_delay_read(const lx_delay_coeffs* c, const lx_delay_state* s, uint64_t di,
                                  float df) {
    const uint64_t w = s->write_index;
    const uint64_t n = w >= di ? w - di : w + c->length - di;
    const uint64_t m = n > 0 ? n - 1 : c->length - 1; // older neighbour, wrapping to the last slot
    const float x0 = s->buffer[n];
    const float x1 = s->buffer[m];
    const float diff = x1 - x0;
    const float scaled = lx_mul(diff, df);
    return lx_add(scaled, x0);
}

// Advance the write index by one (wrapping by comparison) and store x there.
static inline void lx_delay_write(const lx_delay_coeffs* c, lx_delay_state* s, float x) {
    uint64_t w = s->write_index + 1;
    if (w == c->length) {
        w = 0;
    }
    s->write_index = w;
    s->buffer[w] = x;
}
