// The full gliding kernel (see lx_comb_kernels.h): n samples while at least one delay glides
// (LX_KERNEL_FF_GLIDES, LX_KERNEL_FB_GLIDES), every case of the tap update included (snaps and
// landings, the one-sample minimum, the ring-length limit). Plain C++, any processor; where a
// four-lane layer exists the lean glide (lx_comb_kernel_glide.h) does most samples first.
#pragma once

#include "lx_comb_kernels.h"

// Everything the loop touches is held in locals: the ring is written through a float pointer,
// which could alias any float field of the records and would otherwise force a reload of each of
// them after every write.
template <unsigned F>
static LX_ALWAYS_INLINE void lx_gliding_body(lx_comb_coeffs* c, lx_comb_state* s, const float* x,
                                             float* y, size_t n) {
    constexpr bool ff_moves = (F & LX_KERNEL_FF_GLIDES) != 0;
    constexpr bool fb_moves = (F & LX_KERNEL_FB_GLIDES) != 0;
    lx_smoothed_coeff blend = c->blend;
    lx_smoothed_coeff ff = c->ff;
    lx_smoothed_coeff fb = c->fb;
    const lx_smoother_coeffs ds = c->delay_smoother;
    const lx_delay_coeffs dl = c->delay;
    const float fs = c->fs;
    float ff_cur = c->ff_delay_cur;
    float fb_cur = c->fb_delay_cur;
    const float ff_target = c->ff_delay;
    const float fb_target = c->fb_delay;
    uint64_t ff_int = c->ff_int;
    float ff_frac = c->ff_frac;
    uint64_t fb_int = c->fb_int;
    float fb_frac = c->fb_frac;
    lx_delay_state ring = s->delay;

    for (size_t i = 0; i < n; ++i) {
        const float in = x[i];
        lx_smoothed_coeff_process(&blend);
        lx_smoothed_coeff_process(&ff);
        lx_smoothed_coeff_process(&fb);
        if (ff_moves && !(ff_cur == ff_target)) {
            lx_smoother_step_sticky(&ds, &ff_cur, ff_target);
            lx_tap_position_fast(ff_cur * fs, dl.length, &ff_int, &ff_frac);
        }
        if (fb_moves && !(fb_cur == fb_target)) {
            lx_smoother_step_sticky(&ds, &fb_cur, fb_target);
            const float t = fb_cur * fs;
            if (t > 1.0f) {
                lx_tap_position_fast(t - 1.0f, dl.length, &fb_int, &fb_frac);
            } else {
                fb_int = 0;
                fb_frac = 0.0f;
            }
        }
        const float r_fb = lx_delay_read(&dl, &ring, fb_int, fb_frac);
        const float fed = lx_mul(r_fb, fb.current);
        const float v = lx_add(fed, in);
        lx_delay_write(&dl, &ring, v);
        const float r_ff = lx_delay_read(&dl, &ring, ff_int, ff_frac);
        const float wet = lx_mul(r_ff, ff.current);
        const float dry = lx_mul(v, blend.current);
        y[i] = lx_add(wet, dry);
    }

    c->blend.current = blend.current;
    c->ff.current = ff.current;
    c->fb.current = fb.current;
    lx_glide_taps_store(c, s, {ff_cur, fb_cur, ff_int, ff_frac, fb_int, fb_frac}, ring.write_index);
}
