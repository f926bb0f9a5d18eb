// The portable kernels of the comb filter (see lx_comb_kernels.h): plain C++ for any processor.
// The general gliding kernel serves every build; the fixed-tap kernel and the empty lean glide
// are the portable set, used where lx_comb_kernels_sse2.cpp has none.
#include "lx_comb_kernels.h"

// Everything the loop touches is held in locals: the ring is written through a float pointer,
// which could alias any float field of the records and would otherwise force a reload of each of
// them after every write.
static LX_ALWAYS_INLINE void lx_gliding_body(lx_comb_coeffs* c, lx_comb_state* s, const float* x,
                                             float* y, size_t n, unsigned flags) {
    // The flags argument is a literal at each call below and the body is always inlined, so these
    // two tests are settled at compile time. A delay whose flag is clear keeps the tap loaded from
    // the record for the whole block.
    const bool ff_moves = (flags & LX_KERNEL_FF_GLIDES) != 0;
    const bool fb_moves = (flags & LX_KERNEL_FB_GLIDES) != 0;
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
    // This copies the buffer pointer and the write index, not the samples: writes through it land
    // in the shared ring at once, and only the index has to be stored back at the end.
    lx_delay_state ring = s->delay;

    for (size_t i = 0; i < n; ++i) {
        const float in = x[i];
        // The returned values are not needed: each step updates the local record, and the products
        // below read its current field, so sample 0 already uses a coefficient that has moved one
        // step.
        lx_smoothed_coeff_process(&blend);
        lx_smoothed_coeff_process(&ff);
        lx_smoothed_coeff_process(&fb);
        // The flag only says that the delay was gliding at the block start. Once it snaps onto its
        // target in mid-block, this test stops the updates and the last tap stays in force.
        if (ff_moves && !(ff_cur == ff_target)) {
            lx_smoother_step_sticky(&ds, &ff_cur, ff_target);
            lx_tap_position_fast(ff_cur * fs, dl.length, &ff_int, &ff_frac);
        }
        if (fb_moves && !(fb_cur == fb_target)) {
            lx_smoother_step_sticky(&ds, &fb_cur, fb_target);
            const float t = fb_cur * fs;
            // For example, t = 10.5 gives tap 9 with fraction 0.5. A t of one or less, or NaN,
            // takes the other branch and reads the previous v.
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
        // The write must stay between the two reads. With both taps at 0, the read above returns
        // the previous v, which this v depends on, while the read below returns this v itself.
        lx_delay_write(&dl, &ring, v);
        const float r_ff = lx_delay_read(&dl, &ring, ff_int, ff_frac);
        const float wet = lx_mul(r_ff, ff.current);
        const float dry = lx_mul(v, blend.current);
        y[i] = lx_add(wet, dry);
    }

    c->blend.current = blend.current;
    c->ff.current = ff.current;
    c->fb.current = fb.current;
    c->ff_delay_cur = ff_cur;
    c->fb_delay_cur = fb_cur;
    c->ff_int = ff_int;
    c->ff_frac = ff_frac;
    c->fb_int = fb_int;
    c->fb_frac = fb_frac;
    s->delay.write_index = ring.write_index;
}

void lx_comb_kernel_gliding(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y, size_t n,
                            unsigned flags) {
    // Each case hands the body constant flags. A delay that differs from its target must have its
    // flag set, or it stays frozen for the block. The default also suits a settled delay, since
    // the loop tests each delay against its target.
    switch (flags & (LX_KERNEL_FF_GLIDES | LX_KERNEL_FB_GLIDES)) {
    case LX_KERNEL_FF_GLIDES:
        lx_gliding_body(c, s, x, y, n, LX_KERNEL_FF_GLIDES);
        break;
    case LX_KERNEL_FB_GLIDES:
        lx_gliding_body(c, s, x, y, n, LX_KERNEL_FB_GLIDES);
        break;
    default:
        lx_gliding_body(c, s, x, y, n, LX_KERNEL_FF_GLIDES | LX_KERNEL_FB_GLIDES);
        break;
    }
}

#if !LX_COMB_SSE2
// Both taps fixed, sample by sample on the pointers of each piece (lx_fixed_slots). With
// LX_KERNEL_COEFFS the three coefficients are stepped per sample, else they are constants.
static LX_ALWAYS_INLINE void lx_fixed_body(lx_comb_coeffs* c, lx_comb_state* s, const float* x,
                                           float* y, size_t n, unsigned flags) {
    const uint64_t length = c->delay.length;
    const float fb_frac = c->fb_frac;
    const float ff_frac = c->ff_frac;
    float* const buf = s->delay.buffer;
    lx_fixed_slots k = lx_fixed_slots_start(c, s);
    // Seeded once and carried across pieces. With feedback tap 0 these two slots hold the last two
    // v; for other taps lx_fixed_sample reads the ring instead and ignores these values.
    lx_fb_history h = {buf[k.fb0], buf[k.fb1]};
    lx_smoothed_coeff blend = c->blend;
    lx_smoothed_coeff ff = c->ff;
    lx_smoothed_coeff fb = c->fb;

    size_t done = 0;
    while (done < n) {
        // With 8 slots, write index 5, feedback tap 2 and feedforward tap 3, the slots start at
        // fb0 = 3, fb1 = 2, wr = 6, ff0 = 3, ff1 = 2. The first run is at most 2 samples, until wr
        // wraps to 0, and the next at most 3. Every slot is below length, so a run is never empty
        // and the loop ends.
        const uint64_t run = lx_fixed_slots_run(k, length, n - done);
        const lx_fixed_piece p = lx_fixed_piece_at(buf, k);
        const float* px = x + done;
        float* py = y + done;
        for (size_t i = 0; i < run; ++i) {
            if ((flags & LX_KERNEL_COEFFS) != 0) {
                lx_smoothed_coeff_process(&blend);
                lx_smoothed_coeff_process(&ff);
                lx_smoothed_coeff_process(&fb);
            }
            // The input is passed by value before the output is stored, so x and y may be the same
            // array. Each v is in the ring before the next sample reads, so short taps need no
            // special case.
            py[i] = lx_fixed_sample(p, i, px[i], blend.current, ff.current, fb.current, fb_frac,
                                    ff_frac, &h, flags);
        }
        lx_fixed_slots_advance(&k, run, length);
        done += run;
    }

    if ((flags & LX_KERNEL_COEFFS) != 0) {
        c->blend.current = blend.current;
        c->ff.current = ff.current;
        c->fb.current = fb.current;
    }
    // k.wr is the next slot to write, whereas the record keeps the last one written, hence one
    // step back: with 8 slots, 3 becomes 2 and 0 becomes 7.
    s->delay.write_index = k.wr > 0 ? k.wr - 1 : length - 1;
}

void lx_comb_kernel_fixed(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y, size_t n,
                          unsigned flags) {
    const unsigned fb = LX_KERNEL_FB_REGS | LX_KERNEL_FB_WHOLE;
    // The mask drops the group and short-feedback flags, which only permit faster forms.
    // LX_KERNEL_FB_WHOLE must come with LX_KERNEL_FB_REGS: alone it would reach the default, which
    // steps the coefficients.
    switch (flags & (LX_KERNEL_COEFFS | fb)) {
    case 0:
        lx_fixed_body(c, s, x, y, n, 0);
        break;
    case LX_KERNEL_FB_REGS:
        lx_fixed_body(c, s, x, y, n, LX_KERNEL_FB_REGS);
        break;
    case fb:
        lx_fixed_body(c, s, x, y, n, fb);
        break;
    case LX_KERNEL_COEFFS:
        lx_fixed_body(c, s, x, y, n, LX_KERNEL_COEFFS);
        break;
    case LX_KERNEL_COEFFS | LX_KERNEL_FB_REGS:
        lx_fixed_body(c, s, x, y, n, LX_KERNEL_COEFFS | LX_KERNEL_FB_REGS);
        break;
    default:
        lx_fixed_body(c, s, x, y, n, LX_KERNEL_COEFFS | fb);
        break;
    }
}

size_t lx_comb_kernel_glide(lx_comb_coeffs*, lx_comb_state*, const float*, float*, size_t,
                            unsigned) {
    // Zero samples done, with the record, ring and output untouched, so the whole chunk is left
    // for lx_comb_kernel_gliding.
    return 0;
}
#endif
