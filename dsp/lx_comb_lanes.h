// The comb filter's pieces in four lanes (lx_lanes4.h), shared by the four-lane kernels: the three
// coefficient smoothers side by side, interpolated reads of four samples, the feedforward half of
// a group, and pass-through groups. Each lane does the scalar operations of lx_comb.h on the same
// operands in the same order.
#pragma once

#include "lx_comb_kernels.h"

#if LX_LANES4

// One plain smoothing step of the three coefficients at once: ((cur - target) * coeff) + target
// in each lane, the operands in the order of lx_smoother_step, then onto the target in each lane
// where that left cur as it was (lx_smoother_land: an ordered compare, so NaN never lands).
static inline lx_f4 lx_coeff_lanes_step(lx_f4 cur, lx_f4 target, lx_f4 coeff) {
    const lx_f4 diff = lx_f4_sub(cur, target);
    const lx_f4 scaled = lx_f4_mul(diff, coeff);
    const lx_f4 y = lx_f4_add(scaled, target);
    return lx_f4_select(lx_f4_eq(y, cur), target, y);
}

// The coefficients' states, targets and pole coefficients as lanes (blend, ff, fb, idle 0).
struct lx_coeff_lanes {
    lx_f4 cur;
    lx_f4 target;
    lx_f4 coeff;
};

static inline lx_coeff_lanes lx_coeff_lanes_load(const lx_comb_coeffs* c) {
    lx_coeff_lanes l;
    l.cur = lx_f4_setr(c->blend.current, c->ff.current, c->fb.current, 0.0f);
    l.target = lx_f4_setr(c->blend.target, c->ff.target, c->fb.target, 0.0f);
    l.coeff = lx_f4_setr(c->blend.smoother.coeff, c->ff.smoother.coeff, c->fb.smoother.coeff, 0.0f);
    return l;
}

static inline void lx_coeff_lanes_store(lx_comb_coeffs* c, lx_f4 cur) {
    c->blend.current = lx_f4_lane0(cur);
    c->ff.current = lx_f4_lane1(cur);
    c->fb.current = lx_f4_lane2(cur);
}

// Four successive coefficient steps (lanes blend, ff, fb) transposed: one register per
// coefficient, samples 0..3 in its lanes.
static inline void lx_coeff_lanes_transpose(lx_f4 g0, lx_f4 g1, lx_f4 g2, lx_f4 g3, lx_f4* q_blend,
                                            lx_f4* q_ff, lx_f4* q_fb) {
    lx_f4_gather01(g0, g1, g2, g3, q_blend, q_ff);
    *q_fb = lx_f4_gather2(g0, g1, g2, g3);
}

// Interpolated reads for four samples whose older neighbours do not wrap (every n >= 1): the pair
// (n - 1, n) of each, transposed into the four x1 and the four x0, then ((x1 - x0) * f) + x0.
static inline lx_f4 lx_read4(const float* buf, lx_i4 n, lx_f4 frac) {
    const lx_f4 p0 = lx_f4_load_pair(buf + lx_i4_lane(n, 0) - 1);
    const lx_f4 p1 = lx_f4_load_pair(buf + lx_i4_lane(n, 1) - 1);
    const lx_f4 p2 = lx_f4_load_pair(buf + lx_i4_lane(n, 2) - 1);
    const lx_f4 p3 = lx_f4_load_pair(buf + lx_i4_lane(n, 3) - 1);
    lx_f4 x1, x0;
    lx_f4_gather01(p0, p1, p2, p3, &x1, &x0);
    const lx_f4 diff = lx_f4_sub(x1, x0);
    const lx_f4 scaled = lx_f4_mul(diff, frac);
    return lx_f4_add(scaled, x0);
}

// Slot indices (base - tap) modulo length, for taps at most length.
static inline lx_i4 lx_ring_back4(lx_i4 base, lx_i4 tap, lx_i4 length) {
    return lx_i4_wrap(lx_i4_sub(base, tap), length);
}

// The feedforward half of four samples with fixed taps, after their v have been written: the four
// pairs read from plain pointers, then y = (r_ff * ff) + (v * blend) per lane. With `tap0`
// (feedforward tap 0) the newer neighbours are the four v just written and the older ones the
// same shifted by a lane, so only the slot before the group is loaded: reading the four slots
// back would straddle two stores still in flight and stall until both are done.
static inline lx_f4 lx_ff_out4(const float* pff0, const float* pff1, bool tap0, lx_f4 ff_frac,
                               lx_f4 v, lx_f4 g_ff, lx_f4 g_blend) {
    lx_f4 y0, y1;
    if (tap0) {
        y0 = v;
        y1 = lx_f4_shift_in(*pff1, v);
    } else {
        y0 = lx_f4_load(pff0);
        y1 = lx_f4_load(pff1);
    }
    const lx_f4 diff = lx_f4_sub(y1, y0);
    const lx_f4 scaled = lx_f4_mul(diff, ff_frac);
    const lx_f4 r_ff = lx_f4_add(scaled, y0);
    const lx_f4 wet = lx_f4_mul(r_ff, g_ff);
    const lx_f4 dry = lx_f4_mul(v, g_blend);
    return lx_f4_add(wet, dry);
}

// Pass-through groups from sample i on (LX_KERNEL_IDENTITY, see lx_fixed_body_lanes): the input
// copied into the ring and, unless the output is the input array (y null), into the output, while
// all four lanes of a group are normal and below 2^126. Returns where it stopped.
static LX_ALWAYS_INLINE size_t lx_identity_groups(const float* x, float* y, float* ring, size_t i,
                                                  size_t run) {
    for (; i + 4 <= run; i += 4) {
        const lx_f4 in = lx_f4_load(x + i);
        if (!lx_f4_all_normal_below_2_126(in)) {
            break;
        }
        lx_f4_store(ring + i, in); // v = x
        if (y != nullptr) {
            lx_f4_store(y + i, in); // y = v
        }
    }
    return i;
}

#endif
