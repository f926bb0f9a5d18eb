// The comb filter's block kernels: faster forms of lx_comb_process_each for the states a block
// can be in. lx_comb_fast.cpp reads the state, names what holds in the flags below and runs the
// one kernel those flags name; this header holds the flags, the preconditions the kernels rely on
// (each written once, here) and the scalar pieces every kernel shares. Internal to the DSP library.
//
// Every kernel does the operations of lx_comb_process_sample on the same operands in the same
// order, so its output, the ring and the filter record afterwards are bit for bit those of the
// per-sample form; it only leaves out work whose result is known not to change anything, and does
// independent work side by side. The reasoning each shortcut rests on is written next to it.
//
// The kernel families, one header each: lx_comb_kernel_gliding.h (while a delay glides, every
// case, any processor), lx_comb_kernel_glide.h (the common samples of a glide, four lanes),
// lx_comb_kernel_fixed.h (both taps fixed), lx_comb_kernel_short_fb.h (settled, feedback taps of
// 0 to 15 samples, four lanes), over the comb filter's lane helpers (lx_comb_lanes.h) and the
// four-lane layer (lx_lanes4.h). Where the processor has no four-lane layer (or LX_COMB_PORTABLE
// asks for none, so that it can be tested on x86-64 too) only the scalar kernels exist.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lx_comb.h"
#include "lx_lanes4.h"

#include "lx_realtime.h" // LX_NOINLINE

#if defined(_MSC_VER) && !defined(__clang__)
#define LX_ALWAYS_INLINE __forceinline
#else
#define LX_ALWAYS_INLINE inline __attribute__((always_inline))
#endif

// What a kernel may take for granted about the chunk it is given, in the order the choice reads
// them. The first eight bits shape the loops (each combination the choice can make is one
// instantiation); the last three are facts the fixed kernel at the one-sample minimum reads at run
// time. With LX_KERNEL_SHORT_FB the four lowest bits carry the feedback tap instead
// (LX_KERNEL_TAP): a short-feedback shape never has gliding coefficients or delays.
enum lx_comb_kernel_flags : unsigned {
    // The coefficients still glide and are stepped per sample (else they are constants).
    LX_KERNEL_COEFFS = 1u << 0,
    // The feedforward or the feedback delay glides: its tap moves per sample.
    LX_KERNEL_FF_GLIDES = 1u << 1,
    LX_KERNEL_FB_GLIDES = 1u << 2,
    // While a delay glides: the lean glide first, on a ring short enough for it
    // (lx_glide_lean_ok), then the full gliding kernel for what it leaves.
    LX_KERNEL_LEAN = 1u << 3,
    // Groups of four samples: the taps leave the order of reads and writes within a group free
    // (lx_fixed_groups_ok, lx_glide_groups_ok) and the arrays allow it (lx_io_groups_ok).
    LX_KERNEL_GROUPS = 1u << 4,
    // Fixed feedback tap at the one-sample minimum (lx_fb_tap_in_regs): the feedback pair is the
    // previous two v, kept in registers.
    LX_KERNEL_FB_REGS = 1u << 5,
    // With LX_KERNEL_FB_REGS: the feedback fraction is 0 (a delay of at most one sample).
    LX_KERNEL_FB_WHOLE = 1u << 6,
    // Settled coefficients and a fixed feedback tap of 0 to LX_KERNEL_SHORT_FB_MAX samples
    // (the tap in the flags, LX_KERNEL_TAP), whose recent v the kernel keeps in registers: with
    // LX_KERNEL_GROUPS for taps of 3 and more; for taps of 0 to 2 (lx_fb_tap_serial_ok; a
    // feedback coefficient other than +-0 at tap 0) the feedforward half is done four samples at
    // once.
    LX_KERNEL_SHORT_FB = 1u << 7,
    // At the one-sample minimum with settled coefficients, where the feedforward half can be
    // done four samples at once (lx_ff_tap_groups_ok, lx_io_groups_ok): the feedback coefficient
    // is +-0, so v = x for normal inputs (LX_KERNEL_ZERO_FB); it is finite and the rounding is
    // not toward negative, so silence stays silent (LX_KERNEL_SILENCE).
    LX_KERNEL_ZERO_FB = 1u << 8,
    LX_KERNEL_SILENCE = 1u << 9,
    // The settled filter passes its input through: LX_KERNEL_FB_REGS, a feedback coefficient of
    // +-0, arrays that allow groups and lx_ff_passes_through.
    LX_KERNEL_IDENTITY = 1u << 10,
};

// The facts read at run time, not part of a kernel's shape.
static constexpr unsigned LX_KERNEL_RUNTIME =
    LX_KERNEL_ZERO_FB | LX_KERNEL_SILENCE | LX_KERNEL_IDENTITY;

// The fixed feedback tap of an LX_KERNEL_SHORT_FB kernel, in bits 0 to 3 of its flags. Every
// shape then fits 8 bits, so the one switch over them is a table.
static constexpr uint64_t LX_KERNEL_SHORT_FB_MAX = 15;
constexpr unsigned LX_KERNEL_TAP(uint64_t tap) {
    return (unsigned)tap;
}
constexpr int lx_kernel_tap(unsigned flags) {
    return (int)(flags & 15u);
}

// Longest ring for the lean glide: its length must be exact as a float (2^24), so that
// "t < length" in float decides "floor(t) < length" exactly, and slot indices fit 32-bit lanes. A
// 1 s ring needs a rate above 16.7 MHz to exceed it.
static constexpr uint64_t LX_COMB_GLIDE_MAX_LENGTH = 16777216u;

// ---------------------------------------------------------------------------------------------
// Preconditions, each once.

// An output array that starts 1 to 15 bytes after the input array would overwrite inputs that a
// group of four reads later (y == x, in place, is fine: each lane reads its input first).
static inline bool lx_io_groups_ok(const float* x, const float* y) {
    const uintptr_t gap = (uintptr_t)y - (uintptr_t)x;
    return gap == 0 || gap >= 4 * sizeof(float);
}

// The feedforward pair sits ff_int and ff_int + 1 slots behind the sample's own write; within a
// group it meets the next three writes only for ff_int from length - 4 to length - 1 (ff_int =
// length is a full turn: the slot just written and the one before).
constexpr bool lx_ff_tap_groups_ok(uint64_t ff_int, uint64_t length) {
    return ff_int == length || ff_int + 4 < length;
}

// The feedback pair of sample k sits fb_int and fb_int + 1 slots behind the previous write; with
// 3 <= fb_int <= length - 2 neither is one of the slots written by the samples before it in its
// group (fb_int 0 .. 2 is a delay under four samples; length - 1 reaches round to the last write).
constexpr bool lx_fb_tap_groups_ok(uint64_t fb_int, uint64_t length) {
    return fb_int >= 3 && length >= 5 && fb_int <= length - 2;
}

// Feedback taps of 0 to 2 samples, too short for groups, whose pair (fb_int + 1 slots back) lies
// inside the ring: the serial short-feedback kernels.
constexpr bool lx_fb_tap_serial_ok(uint64_t fb_int, uint64_t length) {
    return fb_int <= 2 && length >= 5 && fb_int <= length - 2;
}

// The feedback tap at the one-sample minimum on a ring of at least two slots: its pair is the
// previous two v (LX_KERNEL_FB_REGS).
constexpr bool lx_fb_tap_in_regs(uint64_t fb_int, uint64_t length) {
    return fb_int == 0 && length >= 2;
}

// Both taps fixed, groups of four: the feedback and the feedforward tap conditions above.
constexpr bool lx_fixed_groups_ok(uint64_t ff_int, uint64_t fb_int, uint64_t length) {
    return lx_fb_tap_groups_ok(fb_int, length) && lx_ff_tap_groups_ok(ff_int, length);
}

constexpr bool lx_glide_lean_ok(uint64_t length) {
    return length <= LX_COMB_GLIDE_MAX_LENGTH;
}

// Groups of four while delays glide: a gliding tap is checked per group, a fixed one here.
constexpr bool lx_glide_groups_ok(uint64_t length, bool ff_glides, uint64_t ff_int, bool fb_glides,
                                  uint64_t fb_int) {
    return length >= 8 && (ff_glides || lx_ff_tap_groups_ok(ff_int, length)) &&
           (fb_glides || lx_fb_tap_groups_ok(fb_int, length));
}

// +0 or -0.
static inline bool lx_is_zero(float v) {
    return (lx_float_to_bits(v) & 0x7fffffffu) == 0;
}

// With both feedback conditions of the pass-through (the tap at the one-sample minimum, a
// coefficient of +-0) and arrays that allow groups, the settled filter passes its input through
// when the feedforward tap is 0, its coefficient +-0 and the blend exactly 1 (the defaults). With
// v = x (lx_fixed_body_lanes) the feedforward read is finite, its product with the coefficient a
// signed zero, v * 1 is v, and a signed zero plus a normal v is v: y = x.
static inline bool lx_ff_passes_through(const lx_comb_coeffs* c) {
    return c->ff_int == 0 && lx_is_zero(c->ff.current) && c->blend.current == 1.0f;
}

// ---------------------------------------------------------------------------------------------
// Scalar pieces shared by the kernels.

// The delays' part of a gliding kernel's locals: both smoothed delays and both taps.
struct lx_glide_taps {
    float ff_cur;
    float fb_cur;
    uint64_t ff_int;
    float ff_frac;
    uint64_t fb_int;
    float fb_frac;
};

// A gliding kernel's locals back into the filter: the delays and taps, and the write index.
static inline void lx_glide_taps_store(lx_comb_coeffs* c, lx_comb_state* s, const lx_glide_taps& t,
                                       uint64_t write_index) {
    c->ff_delay_cur = t.ff_cur;
    c->fb_delay_cur = t.fb_cur;
    c->ff_int = t.ff_int;
    c->ff_frac = t.ff_frac;
    c->fb_int = t.fb_int;
    c->fb_frac = t.fb_frac;
    s->delay.write_index = write_index;
}

static inline uint64_t lx_min_u64(uint64_t a, uint64_t b) {
    return a < b ? a : b;
}

// Index one step further round a ring of `length` slots, and one step back.
static inline uint64_t lx_ring_next(uint64_t i, uint64_t length) {
    return i + 1 == length ? 0 : i + 1;
}
constexpr uint64_t lx_ring_prev(uint64_t i, uint64_t length) {
    return i > 0 ? i - 1 : length - 1;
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
    k.fb1 = lx_ring_prev(k.fb0, length);
    k.wr = lx_ring_next(s->delay.write_index, length);
    k.ff0 = lx_ring_back(k.wr, c->ff_int, length);
    k.ff1 = lx_ring_prev(k.ff0, length);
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

// After a piece of `run` samples of the n of the block, `done` before it: true, with `done` and
// the slots moved on, while samples are left; false at the block's end, with the write index set
// to the slot of the piece's last write, wr + run - 1 (no slot wraps within a piece). The slots
// are not moved past the last piece: nothing reads them after it.
static inline bool lx_fixed_slots_next(lx_fixed_slots* k, lx_comb_state* s, uint64_t run,
                                       size_t* done, size_t n, uint64_t length) {
    *done += run;
    if (*done == n) {
        s->delay.write_index = k->wr + run - 1;
        return false;
    }
    lx_fixed_slots_advance(k, run, length);
    return true;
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
