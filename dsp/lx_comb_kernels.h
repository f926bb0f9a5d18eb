// The comb filter's block kernels: faster forms of lx_comb_process_each for the states a block
// can be in, chosen per chunk by the dispatcher in lx_comb.cpp. Internal to the DSP library.
//
// Every kernel does the operations of lx_comb_process_sample on the same operands in the same
// order, so its output, the ring and the filter record afterwards are bit for bit those of the
// per-sample form; it only leaves out work whose result is known not to change anything, and does
// independent work side by side. The reasoning each shortcut rests on is written next to it.
//
// lx_comb_kernels.cpp holds the portable kernels (plain C++, any processor);
// lx_comb_kernels_sse2.cpp the x86-64 ones, which use SSE2 (part of baseline x86-64) for groups of
// four samples. The architecture macros below pick one set; LX_COMB_PORTABLE forces the portable
// set on x86-64 too, so that it can be tested there.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lx_comb.h"

#if defined(_MSC_VER) && !defined(__clang__)
#define LX_ALWAYS_INLINE __forceinline
#define LX_NOINLINE __declspec(noinline)
#else
#define LX_ALWAYS_INLINE inline __attribute__((always_inline))
#define LX_NOINLINE __attribute__((noinline))
#endif

#if !defined(LX_COMB_PORTABLE) && (defined(__SSE2__) || defined(_M_X64))
#define LX_COMB_SSE2 1
#else
#define LX_COMB_SSE2 0
#endif

// What a kernel may take for granted about the chunk it is given; the dispatcher sets the flags,
// each kernel is compiled once per combination it accepts.
enum lx_comb_kernel_flags : unsigned {
    // The coefficients still glide and are stepped per sample (else they are constants).
    LX_KERNEL_COEFFS = 1u << 0,
    // Fixed feedback tap at the one-sample minimum (tap 0) on a ring of at least two slots: the
    // feedback pair is the previous two v, kept in registers.
    LX_KERNEL_FB_REGS = 1u << 1,
    // With LX_KERNEL_FB_REGS: the feedback fraction is 0 (a delay of at most one sample).
    LX_KERNEL_FB_WHOLE = 1u << 2,
    // Groups of four samples: both taps leave the order of reads and writes within a group free
    // (lx_comb_groups_ok), and the output array does not start just after the input array.
    LX_KERNEL_GROUPS = 1u << 3,
    // Settled coefficients and a fixed feedback tap of 0 to 15 samples (LX_KERNEL_SHORT_FB_MAX),
    // whose recent v a kernel may keep in registers: with LX_KERNEL_GROUPS for taps of 3 and
    // more; for taps of 0 to 2 (a feedback coefficient other than +-0 for tap 0) the feedforward
    // half is done four samples at once (the conditions of lx_comb_groups_ok for the feedforward
    // tap and the arrays hold).
    LX_KERNEL_SHORT_FB = 1u << 6,
    // The feedforward or the feedback delay glides: its tap moves per sample.
    LX_KERNEL_FF_GLIDES = 1u << 4,
    LX_KERNEL_FB_GLIDES = 1u << 5,
};

static constexpr uint64_t LX_KERNEL_SHORT_FB_MAX = 15;

// n samples with both taps fixed. flags: LX_KERNEL_COEFFS, LX_KERNEL_FB_REGS, LX_KERNEL_FB_WHOLE,
// LX_KERNEL_GROUPS, LX_KERNEL_SHORT_FB (the last two only taken where groups exist).
void lx_comb_kernel_fixed(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y, size_t n,
                          unsigned flags);

// n samples while at least one delay glides, every case of the tap update included (snaps, the
// one-sample minimum, the ring-length limit). flags: LX_KERNEL_FF_GLIDES, LX_KERNEL_FB_GLIDES.
void lx_comb_kernel_gliding(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y, size_t n,
                            unsigned flags);

// The common samples of a glide, leaner than lx_comb_kernel_gliding: it stops before the first
// sample that is not a plain step landing strictly inside the ring and returns the number of
// samples done (0 where the processor has no such kernel). flags: LX_KERNEL_FF_GLIDES,
// LX_KERNEL_FB_GLIDES, LX_KERNEL_GROUPS.
size_t lx_comb_kernel_glide(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y, size_t n,
                            unsigned flags);

// ---------------------------------------------------------------------------------------------
// Helpers shared by both sets of kernels.

static inline uint64_t lx_min_u64(uint64_t a, uint64_t b) {
    return a < b ? a : b;
}

// Index one step further round a ring of `length` slots.
static inline uint64_t lx_ring_next(uint64_t i, uint64_t length) {
    return i + 1 == length ? 0 : i + 1;
}

static inline uint64_t lx_ring_back(uint64_t i, uint64_t di, uint64_t length) {
    return i >= di ? i - di : i + length - di;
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

// Finite and below 2^126 in magnitude (zero and denormals included): biased exponent at most 252.
static inline bool lx_below_2_126(float v) {
    return ((lx_float_to_bits(v) >> 23) & 0xffu) <= 252u;
}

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

// With both taps fixed, every slot the filter touches moves one slot per sample: the feedback
// pair read before the write (fb0 and its older neighbour fb1), the slot written (wr) and the
// feedforward pair read after it (ff0, ff1). A block is cut where any of them wraps, and each
// piece runs on plain pointers without per-sample wrap tests.
struct lx_fixed_slots {
    uint64_t fb0, fb1, wr, ff0, ff1;
};

static inline lx_fixed_slots lx_fixed_slots_start(const lx_comb_coeffs* c, const lx_comb_state* s) {
    const uint64_t length = c->delay.length;
    lx_fixed_slots k;
    k.fb0 = lx_ring_back(s->delay.write_index, c->fb_int, length);
    k.fb1 = k.fb0 > 0 ? k.fb0 - 1 : length - 1;
    k.wr = lx_ring_next(s->delay.write_index, length);
    k.ff0 = lx_ring_back(k.wr, c->ff_int, length);
    k.ff1 = k.ff0 > 0 ? k.ff0 - 1 : length - 1;
    return k;
}

// Samples until the first of the slots wraps, at most `left`.
static inline uint64_t lx_fixed_slots_run(const lx_fixed_slots& k, uint64_t length, uint64_t left) {
    uint64_t run = left;
    run = lx_min_u64(run, length - k.fb0);
    run = lx_min_u64(run, length - k.fb1);
    run = lx_min_u64(run, length - k.wr);
    run = lx_min_u64(run, length - k.ff0);
    run = lx_min_u64(run, length - k.ff1);
    return run;
}

static inline void lx_fixed_slots_advance(lx_fixed_slots* k, uint64_t run, uint64_t length) {
    uint64_t* const slots[5] = {&k->fb0, &k->fb1, &k->wr, &k->ff0, &k->ff1};
    for (uint64_t* p : slots) {
        *p += run;
        *p = *p == length ? 0 : *p;
    }
}

// The current piece as plain pointers.
struct lx_fixed_piece {
    const float* fb0;
    const float* fb1;
    float* wr;
    const float* ff0;
    const float* ff1;
};

static inline lx_fixed_piece lx_fixed_piece_at(float* buf, const lx_fixed_slots& k) {
    return {buf + k.fb0, buf + k.fb1, buf + k.wr, buf + k.ff0, buf + k.ff1};
}

// The feedback pair in registers (LX_KERNEL_FB_REGS): v one and two samples back.
struct lx_fb_history {
    float prev;
    float prev2;
};

// The feedback half of one sample: the read between x0 (one sample nearer) and x1 at `fb_frac`,
// scaled by g_fb and added to the input, one rounded operation per statement. With `whole`
// (fraction 0) the read is x0 itself whenever lx_zero_frac_read_is_x0 says so, which leaves
// three of the five rounded operations off the loop-carried path (the test is off it).
static LX_ALWAYS_INLINE float lx_fb_feed(float x0, float x1, float fb_frac, float g_fb, float in,
                                         bool whole) {
    float r_fb;
    if (whole && lx_zero_frac_read_is_x0(x0, x1)) {
        r_fb = x0;
    } else {
        const float fb_diff = x1 - x0;
        const float fb_scaled = lx_mul(fb_diff, fb_frac);
        r_fb = lx_add(fb_scaled, x0);
    }
    const float fed = lx_mul(r_fb, g_fb);
    return lx_add(fed, in);
}

// Sample i of a piece with both taps fixed, given its three coefficients: the body of
// lx_comb_process_sample on the piece's pointers, one rounded operation per statement. With
// LX_KERNEL_FB_REGS the feedback pair comes from (and v goes to) `h`; LX_KERNEL_FB_WHOLE is
// lx_fb_feed's `whole`.
static LX_ALWAYS_INLINE float lx_fixed_sample(const lx_fixed_piece& p, size_t i, float in,
                                              float g_blend, float g_ff, float g_fb, float fb_frac,
                                              float ff_frac, lx_fb_history* h, unsigned flags) {
    const bool fb_regs = (flags & LX_KERNEL_FB_REGS) != 0;
    const float x0 = fb_regs ? h->prev : p.fb0[i];
    const float x1 = fb_regs ? h->prev2 : p.fb1[i];
    const float v = lx_fb_feed(x0, x1, fb_frac, g_fb, in, (flags & LX_KERNEL_FB_WHOLE) != 0);
    p.wr[i] = v;
    h->prev2 = h->prev;
    h->prev = v;
    const float y0 = p.ff0[i];
    const float y1 = p.ff1[i];
    const float ff_diff = y1 - y0;
    const float ff_scaled = lx_mul(ff_diff, ff_frac);
    const float r_ff = lx_add(ff_scaled, y0);
    const float wet = lx_mul(r_ff, g_ff);
    const float dry = lx_mul(v, g_blend);
    return lx_add(wet, dry);
}
