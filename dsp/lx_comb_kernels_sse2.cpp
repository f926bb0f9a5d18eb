// The x86-64 kernels of the comb filter (see lx_comb_kernels.h). Baseline x86-64 always has SSE2:
// the three coefficient smoothers run side by side in the lanes of one register, and settled or
// gliding filters are worked in groups of four samples. A packed subtract, multiply and add round
// each lane exactly as the scalar operation does and honour the same MXCSR modes.
#include "lx_comb_kernels.h"

#if LX_COMB_SSE2
#include <emmintrin.h>

// lx_add and lx_mul on four lanes: each lane rounds exactly as the scalar operation does, and a
// lane with two NaN operands carries a's payload, as lx_add and lx_mul do. Registers only: the
// legacy encoding of a memory operand would need 16-byte alignment.
#if LX_ORDERED_NAN
static inline __m128 lx_add4(__m128 a, __m128 b) {
    __asm__("addps %1, %0" : "+x"(a) : "x"(b));
    return a;
}
static inline __m128 lx_mul4(__m128 a, __m128 b) {
    __asm__("mulps %1, %0" : "+x"(a) : "x"(b));
    return a;
}
#else
static inline __m128 lx_add4(__m128 a, __m128 b) {
    return _mm_add_ps(a, b);
}
static inline __m128 lx_mul4(__m128 a, __m128 b) {
    return _mm_mul_ps(a, b);
}
#endif

// One plain smoothing step of the three coefficients at once: ((cur - target) * coeff) + target
// in each lane, the operands in the order of lx_smoother_step, then onto the target in each lane
// where that left cur as it was (lx_smoother_land: an ordered compare, so NaN never lands).
static inline __m128 lx_coeff_lanes_step(__m128 cur, __m128 target, __m128 coeff) {
    const __m128 diff = _mm_sub_ps(cur, target);
    const __m128 scaled = lx_mul4(diff, coeff);
    const __m128 y = lx_add4(scaled, target);
    const __m128 still = _mm_cmpeq_ps(y, cur);
    return _mm_xor_ps(y, _mm_and_ps(still, _mm_xor_ps(y, target)));
}

static inline float lx_lane1(__m128 v) {
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 0x55));
}

static inline float lx_lane2(__m128 v) {
    return _mm_cvtss_f32(_mm_movehl_ps(v, v));
}

// The coefficients' states, targets and pole coefficients as lanes (blend, ff, fb, idle 0).
struct lx_coeff_lanes {
    __m128 cur;
    __m128 target;
    __m128 coeff;
};

static inline lx_coeff_lanes lx_coeff_lanes_load(const lx_comb_coeffs* c) {
    lx_coeff_lanes l;
    l.cur = _mm_setr_ps(c->blend.current, c->ff.current, c->fb.current, 0.0f);
    l.target = _mm_setr_ps(c->blend.target, c->ff.target, c->fb.target, 0.0f);
    l.coeff =
        _mm_setr_ps(c->blend.smoother.coeff, c->ff.smoother.coeff, c->fb.smoother.coeff, 0.0f);
    return l;
}

static inline void lx_coeff_lanes_store(lx_comb_coeffs* c, __m128 cur) {
    c->blend.current = _mm_cvtss_f32(cur);
    c->ff.current = lx_lane1(cur);
    c->fb.current = lx_lane2(cur);
}

// Four successive coefficient steps (lanes blend, ff, fb) transposed: one register per
// coefficient, samples 0..3 in its lanes.
static inline void lx_coeff_lanes_transpose(__m128 g0, __m128 g1, __m128 g2, __m128 g3,
                                            __m128* q_blend, __m128* q_ff, __m128* q_fb) {
    const __m128 lo01 = _mm_unpacklo_ps(g0, g1); // b0 b1 f0 f1
    const __m128 lo23 = _mm_unpacklo_ps(g2, g3); // b2 b3 f2 f3
    *q_blend = _mm_movelh_ps(lo01, lo23);
    *q_ff = _mm_movehl_ps(lo23, lo01);
    *q_fb = _mm_movelh_ps(_mm_unpackhi_ps(g0, g1), _mm_unpackhi_ps(g2, g3));
}

// Longest ring for lx_comb_kernel_glide: its length must be exact as a float (2^24), so that
// "t < length" in float decides "floor(t) < length" exactly, and slot indices fit 32-bit lanes. A
// 1 s ring needs a rate above 16.7 MHz to exceed it.
static constexpr uint64_t LX_COMB_GLIDE_MAX_LENGTH = 16777216u;

// What lx_comb_kernel_glide keeps in registers between its two loops.
struct lx_glide_regs {
    __m128 g; // coefficient lanes
    float ff_cur;
    float fb_cur;
    uint64_t ff_int;
    float ff_frac;
    uint64_t fb_int;
    float fb_frac;
    uint64_t w; // write index
};

// Two neighbouring ring slots p[0], p[1] into lanes 0 and 1.
static inline __m128 lx_load_pair(const float* p) {
    return _mm_castsi128_ps(_mm_loadl_epi64((const __m128i*)p));
}

static inline uint32_t lx_lane_u32(__m128i v, int lane) {
    switch (lane) {
    case 0:
        return (uint32_t)_mm_cvtsi128_si32(v);
    case 1:
        return (uint32_t)_mm_cvtsi128_si32(_mm_shuffle_epi32(v, 0x55));
    case 2:
        return (uint32_t)_mm_cvtsi128_si32(_mm_shuffle_epi32(v, 0xaa));
    default:
        return (uint32_t)_mm_cvtsi128_si32(_mm_shuffle_epi32(v, 0xff));
    }
}

// Interpolated reads for four samples whose older neighbours do not wrap (every n >= 1): the pair
// (n - 1, n) of each, transposed into the four x1 and the four x0, then ((x1 - x0) * f) + x0.
static inline __m128 lx_read4(const float* buf, __m128i n, __m128 frac) {
    const __m128 p0 = lx_load_pair(buf + lx_lane_u32(n, 0) - 1);
    const __m128 p1 = lx_load_pair(buf + lx_lane_u32(n, 1) - 1);
    const __m128 p2 = lx_load_pair(buf + lx_lane_u32(n, 2) - 1);
    const __m128 p3 = lx_load_pair(buf + lx_lane_u32(n, 3) - 1);
    const __m128 lo = _mm_unpacklo_ps(p0, p1); // x1_0 x1_1 x0_0 x0_1
    const __m128 hi = _mm_unpacklo_ps(p2, p3); // x1_2 x1_3 x0_2 x0_3
    const __m128 x1 = _mm_movelh_ps(lo, hi);
    const __m128 x0 = _mm_movehl_ps(hi, lo);
    const __m128 diff = _mm_sub_ps(x1, x0);
    const __m128 scaled = lx_mul4(diff, frac);
    return lx_add4(scaled, x0);
}

// Slot indices (base - tap) modulo length, for taps at most length.
static inline __m128i lx_ring_back4(__m128i base, __m128i tap, __m128i length) {
    const __m128i n = _mm_sub_epi32(base, tap);
    return _mm_add_epi32(n, _mm_and_si128(_mm_srai_epi32(n, 31), length));
}

// Groups of four samples while delays glide. The smoothing steps stay serial (four steps of the
// coefficient lanes, four of the two delays side by side), everything after them is done four
// samples at once: the snap tests, the tap positions, the slot indices, the reads and the filter.
// A group is taken only when every one of its samples is the plain case of the tap update (as in
// lx_glide_body) and the group leaves the order of reads and writes free, as in
// lx_comb_groups_ok: every feedback tap 3 .. length - 2, every feedforward tap below length - 4,
// no slot written by the group or read as an older neighbour wraps. The first group that does not
// qualify is left untouched and the number of samples done returned.
static LX_ALWAYS_INLINE size_t lx_glide_groups(const lx_comb_coeffs* c, float* buf,
                                               const lx_coeff_lanes& lanes, lx_glide_regs* r,
                                               const float* x, float* y, size_t n, unsigned flags) {
    const bool ff_moves = (flags & LX_KERNEL_FF_GLIDES) != 0;
    const bool fb_moves = (flags & LX_KERNEL_FB_GLIDES) != 0;
    const uint64_t length = c->delay.length;
    if (length < 8 || (!ff_moves && !(r->ff_int == length || r->ff_int + 4 < length)) ||
        (!fb_moves && !(r->fb_int >= 3 && r->fb_int <= length - 2))) {
        return 0;
    }
    const __m128 d_target = _mm_setr_ps(c->ff_delay, c->fb_delay, 0.0f, 0.0f);
    const __m128 d_coeff = _mm_set1_ps(c->delay_smoother.coeff);
    const __m128 q_thresh2 = _mm_set1_ps(c->delay_smoother.thresh2);
    const __m128 q_fs = _mm_set1_ps(c->fs);
    const __m128 q_ff_target = _mm_set1_ps(c->ff_delay);
    const __m128 q_fb_target = _mm_set1_ps(c->fb_delay);
    const __m128 ff_limit = _mm_set1_ps((float)(length - 4)); // exact: length <= 2^24
    const __m128 fb_limit = _mm_set1_ps((float)(length - 1));
    const __m128i q_length = _mm_set1_epi32((int32_t)length);
    const __m128i lane_steps = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i one = _mm_set1_epi32(1);

    __m128 g = r->g;
    __m128 dv = _mm_setr_ps(r->ff_cur, r->fb_cur, 0.0f, 0.0f);
    __m128i ff_k = _mm_set1_epi32((int32_t)r->ff_int); // taps of a delay that does not glide
    __m128 ff_f = _mm_set1_ps(r->ff_frac);
    __m128i fb_k = _mm_set1_epi32((int32_t)r->fb_int);
    __m128 fb_f = _mm_set1_ps(r->fb_frac);
    uint64_t w = r->w;

    // The serial smoothing steps run one group ahead: the steps of group k + 1 are issued before
    // the work on group k, so the two latency-bound chains proceed while the rest of the group
    // is computed. A group that does not qualify wastes the steps made ahead for the next one.
    __m128 g0 = lx_coeff_lanes_step(g, lanes.target, lanes.coeff);
    __m128 g1 = lx_coeff_lanes_step(g0, lanes.target, lanes.coeff);
    __m128 g2 = lx_coeff_lanes_step(g1, lanes.target, lanes.coeff);
    __m128 g3 = lx_coeff_lanes_step(g2, lanes.target, lanes.coeff);
    __m128 d0 = lx_coeff_lanes_step(dv, d_target, d_coeff);
    __m128 d1 = lx_coeff_lanes_step(d0, d_target, d_coeff);
    __m128 d2 = lx_coeff_lanes_step(d1, d_target, d_coeff);
    __m128 d3 = lx_coeff_lanes_step(d2, d_target, d_coeff);
    size_t i = 0;
    for (; i + 4 <= n && w + 4 < length; i += 4) {
        const __m128 g4 = lx_coeff_lanes_step(g3, lanes.target, lanes.coeff);
        const __m128 g5 = lx_coeff_lanes_step(g4, lanes.target, lanes.coeff);
        const __m128 g6 = lx_coeff_lanes_step(g5, lanes.target, lanes.coeff);
        const __m128 g7 = lx_coeff_lanes_step(g6, lanes.target, lanes.coeff);
        const __m128 d4 = lx_coeff_lanes_step(d3, d_target, d_coeff);
        const __m128 d5 = lx_coeff_lanes_step(d4, d_target, d_coeff);
        const __m128 d6 = lx_coeff_lanes_step(d5, d_target, d_coeff);
        const __m128 d7 = lx_coeff_lanes_step(d6, d_target, d_coeff);
        const __m128 dlo = _mm_unpacklo_ps(d0, d1); // ff0 ff1 fb0 fb1
        const __m128 dhi = _mm_unpacklo_ps(d2, d3); // ff2 ff3 fb2 fb3
        __m128 ok = _mm_castsi128_ps(_mm_set1_epi32(-1));
        __m128i next_ff_k = ff_k;
        __m128 next_ff_f = ff_f;
        __m128i next_fb_k = fb_k;
        __m128 next_fb_f = fb_f;
        if (ff_moves) {
            const __m128 cur = _mm_movelh_ps(dlo, dhi);
            const __m128 dist = _mm_sub_ps(cur, q_ff_target);
            const __m128 t = _mm_mul_ps(cur, q_fs);
            ok = _mm_and_ps(ok, _mm_cmpgt_ps(_mm_mul_ps(dist, dist), q_thresh2));
            ok = _mm_and_ps(ok, _mm_cmpgt_ps(t, _mm_setzero_ps()));
            ok = _mm_and_ps(ok, _mm_cmplt_ps(t, ff_limit));
            next_ff_k = _mm_cvttps_epi32(t); // floor where ok: 0 < t < 2^24
            next_ff_f = _mm_sub_ps(t, _mm_cvtepi32_ps(next_ff_k));
        }
        if (fb_moves) {
            const __m128 cur = _mm_movehl_ps(dhi, dlo);
            const __m128 dist = _mm_sub_ps(cur, q_fb_target);
            const __m128 u = _mm_sub_ps(_mm_mul_ps(cur, q_fs), _mm_set1_ps(1.0f));
            ok = _mm_and_ps(ok, _mm_cmpgt_ps(_mm_mul_ps(dist, dist), q_thresh2));
            ok = _mm_and_ps(ok, _mm_cmpge_ps(u, _mm_set1_ps(3.0f)));
            ok = _mm_and_ps(ok, _mm_cmplt_ps(u, fb_limit));
            next_fb_k = _mm_cvttps_epi32(u);
            next_fb_f = _mm_sub_ps(u, _mm_cvtepi32_ps(next_fb_k));
        }
        const __m128i base = _mm_add_epi32(_mm_set1_epi32((int32_t)w), lane_steps);
        const __m128i n_fb = lx_ring_back4(base, next_fb_k, q_length);
        const __m128i n_ff = lx_ring_back4(_mm_add_epi32(base, one), next_ff_k, q_length);
        const __m128i zero = _mm_setzero_si128();
        const __m128i wraps =
            _mm_or_si128(_mm_cmpeq_epi32(n_fb, zero), _mm_cmpeq_epi32(n_ff, zero));
        if (_mm_movemask_ps(ok) != 0xf || _mm_movemask_epi8(wraps) != 0) {
            break;
        }

        __m128 q_blend, q_ff, q_fb;
        lx_coeff_lanes_transpose(g0, g1, g2, g3, &q_blend, &q_ff, &q_fb);

        const __m128 in = _mm_loadu_ps(x + i);
        const __m128 r_fb = lx_read4(buf, n_fb, next_fb_f);
        const __m128 fed = lx_mul4(r_fb, q_fb);
        const __m128 v = lx_add4(fed, in);
        _mm_storeu_ps(buf + w + 1, v);
        const __m128 r_ff = lx_read4(buf, n_ff, next_ff_f);
        const __m128 wet = lx_mul4(r_ff, q_ff);
        const __m128 dry = lx_mul4(v, q_blend);
        _mm_storeu_ps(y + i, lx_add4(wet, dry));

        g = g3;
        if (ff_moves && fb_moves) {
            dv = d3;
        } else if (ff_moves) {
            dv = _mm_move_ss(dv, d3);
        } else {
            dv = _mm_move_ss(d3, dv);
        }
        ff_k = next_ff_k;
        ff_f = next_ff_f;
        fb_k = next_fb_k;
        fb_f = next_fb_f;
        w += 4;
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
        r->g = g;
        r->ff_cur = _mm_cvtss_f32(dv);
        r->fb_cur = lx_lane1(dv);
        r->ff_int = lx_lane_u32(ff_k, 3);
        r->ff_frac = _mm_cvtss_f32(_mm_shuffle_ps(ff_f, ff_f, 0xff));
        r->fb_int = lx_lane_u32(fb_k, 3);
        r->fb_frac = _mm_cvtss_f32(_mm_shuffle_ps(fb_f, fb_f, 0xff));
        r->w = w;
    }
    return i;
}

// The common case of lx_comb_kernel_gliding, leaner: the coefficients stepped side by side, the
// gliding delays in registers, and their tap positions with a 32-bit split. It covers the
// samples on which every gliding delay takes a plain step (no snap: the squared distance stays
// above the threshold) and lands on a tap strictly inside the ring (feedforward 0 < t < length,
// feedback 0 < t - 1 < length), where the tap update is just floor and fraction: that is nearly
// every sample of a glide. Groups of four first (lx_glide_groups) with LX_KERNEL_GROUPS, then
// sample by sample. At the first sample that is not such a sample it stops before changing
// anything for it and returns the number of samples done; lx_comb_kernel_gliding goes on from
// there.
static LX_ALWAYS_INLINE size_t lx_glide_body(lx_comb_coeffs* c, lx_comb_state* s, const float* x,
                                             float* y, size_t n, unsigned flags) {
    const bool ff_moves = (flags & LX_KERNEL_FF_GLIDES) != 0;
    const bool fb_moves = (flags & LX_KERNEL_FB_GLIDES) != 0;
    const lx_coeff_lanes lanes = lx_coeff_lanes_load(c);
    lx_glide_regs r;
    r.g = lanes.cur;
    r.ff_cur = c->ff_delay_cur;
    r.fb_cur = c->fb_delay_cur;
    r.ff_int = c->ff_int;
    r.ff_frac = c->ff_frac;
    r.fb_int = c->fb_int;
    r.fb_frac = c->fb_frac;
    r.w = s->delay.write_index;
    float* const buf = s->delay.buffer;

    size_t i = 0;
    if ((flags & LX_KERNEL_GROUPS) != 0) {
        i = lx_glide_groups(c, buf, lanes, &r, x, y, n, flags);
    }

    __m128 g = r.g;
    const float dcoeff = c->delay_smoother.coeff;
    const float thresh2 = c->delay_smoother.thresh2;
    const float fs = c->fs;
    const lx_delay_coeffs dl = c->delay;
    const float span = (float)dl.length; // exact, see LX_COMB_GLIDE_MAX_LENGTH
    float ff_cur = r.ff_cur;
    float fb_cur = r.fb_cur;
    const float ff_target = c->ff_delay;
    const float fb_target = c->fb_delay;
    uint64_t ff_int = r.ff_int;
    float ff_frac = r.ff_frac;
    uint64_t fb_int = r.fb_int;
    float fb_frac = r.fb_frac;
    lx_delay_state ring = {buf, r.w};

    for (; i < n; ++i) {
        // The tap updates first, since they decide whether this sample is one for this loop:
        // the plain part of each sticky step, the snap test and the tap position's range.
        float ff_next = ff_cur;
        float ff_t = 0.0f;
        bool plain = true;
        // A step that lands (lx_smoother_land) ends on the target, so the snap test refuses it.
        if (ff_moves) {
            const float diff = ff_cur - ff_target;
            ff_next = lx_smoother_land(lx_add(lx_mul(diff, dcoeff), ff_target), ff_cur, ff_target);
            const float d = ff_next - ff_target;
            ff_t = ff_next * fs;
            plain = d * d > thresh2 && ff_t > 0.0f && ff_t < span;
        }
        float fb_next = fb_cur;
        float fb_u = 0.0f;
        if (fb_moves) {
            const float diff = fb_cur - fb_target;
            fb_next = lx_smoother_land(lx_add(lx_mul(diff, dcoeff), fb_target), fb_cur, fb_target);
            const float d = fb_next - fb_target;
            fb_u = fb_next * fs - 1.0f; // t > 1 exactly when t - 1 > 0
            plain = plain && d * d > thresh2 && fb_u > 0.0f && fb_u < span;
        }
        if (!plain) {
            break;
        }
        if (ff_moves) {
            const int32_t k = (int32_t)ff_t; // floor, t being positive
            ff_cur = ff_next;
            ff_frac = ff_t - (float)k;
            ff_int = (uint64_t)k;
        }
        if (fb_moves) {
            const int32_t k = (int32_t)fb_u;
            fb_cur = fb_next;
            fb_frac = fb_u - (float)k;
            fb_int = (uint64_t)k;
        }
        g = lx_coeff_lanes_step(g, lanes.target, lanes.coeff);
        const float in = x[i];
        const float r_fb = lx_delay_read(&dl, &ring, fb_int, fb_frac);
        const float fed = lx_mul(r_fb, lx_lane2(g));
        const float v = lx_add(fed, in);
        lx_delay_write(&dl, &ring, v);
        const float r_ff = lx_delay_read(&dl, &ring, ff_int, ff_frac);
        const float wet = lx_mul(r_ff, lx_lane1(g));
        const float dry = lx_mul(v, _mm_cvtss_f32(g));
        y[i] = lx_add(wet, dry);
    }

    lx_coeff_lanes_store(c, g);
    c->ff_delay_cur = ff_cur;
    c->fb_delay_cur = fb_cur;
    c->ff_int = ff_int;
    c->ff_frac = ff_frac;
    c->fb_int = fb_int;
    c->fb_frac = fb_frac;
    s->delay.write_index = ring.write_index;
    return i;
}

size_t lx_comb_kernel_glide(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y, size_t n,
                            unsigned flags) {
    if (c->delay.length > LX_COMB_GLIDE_MAX_LENGTH) {
        return 0;
    }
    const unsigned ff = LX_KERNEL_FF_GLIDES;
    const unsigned fb = LX_KERNEL_FB_GLIDES;
    const unsigned groups = LX_KERNEL_GROUPS;
    switch (flags & (ff | fb | groups)) {
    case ff:
        return lx_glide_body(c, s, x, y, n, ff);
    case fb:
        return lx_glide_body(c, s, x, y, n, fb);
    case ff | fb:
        return lx_glide_body(c, s, x, y, n, ff | fb);
    case ff | groups:
        return lx_glide_body(c, s, x, y, n, ff | groups);
    case fb | groups:
        return lx_glide_body(c, s, x, y, n, fb | groups);
    default:
        return lx_glide_body(c, s, x, y, n, ff | fb | groups);
    }
}

// The feedforward half of four samples with fixed taps, after their v have been written: the four
// pairs read from plain pointers, then y = (r_ff * ff) + (v * blend) per lane. With `tap0`
// (feedforward tap 0) the newer neighbours are the four v just written and the older ones the
// same shifted by a lane, so only the slot before the group is loaded: reading the four slots
// back would straddle two stores still in flight and stall until both are done.
static inline __m128 lx_ff_out4(const float* pff0, const float* pff1, bool tap0, __m128 ff_frac,
                                __m128 v, __m128 g_ff, __m128 g_blend) {
    __m128 y0, y1;
    if (tap0) {
        y0 = v;
        const __m128 up = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)); // 0 v0 v1 v2
        y1 = _mm_move_ss(up, _mm_load_ss(pff1));
    } else {
        y0 = _mm_loadu_ps(pff0);
        y1 = _mm_loadu_ps(pff1);
    }
    const __m128 diff = _mm_sub_ps(y1, y0);
    const __m128 scaled = lx_mul4(diff, ff_frac);
    const __m128 r_ff = lx_add4(scaled, y0);
    const __m128 wet = lx_mul4(r_ff, g_ff);
    const __m128 dry = lx_mul4(v, g_blend);
    return lx_add4(wet, dry);
}

// Whether all four lanes are normal and below 2^126 in magnitude: biased exponents 1 .. 252.
static inline bool lx_normal_below_2_126_4(__m128i bits) {
    const __m128i e = _mm_srli_epi32(_mm_slli_epi32(bits, 1), 24);
    const __m128i normal = _mm_and_si128(_mm_cmpgt_epi32(e, _mm_setzero_si128()),
                                         _mm_cmplt_epi32(e, _mm_set1_epi32(253)));
    return _mm_movemask_epi8(normal) == 0xffff;
}

// Pass-through groups from sample i on (see lx_fixed_body): the input copied into the ring and,
// unless the output is the input array (y null), into the output, while all four lanes of a
// group are normal and below 2^126. Returns where it stopped.
static LX_ALWAYS_INLINE size_t lx_identity_groups(const float* x, float* y, float* ring, size_t i,
                                                  size_t run) {
    for (; i + 4 <= run; i += 4) {
        const __m128i in = _mm_loadu_si128((const __m128i*)(x + i));
        if (!lx_normal_below_2_126_4(in)) {
            break;
        }
        _mm_storeu_si128((__m128i*)(ring + i), in); // v = x
        if (y != nullptr) {
            _mm_storeu_si128((__m128i*)(y + i), in); // y = v
        }
    }
    return i;
}

// After a group of four that could not be done at once, the quick groups at the one-sample
// minimum are looked for again this many samples later: often enough to take up silence or a
// normal signal soon, rarely enough that looking costs little when neither comes.
static constexpr size_t LX_COMB_QUICK_RETRY = 16;

// n samples with both taps fixed, on the pointers of each piece (lx_fixed_slots). With
// LX_KERNEL_COEFFS the coefficients are stepped per sample (as lanes), else they are constants.
//
// With LX_KERNEL_GROUPS each piece is worked in groups of four samples: the four feedback pairs
// are loaded, the four v computed and stored, then the four feedforward pairs loaded and the four
// outputs computed. Gliding coefficients are stepped four times in a row first and their four
// values transposed into one register per coefficient. Every lane does the operations of the
// per-sample form on the same operands in the same order. The samples of a piece that do not fill
// a group go through the per-sample body, lx_fixed_sample.
//
// At the one-sample minimum (LX_KERNEL_FB_REGS, coefficients constant) v does not depend on the
// loop-carried value at all in two cases, and four samples are done at once:
// - a feedback coefficient of +0 or -0 (`zero_fb`): with the two previous v finite and below
//   2^126 in magnitude, the read is finite (no difference can overflow), its product with the
//   coefficient a signed zero, and that zero plus an input x that is normal gives x itself:
//   v = x, in every rounding direction, and flush-to-zero and denormals-are-zero leave normal
//   values alone. With inputs below 2^126 as well, the next group's condition holds again.
// - silence: with x = +0 and the two previous v both +0, the read is
//   ((+0 - +0) * f) + +0 = +0 for any fraction f in [0, 1), its product with a finite
//   coefficient a signed zero, and that zero plus the input +0 is +0: v = +0 again. That
//   holds in every rounding direction but toward negative, where +0 - +0 and -0 + +0 are -0.
// - pass-through (`identity`), the zero feedback case with a feedforward coefficient of +0 or -0
//   on tap 0 and a blend of exactly 1, the defaults: with v = x as above and the previous two v
//   below 2^126, the feedforward read interpolates between v and the previous v and is finite,
//   its product with the coefficient a signed zero, v * 1 is v, and a signed zero plus a normal v
//   is v: y = x. Such groups only copy the input into the ring and the output.
// The feedforward half is then computed four samples at a time as in the groups above, which
// needs the same feedforward tap condition as lx_comb_groups_ok. A group that does not qualify
// and the samples up to the next look (LX_COMB_QUICK_RETRY) go through the per-sample body.
static LX_ALWAYS_INLINE void lx_fixed_body(lx_comb_coeffs* c, lx_comb_state* s, const float* x,
                                           float* y, size_t n, unsigned flags) {
    const bool coeffs = (flags & LX_KERNEL_COEFFS) != 0;
    const bool fb_regs = (flags & LX_KERNEL_FB_REGS) != 0;
    const bool groups = (flags & LX_KERNEL_GROUPS) != 0;
    const uint64_t length = c->delay.length;
    const float fb_frac = c->fb_frac;
    const float ff_frac = c->ff_frac;
    float* const buf = s->delay.buffer;
    lx_fixed_slots k = lx_fixed_slots_start(c, s);
    lx_fb_history h = {buf[k.fb0], buf[k.fb1]};

    const lx_coeff_lanes lanes = lx_coeff_lanes_load(c);
    __m128 g = lanes.cur;
    const __m128 q_fb_frac = _mm_set1_ps(fb_frac);
    const __m128 q_ff_frac = _mm_set1_ps(ff_frac);
    const bool ff_tap0 = c->ff_int == 0;
    const float k_blend = c->blend.current; // the constants when the coefficients are settled
    const float k_ff = c->ff.current;
    const float k_fb = c->fb.current;

    bool quick = false;
    bool zero_fb = false;
    bool silence = false;
    bool identity = false;
    if (fb_regs && !coeffs) {
        const uint32_t fb_bits = lx_float_to_bits(k_fb);
        const bool ff_ok = c->ff_int == length || c->ff_int + 4 < length;
        const uintptr_t gap = (uintptr_t)y - (uintptr_t)x;
        const bool io_ok = gap == 0 || gap >= 4 * sizeof(float);
        zero_fb = (fb_bits & 0x7fffffffu) == 0;
        const bool finite = (fb_bits & 0x7f800000u) != 0x7f800000u;
        const bool toward_negative = (_mm_getcsr() & 0x6000u) == 0x2000u;
        silence = finite && !toward_negative;
        quick = ff_ok && io_ok && (zero_fb || silence);
        identity = quick && zero_fb && c->ff_int == 0 &&
                   (lx_float_to_bits(k_ff) & 0x7fffffffu) == 0 && k_blend == 1.0f;
    }
    const bool in_place = x == y;

    size_t done = 0;
    while (done < n) {
        const uint64_t run = lx_fixed_slots_run(k, length, n - done);
        const lx_fixed_piece p = lx_fixed_piece_at(buf, k);
        const float* px = x + done;
        float* py = y + done;
        size_t i = 0;
        if (groups) {
            for (; i + 4 <= run; i += 4) {
                __m128 q_blend, q_ff, q_fb;
                if (coeffs) {
                    const __m128 g0 = lx_coeff_lanes_step(g, lanes.target, lanes.coeff);
                    const __m128 g1 = lx_coeff_lanes_step(g0, lanes.target, lanes.coeff);
                    const __m128 g2 = lx_coeff_lanes_step(g1, lanes.target, lanes.coeff);
                    const __m128 g3 = lx_coeff_lanes_step(g2, lanes.target, lanes.coeff);
                    g = g3;
                    lx_coeff_lanes_transpose(g0, g1, g2, g3, &q_blend, &q_ff, &q_fb);
                } else {
                    q_blend = _mm_set1_ps(k_blend);
                    q_ff = _mm_set1_ps(k_ff);
                    q_fb = _mm_set1_ps(k_fb);
                }
                const __m128 in = _mm_loadu_ps(px + i);
                const __m128 x0 = _mm_loadu_ps(p.fb0 + i);
                const __m128 x1 = _mm_loadu_ps(p.fb1 + i);
                const __m128 fb_diff = _mm_sub_ps(x1, x0);
                const __m128 fb_scaled = lx_mul4(fb_diff, q_fb_frac);
                const __m128 r_fb = lx_add4(fb_scaled, x0);
                const __m128 fed = lx_mul4(r_fb, q_fb);
                const __m128 v = lx_add4(fed, in);
                _mm_storeu_ps(p.wr + i, v);
                _mm_storeu_ps(
                    py + i, lx_ff_out4(p.ff0 + i, p.ff1 + i, ff_tap0, q_ff_frac, v, q_ff, q_blend));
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
                    const __m128i in = _mm_loadu_si128((const __m128i*)(px + i));
                    __m128 v = _mm_setzero_ps();
                    bool group = false;
                    if (zero_fb) {
                        if (lx_normal_below_2_126_4(in) && lx_below_2_126(h.prev) &&
                            lx_below_2_126(h.prev2)) {
                            v = _mm_castsi128_ps(in); // v = x
                            h.prev2 = lx_lane2(v);
                            h.prev = _mm_cvtss_f32(_mm_shuffle_ps(v, v, 0xff));
                            group = true;
                        }
                    }
                    if (!group && silence &&
                        (lx_float_to_bits(h.prev) | lx_float_to_bits(h.prev2)) == 0 &&
                        _mm_movemask_epi8(_mm_cmpeq_epi32(in, _mm_setzero_si128())) == 0xffff) {
                        group = true; // v = +0, and so stay prev and prev2
                    }
                    if (!group) {
                        break;
                    }
                    _mm_storeu_ps(p.wr + i, v);
                    _mm_storeu_ps(py + i, lx_ff_out4(p.ff0 + i, p.ff1 + i, ff_tap0, q_ff_frac, v,
                                                     _mm_set1_ps(k_ff), _mm_set1_ps(k_blend)));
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
                if (coeffs) {
                    g = lx_coeff_lanes_step(g, lanes.target, lanes.coeff);
                    g_blend = _mm_cvtss_f32(g);
                    g_ff = lx_lane1(g);
                    g_fb = lx_lane2(g);
                }
                py[i] =
                    lx_fixed_sample(p, i, px[i], g_blend, g_ff, g_fb, fb_frac, ff_frac, &h, flags);
            }
        }
        lx_fixed_slots_advance(&k, run, length);
        done += run;
    }

    if (coeffs) {
        lx_coeff_lanes_store(c, g);
    }
    s->delay.write_index = k.wr > 0 ? k.wr - 1 : length - 1;
}

// ---------------------------------------------------------------------------------------------
// Short feedback delays. With a fixed feedback tap K = 3 .. 15 samples behind the last write (a
// delay of 4 to 17 samples; lx_short_fb_kernel uses this form from K = 7 on) the groups of four of
// lx_fixed_body load their feedback pairs from slots written one to four groups earlier; those
// loads straddle two of the groups' 16-byte stores, which the processor cannot forward, so every
// group would wait until the stores have reached the cache, and the loop-carried path through the
// ring would cost that wait on top of its arithmetic. Here the last five groups of v are kept in
// registers instead and the feedback pairs are cut out of them with shuffles; the ring is still
// written, for the feedforward reads and for later blocks.

// Lanes v[t - Q] .. v[t - Q + 3] for the group starting at sample t, Q = 4 .. 17, from the recent
// groups h[0] (v[t - 4] .. v[t - 1]), h[1] (v[t - 8] .. v[t - 5]) and so on.
template <int Q>
static LX_ALWAYS_INLINE __m128 lx_history_window(const __m128* h) {
    static_assert(Q >= 4 && Q <= 19, "window out of the history");
    constexpr int a = Q / 4;
    constexpr int b = Q % 4;
    if constexpr (b == 0) {
        return h[a - 1];
    } else {
        const __m128 older = h[a];
        const __m128 newer = h[a - 1];
        if constexpr (b == 2) {
            return _mm_shuffle_ps(older, newer, _MM_SHUFFLE(1, 0, 3, 2)); // o2 o3 n0 n1
        } else {
            const __m128 t = _mm_shuffle_ps(older, newer, _MM_SHUFFLE(0, 0, 3, 3)); // o3 o3 n0 n0
            if constexpr (b == 1) {
                return _mm_shuffle_ps(t, newer, _MM_SHUFFLE(2, 1, 2, 0)); // o3 n0 n1 n2
            } else {
                return _mm_shuffle_ps(older, t, _MM_SHUFFLE(2, 0, 2, 1)); // o1 o2 o3 n0
            }
        }
    }
}

enum : int { LX_HISTORY_GROUPS = 5 };

// The history for the group about to be written at slot k.wr, read back from the ring: v[t - j]
// sits j - 1 slots behind the last write. Slots further back than the ring is long are left 0;
// no window of a tap that fits the ring reaches them.
static inline void lx_history_load(const float* buf, uint64_t wr, uint64_t length, __m128* h) {
    float v[4 * LX_HISTORY_GROUPS] = {};
    const uint64_t w = wr > 0 ? wr - 1 : length - 1;
    const uint64_t depth = lx_min_u64(4 * LX_HISTORY_GROUPS, length);
    for (uint64_t j = 1; j <= depth; ++j) {
        v[4 * LX_HISTORY_GROUPS - j] = buf[lx_ring_back(w, j - 1, length)];
    }
    for (int g = 0; g < LX_HISTORY_GROUPS; ++g) {
        h[g] = _mm_loadu_ps(v + 4 * (LX_HISTORY_GROUPS - 1 - g));
    }
}

// lx_fixed_body for settled coefficients, groups of four and a feedback tap of K samples. The
// operations of each lane are those of lx_fixed_body's groups; only where the feedback pair comes
// from differs, and it holds the same values: the slots K and K + 1 behind the previous write hold
// v[t - K - 1] and v[t - K - 2], and lx_comb_groups_ok keeps K + 2 within the ring.
template <int K>
static LX_ALWAYS_INLINE void lx_short_fb_body(lx_comb_coeffs* c, lx_comb_state* s, const float* x,
                                              float* y, size_t n) {
    const uint64_t length = c->delay.length;
    const float fb_frac = c->fb_frac;
    const float ff_frac = c->ff_frac;
    float* const buf = s->delay.buffer;
    lx_fixed_slots k = lx_fixed_slots_start(c, s);
    lx_fb_history unused = {0.0f, 0.0f};
    const __m128 q_fb_frac = _mm_set1_ps(fb_frac);
    const __m128 q_ff_frac = _mm_set1_ps(ff_frac);
    const __m128 q_blend = _mm_set1_ps(c->blend.current);
    const __m128 q_ff = _mm_set1_ps(c->ff.current);
    const __m128 q_fb = _mm_set1_ps(c->fb.current);
    const bool ff_tap0 = c->ff_int == 0;

    __m128 h[LX_HISTORY_GROUPS];
    bool history = false; // h holds the groups just before slot k.wr
    size_t done = 0;
    while (done < n) {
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
                const __m128 x0 = lx_history_window<K + 1>(h);
                const __m128 x1 = lx_history_window<K + 2>(h);
                const __m128 fb_diff = _mm_sub_ps(x1, x0);
                const __m128 fb_scaled = lx_mul4(fb_diff, q_fb_frac);
                const __m128 r_fb = lx_add4(fb_scaled, x0);
                const __m128 fed = lx_mul4(r_fb, q_fb);
                const __m128 v = lx_add4(fed, _mm_loadu_ps(px + i));
                _mm_storeu_ps(p.wr + i, v);
                _mm_storeu_ps(
                    py + i, lx_ff_out4(p.ff0 + i, p.ff1 + i, ff_tap0, q_ff_frac, v, q_ff, q_blend));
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
        lx_fixed_slots_advance(&k, run, length);
        done += run;
    }
    s->delay.write_index = k.wr > 0 ? k.wr - 1 : length - 1;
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
    const __m128 q_ff_frac = _mm_set1_ps(ff_frac);
    const __m128 q_blend = _mm_set1_ps(c->blend.current);
    const __m128 q_ff = _mm_set1_ps(c->ff.current);
    const bool ff_tap0 = c->ff_int == 0;

    size_t done = 0;
    while (done < n) {
        const uint64_t run = lx_fixed_slots_run(k, length, n - done);
        const lx_fixed_piece p = lx_fixed_piece_at(buf, k);
        const float* px = x + done;
        float* py = y + done;
        size_t i = 0;
        if (run >= 4) {
            const uint64_t w = k.wr > 0 ? k.wr - 1 : length - 1;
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
                const __m128 q_v =
                    _mm_movelh_ps(_mm_unpacklo_ps(_mm_set_ss(v[0]), _mm_set_ss(v[1])),
                                  _mm_unpacklo_ps(_mm_set_ss(v[2]), _mm_set_ss(v[3])));
                _mm_storeu_ps(p.wr + i, q_v);
                _mm_storeu_ps(py + i, lx_ff_out4(p.ff0 + i, p.ff1 + i, ff_tap0, q_ff_frac, q_v,
                                                 q_ff, q_blend));
            }
        }
        for (; i < run; ++i) {
            py[i] = lx_fixed_sample(p, i, px[i], c->blend.current, c->ff.current, g_fb, fb_frac,
                                    ff_frac, &unused, 0);
        }
        lx_fixed_slots_advance(&k, run, length);
        done += run;
    }
    s->delay.write_index = k.wr > 0 ? k.wr - 1 : length - 1;
}

static void lx_short_fb_kernel(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y,
                               size_t n) {
    switch (c->fb_int) {
    case 0:
        if (lx_float_to_bits(c->fb_frac) == 0) {
            return lx_short_fb_serial_body<0, true>(c, s, x, y, n);
        }
        return lx_short_fb_serial_body<0, false>(c, s, x, y, n);
    case 1:
        return lx_short_fb_serial_body<1, false>(c, s, x, y, n);
    case 2:
        return lx_short_fb_serial_body<2, false>(c, s, x, y, n);
    case 3:
        return lx_short_fb_serial_body<3, false>(c, s, x, y, n);
    case 4:
        return lx_short_fb_serial_body<4, false>(c, s, x, y, n);
    case 5:
        return lx_short_fb_serial_body<5, false>(c, s, x, y, n);
    case 6:
        return lx_short_fb_serial_body<6, false>(c, s, x, y, n);
    case 7:
        return lx_short_fb_body<7>(c, s, x, y, n);
    case 8:
        return lx_short_fb_body<8>(c, s, x, y, n);
    case 9:
        return lx_short_fb_body<9>(c, s, x, y, n);
    case 10:
        return lx_short_fb_body<10>(c, s, x, y, n);
    case 11:
        return lx_short_fb_body<11>(c, s, x, y, n);
    case 12:
        return lx_short_fb_body<12>(c, s, x, y, n);
    case 13:
        return lx_short_fb_body<13>(c, s, x, y, n);
    case 14:
        return lx_short_fb_body<14>(c, s, x, y, n);
    default:
        return lx_short_fb_body<15>(c, s, x, y, n);
    }
}

// The defaults and every other pass-through state (see `identity` in lx_fixed_body): the groups of
// pass-through copies without the setup of lx_fixed_body, from the start of the block as far as
// every group is normal, ring piece by ring piece. Returns the samples done; lx_fixed_body does
// the rest from the state left behind.
static size_t lx_identity_run(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y,
                              size_t n) {
    const uint64_t length = c->delay.length;
    float* const buf = s->delay.buffer;
    uint64_t w = s->delay.write_index;
    const uint64_t w1 = w > 0 ? w - 1 : length - 1;
    if (!lx_below_2_126(buf[w]) || !lx_below_2_126(buf[w1])) {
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

// Whether the settled filter passes its input through (lx_identity_run).
static inline bool lx_identity_ok(const lx_comb_coeffs* c, const float* x, const float* y) {
    const uintptr_t gap = (uintptr_t)y - (uintptr_t)x;
    return c->fb_int == 0 && c->ff_int == 0 && c->delay.length >= 2 &&
           (lx_float_to_bits(c->fb.current) & 0x7fffffffu) == 0 &&
           (lx_float_to_bits(c->ff.current) & 0x7fffffffu) == 0 && c->blend.current == 1.0f &&
           (gap == 0 || gap >= 4 * sizeof(float));
}

void lx_comb_kernel_fixed(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y, size_t n,
                          unsigned flags) {
    if ((flags & LX_KERNEL_SHORT_FB) != 0) {
        lx_short_fb_kernel(c, s, x, y, n);
        return;
    }
    if ((flags & (LX_KERNEL_COEFFS | LX_KERNEL_FB_REGS)) == LX_KERNEL_FB_REGS &&
        lx_identity_ok(c, x, y)) {
        const size_t done = lx_identity_run(c, s, x, y, n);
        x += done;
        y += done;
        n -= done;
        if (n == 0) {
            return;
        }
    }
    const unsigned fb = LX_KERNEL_FB_REGS | LX_KERNEL_FB_WHOLE;
    switch (flags & (LX_KERNEL_COEFFS | fb | LX_KERNEL_GROUPS)) {
    case 0:
        lx_fixed_body(c, s, x, y, n, 0);
        break;
    case LX_KERNEL_GROUPS:
        lx_fixed_body(c, s, x, y, n, LX_KERNEL_GROUPS);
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
    case LX_KERNEL_COEFFS | LX_KERNEL_GROUPS:
        lx_fixed_body(c, s, x, y, n, LX_KERNEL_COEFFS | LX_KERNEL_GROUPS);
        break;
    case LX_KERNEL_COEFFS | LX_KERNEL_FB_REGS:
        lx_fixed_body(c, s, x, y, n, LX_KERNEL_COEFFS | LX_KERNEL_FB_REGS);
        break;
    default:
        lx_fixed_body(c, s, x, y, n, LX_KERNEL_COEFFS | fb);
        break;
    }
}
#endif
