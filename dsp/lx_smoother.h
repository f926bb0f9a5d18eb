// One-pole parameter smoother (plain and snapping steps) and a coefficient with its own smoother.
#pragma once

#include <stdint.h>

struct lx_smoother_coeffs {
    float fs_over_2pi; // sample rate (Hz) times 1/(2 pi)
    float coeff;       // pole coefficient
    float thresh2;     // thresh squared
    float cutoff;      // Hz
    float thresh;      // snap threshold, unit of the smoothed value
    uint32_t stale;    // derived values that must be recomputed
};

struct lx_smoothed_coeff {
    lx_smoother_coeffs smoother;
    float current; // value in effect for the current sample
    float target;  // value last set
};

void lx_smoother_init(lx_smoother_coeffs* s, float cutoff, float thresh);
void lx_smoother_set_sample_rate(lx_smoother_coeffs* s, float fs);
void lx_smoother_reset_coeffs(lx_smoother_coeffs* s);
void lx_smoother_update_coeffs(lx_smoother_coeffs* s);
float lx_smoother_step(const lx_smoother_coeffs* s, float* state, float x);
float lx_smoother_step_sticky(const lx_smoother_coeffs* s, float* state, float x);

void lx_smoothed_coeff_init(lx_smoothed_coeff* c, float initial_target);
void lx_smoothed_coeff_set_sample_rate(lx_smoothed_coeff* c, float fs);
void lx_smoothed_coeff_reset(lx_smoothed_coeff* c);
void lx_smoothed_coeff_update(lx_smoothed_coeff* c); // block start
void lx_smoothed_coeff_set(lx_smoothed_coeff* c, float v);
float lx_smoothed_coeff_process(lx_smoothed_coeff* c); // one sample
