// The short-feedback kernels (LX_KERNEL_SHORT_FB, see lx_comb_kernels.h): settled coefficients
// and a fixed feedback tap of 0 to 15 samples, in four lanes.
#pragma once

#include "lx_comb_lanes.h"

#if LX_LANES4

// With a fixed feedback tap K = 3 .. 15 samples behind the last write (a delay of 4 to 17 samples;
// lx_short_fb_kernel uses this form from K = 7 on) the groups of four of lx_fixed_body_lanes load
// their feedback pairs from slots written one to four groups earlier; those loads straddle two of
// the groups' 16-byte stores, which the processor cannot forward, so every group would wait until
// the stores have reached the cache, and the loop-carried path through the ring would cost that
// wait on top of its arithmetic. Here the last five groups of v are kept in registers instead and
// the feedback pairs are cut out of them with shuffles; the ring is still written, for the
// feedforward reads and for later blocks.

// Lanes v[t - Q] .. v[t - Q + 3] for the group starting at sample t, Q = 4 .. 17, from the recent
// groups h[0] (v[t - 4] .. v[t - 1]), h[1] (v[t - 8] .. v[t - 5]) and so on.
template <int Q>
static LX_ALWAYS_INLINE lx_f4 lx_history_window(const lx_f4* h) {
    static_assert(Q >= 4 && Q <= 19, "window out of the history");
    constexpr int a = Q / 4;
    constexpr int b = Q % 4;
    if constexpr (b == 0) {
        return h[a - 1];
    } else {
        return lx_f4_ext<4 - b>(h[a], h[a - 1]); // the last b of the older group, then the newer
    }
}

enum : int { LX_HISTORY_GROUPS = 5 };

// The history for the group about to be written at slot k.wr, read back from the ring: v[t - j]
// sits j - 1 slots behind the last write. Slots further back than the ring is long are left 0;
// no window of a tap that fits the ring reaches them.
static inline void lx_history_load(const float* buf, uint64_t wr, uint64_t length, lx_f4* h) {
    float v[4 * LX_HISTORY_GROUPS] = {};
    const uint64_t w = lx_ring_prev(wr, length);
    const uint64_t depth = lx_min_u64(4 * LX_HISTORY_GROUPS, length);
    for (uint64_t j = 1; j <= depth; ++j) {
        v[4 * LX_HISTORY_GROUPS - j] = buf[lx_ring_back(w, j - 1, length)];
    }
    for (int g = 0; g < LX_HISTORY_GROUPS; ++g) {
        h[g] = lx_f4_load(v + 4 * (LX_HISTORY_GROUPS - 1 - g));
    }
}

// lx_fixed_body_lanes for settled coefficients, groups of four and a feedback tap of K samples.
// The operations of each lane are those of its groups; only where the feedback pair comes from
// differs, and it holds the same values: the slots K and K + 1 behind the previous write hold
// v[t - K - 1] and v[t - K - 2], and lx_fb_tap_groups_ok keeps K + 2 within the ring.
template <int K>
static LX_ALWAYS_INLINE void lx_short_fb_body(lx_comb_coeffs* c, lx_comb_state* s, const float* x,
                                              float* y, size_t n) {
    const uint64_t length = c->delay.length;
    const float fb_frac = c->fb_frac;
    const float ff_frac = c->ff_frac;
    float* const buf = s->delay.buffer;
    lx_fixed_slots k = lx_fixed_slots_start(c, s);
    lx_fb_history unused = {0.0f, 0.0f};
    const lx_f4 q_fb_frac = lx_f4_set1(fb_frac);
    const lx_f4 q_ff_frac = lx_f4_set1(ff_frac);
    const lx_f4 q_blend = lx_f4_set1(c->blend.current);
    const lx_f4 q_ff = lx_f4_set1(c->ff.current);
    const lx_f4 q_fb = lx_f4_set1(c->fb.current);
    const bool ff_tap0 = c->ff_int == 0;

    lx_f4 h[LX_HISTORY_GROUPS];
    bool history = false; // h holds the groups just before slot k.wr
    size_t done = 0;
    for (;;) { // n > 0: at least one piece
        const uint64_t run = lx_fixed_slots_run(k, length, n - done);
        const lx_fixed_piece p = lx_fixed_piece_at(buf, k);
        const float* px = x + done;
        float* py = y + done;
        size_t i = 0;
        if (run >= 4) {
            if (!history) {
                lx_history_load(buf, k.wr, length, h);
            }
            for (; i + 4 <= run; i += 4) {
                const lx_f4 x0 = lx_history_window<K + 1>(h);
                const lx_f4 x1 = lx_history_window<K + 2>(h);
                const lx_f4 fb_diff = lx_f4_sub(x1, x0);
                const lx_f4 fb_scaled = lx_f4_mul(fb_diff, q_fb_frac);
                const lx_f4 r_fb = lx_f4_add(fb_scaled, x0);
                const lx_f4 fed = lx_f4_mul(r_fb, q_fb);
                const lx_f4 v = lx_f4_add(fed, lx_f4_load(px + i));
                lx_f4_store(p.wr + i, v);
                lx_f4_store(py + i,
                            lx_ff_out4(p.ff0 + i, p.ff1 + i, ff_tap0, q_ff_frac, v, q_ff, q_blend));
                for (int g = LX_HISTORY_GROUPS - 1; g > 0; --g) {
                    h[g] = h[g - 1];
                }
                h[0] = v;
            }
        }
        history = i == run;
        for (; i < run; ++i) {
            py[i] = lx_fixed_sample(p, i, px[i], c->blend.current, c->ff.current, c->fb.current,
                                    fb_frac, ff_frac, &unused, 0);
        }
        if (!lx_fixed_slots_next(&k, s, run, &done, n, length)) {
            break;
        }
    }
}

// Feedback taps of K = 0 to 6 samples (delays of 1 to 8 samples). For K = 0 to 2, later samples
// of a group of four need the v of earlier ones; for K = 3 to 6 they do not, but each group would
// need the group just before it, and a group waits for all four of its lanes: one chain of five
// rounded operations (and the shuffles) per four samples, where one sample at a time runs K + 1
// chains side by side. So the four v are computed one after the other from the recent v held in
// registers (hist[j]: v j + 1 samples back), and only the feedforward half is done four samples
// at once. Each v is lx_fb_feed on the values the ring holds at the slots lx_fixed_sample would
// read (WHOLE: fraction 0).
template <int K, bool WHOLE>
static LX_ALWAYS_INLINE void lx_short_fb_serial_body(lx_comb_coeffs* c, lx_comb_state* s,
                                                     const float* x, float* y, size_t n) {
    static_assert(K >= 0 && K <= 6, "serial kernel for taps of 0 to 6 samples");
    const uint64_t length = c->delay.length;
    const float fb_frac = c->fb_frac;
    const float ff_frac = c->ff_frac;
    const float g_fb = c->fb.current;
    float* const buf = s->delay.buffer;
    lx_fixed_slots k = lx_fixed_slots_start(c, s);
    lx_fb_history unused = {0.0f, 0.0f};
    const lx_f4 q_ff_frac = lx_f4_set1(ff_frac);
    const lx_f4 q_blend = lx_f4_set1(c->blend.current);
    const lx_f4 q_ff = lx_f4_set1(c->ff.current);
    const bool ff_tap0 = c->ff_int == 0;

    size_t done = 0;
    for (;;) { // n > 0: at least one piece
        const uint64_t run = lx_fixed_slots_run(k, length, n - done);
        const lx_fixed_piece p = lx_fixed_piece_at(buf, k);
        const float* px = x + done;
        float* py = y + done;
        size_t i = 0;
        if (run >= 4) {
            const uint64_t w = lx_ring_prev(k.wr, length);
            float hist[K + 2];
            for (int j = 0; j < K + 2; ++j) {
                hist[j] = buf[lx_ring_back(w, (uint64_t)j, length)];
            }
            for (; i + 4 <= run; i += 4) {
                float v[4];
                for (int j = 0; j < 4; ++j) {
                    v[j] = lx_fb_feed(hist[K], hist[K + 1], fb_frac, g_fb, px[i + j], WHOLE);
                    for (int h = K + 1; h > 0; --h) {
                        hist[h] = hist[h - 1];
                    }
                    hist[0] = v[j];
                }
                const lx_f4 q_v = lx_f4_setr(v[0], v[1], v[2], v[3]);
                lx_f4_store(p.wr + i, q_v);
                lx_f4_store(py + i, lx_ff_out4(p.ff0 + i, p.ff1 + i, ff_tap0, q_ff_frac, q_v, q_ff,
                                               q_blend));
            }
        }
        for (; i < run; ++i) {
            py[i] = lx_fixed_sample(p, i, px[i], c->blend.current, c->ff.current, g_fb, fb_frac,
                                    ff_frac, &unused, 0);
        }
        if (!lx_fixed_slots_next(&k, s, run, &done, n, length)) {
            break;
        }
    }
}

// The kernel for the tap the flags carry (LX_KERNEL_TAP): the serial form up to K = 6, the
// history of groups from K = 7 on (see above); the fraction-0 form at K = 0 with
// LX_KERNEL_FB_WHOLE.
template <unsigned F>
static LX_ALWAYS_INLINE void lx_short_fb_kernel(lx_comb_coeffs* c, lx_comb_state* s, const float* x,
                                                float* y, size_t n) {
    constexpr int K = lx_kernel_tap(F);
    if constexpr (K <= 6) {
        lx_short_fb_serial_body<K, (F & LX_KERNEL_FB_WHOLE) != 0>(c, s, x, y, n);
    } else {
        lx_short_fb_body<K>(c, s, x, y, n);
    }
}

#endif
