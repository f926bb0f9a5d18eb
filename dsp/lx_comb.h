// Mono comb filter with a feedback and a feedforward tap on one delay line.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lx_delay.h"
#include "lx_smoother.h"

struct lx_comb_coeffs {
    lx_delay_coeffs delay;
    lx_smoothed_coeff blend;
    lx_smoothed_coeff ff;
    lx_smoothed_coeff fb;
    lx_smoother_coeffs delay_smoother; // shared by both delay times
    float ff_delay_cur;                // smoothed feedforward delay, seconds
    float fb_delay_cur;                // smoothed feedback delay, seconds
    float fs;                          // Hz
    uint64_t ff_int;
    float ff_frac;
    uint64_t fb_int;
    float fb_frac;
    float ff_delay; // target, seconds
    float fb_delay; // target, seconds
};

struct lx_comb_state {
    lx_delay_state delay;
};

void lx_comb_init(lx_comb_coeffs* c, float max_delay);
void lx_comb_set_sample_rate(lx_comb_coeffs* c, float fs);
size_t lx_comb_mem_req(const lx_comb_coeffs* c);
void lx_comb_mem_set(const lx_comb_coeffs* c, lx_comb_state* s, void* memory);
void lx_comb_reset_coeffs(lx_comb_coeffs* c);
void lx_comb_reset_state(const lx_comb_coeffs* c, lx_comb_state* s, float x0);
void lx_comb_set_ff_delay(lx_comb_coeffs* c, float seconds);
void lx_comb_set_fb_delay(lx_comb_coeffs* c, float seconds);
void lx_comb_set_blend_coeff(lx_comb_coeffs* c, float value);
void lx_comb_set_ff_coeff(lx_comb_coeffs* c, float value);
void lx_comb_set_fb_coeff(lx_comb_coeffs* c, float value);
void lx_comb_do_update_coeffs(lx_comb_coeffs* c, bool forced);
float lx_comb_process_sample(lx_comb_coeffs* c, lx_comb_state* s, float x);
void lx_comb_process(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y, size_t n);
