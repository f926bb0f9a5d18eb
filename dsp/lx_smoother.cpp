#include "lx_smoother.h"

// Pole coefficient a ~ 1/(1 + 2 pi cutoff / fs). The sum is rounded first, then its fast
// reciprocal, then the product: the smoothing times are defined by exactly this sequence.
static float lx_smoother_pole(const lx_smoother_coeffs* s) {
    if (s->cutoff > LX_SMOOTHER_MAX_CUTOFF_HZ) {
        return 0.0f; // follows the input at once
    }
    const float sum = s->fs_over_2pi + s->cutoff;
    return s->fs_over_2pi * lx_fast_reciprocal(sum);
}

void lx_smoother_init(lx_smoother_coeffs* s, float cutoff, float thresh) {
    s->cutoff = cutoff;
    s->thresh = thresh;
    s->stale = LX_SMOOTHER_STALE_ALL;
}

void lx_smoother_set_sample_rate(lx_smoother_coeffs* s, float fs) {
    s->fs_over_2pi = LX_INV_2PI * fs;
}

void lx_smoother_reset_coeffs(lx_smoother_coeffs* s) {
    s->coeff = lx_smoother_pole(s);
    s->thresh2 = s->thresh * s->thresh;
    s->stale = 0;
}

void lx_smoother_update_coeffs(lx_smoother_coeffs* s) {
    if (s->stale == 0) {
        return;
    }
    if ((s->stale & LX_SMOOTHER_STALE_COEFF) != 0) {
        s->coeff = lx_smoother_pole(s);
    }
    if ((s->stale & LX_SMOOTHER_STALE_THRESH2) != 0) {
        s->thresh2 = s->thresh * s->thresh;
    }
    s->stale = 0;
}

void lx_smoothed_coeff_init(lx_smoothed_coeff* c, float initial_target) {
    lx_smoother_init(&c->smoother, LX_SMOOTHER_CUTOFF_HZ, 0.0f);
    c->target = initial_target;
}

void lx_smoothed_coeff_set_sample_rate(lx_smoothed_coeff* c, float fs) {
    lx_smoother_set_sample_rate(&c->smoother, fs);
}

void lx_smoothed_coeff_reset(lx_smoothed_coeff* c) {
    lx_smoother_reset_coeffs(&c->smoother);
    c->current = c->target; // no glide after a reset
}
