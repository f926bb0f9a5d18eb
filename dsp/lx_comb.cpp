#include "lx_comb.h"

#if defined(_MSC_VER) && !defined(__clang__)
#define LX_ALWAYS_INLINE __forceinline
#define LX_NOINLINE __declspec(noinline)
#else
#define LX_ALWAYS_INLINE inline __attribute__((always_inline))
#define LX_NOINLINE __attribute__((noinline))
#endif

// Baseline x86-64 always has SSE2; the settled filter uses it for groups of four samples.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LX_COMB_SSE2 1
#else
#define LX_COMB_SSE2 0
#endif

#if LX_COMB_SSE2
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
#endif

void lx_comb_init(lx_comb_coeffs* c, float max_delay) {
    lx_delay_init(&c->delay, max_delay);
    lx_smoothed_coeff_init(&c->blend, 1.0f);
    lx_smoothed_coeff_init(&c->ff, 0.0f);
    lx_smoothed_coeff_init(&c->fb, 0.0f);
    lx_smoother_init(&c->delay_smoother, LX_SMOOTHER_CUTOFF_HZ, LX_COMB_DELAY_SNAP_S);
    c->ff_delay = 0.0f;
    c->fb_delay = 0.0f;
}

void lx_comb_set_sample_rate(lx_comb_coeffs* c, float fs) {
    lx_delay_set_sample_rate(&c->delay, fs);
    lx_smoothed_coeff_set_sample_rate(&c->blend, fs);
    lx_smoothed_coeff_set_sample_rate(&c->ff, fs);
    lx_smoothed_coeff_set_sample_rate(&c->fb, fs);
    // Nothing marks the delay smoother stale later, so its derived values are computed here.
    lx_smoother_set_sample_rate(&c->delay_smoother, fs);
    lx_smoother_reset_coeffs(&c->delay_smoother);
    c->fs = fs;
}

size_t lx_comb_mem_req(const lx_comb_coeffs* c) {
    return lx_delay_mem_req(&c->delay);
}

void lx_comb_mem_set(const lx_comb_coeffs* c, lx_comb_state* s, void* memory) {
    lx_delay_mem_set(&s->delay, lx_comb_mem_req(c) != 0 ? memory : nullptr);
}

void lx_comb_reset_coeffs(lx_comb_coeffs* c) {
    lx_smoothed_coeff_reset(&c->blend);
    lx_smoothed_coeff_reset(&c->ff);
    lx_smoothed_coeff_reset(&c->fb);
    c->ff_delay_cur = c->ff_delay;
    c->fb_delay_cur = c->fb_delay;
    lx_comb_do_update_coeffs(c, true);
}

// Fill the ring with the value v settles to for a constant input x0, v = x0 / (1 - g), so a
// steady input passes without a transient. This is the one true division of the filter; g = +-1
// has no steady state and gets a silent ring.
void lx_comb_reset_state(const lx_comb_coeffs* c, lx_comb_state* s, float x0) {
    const float g = c->fb.current;
    float fill = 0.0f;
    if (!(g == 1.0f || g == -1.0f)) {
        const float den = 1.0f - g;
        fill = x0 / den;
    }
    lx_delay_reset_state(&c->delay, &s->delay, fill);
}

void lx_comb_process_each(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y, size_t n) {
    lx_comb_block_start(c);
    if (s->delay.buffer == nullptr) {
        for (size_t i = 0; i < n; ++i) {
            y[i] = 0.0f;
        }
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        y[i] = lx_comb_process_sample(c, s, x[i]);
    }
}

// ---------------------------------------------------------------------------------------------
// Fast path. Same operations on the same operands in the same order as lx_comb_process_sample,
// so the output is bit for bit the same; it only leaves out work whose result is known not to
// change anything, and does independent work side by side.
//
// Every smoothing step is a pure function of (value, target, coefficient), all constant within a
// block. If one step leaves a value's bit pattern unchanged, every later step in the block does
// too: the value is at a fixed point. A coefficient at its fixed point is a constant. A smoothed
// delay at its fixed point leaves its tap where the last update put it (taps are only ever
// computed from the smoothed delay, and fs and the ring length only change with a reset). Glides
// usually end at such a fixed point a little short of the target rather than on it: the step
// (cur - target) * coeff rounds away before the sum moves, which for delays above about 7 ms
// happens outside the 1e-6 s snap. The reference form recomputes those taps forever; here they
// are recognised once per chunk and skipped.
//
// The three coefficient smoothers run side by side in the lanes of one SSE2 register (blend, ff,
// fb and an idle lane): a packed subtract, multiply and add round each lane exactly as the scalar
// step does and honour the same MXCSR modes.
// ---------------------------------------------------------------------------------------------

static inline bool lx_same_bits(float a, float b) {
    return lx_float_to_bits(a) == lx_float_to_bits(b);
}

static inline bool lx_is_nan(float a) {
    return !(a == a);
}

// A NaN state is never taken as settled, even though its step may return the same pattern: it
// stays on the per-sample steps of the general loops.
static inline bool lx_coeff_moves(const lx_smoothed_coeff* k) {
    if (lx_is_nan(k->current)) {
        return true;
    }
    float probe = k->current;
    lx_smoother_step(&k->smoother, &probe, k->target);
    return !lx_same_bits(probe, k->current);
}

// Whether a half of the tap update would change anything: it runs (smoothed delay differs from
// its target, NaN included) and its sticky step moves the smoothed delay.
static inline bool lx_delay_moves(const lx_smoother_coeffs* ds, float cur, float target) {
    if (cur == target) {
        return false;
    }
    if (lx_is_nan(cur)) {
        return true;
    }
    float probe = cur;
    lx_smoother_step_sticky(ds, &probe, target);
    return !lx_same_bits(probe, cur);
}

enum : unsigned {
    LX_MOVE_COEFFS = 1u, // at least one coefficient still gliding
    LX_MOVE_FF = 2u,     // feedforward delay still gliding
    LX_MOVE_FB = 4u,     // feedback delay still gliding
};

static inline unsigned lx_comb_moving(const lx_comb_coeffs* c) {
    unsigned m = 0;
    if (lx_coeff_moves(&c->blend) || lx_coeff_moves(&c->ff) || lx_coeff_moves(&c->fb)) {
        m |= LX_MOVE_COEFFS;
    }
    if (lx_delay_moves(&c->delay_smoother, c->ff_delay_cur, c->ff_delay)) {
        m |= LX_MOVE_FF;
    }
    if (lx_delay_moves(&c->delay_smoother, c->fb_delay_cur, c->fb_delay)) {
        m |= LX_MOVE_FB;
    }
    return m;
}

#if LX_COMB_SSE2
// One plain smoothing step of the three coefficients at once: ((cur - target) * coeff) + target
// in each lane, the operands in the order of lx_smoother_step.
static inline __m128 lx_coeff_lanes_step(__m128 cur, __m128 target, __m128 coeff) {
    const __m128 diff = _mm_sub_ps(cur, target);
    const __m128 scaled = lx_mul4(diff, coeff);
    return lx_add4(scaled, target);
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
#endif

// lx_comb_tap_position with the cheaper split that is exact for t > 0.
static inline void lx_tap_position_fast(float t, uint64_t length, uint64_t* ti, float* tf) {
    if (t > 0.0f) {
        lx_split_positive(t, ti, tf);
    } else {
        *ti = 0;
        *tf = 0.0f;
    }
    if (*ti >= length) {
        *ti = length;
        *tf = 0.0f;
    }
}

// n samples while at least one delay glides, in every case: the coefficients stepped, and the
// taps of the gliding delays recomputed per sample as in the tap update, snaps and limits
// included. Everything the loop touches is held in locals: the ring is written through a float
// pointer, which could alias any float field of the records and would otherwise force a reload
// of each of them after every write.
static LX_ALWAYS_INLINE void lx_comb_kernel_gliding(lx_comb_coeffs* c, lx_comb_state* s,
                                                    const float* x, float* y, size_t n,
                                                    bool ff_moves, bool fb_moves) {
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
    c->ff_delay_cur = ff_cur;
    c->fb_delay_cur = fb_cur;
    c->ff_int = ff_int;
    c->ff_frac = ff_frac;
    c->fb_int = fb_int;
    c->fb_frac = fb_frac;
    s->delay.write_index = ring.write_index;
}

#if LX_COMB_SSE2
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
// lx_comb_kernel_glide) and the group leaves the order of reads and writes free, as in
// lx_comb_groups_ok: every feedback tap 3 .. length - 2, every feedforward tap below length - 4,
// no slot written by the group or read as an older neighbour wraps. The first group that does not
// qualify is left untouched and the number of samples done returned.
static LX_ALWAYS_INLINE size_t lx_comb_glide_groups(const lx_comb_coeffs* c, float* buf,
                                                    const lx_coeff_lanes& lanes, lx_glide_regs* r,
                                                    const float* x, float* y, size_t n,
                                                    bool ff_moves, bool fb_moves) {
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

        // Transposed coefficients: one register per coefficient, samples 0..3 in its lanes.
        const __m128 lo01 = _mm_unpacklo_ps(g0, g1); // b0 b1 f0 f1
        const __m128 lo23 = _mm_unpacklo_ps(g2, g3); // b2 b3 f2 f3
        const __m128 q_blend = _mm_movelh_ps(lo01, lo23);
        const __m128 q_ff = _mm_movehl_ps(lo23, lo01);
        const __m128 q_fb = _mm_movelh_ps(_mm_unpackhi_ps(g0, g1), _mm_unpackhi_ps(g2, g3));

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
// every sample of a glide. Groups of four first (lx_comb_glide_groups) where the input and output
// arrays allow, then sample by sample. At the first sample that is not such a sample it stops
// before changing anything for it and returns the number of samples done;
// lx_comb_kernel_gliding goes on from there.
static LX_ALWAYS_INLINE size_t lx_comb_kernel_glide(lx_comb_coeffs* c, lx_comb_state* s,
                                                    const float* x, float* y, size_t n,
                                                    bool ff_moves, bool fb_moves, bool groups) {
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
    if (groups) {
        i = lx_comb_glide_groups(c, buf, lanes, &r, x, y, n, ff_moves, fb_moves);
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
        if (ff_moves) {
            const float diff = ff_cur - ff_target;
            ff_next = lx_add(lx_mul(diff, dcoeff), ff_target);
            const float d = ff_next - ff_target;
            ff_t = ff_next * fs;
            plain = d * d > thresh2 && ff_t > 0.0f && ff_t < span;
        }
        float fb_next = fb_cur;
        float fb_u = 0.0f;
        if (fb_moves) {
            const float diff = fb_cur - fb_target;
            fb_next = lx_add(lx_mul(diff, dcoeff), fb_target);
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
#endif

#if LX_COMB_SSE2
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
#endif

// Whether the feedback read at fraction 0, ((x1 - x0) * 0) + x0, is x0 itself bit for bit under
// every MXCSR mode: x0 normal and below 2^126 in magnitude, x1 finite and below 2^126 (zero and
// denormal included). Then x1 - x0 cannot overflow, so its product with +0 is a signed zero, and
// a signed zero added to a normal x0 gives x0 exactly; flush-to-zero and denormals-are-zero leave
// normal values alone. Zero, denormal, huge and non-finite x0 take the full computation.
static inline bool lx_zero_frac_read_is_x0(float x0, float x1) {
    const uint32_t e0 = (lx_float_to_bits(x0) >> 23) & 0xffu;
    const uint32_t e1 = (lx_float_to_bits(x1) >> 23) & 0xffu;
    return e0 - 1u < 252u && e1 <= 252u; // biased exponents 1 .. 252 and 0 .. 252
}

// After a group of four that could not be done at once, the quick groups at the one-sample
// minimum are looked for again this many samples later: often enough to take up silence or a
// normal signal soon, rarely enough that looking costs little when neither comes.
static constexpr size_t LX_COMB_QUICK_RETRY = 16;

// Finite and below 2^126 in magnitude (zero and denormals included): biased exponent at most 252.
static inline bool lx_below_2_126(float v) {
    return ((lx_float_to_bits(v) >> 23) & 0xffu) <= 252u;
}

// Index one step further round a ring of `length` slots.
static inline uint64_t lx_ring_next(uint64_t i, uint64_t length) {
    return i + 1 == length ? 0 : i + 1;
}

static inline uint64_t lx_ring_back(uint64_t i, uint64_t di, uint64_t length) {
    return i >= di ? i - di : i + length - di;
}

static inline uint64_t lx_min_u64(uint64_t a, uint64_t b) {
    return a < b ? a : b;
}

// n samples with both taps fixed. Every slot the loop touches (the feedback pair read before the
// write, the slot written, the feedforward pair read after it) moves one slot per sample, so the
// block is cut where any of them wraps and each piece runs on plain pointers without per-sample
// wrap tests. With `coeffs` the coefficients are stepped per sample, else they are constants.
// With `fb_regs` (feedback tap 0, the one-sample minimum, on a ring of at least two slots) the
// feedback pair is the previous two values of v, kept in registers instead of being read back
// from the slots just written: that read sits on the loop-carried path of the filter.
//
// With `fb_whole` as well (the feedback tap's fraction is 0: a delay of at most one sample) the
// feedback read ((x1 - x0) * 0) + x0 is x0 itself whenever lx_zero_frac_read_is_x0 says so, and
// then three of the five rounded operations on that path are left out; the test is off the path,
// so it costs no latency.
//
// With `vec` (lx_comb_groups_ok) each piece is worked in groups of four samples with SSE2: the
// four feedback pairs are loaded, the four v computed and stored, then the four feedforward pairs
// loaded and the four outputs computed. Gliding coefficients are stepped four times in a row
// first and their four values transposed into one register per coefficient. Every lane does the
// operations of the per-sample form on the same operands in the same order, so each output and
// each ring slot is bit for bit what the per-sample loop gives. The samples of a piece that do
// not fill a group go through the per-sample body.
static LX_ALWAYS_INLINE void lx_comb_kernel_fixed(lx_comb_coeffs* c, lx_comb_state* s,
                                                  const float* x, float* y, size_t n, bool coeffs,
                                                  bool fb_regs, bool fb_whole, bool vec) {
    const uint64_t length = c->delay.length;
    const float fb_frac = c->fb_frac;
    const float ff_frac = c->ff_frac;
    float* const buf = s->delay.buffer;
    const uint64_t w = s->delay.write_index;

    uint64_t fb0 = lx_ring_back(w, c->fb_int, length); // x0 of the feedback read
    uint64_t fb1 = fb0 > 0 ? fb0 - 1 : length - 1;     // its older neighbour
    uint64_t wr = lx_ring_next(w, length);             // slot written
    uint64_t ff0 = lx_ring_back(wr, c->ff_int, length);
    uint64_t ff1 = ff0 > 0 ? ff0 - 1 : length - 1;
    float prev = buf[fb0];  // with fb_regs: v one sample back
    float prev2 = buf[fb1]; // and two samples back

#if LX_COMB_SSE2
    const lx_coeff_lanes lanes = lx_coeff_lanes_load(c);
    __m128 g = lanes.cur;
    const __m128 q_fb_frac = _mm_set1_ps(fb_frac);
    const __m128 q_ff_frac = _mm_set1_ps(ff_frac);
    const bool ff_tap0 = c->ff_int == 0;
#else
    lx_smoothed_coeff blend = c->blend;
    lx_smoothed_coeff ff = c->ff;
    lx_smoothed_coeff fb = c->fb;
    (void)vec;
#endif
    const float k_blend = c->blend.current; // the constants when the coefficients are settled
    const float k_ff = c->ff.current;
    const float k_fb = c->fb.current;

    // Two cases at the one-sample minimum (fb_regs, coefficients constant) in which v does not
    // depend on the loop-carried value at all, so four samples can be done at once:
    // - a feedback coefficient of +0 or -0 (`zero_fb`): with the two previous v finite and below
    //   2^126 in magnitude, the read is finite (no difference can overflow), its product with the
    //   coefficient a signed zero, and that zero plus an input x that is normal gives x itself:
    //   v = x, in every rounding direction, and flush-to-zero and denormals-are-zero leave normal
    //   values alone. With inputs below 2^126 as well, the next group's condition holds again.
    // - silence: with x = +0 and the two previous v both +0, the read is
    //   ((+0 - +0) * f) + +0 = +0 for any fraction f in [0, 1), its product with a finite
    //   coefficient a signed zero, and that zero plus the input +0 is +0: v = +0 again. That
    //   holds in every rounding direction but toward negative, where +0 - +0 and -0 + +0 are -0.
    // The feedforward half is then computed four samples at a time as in the groups of `vec`,
    // which needs the same feedforward tap condition as lx_comb_groups_ok. A group that does not
    // qualify and the samples up to the next look (LX_COMB_QUICK_RETRY) go through the
    // per-sample body.
    bool quick = false;
    bool zero_fb = false;
    bool silence = false;
#if LX_COMB_SSE2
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
    }
#endif

    size_t done = 0;
    while (done < n) {
        uint64_t run = n - done;
        run = lx_min_u64(run, length - fb0);
        run = lx_min_u64(run, length - fb1);
        run = lx_min_u64(run, length - wr);
        run = lx_min_u64(run, length - ff0);
        run = lx_min_u64(run, length - ff1);
        const float* pfb0 = buf + fb0;
        const float* pfb1 = buf + fb1;
        float* pwr = buf + wr;
        const float* pff0 = buf + ff0;
        const float* pff1 = buf + ff1;
        const float* px = x + done;
        float* py = y + done;
        size_t i = 0;
#if LX_COMB_SSE2
        if (vec) {
            for (; i + 4 <= run; i += 4) {
                __m128 q_blend, q_ff, q_fb;
                if (coeffs) {
                    const __m128 g0 = lx_coeff_lanes_step(g, lanes.target, lanes.coeff);
                    const __m128 g1 = lx_coeff_lanes_step(g0, lanes.target, lanes.coeff);
                    const __m128 g2 = lx_coeff_lanes_step(g1, lanes.target, lanes.coeff);
                    const __m128 g3 = lx_coeff_lanes_step(g2, lanes.target, lanes.coeff);
                    g = g3;
                    // Transpose: one register per coefficient, samples 0..3 in its lanes.
                    const __m128 lo01 = _mm_unpacklo_ps(g0, g1); // b0 b1 f0 f1
                    const __m128 lo23 = _mm_unpacklo_ps(g2, g3); // b2 b3 f2 f3
                    const __m128 hi01 = _mm_unpackhi_ps(g0, g1); // k0 k1 - -
                    const __m128 hi23 = _mm_unpackhi_ps(g2, g3); // k2 k3 - -
                    q_blend = _mm_movelh_ps(lo01, lo23);
                    q_ff = _mm_movehl_ps(lo23, lo01);
                    q_fb = _mm_movelh_ps(hi01, hi23);
                } else {
                    q_blend = _mm_set1_ps(k_blend);
                    q_ff = _mm_set1_ps(k_ff);
                    q_fb = _mm_set1_ps(k_fb);
                }
                const __m128 in = _mm_loadu_ps(px + i);
                const __m128 x0 = _mm_loadu_ps(pfb0 + i);
                const __m128 x1 = _mm_loadu_ps(pfb1 + i);
                const __m128 fb_diff = _mm_sub_ps(x1, x0);
                const __m128 fb_scaled = lx_mul4(fb_diff, q_fb_frac);
                const __m128 r_fb = lx_add4(fb_scaled, x0);
                const __m128 fed = lx_mul4(r_fb, q_fb);
                const __m128 v = lx_add4(fed, in);
                _mm_storeu_ps(pwr + i, v);
                _mm_storeu_ps(py + i,
                              lx_ff_out4(pff0 + i, pff1 + i, ff_tap0, q_ff_frac, v, q_ff, q_blend));
            }
        }
#endif
        while (i < run) {
#if LX_COMB_SSE2
            if (quick) {
                while (i + 4 <= run) {
                    const __m128i in = _mm_loadu_si128((const __m128i*)(px + i));
                    __m128 v = _mm_setzero_ps();
                    bool group = false;
                    if (zero_fb) {
                        const __m128i e = _mm_srli_epi32(_mm_slli_epi32(in, 1), 24);
                        const __m128i normal =
                            _mm_and_si128(_mm_cmpgt_epi32(e, _mm_setzero_si128()),
                                          _mm_cmplt_epi32(e, _mm_set1_epi32(253)));
                        if (_mm_movemask_epi8(normal) == 0xffff && lx_below_2_126(prev) &&
                            lx_below_2_126(prev2)) {
                            v = _mm_castsi128_ps(in); // v = x
                            prev2 = lx_lane2(v);
                            prev = _mm_cvtss_f32(_mm_shuffle_ps(v, v, 0xff));
                            group = true;
                        }
                    }
                    if (!group && silence &&
                        (lx_float_to_bits(prev) | lx_float_to_bits(prev2)) == 0 &&
                        _mm_movemask_epi8(_mm_cmpeq_epi32(in, _mm_setzero_si128())) == 0xffff) {
                        group = true; // v = +0, and so stay prev and prev2
                    }
                    if (!group) {
                        break;
                    }
                    _mm_storeu_ps(pwr + i, v);
                    _mm_storeu_ps(py + i, lx_ff_out4(pff0 + i, pff1 + i, ff_tap0, q_ff_frac, v,
                                                     _mm_set1_ps(k_ff), _mm_set1_ps(k_blend)));
                    i += 4;
                }
            }
#endif
            // Sample by sample, until the next look for a quick group.
            const size_t stop =
                quick && i + LX_COMB_QUICK_RETRY < run ? i + LX_COMB_QUICK_RETRY : run;
            for (; i < stop; ++i) {
                float g_blend = k_blend;
                float g_ff = k_ff;
                float g_fb = k_fb;
                if (coeffs) {
#if LX_COMB_SSE2
                    g = lx_coeff_lanes_step(g, lanes.target, lanes.coeff);
                    g_blend = _mm_cvtss_f32(g);
                    g_ff = lx_lane1(g);
                    g_fb = lx_lane2(g);
#else
                    g_blend = lx_smoothed_coeff_process(&blend);
                    g_ff = lx_smoothed_coeff_process(&ff);
                    g_fb = lx_smoothed_coeff_process(&fb);
#endif
                }
                const float in = px[i];
                const float x0 = fb_regs ? prev : pfb0[i];
                const float x1 = fb_regs ? prev2 : pfb1[i];
                float r_fb;
                if (fb_whole && lx_zero_frac_read_is_x0(x0, x1)) {
                    r_fb = x0;
                } else {
                    // The interpolation of lx_delay_read, one rounded operation per statement.
                    const float fb_diff = x1 - x0;
                    const float fb_scaled = lx_mul(fb_diff, fb_frac);
                    r_fb = lx_add(fb_scaled, x0);
                }
                const float fed = lx_mul(r_fb, g_fb);
                const float v = lx_add(fed, in);
                pwr[i] = v;
                prev2 = prev;
                prev = v;
                const float y0 = pff0[i];
                const float y1 = pff1[i];
                const float ff_diff = y1 - y0;
                const float ff_scaled = lx_mul(ff_diff, ff_frac);
                const float r_ff = lx_add(ff_scaled, y0);
                const float wet = lx_mul(r_ff, g_ff);
                const float dry = lx_mul(v, g_blend);
                py[i] = lx_add(wet, dry);
            }
        }
        fb0 += run;
        fb1 += run;
        wr += run;
        ff0 += run;
        ff1 += run;
        fb0 = fb0 == length ? 0 : fb0;
        fb1 = fb1 == length ? 0 : fb1;
        wr = wr == length ? 0 : wr;
        ff0 = ff0 == length ? 0 : ff0;
        ff1 = ff1 == length ? 0 : ff1;
        done += run;
    }

    if (coeffs) {
#if LX_COMB_SSE2
        lx_coeff_lanes_store(c, g);
#else
        c->blend.current = blend.current;
        c->ff.current = ff.current;
        c->fb.current = fb.current;
#endif
    }
    s->delay.write_index = wr > 0 ? wr - 1 : length - 1;
}

// Whether the filter with fixed taps may be worked in groups of four samples. Within a group
// every feedback read must find its slots already final before the group, and no feedforward
// read may land on a slot that a later sample of the group writes:
// - the feedback pair of sample k sits fb_int and fb_int + 1 slots behind the previous write;
//   with 3 <= fb_int <= length - 2 neither is one of the slots written by samples 0 .. k - 1
//   (fb_int 0 .. 2 is a delay under four samples; length - 1 reaches round to the last write);
// - the feedforward pair sits ff_int and ff_int + 1 slots behind the sample's own write; it meets
//   the next three writes only for ff_int from length - 4 to length - 1 (ff_int = length is a
//   full turn: the slot just written and the one before);
// - an output array that starts 1 to 15 bytes after the input array would overwrite inputs that
//   the group reads later (y == x, in place, is fine: each lane reads its input first).
static inline bool lx_comb_groups_ok(const lx_comb_coeffs* c, const float* x, const float* y) {
    const uint64_t length = c->delay.length;
    const bool fb_ok = c->fb_int >= 3 && length >= 5 && c->fb_int <= length - 2;
    const bool ff_ok = c->ff_int == length || c->ff_int + 4 < length;
    const uintptr_t gap = (uintptr_t)y - (uintptr_t)x;
    const bool io_ok = gap == 0 || gap >= 4 * sizeof(float);
    return LX_COMB_SSE2 && fb_ok && ff_ok && io_ok;
}

// Both taps fixed: the variant of lx_comb_kernel_fixed for the coefficients' state and the taps.
static void lx_comb_run_fixed(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y,
                              size_t n, bool coeffs) {
    const bool fb_regs = c->fb_int == 0 && c->delay.length >= 2;
    const bool fb_whole = fb_regs && lx_float_to_bits(c->fb_frac) == 0;
    const bool vec = !fb_regs && lx_comb_groups_ok(c, x, y);
    if (coeffs) {
        if (fb_whole) {
            lx_comb_kernel_fixed(c, s, x, y, n, true, true, true, false);
        } else if (fb_regs) {
            lx_comb_kernel_fixed(c, s, x, y, n, true, true, false, false);
        } else if (vec) {
            lx_comb_kernel_fixed(c, s, x, y, n, true, false, false, true);
        } else {
            lx_comb_kernel_fixed(c, s, x, y, n, true, false, false, false);
        }
    } else if (fb_whole) {
        lx_comb_kernel_fixed(c, s, x, y, n, false, true, true, false);
    } else if (fb_regs) {
        lx_comb_kernel_fixed(c, s, x, y, n, false, true, false, false);
    } else if (vec) {
        lx_comb_kernel_fixed(c, s, x, y, n, false, false, false, true);
    } else {
        lx_comb_kernel_fixed(c, s, x, y, n, false, false, false, false);
    }
}

// At least one delay glides (ff_moves, fb_moves): the lean loop as far as it goes, the general
// one for the rest.
static LX_ALWAYS_INLINE void lx_comb_run_gliding(lx_comb_coeffs* c, lx_comb_state* s,
                                                 const float* x, float* y, size_t n, bool ff_moves,
                                                 bool fb_moves) {
    size_t done = 0;
#if LX_COMB_SSE2
    if (c->delay.length <= LX_COMB_GLIDE_MAX_LENGTH) {
        const uintptr_t gap = (uintptr_t)y - (uintptr_t)x;
        if (gap == 0 || gap >= 4 * sizeof(float)) { // see lx_comb_groups_ok
            done = lx_comb_kernel_glide(c, s, x, y, n, ff_moves, fb_moves, true);
        } else {
            done = lx_comb_kernel_glide(c, s, x, y, n, ff_moves, fb_moves, false);
        }
    }
#endif
    if (done < n) {
        lx_comb_kernel_gliding(c, s, x + done, y + done, n - done, ff_moves, fb_moves);
    }
}

// While anything glides, work in chunks of this many samples and look again after each, so a
// glide that reaches its fixed point mid-block drops to the cheaper loop soon after.
static constexpr size_t LX_COMB_CHUNK = 256;

// The samples of a block, n > 0, with ring memory. Kept out of line: its register saves and
// frame are not paid by the calls that have no samples.
LX_NOINLINE static void lx_comb_process_samples(lx_comb_coeffs* c, lx_comb_state* s, const float* x,
                                                float* y, size_t n) {
    size_t done = 0;
    while (done < n) {
        const unsigned moving = lx_comb_moving(c);
        size_t len = n - done;
        if (moving != 0 && len > LX_COMB_CHUNK) {
            len = LX_COMB_CHUNK;
        }
        const float* xi = x + done;
        float* yi = y + done;
        switch (moving & (LX_MOVE_FF | LX_MOVE_FB)) {
        case 0:
            lx_comb_run_fixed(c, s, xi, yi, len, (moving & LX_MOVE_COEFFS) != 0);
            break;
        case LX_MOVE_FF:
            lx_comb_run_gliding(c, s, xi, yi, len, true, false);
            break;
        case LX_MOVE_FB:
            lx_comb_run_gliding(c, s, xi, yi, len, false, true);
            break;
        default:
            lx_comb_run_gliding(c, s, xi, yi, len, true, true);
            break;
        }
        done += len;
    }
}

// The rest of lx_comb_process after the block start.
static inline void lx_comb_process_rest(lx_comb_coeffs* c, lx_comb_state* s, const float* x,
                                        float* y, size_t n) {
    if (n == 0) {
        return;
    }
    if (s->delay.buffer == nullptr) {
        for (size_t i = 0; i < n; ++i) {
            y[i] = 0.0f;
        }
        return;
    }
    lx_comb_process_samples(c, s, x, y, n);
}

// lx_comb_process when a derived value is stale, which only happens before the first reset.
LX_NOINLINE static void lx_comb_process_stale(lx_comb_coeffs* c, lx_comb_state* s, const float* x,
                                              float* y, size_t n) {
    lx_comb_block_start(c); // each coefficient's update, in order, if it is stale
    lx_comb_process_rest(c, s, x, y, n);
}

// The block start costs one test of the three stale masks when nothing is stale; a block of no
// samples costs little more.
void lx_comb_process(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y, size_t n) {
    if ((c->blend.smoother.stale | c->ff.smoother.stale | c->fb.smoother.stale) != 0) {
        lx_comb_process_stale(c, s, x, y, n);
        return;
    }
    lx_comb_process_rest(c, s, x, y, n);
}
