// The comb filter: its definition (lx_comb_process_sample in lx_comb.h, run one sample at a time
// by lx_comb_process_each) and the dispatcher that runs each block through the fastest kernel
// (lx_comb_kernels.h) able to give the same bits.
#include "lx_comb.h"

#include "lx_comb_kernels.h"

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

#if LX_COMB_REFERENCE
// Built with the reference form only (COMBVANE_DSP_REFERENCE): every block sample by sample.
void lx_comb_process(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y, size_t n) {
    lx_comb_process_each(c, s, x, y, n);
}
#else
// ---------------------------------------------------------------------------------------------
// Dispatcher. The kernels do the operations of lx_comb_process_sample on the same operands in the
// same order; what they leave out is work whose result is known not to change anything, and the
// dispatcher tells them what they may leave out.
//
// Every smoothing step is a pure function of (value, target, coefficient), all constant within a
// block. If one step leaves a value's bit pattern unchanged, every later step in the block does
// too: the value is settled. Since a step that would stop short lands on the target
// (lx_smoother_land), a settled coefficient is its target, a constant; a settled delay equals its
// target and its half of the tap update no longer runs, so its tap stays where the landing step
// put it (taps are only ever computed from the smoothed delay, and fs and the ring length only
// change with a reset). That is the state a reset with the same values leaves.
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

// What still moves, as kernel flags: LX_KERNEL_COEFFS (at least one coefficient),
// LX_KERNEL_FF_GLIDES, LX_KERNEL_FB_GLIDES.
static inline unsigned lx_comb_moving(const lx_comb_coeffs* c) {
    unsigned m = 0;
    if (lx_coeff_moves(&c->blend) || lx_coeff_moves(&c->ff) || lx_coeff_moves(&c->fb)) {
        m |= LX_KERNEL_COEFFS;
    }
    if (lx_delay_moves(&c->delay_smoother, c->ff_delay_cur, c->ff_delay)) {
        m |= LX_KERNEL_FF_GLIDES;
    }
    if (lx_delay_moves(&c->delay_smoother, c->fb_delay_cur, c->fb_delay)) {
        m |= LX_KERNEL_FB_GLIDES;
    }
    return m;
}

// An output array that starts 1 to 15 bytes after the input array would overwrite inputs that a
// group of four reads later (y == x, in place, is fine: each lane reads its input first).
static inline bool lx_comb_io_ok(const float* x, const float* y) {
    const uintptr_t gap = (uintptr_t)y - (uintptr_t)x;
    return gap == 0 || gap >= 4 * sizeof(float);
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
// - the output array must not start just after the input array (lx_comb_io_ok).
static inline bool lx_comb_groups_ok(const lx_comb_coeffs* c, const float* x, const float* y) {
    const uint64_t length = c->delay.length;
    const bool fb_ok = c->fb_int >= 3 && length >= 5 && c->fb_int <= length - 2;
    const bool ff_ok = c->ff_int == length || c->ff_int + 4 < length;
    return LX_COMB_SSE2 && fb_ok && ff_ok && lx_comb_io_ok(x, y);
}

// Feedback taps of 0 to 2 samples, too short for groups of four, may still have their
// feedforward half done four samples at a time: the same conditions as lx_comb_groups_ok but for
// the feedback tap, which only needs its pair (fb_int + 1 slots back) inside the ring.
static inline bool lx_comb_short_serial_ok(const lx_comb_coeffs* c, const float* x,
                                           const float* y) {
    const uint64_t length = c->delay.length;
    const bool fb_ok = c->fb_int <= 2 && length >= 5 && c->fb_int <= length - 2;
    const bool ff_ok = c->ff_int == length || c->ff_int + 4 < length;
    return LX_COMB_SSE2 && fb_ok && ff_ok && lx_comb_io_ok(x, y);
}

// Both taps fixed: the kernel's flags from the coefficients' state and the taps.
static void lx_comb_run_fixed(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y,
                              size_t n, bool coeffs) {
    unsigned flags = coeffs ? LX_KERNEL_COEFFS : 0u;
    if (c->fb_int == 0 && c->delay.length >= 2) {
        flags |= LX_KERNEL_FB_REGS;
        if (lx_float_to_bits(c->fb_frac) == 0) {
            flags |= LX_KERNEL_FB_WHOLE;
        }
        // A feedback coefficient of +0 or -0 keeps the pass-through and zero-feedback groups.
        const bool zero_fb = (lx_float_to_bits(c->fb.current) & 0x7fffffffu) == 0;
        if (!coeffs && !zero_fb && lx_comb_short_serial_ok(c, x, y)) {
            flags |= LX_KERNEL_SHORT_FB;
        }
    } else if (lx_comb_groups_ok(c, x, y)) {
        flags |= LX_KERNEL_GROUPS;
        if (!coeffs && c->fb_int <= LX_KERNEL_SHORT_FB_MAX) {
            flags |= LX_KERNEL_SHORT_FB;
        }
    } else if (!coeffs && lx_comb_short_serial_ok(c, x, y)) {
        flags |= LX_KERNEL_SHORT_FB;
    }
    lx_comb_kernel_fixed(c, s, x, y, n, flags);
}

// At least one delay glides: the lean kernel as far as it goes, the general one for the rest.
static void lx_comb_run_gliding(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y,
                                size_t n, unsigned glides) {
    const unsigned groups = lx_comb_io_ok(x, y) ? LX_KERNEL_GROUPS : 0u;
    const size_t done = lx_comb_kernel_glide(c, s, x, y, n, glides | groups);
    if (done < n) {
        lx_comb_kernel_gliding(c, s, x + done, y + done, n - done, glides);
    }
}

// While anything glides, work in chunks of this many samples and look again after each, so a
// glide that reaches its fixed point mid-block drops to the cheaper kernel soon after.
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
        const unsigned glides = moving & (LX_KERNEL_FF_GLIDES | LX_KERNEL_FB_GLIDES);
        if (glides == 0) {
            lx_comb_run_fixed(c, s, xi, yi, len, (moving & LX_KERNEL_COEFFS) != 0);
        } else {
            lx_comb_run_gliding(c, s, xi, yi, len, glides);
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
    if (lx_comb_block_start_pending(c)) {
        lx_comb_process_stale(c, s, x, y, n);
        return;
    }
    lx_comb_process_rest(c, s, x, y, n);
}
#endif
