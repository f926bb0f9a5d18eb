// The comb filter's block routine: each block through the fastest kernel (lx_comb_kernels.h) able
// to give the bits of lx_comb_process_each. lx_comb_choose reads the state and names the kernel;
// lx_comb_run_chosen runs it. Built with the reference form only (COMBVANE_DSP_REFERENCE),
// lx_comb.cpp runs every block sample by sample instead and this file is empty.
#include "lx_comb.h"

#if !LX_COMB_REFERENCE
#include "lx_comb_kernel_fixed.h"
#include "lx_comb_kernel_glide.h"
#include "lx_comb_kernel_gliding.h"
#include "lx_comb_kernel_short_fb.h"
#include "lx_comb_kernels.h"

// ---------------------------------------------------------------------------------------------
// What still moves. Every smoothing step is a pure function of (value, target, coefficient), all
// constant within a block: if one step leaves a value's bit pattern unchanged, every later step
// in the block does too, and the value is a constant. A coefficient is probed with one step (in
// most states that is its target, but not always: flush-to-zero without denormals-are-zero moves
// a denormal target to 0 and back). A NaN state is never taken as settled, even though its step
// may return the same pattern: it stays on the per-sample steps of the general loops.
static inline bool lx_coeff_moves(const lx_smoothed_coeff* k) {
    if (!(k->current == k->current)) {
        return true;
    }
    float probe = k->current;
    lx_smoother_step(&k->smoother, &probe, k->target);
    return lx_float_to_bits(probe) != lx_float_to_bits(k->current);
}

// A half of the tap update runs while its smoothed delay differs from its target (NaN included),
// and then its step always moves the delay: a step that would leave it lands on the target
// (lx_smoother_land). Once equal the half does not run and its tap stays where the landing step
// put it (taps are only ever computed from the smoothed delay, and fs and the ring length only
// change with a reset): the state a reset with the same values leaves.
static inline bool lx_delay_moves(float cur, float target) {
    return !(cur == target);
}

// What still moves, as kernel flags: LX_KERNEL_FF_GLIDES, LX_KERNEL_FB_GLIDES, and
// LX_KERNEL_COEFFS (at least one coefficient) when neither delay glides. While a delay glides
// every kernel steps the coefficients per sample whatever they do, so the choice does not ask
// about them and the three probes are left out.
static inline unsigned lx_comb_moving(const lx_comb_coeffs* c) {
    unsigned m = 0;
    if (lx_delay_moves(c->ff_delay_cur, c->ff_delay)) {
        m |= LX_KERNEL_FF_GLIDES;
    }
    if (lx_delay_moves(c->fb_delay_cur, c->fb_delay)) {
        m |= LX_KERNEL_FB_GLIDES;
    }
    if (m == 0 && (lx_coeff_moves(&c->blend) || lx_coeff_moves(&c->ff) || lx_coeff_moves(&c->fb))) {
        m |= LX_KERNEL_COEFFS;
    }
    return m;
}

// ---------------------------------------------------------------------------------------------
// The choice. `f` answers the questions about the chunk: what moves, the taps, the ring length,
// the arrays, the coefficients' values and the rounding direction; lx_comb_facts reads them from
// the filter, and a table of every combination checks below that each choice has a kernel.
template <class Facts>
static constexpr unsigned lx_comb_choose(const Facts& f) {
    const uint64_t length = f.length();
    const unsigned glides = f.glides();

    // A delay glides: the lean glide where the ring is short enough for it, in groups where the
    // taps that do not glide and the arrays allow, then the full gliding kernel for the rest.
    if (glides != 0) {
        const bool ff_glides = (glides & LX_KERNEL_FF_GLIDES) != 0;
        const bool fb_glides = (glides & LX_KERNEL_FB_GLIDES) != 0;
        if (!f.lanes() || !lx_glide_lean_ok(length)) {
            return glides;
        }
        const bool groups =
            f.io_ok() && lx_glide_groups_ok(length, ff_glides, f.ff_int(), fb_glides, f.fb_int());
        return glides | LX_KERNEL_LEAN | (groups ? LX_KERNEL_GROUPS : 0u);
    }

    // Both taps fixed. The feedforward half goes four samples at a time where its tap and the
    // arrays allow.
    const bool coeffs = f.coeffs_glide();
    const unsigned moving = coeffs ? LX_KERNEL_COEFFS : 0u;
    const bool ff_groups = f.lanes() && f.io_ok() && lx_ff_tap_groups_ok(f.ff_int(), length);
    const uint64_t fb_int = f.fb_int();

    // The one-sample minimum: the feedback pair in registers; with settled coefficients the
    // serial short-feedback kernel unless the feedback coefficient is +-0, which leaves the quick
    // groups of the fixed kernel (and, at the defaults, the pass-through copy).
    if (lx_fb_tap_in_regs(fb_int, length)) {
        const unsigned regs = moving | LX_KERNEL_FB_REGS | (f.fb_whole() ? LX_KERNEL_FB_WHOLE : 0u);
        if (coeffs) {
            return regs;
        }
        const bool zero = f.fb_zero();
        if (!zero && ff_groups && lx_fb_tap_serial_ok(fb_int, length)) {
            return regs | LX_KERNEL_SHORT_FB | LX_KERNEL_TAP(0);
        }
        unsigned facts = 0;
        if (ff_groups && zero) {
            facts |= LX_KERNEL_ZERO_FB;
        }
        if (ff_groups && f.fb_finite() && !f.rounds_toward_negative()) {
            facts |= LX_KERNEL_SILENCE;
        }
        if (f.lanes() && zero && f.io_ok() && f.ff_passes_through()) {
            facts |= LX_KERNEL_IDENTITY;
        }
        return regs | facts;
    }

    // Taps of 3 samples and more: groups of four, with the recent v in registers up to 15.
    if (ff_groups && lx_fb_tap_groups_ok(fb_int, length)) {
        if (!coeffs && fb_int <= LX_KERNEL_SHORT_FB_MAX) {
            return LX_KERNEL_GROUPS | LX_KERNEL_SHORT_FB | LX_KERNEL_TAP(fb_int);
        }
        return moving | LX_KERNEL_GROUPS;
    }

    // Taps of 1 and 2 samples: the serial short-feedback kernel.
    if (!coeffs && ff_groups && lx_fb_tap_serial_ok(fb_int, length)) {
        return LX_KERNEL_SHORT_FB | LX_KERNEL_TAP(fb_int);
    }
    return moving;
}

// The facts of the chunk x[0 .. n), y[0 .. n), read from the filter when asked.
struct lx_comb_facts {
    const lx_comb_coeffs* c;
    const float* x;
    const float* y;
    unsigned moving; // lx_comb_moving

    static constexpr bool lanes() { return LX_LANES4 != 0; }
    bool coeffs_glide() const { return (moving & LX_KERNEL_COEFFS) != 0; }
    unsigned glides() const { return moving & (LX_KERNEL_FF_GLIDES | LX_KERNEL_FB_GLIDES); }
    uint64_t length() const { return c->delay.length; }
    uint64_t ff_int() const { return c->ff_int; }
    uint64_t fb_int() const { return c->fb_int; }
    bool io_ok() const { return lx_io_groups_ok(x, y); }
    bool fb_whole() const { return lx_float_to_bits(c->fb_frac) == 0; }
    bool fb_zero() const { return lx_is_zero(c->fb.current); }
    bool fb_finite() const {
        return (lx_float_to_bits(c->fb.current) & 0x7f800000u) != 0x7f800000u;
    }
#if LX_LANES4
    static bool rounds_toward_negative() {
        return lx_fp_rounds_toward_negative();
    }
#else
    static bool rounds_toward_negative() {
        return false;
    }
#endif
    bool ff_passes_through() const {
        return lx_ff_passes_through(c);
    }
};

// The kernels each build has: every shape (the flags but LX_KERNEL_RUNTIME) that lx_comb_choose
// can name, each one instantiation of lx_comb_run.
// clang-format off: one kernel per line
#define LX_COMB_GLIDE_KERNELS(X, G)                                                                \
    X(G)                                                                                           \
    X(G | LX_KERNEL_LEAN)                                                                          \
    X(G | LX_KERNEL_LEAN | LX_KERNEL_GROUPS)
#define LX_COMB_FIXED_KERNELS(X, C)                                                                \
    X(C)                                                                                           \
    X(C | LX_KERNEL_FB_REGS)                                                                       \
    X(C | LX_KERNEL_FB_REGS | LX_KERNEL_FB_WHOLE)                                                  \
    X(C | LX_KERNEL_GROUPS)
#define LX_COMB_SHORT_FB_KERNELS(X)                                                                \
    X(LX_KERNEL_SHORT_FB | LX_KERNEL_FB_REGS | LX_KERNEL_TAP(0))                                   \
    X(LX_KERNEL_SHORT_FB | LX_KERNEL_FB_REGS | LX_KERNEL_FB_WHOLE | LX_KERNEL_TAP(0))              \
    X(LX_KERNEL_SHORT_FB | LX_KERNEL_TAP(1))                                                       \
    X(LX_KERNEL_SHORT_FB | LX_KERNEL_TAP(2))                                                       \
    X(LX_KERNEL_SHORT_FB | LX_KERNEL_GROUPS | LX_KERNEL_TAP(3))                                    \
    X(LX_KERNEL_SHORT_FB | LX_KERNEL_GROUPS | LX_KERNEL_TAP(4))                                    \
    X(LX_KERNEL_SHORT_FB | LX_KERNEL_GROUPS | LX_KERNEL_TAP(5))                                    \
    X(LX_KERNEL_SHORT_FB | LX_KERNEL_GROUPS | LX_KERNEL_TAP(6))                                    \
    X(LX_KERNEL_SHORT_FB | LX_KERNEL_GROUPS | LX_KERNEL_TAP(7))                                    \
    X(LX_KERNEL_SHORT_FB | LX_KERNEL_GROUPS | LX_KERNEL_TAP(8))                                    \
    X(LX_KERNEL_SHORT_FB | LX_KERNEL_GROUPS | LX_KERNEL_TAP(9))                                    \
    X(LX_KERNEL_SHORT_FB | LX_KERNEL_GROUPS | LX_KERNEL_TAP(10))                                   \
    X(LX_KERNEL_SHORT_FB | LX_KERNEL_GROUPS | LX_KERNEL_TAP(11))                                   \
    X(LX_KERNEL_SHORT_FB | LX_KERNEL_GROUPS | LX_KERNEL_TAP(12))                                   \
    X(LX_KERNEL_SHORT_FB | LX_KERNEL_GROUPS | LX_KERNEL_TAP(13))                                   \
    X(LX_KERNEL_SHORT_FB | LX_KERNEL_GROUPS | LX_KERNEL_TAP(14))                                   \
    X(LX_KERNEL_SHORT_FB | LX_KERNEL_GROUPS | LX_KERNEL_TAP(15))
#if LX_LANES4
#define LX_COMB_KERNELS(X)                                                                         \
    LX_COMB_GLIDE_KERNELS(X, LX_KERNEL_FF_GLIDES)                                                  \
    LX_COMB_GLIDE_KERNELS(X, LX_KERNEL_FB_GLIDES)                                                  \
    LX_COMB_GLIDE_KERNELS(X, LX_KERNEL_FF_GLIDES | LX_KERNEL_FB_GLIDES)                            \
    LX_COMB_FIXED_KERNELS(X, 0u)                                                                   \
    LX_COMB_FIXED_KERNELS(X, LX_KERNEL_COEFFS)                                                     \
    LX_COMB_SHORT_FB_KERNELS(X)
#else
#define LX_COMB_KERNELS(X)                                                                         \
    X(LX_KERNEL_FF_GLIDES)                                                                         \
    X(LX_KERNEL_FB_GLIDES)                                                                         \
    X(LX_KERNEL_FF_GLIDES | LX_KERNEL_FB_GLIDES)                                                   \
    X(0u)                                                                                          \
    X(LX_KERNEL_FB_REGS)                                                                           \
    X(LX_KERNEL_FB_REGS | LX_KERNEL_FB_WHOLE)                                                      \
    X(LX_KERNEL_COEFFS)                                                                            \
    X(LX_KERNEL_COEFFS | LX_KERNEL_FB_REGS)                                                        \
    X(LX_KERNEL_COEFFS | LX_KERNEL_FB_REGS | LX_KERNEL_FB_WHOLE)
#endif
// clang-format on

constexpr bool lx_comb_kernel_exists(unsigned shape) {
    switch (shape) {
#define LX_COMB_EXISTS(F)                                                                          \
    case (F):                                                                                      \
        return true;
        LX_COMB_KERNELS(LX_COMB_EXISTS)
#undef LX_COMB_EXISTS
    default:
        return false;
    }
}

// Facts given as a table, for the check below.
struct lx_comb_facts_given {
    bool coeffs, ff, fb, io, whole, zero;
    uint64_t len, ff_tap, fb_tap;

    static constexpr bool lanes() { return LX_LANES4 != 0; }
    constexpr bool coeffs_glide() const { return coeffs; }
    constexpr unsigned glides() const {
        return (ff ? LX_KERNEL_FF_GLIDES : 0u) | (fb ? LX_KERNEL_FB_GLIDES : 0u);
    }
    constexpr uint64_t length() const { return len; }
    constexpr uint64_t ff_int() const { return ff_tap; }
    constexpr uint64_t fb_int() const { return fb_tap; }
    constexpr bool io_ok() const { return io; }
    constexpr bool fb_whole() const { return whole; }
    constexpr bool fb_zero() const { return zero; }
    constexpr bool fb_finite() const { return true; } // the last three only add run-time facts
    static constexpr bool rounds_toward_negative() { return false; }
    static constexpr bool ff_passes_through() { return false; }
};

// Every combination of what moves, the arrays, the feedback fraction and coefficient, at ring
// lengths around each limit and taps at and around each limit: each choice names a kernel.
constexpr bool lx_comb_every_choice_has_a_kernel() {
    const uint64_t lengths[] = {1, 2, 3, 4, 5, 8, 9, 40, LX_COMB_GLIDE_MAX_LENGTH + 1};
    for (const uint64_t len : lengths) {
        const uint64_t fb_taps[] = {0, 1, 2, 3, 6, 7, 15, 16, len - 2, len - 1, len};
        const uint64_t ff_taps[] = {0, 1, len - 4, len - 1, len};
        for (const uint64_t fb_tap : fb_taps) {
            for (const uint64_t ff_tap : ff_taps) {
                if (fb_tap > len || ff_tap > len) {
                    continue;
                }
                for (unsigned b = 0; b < 64; ++b) {
                    const lx_comb_facts_given f = {(b & 1) != 0, (b & 2) != 0,  (b & 4) != 0,
                                                   (b & 8) != 0, (b & 16) != 0, (b & 32) != 0,
                                                   len,          ff_tap,        fb_tap};
                    if (!lx_comb_kernel_exists(lx_comb_choose(f) & ~LX_KERNEL_RUNTIME)) {
                        return false;
                    }
                }
            }
        }
    }
    return true;
}
static_assert(lx_comb_every_choice_has_a_kernel(), "a choice without a kernel");

// ---------------------------------------------------------------------------------------------
// Running the chosen kernel. F is the shape, k the whole choice (with the run-time facts).
template <unsigned F>
LX_NOINLINE static void lx_comb_run(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y,
                                    size_t n, unsigned k) {
    constexpr unsigned glides = F & (LX_KERNEL_FF_GLIDES | LX_KERNEL_FB_GLIDES);
    if constexpr ((F & LX_KERNEL_SHORT_FB) != 0) { // the low bits are the tap
#if LX_LANES4
        lx_short_fb_kernel<F>(c, s, x, y, n);
#endif
    } else if constexpr (glides != 0) {
        size_t done = 0;
#if LX_LANES4
        if constexpr ((F & LX_KERNEL_LEAN) != 0) {
            done = lx_glide_lean<F>(c, s, x, y, n);
        }
#endif
        if (done < n) {
            lx_gliding_body<glides>(c, s, x + done, y + done, n - done);
        }
    } else {
#if LX_LANES4
        constexpr bool settled_regs = (F & LX_KERNEL_FB_REGS) != 0 && (F & LX_KERNEL_COEFFS) == 0;
        if (settled_regs && (k & LX_KERNEL_IDENTITY) != 0) {
            const size_t done = lx_identity_run(c, s, x, y, n);
            x += done;
            y += done;
            n -= done;
            if (n == 0) {
                return;
            }
        }
        lx_fixed_body_lanes<F>(c, s, x, y, n, k);
#else
        (void)k;
        lx_fixed_body<F>(c, s, x, y, n);
#endif
    }
}

// Where the switch below ends, which the check above makes unreachable: a debug build stops, and
// a release build still gives the right output, sample by sample. Out of line, so that the
// switch needs no frame of its own and each kernel is entered by a jump.
LX_NOINLINE static void lx_comb_run_unchosen(lx_comb_coeffs* c, lx_comb_state* s, const float* x,
                                             float* y, size_t n) {
#if !defined(NDEBUG)
    __builtin_trap(); // a choice without a kernel
#endif
    for (size_t i = 0; i < n; ++i) {
        y[i] = lx_comb_process_sample(c, s, x[i]);
    }
}

// The one switch from a choice to its kernel.
static LX_ALWAYS_INLINE void lx_comb_run_chosen(lx_comb_coeffs* c, lx_comb_state* s, const float* x,
                                                float* y, size_t n, unsigned k) {
    switch (k & ~LX_KERNEL_RUNTIME) {
#define LX_COMB_RUN(F)                                                                             \
    case (F):                                                                                      \
        lx_comb_run<(F)>(c, s, x, y, n, k);                                                        \
        return;
        LX_COMB_KERNELS(LX_COMB_RUN)
#undef LX_COMB_RUN
    default:
        break;
    }
    lx_comb_run_unchosen(c, s, x, y, n);
}

// While anything glides, work in chunks of this many samples and look again after each, so a
// glide that reaches its target mid-block drops to the cheaper kernel soon after.
static constexpr size_t LX_COMB_CHUNK = 256;

static_assert(LX_KERNEL_IDENTITY < (1u << 16), "every choice fits lx_comb_memo::kernel");

// The facts of the call itself that a choice for a settled filter depends on.
static constexpr unsigned LX_COMB_MEMO_IO_OK = 1u << 0;
static constexpr unsigned LX_COMB_MEMO_ROUNDS_DOWN = 1u << 1;

static inline uint8_t lx_comb_memo_facts(const float* x, const float* y) {
    return (uint8_t)((lx_io_groups_ok(x, y) ? LX_COMB_MEMO_IO_OK : 0u) |
                     (lx_comb_facts::rounds_toward_negative() ? LX_COMB_MEMO_ROUNDS_DOWN : 0u));
}

// A coefficient that counts as settled (lx_coeff_moves) in every floating-point mode: its state
// has the bits of its target, the target is zero or normal and the pole coefficient finite. Then
// state - target is a signed zero whatever the rounding, its product with the coefficient a signed
// zero, and that plus the target is the target itself (a zero for a zero target: equal to the
// state, so the step lands on the target); denormals-are-zero and flush-to-zero touch none of
// these values. A denormal target is what the modes move (see lx_coeff_moves).
static inline bool lx_coeff_settled_in_every_mode(const lx_smoothed_coeff* k) {
    const uint32_t t = lx_float_to_bits(k->target);
    const uint32_t e = (t >> 23) & 0xffu;
    const uint32_t ce = (lx_float_to_bits(k->smoother.coeff) >> 23) & 0xffu;
    return lx_float_to_bits(k->current) == t && (e - 1u < 254u || (t & 0x7fffffffu) == 0) &&
           ce != 0xffu;
}

// Whether a choice made with nothing moving may be kept for the blocks that follow: what it read
// from the filter stays as it is while the filter is settled (every kernel for a settled filter
// leaves the coefficients, the delay times and the taps alone and only moves the write index),
// and nothing moving holds in every floating-point mode, not just the one this block ran in: each
// delay time has the bits of its target (so `==` holds whatever denormals-are-zero does) and each
// coefficient is settled in every mode.
static inline bool lx_comb_memo_keeps(const lx_comb_coeffs* c) {
    return lx_float_to_bits(c->ff_delay_cur) == lx_float_to_bits(c->ff_delay) &&
           lx_float_to_bits(c->fb_delay_cur) == lx_float_to_bits(c->fb_delay) &&
           lx_coeff_settled_in_every_mode(&c->blend) && lx_coeff_settled_in_every_mode(&c->ff) &&
           lx_coeff_settled_in_every_mode(&c->fb);
}

// A block longer than a chunk while something moves: chunk by chunk, each chosen anew, the first
// on what the caller found moving.
LX_NOINLINE static void lx_comb_process_chunks(lx_comb_coeffs* c, lx_comb_state* s, const float* x,
                                               float* y, size_t n, unsigned moving) {
    size_t done = 0;
    while (done < n) {
        if (done != 0) {
            moving = lx_comb_moving(c);
        }
        size_t len = n - done;
        if (moving != 0 && len > LX_COMB_CHUNK) {
            len = LX_COMB_CHUNK;
        }
        const lx_comb_facts f = {c, x + done, y + done, moving};
        lx_comb_run_chosen(c, s, x + done, y + done, len, lx_comb_choose(f));
        done += len;
    }
}

// A block of one chunk while a delay glides: its choice and kernel, out of line, so that it pays
// neither for the frame of the settled choice nor for its memo.
LX_NOINLINE static void lx_comb_process_glide(lx_comb_coeffs* c, lx_comb_state* s, const float* x,
                                              float* y, size_t n, unsigned moving) {
    if ((moving & (LX_KERNEL_FF_GLIDES | LX_KERNEL_FB_GLIDES)) == 0) {
        __builtin_unreachable(); // the caller's test: the choice needs only its gliding half
    }
    const lx_comb_facts f = {c, x, y, moving};
    lx_comb_run_chosen(c, s, x, y, n, lx_comb_choose(f));
}

// The samples of a block, n > 0, with ring memory. A block that is one chunk (nothing moves, or
// it is no longer than a chunk) goes straight to its kernel; with a memo, its choice is
// remembered when nothing moves and lx_comb_memo_keeps says it may be. Longer blocks while
// something moves take the chunks. Kept out of line: the calls without samples do not pay for it.
LX_NOINLINE static void lx_comb_process_samples(lx_comb_coeffs* c, lx_comb_state* s, const float* x,
                                                float* y, size_t n, lx_comb_memo* m) {
    const unsigned moving = lx_comb_moving(c);
    if (moving != 0 && n > LX_COMB_CHUNK) {
        lx_comb_process_chunks(c, s, x, y, n, moving);
        return;
    }
    if ((moving & (LX_KERNEL_FF_GLIDES | LX_KERNEL_FB_GLIDES)) != 0) {
        lx_comb_process_glide(c, s, x, y, n, moving);
        return;
    }
    const lx_comb_facts f = {c, x, y, moving};
    const unsigned k = lx_comb_choose(f);
    if (m != nullptr && moving == 0 && lx_comb_memo_keeps(c)) {
        m->kernel = (uint16_t)k;
        m->facts = lx_comb_memo_facts(x, y);
        m->valid = 1;
    }
    lx_comb_run_chosen(c, s, x, y, n, k);
}

// The rest of lx_comb_process after the block start.
static inline void lx_comb_process_rest(lx_comb_coeffs* c, lx_comb_state* s, const float* x,
                                        float* y, size_t n, lx_comb_memo* m) {
    if (n == 0) {
        return;
    }
    if (s->delay.buffer == nullptr) {
        for (size_t i = 0; i < n; ++i) {
            y[i] = 0.0f;
        }
        return;
    }
    lx_comb_process_samples(c, s, x, y, n, m);
}

// lx_comb_process when a derived value is stale, which only happens before the first reset.
LX_NOINLINE static void lx_comb_process_stale(lx_comb_coeffs* c, lx_comb_state* s, const float* x,
                                              float* y, size_t n, lx_comb_memo* m) {
    lx_comb_block_start(c); // each coefficient's update, in order, if it is stale
    lx_comb_process_rest(c, s, x, y, n, m);
}

// The block start costs one test of the three stale masks when nothing is stale; a block of no
// samples costs little more.
void lx_comb_process(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y, size_t n) {
    if (lx_comb_block_start_pending(c)) {
        lx_comb_process_stale(c, s, x, y, n, nullptr);
        return;
    }
    lx_comb_process_rest(c, s, x, y, n, nullptr);
}

// A remembered choice runs at once when the call's own facts match; anything else takes the
// whole way, which may remember its choice.
void lx_comb_process_memo(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y, size_t n,
                          lx_comb_memo* m) {
    if (lx_comb_block_start_pending(c)) {
        lx_comb_process_stale(c, s, x, y, n, m);
        return;
    }
    if (m->valid && n != 0 && s->delay.buffer != nullptr && m->facts == lx_comb_memo_facts(x, y)) {
        lx_comb_run_chosen(c, s, x, y, n, m->kernel);
        return;
    }
    lx_comb_process_rest(c, s, x, y, n, m);
}
#endif
