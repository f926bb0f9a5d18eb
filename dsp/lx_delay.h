// Delay line: a ring of 32-bit float samples in memory supplied by the caller, read at an
// integer delay plus a fraction with linear interpolation.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct lx_delay_coeffs {
    uint64_t length; // samples in the ring: ceil(max_delay * fs) + 1
    float max_delay; // seconds
};

struct lx_delay_state {
    float* buffer;        // `length` samples, owned by the caller
    uint64_t write_index; // most recently written sample
};

void lx_delay_init(lx_delay_coeffs* c, float max_delay);
void lx_delay_set_sample_rate(lx_delay_coeffs* c, float fs);
size_t lx_delay_mem_req(const lx_delay_coeffs* c);
void lx_delay_mem_set(lx_delay_state* s, void* memory);
void lx_delay_reset_state(const lx_delay_coeffs* c, lx_delay_state* s, float x0);
float lx_delay_read(const lx_delay_coeffs* c, const lx_delay_state* s, uint64_t di, float df);
void lx_delay_write(const lx_delay_coeffs* c, lx_delay_state* s, float x);
