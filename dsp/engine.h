// The effect as the audio processor sees it: one comb filter with a maximum delay of 1 s, driven
// by parameter index and plain value. Allocates nothing, locks nothing, cannot fail.
#pragma once

#include <float.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include "lx_comb.h"

// Highest sample rate a front end prepares the engine for, in Hz. The fastest audio interfaces
// run at 1.536 MHz; this leaves a wide margin while the 1 s delay ring stays at 40 MB and every
// sample position inside it stays an exact integer in a 32-bit float (below 2^24), which the
// fractional tap arithmetic needs.
static constexpr float ENGINE_MAX_SAMPLE_RATE_HZ = 10000000.0f;

// The rate a front end prepares the engine for, from the host's: rounded to float once (a rate
// beyond the float range becomes an infinity, as IEEE rounding would give, without an
// out-of-range conversion), then accepted when positive, finite and at most
// ENGINE_MAX_SAMPLE_RATE_HZ (NaN fails both comparisons). Every front end takes this one rule.
static inline float engine_rate_from_host(double hz) {
    if (hz > static_cast<double>(FLT_MAX)) {
        return INFINITY;
    }
    if (hz < -static_cast<double>(FLT_MAX)) {
        return -INFINITY;
    }
    return static_cast<float>(hz);
}
static inline bool engine_rate_usable(float hz) {
    return hz > 0.0f && hz <= ENGINE_MAX_SAMPLE_RATE_HZ;
}

struct engine {
    lx_comb_coeffs comb_coeffs;
    lx_comb_state comb_state;
    // Set by engine_reset, cleared by the first sample processed after it: values given in
    // between start on their targets at that sample instead of gliding (engine_process).
    bool start_on_targets;
    // The settled filter's kernel from the last block (lx_comb_memo), cleared by everything here
    // that touches the filter other than engine_process.
    lx_comb_memo memo;
};

// Calling order: engine_init once; on every activation engine_set_sample_rate, engine_mem_req,
// engine_mem_set (skipped when the request is 0), engine_reset; then engine_set_parameter and
// engine_process. Parameters set before the first sample after engine_reset apply at once, as if
// set before the reset: hosts send a project's or a render's values with the first block (or
// just before it), and those must not glide in from the defaults. Later ones glide (0.05 s).
void engine_init(engine* e);
// fs in Hz. Detaches the ring memory: the old block does not fit the new length.
void engine_set_sample_rate(engine* e, float fs);
// Bytes of ring memory: 4 * (ceil(1.0 s * fs) + 1). 0 for a rate whose ring cannot be addressed;
// the engine then touches no memory and engine_process outputs zeros.
size_t engine_mem_req(const engine* e);
// Float-aligned memory of at least engine_mem_req bytes; it stays the caller's.
void engine_mem_set(engine* e, void* memory);
// Smoothers onto their targets, taps onto their positions, ring zeroed, write index 0; values set
// before the first sample that follows apply at once as well.
void engine_reset(engine* e);
// The values given since engine_reset onto their targets at the first sample after it, exactly as
// the reset puts them (the ring, still untouched, stays as it is). Out of line: once per
// activation.
void engine_start_on_targets(engine* e);
// The first block with samples after engine_reset: engine_start_on_targets, then the block. Out of
// line, so that engine_process reaches it by a jump and needs no frame for the call in between.
void engine_process_first(engine* e, const float* x, float* y, size_t n);
// Milliseconds to seconds: one float product with 0.001 rounded to float (1000 ms gives exactly
// 1.0 s).
static constexpr float ENGINE_S_PER_MS = 0.001f;
static_assert(LX_FLOAT_BITS(ENGINE_S_PER_MS) == 0x3a83126fu, "0.001 pattern");

// index: the parameter's data index (0 ff delay ms, 1 fb delay ms, 2 blend, 3 ff, 4 fb). Inline:
// the processor calls it for every change it applies.
// audio thread (and during initialisation). No clamping: the parameter table keeps the ranges.
static inline void engine_set_parameter(engine* e, uint32_t index, float value) {
    lx_comb_coeffs* c = &e->comb_coeffs;
    e->memo.valid = 0;
    switch (index) {
    case 0:
        lx_comb_set_ff_delay(c, value * ENGINE_S_PER_MS);
        break;
    case 1:
        lx_comb_set_fb_delay(c, value * ENGINE_S_PER_MS);
        break;
    case 2:
        lx_comb_set_blend_coeff(c, value);
        break;
    case 3:
        lx_comb_set_ff_coeff(c, value);
        break;
    case 4:
        lx_comb_set_fb_coeff(c, value);
        break;
    default:
        break; // not a parameter of the engine
    }
}

// Mono: the first input channel into the first output channel; they may be the same buffer. n may
// be 0 (only the once-per-block work). Without ring memory the output is n zeros. Inline, so that
// a block of no samples costs the caller only the test whether its block start has anything to do
// (which it has only before the first reset).
static inline void engine_process(engine* e, const float* const* inputs, float* const* outputs,
                                  size_t n) {
    if (n == 0) {
        if (!lx_comb_block_start_pending(&e->comb_coeffs)) {
            return;
        }
    } else if (e->start_on_targets) {
        engine_process_first(e, inputs[0], outputs[0], n);
        return;
    }
    lx_comb_process_memo(&e->comb_coeffs, &e->comb_state, inputs[0], outputs[0], n, &e->memo);
}
