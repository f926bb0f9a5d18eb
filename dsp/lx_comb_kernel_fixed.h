// Both taps fixed (see lx_comb_kernels.h): n samples on the pointers of each ring piece
// (lx_fixed_slots). With LX_KERNEL_COEFFS the three coefficients are stepped per sample, else
// they are constants. lx_fixed_body is the scalar form, for any processor; lx_fixed_body_lanes
// adds groups of four and the quick groups of the one-sample minimum where four lanes exist, and
// lx_identity_run the pass-through copy at the defaults.
#pragma once

#include "lx_comb_lanes.h"

// Sample by sample on the pointers of each piece.
template <unsigned F>
static LX_ALWAYS_INLINE void lx_fixed_body(lx_comb_coeffs* c, lx_comb_state* s, const float* x,
                                           float* y, size_t n) {
    constexpr bool coeffs = (F & LX_KERNEL_COEFFS) != 0;
    const uint64_t length = c->delay.length;
    const float fb_frac = c->fb_frac;
    const float ff_frac = c->ff_frac;
    float* const buf = s->delay.buffer;
    lx_fixed_slots k = lx_fixed_slots_start(c, s);
    lx_fb_history h = {buf[k.fb0], buf[k.fb1]};
    lx_smoothed_coeff blend = c->blend;
    lx_smoothed_coeff ff = c->ff;
    lx_smoothed_coeff fb = c->fb;

    size_t done = 0;
    for (;;) { // n > 0: at least one piece
        const uint64_t run = lx_fixed_slots_run(k, length, n - done);
        const lx_fixed_piece p = lx_fixed_piece_at(buf, k);
        const float* px = x + done;
        float* py = y + done;
        for (size_t i = 0; i < run; ++i) {
            if constexpr (coeffs) {
                lx_smoothed_coeff_process(&blend);
                lx_smoothed_coeff_process(&ff);
                lx_smoothed_coeff_process(&fb);
            }
            py[i] = lx_fixed_sample(p, i, px[i], blend.current, ff.current, fb.current, fb_frac,
                                    ff_frac, &h, F);
        }
        if (!lx_fixed_slots_next(&k, s, run, &done, n, length)) {
            break;
        }
    }

    if constexpr (coeffs) {
        c->blend.current = blend.current;
        c->ff.current = ff.current;
        c->fb.current = fb.current;
    }
}

#if LX_LANES4

// After a group of four that could not be done at once, the quick groups at the one-sample
// minimum are looked for again this many samples later: often enough to take up silence or a
// normal signal soon, rarely enough that looking costs little when neither comes.
static constexpr size_t LX_COMB_QUICK_RETRY = 16;

// With LX_KERNEL_GROUPS each piece is worked in groups of four samples: the four feedback pairs
// are loaded, the four v computed and stored, then the four feedforward pairs loaded and the four
// outputs computed. Gliding coefficients are stepped four times in a row first and their four
// values transposed into one register per coefficient. Every lane does the operations of the
// per-sample form on the same operands in the same order. The samples of a piece that do not fill
// a group go through the per-sample body, lx_fixed_sample.
//
// At the one-sample minimum (LX_KERNEL_FB_REGS, coefficients constant) v does not depend on the
// loop-carried value at all in two cases, which `k`, the chunk's flags, names, and four samples
// are done at once:
// - a feedback coefficient of +0 or -0 (LX_KERNEL_ZERO_FB): with the two previous v finite and
//   below 2^126 in magnitude, the read is finite (no difference can overflow), its product with
//   the coefficient a signed zero, and that zero plus an input x that is normal gives x itself:
//   v = x, in every rounding direction, and flush-to-zero and denormals-are-zero leave normal
//   values alone. With inputs below 2^126 as well, the next group's condition holds again.
// - silence (LX_KERNEL_SILENCE): with x = +0 and the two previous v both +0, the read is
//   ((+0 - +0) * f) + +0 = +0 for any fraction f in [0, 1), its product with a finite
//   coefficient a signed zero, and that zero plus the input +0 is +0: v = +0 again. That
//   holds in every rounding direction but toward negative, where +0 - +0 and -0 + +0 are -0.
// - pass-through (LX_KERNEL_IDENTITY with LX_KERNEL_ZERO_FB, lx_ff_passes_through): with v = x as
//   above and the previous two v below 2^126, y = x. Such groups only copy the input into the
//   ring and the output.
// The feedforward half is then computed four samples at a time as in the groups above. A group
// that does not qualify and the samples up to the next look (LX_COMB_QUICK_RETRY) go through the
// per-sample body.
template <unsigned F>
static LX_ALWAYS_INLINE void lx_fixed_body_lanes(lx_comb_coeffs* c, lx_comb_state* s,
                                                 const float* x, float* y, size_t n, unsigned k) {
    constexpr bool coeffs = (F & LX_KERNEL_COEFFS) != 0;
    constexpr bool groups = (F & LX_KERNEL_GROUPS) != 0;
    const uint64_t length = c->delay.length;
    const float fb_frac = c->fb_frac;
    const float ff_frac = c->ff_frac;
    float* const buf = s->delay.buffer;
    lx_fixed_slots slots = lx_fixed_slots_start(c, s);
    lx_fb_history h = {buf[slots.fb0], buf[slots.fb1]};

    const lx_coeff_lanes lanes = lx_coeff_lanes_load(c);
    lx_f4 g = lanes.cur;
    const lx_f4 q_fb_frac = lx_f4_set1(fb_frac);
    const lx_f4 q_ff_frac = lx_f4_set1(ff_frac);
    const bool ff_tap0 = c->ff_int == 0;
    const float k_blend = c->blend.current; // the constants when the coefficients are settled
    const float k_ff = c->ff.current;
    const float k_fb = c->fb.current;
    // The run-time facts only exist for the one-sample minimum with settled coefficients.
    constexpr bool facts = (F & LX_KERNEL_FB_REGS) != 0 && !coeffs;
    const bool zero_fb = facts && (k & LX_KERNEL_ZERO_FB) != 0;
    const bool silence = facts && (k & LX_KERNEL_SILENCE) != 0;
    const bool quick = zero_fb || silence;
    const bool identity = zero_fb && (k & LX_KERNEL_IDENTITY) != 0;
    const bool in_place = x == y;

    size_t done = 0;
    for (;;) { // n > 0: at least one piece
        const uint64_t run = lx_fixed_slots_run(slots, length, n - done);
        const lx_fixed_piece p = lx_fixed_piece_at(buf, slots);
        const float* px = x + done;
        float* py = y + done;
        size_t i = 0;
        if constexpr (groups) {
            for (; i + 4 <= run; i += 4) {
                lx_f4 q_blend, q_ff, q_fb;
                if constexpr (coeffs) {
                    const lx_f4 g0 = lx_coeff_lanes_step(g, lanes.target, lanes.coeff);
                    const lx_f4 g1 = lx_coeff_lanes_step(g0, lanes.target, lanes.coeff);
                    const lx_f4 g2 = lx_coeff_lanes_step(g1, lanes.target, lanes.coeff);
                    const lx_f4 g3 = lx_coeff_lanes_step(g2, lanes.target, lanes.coeff);
                    g = g3;
                    lx_coeff_lanes_transpose(g0, g1, g2, g3, &q_blend, &q_ff, &q_fb);
                } else {
                    q_blend = lx_f4_set1(k_blend);
                    q_ff = lx_f4_set1(k_ff);
                    q_fb = lx_f4_set1(k_fb);
                }
                const lx_f4 in = lx_f4_load(px + i);
                const lx_f4 x0 = lx_f4_load(p.fb0 + i);
                const lx_f4 x1 = lx_f4_load(p.fb1 + i);
                const lx_f4 fb_diff = lx_f4_sub(x1, x0);
                const lx_f4 fb_scaled = lx_f4_mul(fb_diff, q_fb_frac);
                const lx_f4 r_fb = lx_f4_add(fb_scaled, x0);
                const lx_f4 fed = lx_f4_mul(r_fb, q_fb);
                const lx_f4 v = lx_f4_add(fed, in);
                lx_f4_store(p.wr + i, v);
                lx_f4_store(py + i,
                            lx_ff_out4(p.ff0 + i, p.ff1 + i, ff_tap0, q_ff_frac, v, q_ff, q_blend));
            }
        }
        while (i < run) {
            if (identity && i + 4 <= run && lx_below_2_126(h.prev) && lx_below_2_126(h.prev2)) {
                const size_t start = i;
                if (in_place) {
                    i = lx_identity_groups(px, nullptr, p.wr, i, run);
                } else {
                    i = lx_identity_groups(px, py, p.wr, i, run);
                }
                if (i != start) {
                    h.prev2 = p.wr[i - 2];
                    h.prev = p.wr[i - 1];
                }
            }
            if (quick) {
                while (i + 4 <= run) {
                    const lx_f4 in = lx_f4_load(px + i);
                    lx_f4 v = lx_f4_zero();
                    bool group = false;
                    if (zero_fb) {
                        if (lx_f4_all_normal_below_2_126(in) && lx_below_2_126(h.prev) &&
                            lx_below_2_126(h.prev2)) {
                            v = in; // v = x
                            h.prev2 = lx_f4_lane2(v);
                            h.prev = lx_f4_lane3(v);
                            group = true;
                        }
                    }
                    if (!group && silence &&
                        (lx_float_to_bits(h.prev) | lx_float_to_bits(h.prev2)) == 0 &&
                        lx_f4_all_plus_zero(in)) {
                        group = true; // v = +0, and so stay prev and prev2
                    }
                    if (!group) {
                        break;
                    }
                    lx_f4_store(p.wr + i, v);
                    lx_f4_store(py + i, lx_ff_out4(p.ff0 + i, p.ff1 + i, ff_tap0, q_ff_frac, v,
                                                   lx_f4_set1(k_ff), lx_f4_set1(k_blend)));
                    i += 4;
                }
            }
            // Sample by sample, until the next look for a quick group.
            const size_t stop =
                quick && i + LX_COMB_QUICK_RETRY < run ? i + LX_COMB_QUICK_RETRY : run;
            for (; i < stop; ++i) {
                float g_blend = k_blend;
                float g_ff = k_ff;
                float g_fb = k_fb;
                if constexpr (coeffs) {
                    g = lx_coeff_lanes_step(g, lanes.target, lanes.coeff);
                    g_blend = lx_f4_lane0(g);
                    g_ff = lx_f4_lane1(g);
                    g_fb = lx_f4_lane2(g);
                }
                py[i] = lx_fixed_sample(p, i, px[i], g_blend, g_ff, g_fb, fb_frac, ff_frac, &h, F);
            }
        }
        if (!lx_fixed_slots_next(&slots, s, run, &done, n, length)) {
            break;
        }
    }

    if constexpr (coeffs) {
        lx_coeff_lanes_store(c, g);
    }
}

// The defaults and every other pass-through state (LX_KERNEL_IDENTITY): the groups of
// pass-through copies without the setup of lx_fixed_body_lanes, from the start of the block as
// far as every group is normal, ring piece by ring piece. Returns the samples done;
// lx_fixed_body_lanes does the rest from the state left behind.
static inline size_t lx_identity_run(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y,
                                     size_t n) {
    const uint64_t length = c->delay.length;
    float* const buf = s->delay.buffer;
    uint64_t w = s->delay.write_index;
    if (!lx_below_2_126(buf[w]) || !lx_below_2_126(buf[lx_ring_prev(w, length)])) {
        return 0;
    }
    float* const out = x == y ? nullptr : y;
    size_t done = 0;
    while (n - done >= 4) {
        const uint64_t wr = lx_ring_next(w, length);
        const size_t run = (size_t)lx_min_u64(n - done, length - wr) & ~(size_t)3;
        if (run == 0) {
            break;
        }
        const size_t got =
            lx_identity_groups(x + done, out ? out + done : nullptr, buf + wr, 0, run);
        done += got;
        w = got == 0 ? w : wr + got - 1;
        if (got != run) {
            break;
        }
    }
    s->delay.write_index = w;
    return done;
}

#endif
