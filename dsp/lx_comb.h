// Mono comb filter with a feedback and a feedforward tap on one delay line:
//   v[n] = x[n] + g_fb * v[n - D_fb]        (D_fb = fb_delay * fs samples, at least one)
//   y[n] = g_blend * v[n] + g_ff * v[n - D_ff]  (D_ff = ff_delay * fs samples)
// Both delays may be fractional and are read with linear interpolation. All five settings glide
// with 0.05 s one-pole smoothers; the delay times glide in seconds and snap onto their targets
// once within 1e-6 s. Every glide, of a coefficient or a delay, ends exactly on its target: where
// the rounded step would stop short of it, it lands on it (lx_smoother_land).
//
// Changing the sound. The output is defined here and only here: lx_comb_process_sample with the
// tap update it calls (lx_comb_do_update_coeffs), on top of the smoothers (lx_smoother.h), the
// delay line (lx_delay.h) and the numerics (lx_math.h); lx_comb_process_each runs it sample by
// sample. Change the definition first. The block kernels (lx_comb_kernels.h, the kernel headers
// it lists and lx_comb_fast.cpp, which chooses among them) repeat the same operations in faster
// forms and must follow: the fast-path tests
// (tests/dsp/fast_path_test.cpp, once per set of kernels) compare them bit for bit with
// lx_comb_process_each and fail until they do. Configured with -DCOMBVANE_DSP_REFERENCE=ON,
// lx_comb_process runs the reference form for every block, so a change can be heard and the rest
// of the suite run before the kernels are brought along.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lx_delay.h"
#include "lx_math.h"
#include "lx_smoother.h"

// Values of the filter that only the sample rate changes, each in four lanes, for the block
// kernels' groups of four, which load them at every gliding block (lx_comb_set_sample_rate sets
// them, lx_comb_init clears them). Copies: the definition of the output reads the originals.
struct lx_comb_rate_lanes {
    float fs[4];
    float delay_coeff[4];   // delay_smoother.coeff
    float delay_thresh2[4]; // delay_smoother.thresh2
    float ff_limit[4];      // delay.length - 4 for 8 <= delay.length <= 2^24, else 0
    float fb_limit[4];      // delay.length - 1, likewise
};

struct lx_comb_coeffs {
    lx_delay_coeffs delay;
    lx_smoothed_coeff blend;
    lx_smoothed_coeff ff;
    lx_smoothed_coeff fb;
    lx_smoother_coeffs delay_smoother; // shared by both delay times
    float ff_delay_cur;                // smoothed feedforward delay, seconds
    float fb_delay_cur;                // smoothed feedback delay, seconds
    float fs;                          // Hz
    uint64_t ff_int;                   // feedforward tap position, samples: integer part
    float ff_frac;                     // and fraction in [0, 1)
    uint64_t fb_int;                   // feedback tap position (one sample short of the delay)
    float fb_frac;
    float ff_delay; // target, seconds
    float fb_delay; // target, seconds
    lx_comb_rate_lanes rate_lanes;
};

struct lx_comb_state {
    lx_delay_state delay;
};

// Snap threshold of the delay smoother, in seconds.
static constexpr float LX_COMB_DELAY_SNAP_S = 1e-6f;

void lx_comb_init(lx_comb_coeffs* c, float max_delay);     // max_delay in seconds
void lx_comb_set_sample_rate(lx_comb_coeffs* c, float fs); // fs in Hz
size_t lx_comb_mem_req(const lx_comb_coeffs* c);           // bytes; 0: run without memory
// Attaches the ring memory. When the request is 0 nothing is attached (the buffer stays null)
// whatever pointer is given.
void lx_comb_mem_set(const lx_comb_coeffs* c, lx_comb_state* s, void* memory);
void lx_comb_reset_coeffs(lx_comb_coeffs* c);
void lx_comb_reset_state(const lx_comb_coeffs* c, lx_comb_state* s, float x0);

// Setters store the target only: no clamping, no immediate change of the sound.
static inline void lx_comb_set_ff_delay(lx_comb_coeffs* c, float seconds) {
    c->ff_delay = seconds;
}
static inline void lx_comb_set_fb_delay(lx_comb_coeffs* c, float seconds) {
    c->fb_delay = seconds;
}
static inline void lx_comb_set_blend_coeff(lx_comb_coeffs* c, float value) {
    lx_smoothed_coeff_set(&c->blend, value);
}
static inline void lx_comb_set_ff_coeff(lx_comb_coeffs* c, float value) {
    lx_smoothed_coeff_set(&c->ff, value);
}
static inline void lx_comb_set_fb_coeff(lx_comb_coeffs* c, float value) {
    lx_smoothed_coeff_set(&c->fb, value);
}

// Tap position for t samples behind the newest sample: zero for t <= 0 or NaN, limited to the
// ring length (fraction 0), the largest position a read accepts.
static inline void lx_comb_tap_position(float t, uint64_t length, uint64_t* ti, float* tf) {
    if (t > 0.0f) {
        lx_split_position(t, ti, tf);
    } else {
        *ti = 0;
        *tf = 0.0f;
    }
    if (*ti >= length) {
        *ti = length;
        *tf = 0.0f;
    }
}

// Feedforward half of the tap update: one sticky step of the smoothed delay (seconds), then its
// tap position read after the write, t = delay * fs samples.
static inline void lx_comb_update_ff_tap(lx_comb_coeffs* c) {
    lx_smoother_step_sticky(&c->delay_smoother, &c->ff_delay_cur, c->ff_delay);
    const float t = c->ff_delay_cur * c->fs;
    lx_comb_tap_position(t, c->delay.length, &c->ff_int, &c->ff_frac);
}

// Feedback half: the read is made before the write, so its tap sits one sample short of the
// delay (t - 1, rounded first); delays of one sample and less give the one-sample minimum.
static inline void lx_comb_update_fb_tap(lx_comb_coeffs* c) {
    lx_smoother_step_sticky(&c->delay_smoother, &c->fb_delay_cur, c->fb_delay);
    const float t = c->fb_delay_cur * c->fs;
    if (t > 1.0f) {
        lx_comb_tap_position(t - 1.0f, c->delay.length, &c->fb_int, &c->fb_frac);
    } else {
        c->fb_int = 0;
        c->fb_frac = 0.0f;
    }
}

// One step of the delay smoothing and the tap positions. Each half runs when forced or while its
// smoothed delay differs from its target (NaN counts as different); once equal the tap stays put.
static inline void lx_comb_do_update_coeffs(lx_comb_coeffs* c, bool forced) {
    if (forced || !(c->ff_delay_cur == c->ff_delay)) {
        lx_comb_update_ff_tap(c);
    }
    if (forced || !(c->fb_delay_cur == c->fb_delay)) {
        lx_comb_update_fb_tap(c);
    }
}

// One sample, exactly in the order that defines the output: the three coefficient steps (blend,
// ff, fb), the tap update, the feedback read before the write, the write of v, the feedforward
// read after it, then y = (ff * r_ff) + (blend * v). Requires attached memory. Each product is
// written signal first (r_fb * fb, r_ff * ff, v * blend): with lx_mul that only decides whose
// payload a product of two NaNs carries (the signal's), never a value.
static inline float lx_comb_process_sample(lx_comb_coeffs* c, lx_comb_state* s, float x) {
    const float g_blend = lx_smoothed_coeff_process(&c->blend);
    const float g_ff = lx_smoothed_coeff_process(&c->ff);
    const float g_fb = lx_smoothed_coeff_process(&c->fb);
    lx_comb_do_update_coeffs(c, false);
    const float r_fb = lx_delay_read(&c->delay, &s->delay, c->fb_int, c->fb_frac);
    const float fed = lx_mul(r_fb, g_fb);
    const float v = lx_add(fed, x);
    lx_delay_write(&c->delay, &s->delay, v);
    const float r_ff = lx_delay_read(&c->delay, &s->delay, c->ff_int, c->ff_frac);
    const float wet = lx_mul(r_ff, g_ff);
    const float dry = lx_mul(v, g_blend);
    return lx_add(wet, dry);
}

// Block start: the coefficient smoothers recompute stale derived values (blend, ff, fb).
static inline void lx_comb_block_start(lx_comb_coeffs* c) {
    lx_smoothed_coeff_update(&c->blend);
    lx_smoothed_coeff_update(&c->ff);
    lx_smoothed_coeff_update(&c->fb);
}

// Whether the block start has anything to do: a stale derived value, which only happens before
// the first reset.
static inline bool lx_comb_block_start_pending(const lx_comb_coeffs* c) {
    return (c->blend.smoother.stale | c->ff.smoother.stale | c->fb.smoother.stale) != 0;
}

// Block start, then n samples. x and y may be the same array. Without attached memory the output
// is n zeros and the filter does not move. Bit for bit the same as lx_comb_process_each.
void lx_comb_process(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y, size_t n);

// The kernel lx_comb_process chose for a settled block, kept by the caller from one block to the
// next, so that a block that follows with nothing changed in between runs the same kernel without
// the filter being examined again. The caller clears `valid` whenever anything but the blocks
// themselves touches the filter: a value set, a reset, a new rate or memory. A block that runs
// changes nothing the choice depends on once everything is settled; the choice is only kept when
// that holds in every floating-point mode (lx_comb_memo_keeps in lx_comb_fast.cpp), and the two
// facts of the call itself (the arrays, the rounding direction) are compared at each use.
struct lx_comb_memo {
    uint16_t kernel; // the choice, with its run-time facts (11 bits)
    uint8_t valid;
    uint8_t facts; // the call's facts the choice was made under (LX_COMB_MEMO_*)
};

// lx_comb_process with a memo (above): the same output, bit for bit.
void lx_comb_process_memo(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y, size_t n,
                          lx_comb_memo* m);

// The straightforward form of lx_comb_process: block start, then lx_comb_process_sample per
// sample. The reference the fast path is tested and benchmarked against.
void lx_comb_process_each(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y, size_t n);
