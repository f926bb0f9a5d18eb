// One-pole parameter smoother (plain and snapping steps) and a coefficient with its own smoother.
//
// A smoother setting (lx_smoother_coeffs) holds the sample-rate term, the derived pole
// coefficient and squared snap threshold; the smoothed value itself lives with the owner, so one
// setting can drive several values (the comb filter drives both delay times from one).
#pragma once

#include <stdint.h>

#include "lx_math.h"

struct lx_smoother_coeffs {
    float fs_over_2pi; // sample rate (Hz) times 1/(2 pi)
    float coeff;       // pole coefficient
    float thresh2;     // thresh squared
    float cutoff;      // Hz
    float thresh;      // snap threshold, unit of the smoothed value
    uint32_t stale;    // derived values that must be recomputed (LX_SMOOTHER_STALE_*)
};

struct lx_smoothed_coeff {
    lx_smoother_coeffs smoother;
    float current; // value in effect for the current sample
    float target;  // value last set
};

// Bits of lx_smoother_coeffs::stale. A mask with every bit set marks everything stale.
static constexpr uint32_t LX_SMOOTHER_STALE_COEFF = 1u << 0;
static constexpr uint32_t LX_SMOOTHER_STALE_THRESH2 = 1u << 1;
static constexpr uint32_t LX_SMOOTHER_STALE_ALL = 0xffffffffu;

// The cutoff of every smoother in the plug-in, 3.1830971 Hz: 1/(2 pi tau) for tau = 0.05 s,
// computed as 0.15915494 * lx_fast_reciprocal(0.05). A true division would give 3.1830988 and
// different output, so the value is stored as this exact pattern.
static constexpr float LX_SMOOTHER_CUTOFF_HZ = 3.1830971f;
static_assert(LX_FLOAT_BITS(LX_SMOOTHER_CUTOFF_HZ) == 0x404bb7ddu, "cutoff pattern");

// Cutoffs above 1e9/(2 pi) Hz (a time constant below 1 ns) give a pole coefficient of 0.
static constexpr float LX_SMOOTHER_MAX_CUTOFF_HZ = 159154944.0f;
static_assert(LX_FLOAT_BITS(LX_SMOOTHER_MAX_CUTOFF_HZ) == 0x4d17c830u, "cutoff limit pattern");

void lx_smoother_init(lx_smoother_coeffs* s, float cutoff, float thresh);
void lx_smoother_set_sample_rate(lx_smoother_coeffs* s, float fs); // fs in Hz
void lx_smoother_reset_coeffs(lx_smoother_coeffs* s);
void lx_smoother_update_coeffs(lx_smoother_coeffs* s); // recompute what is stale, if anything

// A step that leaves the state where it was has reached the fixed point of the rounded
// recursion, which lies short of x wherever (state - x) * coeff rounds away against x (for delays
// above about 9 ms at 48 kHz, and for the coefficients well before they arrive). Such a step
// lands on x instead, so that every glide ends exactly on its target: the value a host shows is
// the value in effect, however it was reached. Every step before that is the plain recursion.
// `==` on floats: a NaN never counts as arrived, and -0 next to +0 lands on x.
static inline float lx_smoother_land(float y, float state, float x) {
    return y == state ? x : y;
}

// Plain step: y = ((state - x) * coeff) + x, rounded to float after each operation in exactly
// this order, then onto x if that left the state unchanged (lx_smoother_land).
static inline float lx_smoother_step(const lx_smoother_coeffs* s, float* state, float x) {
    const float diff = *state - x;
    const float scaled = lx_mul(diff, s->coeff);
    const float y = lx_smoother_land(lx_add(scaled, x), *state, x);
    *state = y;
    return y;
}

// Sticky step: the plain recursion, then snap onto x when (y - x)^2 <= thresh2 (comparing squares
// catches a difference of either sign with one comparison), then onto x if the state did not
// move (lx_smoother_land).
static inline float lx_smoother_step_sticky(const lx_smoother_coeffs* s, float* state, float x) {
    const float diff = *state - x;
    const float scaled = lx_mul(diff, s->coeff);
    float y = lx_add(scaled, x);
    const float d = y - x;
    const float d2 = d * d;
    if (d2 <= s->thresh2) {
        y = x;
    }
    y = lx_smoother_land(y, *state, x);
    *state = y;
    return y;
}

void lx_smoothed_coeff_init(lx_smoothed_coeff* c, float initial_target);
void lx_smoothed_coeff_set_sample_rate(lx_smoothed_coeff* c, float fs); // fs in Hz
void lx_smoothed_coeff_reset(lx_smoothed_coeff* c); // derived values, then current = target

// Block start: recompute stale derived values. Only a mask test once they are up to date.
static inline void lx_smoothed_coeff_update(lx_smoothed_coeff* c) {
    if (c->smoother.stale != 0) {
        lx_smoother_update_coeffs(&c->smoother);
    }
}

// Store the new target only; the glide towards it happens in the per-sample steps.
static inline void lx_smoothed_coeff_set(lx_smoothed_coeff* c, float v) {
    c->target = v;
}

// One sample: current steps towards target and is returned.
static inline float lx_smoothed_coeff_process(lx_smoothed_coeff* c) {
    return lx_smoother_step(&c->smoother, &c->current, c->target);
}
