// The lean glide (see lx_comb_kernels.h): the common samples of a glide, leaner than the full
// gliding kernel: the coefficients stepped side by side, the gliding delays in registers, and
// their tap positions with a 32-bit split. It covers the samples on which every gliding delay
// takes a plain step (no snap, no landing: the squared distance to the target stays above the
// threshold) and lands on a tap strictly inside the ring (feedforward 0 < t < length, feedback
// 0 < t - 1 < length), where the tap update is just floor and fraction: nearly every sample of a
// glide. With LX_KERNEL_GROUPS groups of four first, then sample by sample. At the first sample
// that is not such a sample it stops before changing anything for it and returns the number of
// samples done; the full gliding kernel goes on from there. Needs lx_glide_lean_ok.
#pragma once

#include "lx_comb_lanes.h"

#if LX_LANES4

// Groups of four samples while delays glide. The smoothing steps stay serial (four steps of the
// coefficient lanes, four of the two delays side by side), everything after them is done four
// samples at once: the snap tests, the tap positions, the slot indices, the reads and the filter.
// A group is taken only when every one of its samples is the plain case of the tap update (as in
// lx_glide_lean) and the group leaves the order of reads and writes free: every gliding feedback
// tap 3 .. length - 2, every gliding feedforward tap below length - 4 (lx_glide_groups_ok holds
// for the taps that do not glide), no slot written by the group or read as an older neighbour
// wraps. A lane whose step lands is on the target, which the snap test refuses. The first group
// that does not qualify is left untouched and the number of samples done returned; the groups
// done are written back into the filter.
template <unsigned F>
static LX_ALWAYS_INLINE size_t lx_glide_groups(lx_comb_coeffs* c, lx_comb_state* s,
                                               const lx_coeff_lanes& lanes, const float* x,
                                               float* y, size_t n) {
    constexpr bool ff_moves = (F & LX_KERNEL_FF_GLIDES) != 0;
    constexpr bool fb_moves = (F & LX_KERNEL_FB_GLIDES) != 0;
    const uint64_t length = c->delay.length;
    const lx_f4 d_target = lx_f4_setr(c->ff_delay, c->fb_delay, 0.0f, 0.0f);
    const lx_f4 q_ff_target = lx_f4_set1(c->ff_delay);
    const lx_f4 q_fb_target = lx_f4_set1(c->fb_delay);
    // The rate's lanes; the three from the length are exact, as 8 <= length <= 2^24
    // (lx_glide_groups_ok, lx_glide_lean_ok).
    const lx_comb_rate_lanes& rl = c->rate_lanes;
    const lx_f4 d_coeff = lx_f4_load(rl.delay_coeff);
    const lx_f4 q_thresh2 = lx_f4_load(rl.delay_thresh2);
    const lx_f4 q_fs = lx_f4_load(rl.fs);
    const lx_f4 ff_limit = lx_f4_load(rl.ff_limit);
    const lx_f4 fb_limit = lx_f4_load(rl.fb_limit);
    const lx_i4 q_length = lx_i4_set1((int32_t)length);
    const lx_i4 lane_steps = lx_i4_setr(0, 1, 2, 3);
    const lx_i4 one = lx_i4_set1(1);
    const lx_i4 zero = lx_i4_set1(0);

    float* const buf = s->delay.buffer;
    lx_f4 g = lanes.cur;
    lx_f4 dv = lx_f4_setr(c->ff_delay_cur, c->fb_delay_cur, 0.0f, 0.0f);
    // The tap of a delay that does not glide, the same for every group (a gliding one's are
    // computed in each group and not carried from one to the next).
    const lx_i4 ff_k = lx_i4_set1((int32_t)c->ff_int);
    const lx_f4 ff_f = lx_f4_set1(c->ff_frac);
    const lx_i4 fb_k = lx_i4_set1((int32_t)c->fb_int);
    const lx_f4 fb_f = lx_f4_set1(c->fb_frac);
    uint64_t w = s->delay.write_index;

    // The serial smoothing steps run one group ahead: the steps of group k + 1 are issued before
    // the work on group k, so the two latency-bound chains proceed while the rest of the group
    // is computed. A group that does not qualify wastes the steps made ahead for the next one.
    lx_f4 g0 = lx_coeff_lanes_step(g, lanes.target, lanes.coeff);
    lx_f4 g1 = lx_coeff_lanes_step(g0, lanes.target, lanes.coeff);
    lx_f4 g2 = lx_coeff_lanes_step(g1, lanes.target, lanes.coeff);
    lx_f4 g3 = lx_coeff_lanes_step(g2, lanes.target, lanes.coeff);
    lx_f4 d0 = lx_coeff_lanes_step(dv, d_target, d_coeff);
    lx_f4 d1 = lx_coeff_lanes_step(d0, d_target, d_coeff);
    lx_f4 d2 = lx_coeff_lanes_step(d1, d_target, d_coeff);
    lx_f4 d3 = lx_coeff_lanes_step(d2, d_target, d_coeff);
    size_t i = 0;
    bool more = 4 <= n && w + 4 < length; // whether a group follows
    while (more) {
        // The steps for the next group only where one follows (the loop's condition for i + 4
        // and w + 4): after the last group they would be thrown away. The last group leaves
        // the loop before the steps are passed on.
        more = i + 8 <= n && w + 8 < length;
        lx_f4 g4 = g3, g5 = g3, g6 = g3, g7 = g3;
        lx_f4 d4 = d3, d5 = d3, d6 = d3, d7 = d3;
        if (more) {
            g4 = lx_coeff_lanes_step(g3, lanes.target, lanes.coeff);
            g5 = lx_coeff_lanes_step(g4, lanes.target, lanes.coeff);
            g6 = lx_coeff_lanes_step(g5, lanes.target, lanes.coeff);
            g7 = lx_coeff_lanes_step(g6, lanes.target, lanes.coeff);
            d4 = lx_coeff_lanes_step(d3, d_target, d_coeff);
            d5 = lx_coeff_lanes_step(d4, d_target, d_coeff);
            d6 = lx_coeff_lanes_step(d5, d_target, d_coeff);
            d7 = lx_coeff_lanes_step(d6, d_target, d_coeff);
        }
        lx_f4 ff_cur, fb_cur; // the delays of samples 0..3, one register each
        lx_f4_gather01(d0, d1, d2, d3, &ff_cur, &fb_cur);
        lx_m4 ok = lx_m4_true();
        lx_i4 next_ff_k = ff_k;
        lx_f4 next_ff_f = ff_f;
        lx_i4 next_fb_k = fb_k;
        lx_f4 next_fb_f = fb_f;
        if constexpr (ff_moves) {
            const lx_f4 dist = lx_f4_sub(ff_cur, q_ff_target);
            const lx_f4 t = lx_f4_mul(ff_cur, q_fs);
            ok = lx_m4_and(ok, lx_f4_gt(lx_f4_mul(dist, dist), q_thresh2));
            ok = lx_m4_and(ok, lx_f4_gt(t, lx_f4_zero()));
            ok = lx_m4_and(ok, lx_f4_lt(t, ff_limit));
            next_ff_k = lx_f4_to_i4_trunc(t); // floor where ok: 0 < t < 2^24
            next_ff_f = lx_f4_sub(t, lx_i4_to_f4(next_ff_k));
        }
        if constexpr (fb_moves) {
            const lx_f4 dist = lx_f4_sub(fb_cur, q_fb_target);
            const lx_f4 u = lx_f4_sub(lx_f4_mul(fb_cur, q_fs), lx_f4_set1(1.0f));
            ok = lx_m4_and(ok, lx_f4_gt(lx_f4_mul(dist, dist), q_thresh2));
            ok = lx_m4_and(ok, lx_f4_ge(u, lx_f4_set1(3.0f)));
            ok = lx_m4_and(ok, lx_f4_lt(u, fb_limit));
            next_fb_k = lx_f4_to_i4_trunc(u);
            next_fb_f = lx_f4_sub(u, lx_i4_to_f4(next_fb_k));
        }
        const lx_i4 base = lx_i4_add(lx_i4_set1((int32_t)w), lane_steps);
        const lx_i4 n_fb = lx_ring_back4(base, next_fb_k, q_length);
        const lx_i4 n_ff = lx_ring_back4(lx_i4_add(base, one), next_ff_k, q_length);
        const lx_m4 wraps = lx_m4_or(lx_i4_eq(n_fb, zero), lx_i4_eq(n_ff, zero));
        if (!lx_m4_all(ok) || lx_m4_any(wraps)) {
            break;
        }

        lx_f4 q_blend, q_ff, q_fb;
        lx_coeff_lanes_transpose(g0, g1, g2, g3, &q_blend, &q_ff, &q_fb);

        const lx_f4 in = lx_f4_load(x + i);
        const lx_f4 r_fb = lx_read4(buf, n_fb, next_fb_f);
        const lx_f4 fed = lx_f4_mul(r_fb, q_fb);
        const lx_f4 v = lx_f4_add(fed, in);
        lx_f4_store(buf + w + 1, v);
        const lx_f4 r_ff = lx_read4(buf, n_ff, next_ff_f);
        const lx_f4 wet = lx_f4_mul(r_ff, q_ff);
        const lx_f4 dry = lx_f4_mul(v, q_blend);
        lx_f4_store(y + i, lx_f4_add(wet, dry));

        g = g3;
        if constexpr (ff_moves && fb_moves) {
            dv = d3;
        } else if constexpr (ff_moves) {
            dv = lx_f4_with_lane0(dv, d3);
        } else {
            dv = lx_f4_with_lane0(d3, dv);
        }
        w += 4;
        i += 4;
        if (!more) {
            break;
        }
        g0 = g4;
        g1 = g5;
        g2 = g6;
        g3 = g7;
        d0 = d4;
        d1 = d5;
        d2 = d6;
        d3 = d7;
    }

    if (i != 0) {
        lx_coeff_lanes_store(c, g);
        c->ff_delay_cur = lx_f4_lane0(dv);
        c->fb_delay_cur = lx_f4_lane1(dv);
        // The gliding taps of the last sample done, from its delay with the same operations as
        // the group's lanes (in range: the group qualified).
        if constexpr (ff_moves) {
            const float t = lx_f4_lane0(dv) * c->fs;
            const int32_t k = (int32_t)t;
            c->ff_int = (uint64_t)k;
            c->ff_frac = t - (float)k;
        }
        if constexpr (fb_moves) {
            const float u = lx_f4_lane1(dv) * c->fs - 1.0f;
            const int32_t k = (int32_t)u;
            c->fb_int = (uint64_t)k;
            c->fb_frac = u - (float)k;
        }
        s->delay.write_index = w;
    }
    return i;
}

// The lean glide: groups (LX_KERNEL_GROUPS) first, then sample by sample; a block the groups
// finish skips the serial loop's set-up, and the serial loop starts from the filter as the
// groups left it.
template <unsigned F>
static LX_ALWAYS_INLINE size_t lx_glide_lean(lx_comb_coeffs* c, lx_comb_state* s, const float* x,
                                             float* y, size_t n) {
    constexpr bool ff_moves = (F & LX_KERNEL_FF_GLIDES) != 0;
    constexpr bool fb_moves = (F & LX_KERNEL_FB_GLIDES) != 0;
    size_t i = 0;
    // Fewer than four samples make no group: the groups' set-up (their constants and the
    // smoothing steps issued ahead) is not paid for them.
    if constexpr ((F & LX_KERNEL_GROUPS) != 0) {
        if (n >= 4) {
            i = lx_glide_groups<F>(c, s, lx_coeff_lanes_load(c), x, y, n);
            if (i == n) {
                return n;
            }
        }
    }

    const lx_coeff_lanes lanes = lx_coeff_lanes_load(c);
    lx_f4 g = lanes.cur;
    const float dcoeff = c->delay_smoother.coeff;
    const float thresh2 = c->delay_smoother.thresh2;
    const float fs = c->fs;
    const lx_delay_coeffs dl = c->delay;
    const float span = (float)dl.length; // exact, see LX_COMB_GLIDE_MAX_LENGTH
    float ff_cur = c->ff_delay_cur;
    float fb_cur = c->fb_delay_cur;
    const float ff_target = c->ff_delay;
    const float fb_target = c->fb_delay;
    uint64_t ff_int = c->ff_int;
    float ff_frac = c->ff_frac;
    uint64_t fb_int = c->fb_int;
    float fb_frac = c->fb_frac;
    lx_delay_state ring = s->delay;

    for (; i < n; ++i) {
        // The tap updates first, since they decide whether this sample is one for this loop:
        // the plain part of each sticky step, the snap test and the tap position's range. A step
        // that lands (lx_smoother_land) ends on the target, so the snap test refuses it.
        float ff_next = ff_cur;
        float ff_t = 0.0f;
        bool plain = true;
        if constexpr (ff_moves) {
            const float diff = ff_cur - ff_target;
            ff_next = lx_smoother_land(lx_add(lx_mul(diff, dcoeff), ff_target), ff_cur, ff_target);
            const float d = ff_next - ff_target;
            ff_t = ff_next * fs;
            plain = d * d > thresh2 && ff_t > 0.0f && ff_t < span;
        }
        float fb_next = fb_cur;
        float fb_u = 0.0f;
        if constexpr (fb_moves) {
            const float diff = fb_cur - fb_target;
            fb_next = lx_smoother_land(lx_add(lx_mul(diff, dcoeff), fb_target), fb_cur, fb_target);
            const float d = fb_next - fb_target;
            fb_u = fb_next * fs - 1.0f; // t > 1 exactly when t - 1 > 0
            plain = plain && d * d > thresh2 && fb_u > 0.0f && fb_u < span;
        }
        if (!plain) {
            break;
        }
        if constexpr (ff_moves) {
            const int32_t k = (int32_t)ff_t; // floor, t being positive
            ff_cur = ff_next;
            ff_frac = ff_t - (float)k;
            ff_int = (uint64_t)k;
        }
        if constexpr (fb_moves) {
            const int32_t k = (int32_t)fb_u;
            fb_cur = fb_next;
            fb_frac = fb_u - (float)k;
            fb_int = (uint64_t)k;
        }
        g = lx_coeff_lanes_step(g, lanes.target, lanes.coeff);
        const float in = x[i];
        const float r_fb = lx_delay_read(&dl, &ring, fb_int, fb_frac);
        const float fed = lx_mul(r_fb, lx_f4_lane2(g));
        const float v = lx_add(fed, in);
        lx_delay_write(&dl, &ring, v);
        const float r_ff = lx_delay_read(&dl, &ring, ff_int, ff_frac);
        const float wet = lx_mul(r_ff, lx_f4_lane1(g));
        const float dry = lx_mul(v, lx_f4_lane0(g));
        y[i] = lx_add(wet, dry);
    }

    lx_coeff_lanes_store(c, g);
    lx_glide_taps_store(c, s, {ff_cur, fb_cur, ff_int, ff_frac, fb_int, fb_frac}, ring.write_index);
    return i;
}

#endif
