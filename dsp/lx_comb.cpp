#include "lx_comb.h"

#if defined(_MSC_VER) && !defined(__clang__)
#define LX_ALWAYS_INLINE __forceinline
#else
#define LX_ALWAYS_INLINE inline __attribute__((always_inline))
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
// Fast path. Same operations in the same order as lx_comb_process_sample, so the output is bit
// for bit the same; it only leaves out work whose result is known not to change anything.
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
// ---------------------------------------------------------------------------------------------

static inline bool lx_same_bits(float a, float b) {
    return lx_float_to_bits(a) == lx_float_to_bits(b);
}

static inline bool lx_coeff_moves(const lx_smoothed_coeff* k) {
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

// n samples while at least one delay glides: the coefficients stepped, and the taps of the
// gliding delays recomputed per sample as in the tap update. Everything the loop touches is held in
// locals: the ring is written through a float pointer, which could alias any float field of the
// records and would otherwise force a reload of each of them after every write.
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
        lx_smoothed_coeff_process(&blend); // a no-op for a coefficient at its fixed point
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
        const float fed = r_fb * fb.current;
        const float v = fed + in;
        lx_delay_write(&dl, &ring, v);
        const float r_ff = lx_delay_read(&dl, &ring, ff_int, ff_frac);
        const float wet = ff.current * r_ff;
        const float dry = blend.current * v;
        y[i] = wet + dry;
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
// wrap tests. With `fb_regs` (feedback tap 0, the one-sample minimum, on a ring of at least two
// slots) the feedback pair is the previous two values of v, kept in registers instead of being
// read back from the slots just written: that read sits on the loop-carried path of the filter.
static LX_ALWAYS_INLINE void lx_comb_kernel_fixed(lx_comb_coeffs* c, lx_comb_state* s,
                                                  const float* x, float* y, size_t n, bool coeffs,
                                                  bool fb_regs) {
    lx_smoothed_coeff blend = c->blend;
    lx_smoothed_coeff ff = c->ff;
    lx_smoothed_coeff fb = c->fb;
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
        for (size_t i = 0; i < run; ++i) {
            if (coeffs) {
                lx_smoothed_coeff_process(&blend);
                lx_smoothed_coeff_process(&ff);
                lx_smoothed_coeff_process(&fb);
            }
            const float in = px[i];
            const float x0 = fb_regs ? prev : pfb0[i];
            const float x1 = fb_regs ? prev2 : pfb1[i];
            // The interpolation of lx_delay_read, one rounded operation per statement.
            const float fb_diff = x1 - x0;
            const float fb_scaled = fb_diff * fb_frac;
            const float r_fb = fb_scaled + x0;
            const float fed = r_fb * fb.current;
            const float v = fed + in;
            pwr[i] = v;
            prev2 = prev;
            prev = v;
            const float y0 = pff0[i];
            const float y1 = pff1[i];
            const float ff_diff = y1 - y0;
            const float ff_scaled = ff_diff * ff_frac;
            const float r_ff = ff_scaled + y0;
            const float wet = ff.current * r_ff;
            const float dry = blend.current * v;
            py[i] = wet + dry;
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

    c->blend.current = blend.current;
    c->ff.current = ff.current;
    c->fb.current = fb.current;
    s->delay.write_index = wr > 0 ? wr - 1 : length - 1;
}

// While anything glides, work in chunks of this many samples and look again after each, so a
// glide that reaches its fixed point mid-block drops to the cheaper loop soon after.
static constexpr size_t LX_COMB_CHUNK = 64;

void lx_comb_process(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y, size_t n) {
    lx_comb_block_start(c);
    if (s->delay.buffer == nullptr) {
        for (size_t i = 0; i < n; ++i) {
            y[i] = 0.0f;
        }
        return;
    }
    size_t done = 0;
    while (done < n) {
        const unsigned moving = lx_comb_moving(c);
        size_t len = n - done;
        if (moving != 0 && len > LX_COMB_CHUNK) {
            len = LX_COMB_CHUNK;
        }
        const float* xi = x + done;
        float* yi = y + done;
        const bool coeffs = (moving & LX_MOVE_COEFFS) != 0;
        switch (moving & (LX_MOVE_FF | LX_MOVE_FB)) {
        case 0: {
            const bool fb_regs = c->fb_int == 0 && c->delay.length >= 2;
            if (coeffs) {
                if (fb_regs) {
                    lx_comb_kernel_fixed(c, s, xi, yi, len, true, true);
                } else {
                    lx_comb_kernel_fixed(c, s, xi, yi, len, true, false);
                }
            } else if (fb_regs) {
                lx_comb_kernel_fixed(c, s, xi, yi, len, false, true);
            } else {
                lx_comb_kernel_fixed(c, s, xi, yi, len, false, false);
            }
            break;
        }
        case LX_MOVE_FF:
            lx_comb_kernel_gliding(c, s, xi, yi, len, true, false);
            break;
        case LX_MOVE_FB:
            lx_comb_kernel_gliding(c, s, xi, yi, len, false, true);
            break;
        default:
            lx_comb_kernel_gliding(c, s, xi, yi, len, true, true);
            break;
        }
        done += len;
    }
}
