// The four-lane layer (lx_lanes4.h) in NEON, part of baseline armv8-a (no run-time dispatch).
// AArch64 vector float arithmetic follows FPCR exactly as the scalar instructions do: FZ
// (bit 24) flushes denormal operands and results of both, RMode (bits 22-23) rounds both, and a
// lane's result is the scalar instruction's bit for bit, NaN payloads included.
//
// Where the two processors differ (both sides are right for what the kernels use):
// - Truncating float to integer (FCVTZS) saturates out-of-range lanes and gives 0 for NaN, where
//   x86 gives 0x80000000 for both. Only lanes the kernels reject take such values, and no such
//   lane reaches a result.
// - Compares: FPCR.FZ flushes their denormal operands too (x86 does that only under DAZ), as the
//   scalar FCMP does, so a lane compares as the per-sample code does on the same processor.
// - The movemask tests become a minimum or maximum across the lanes (UMINV / UMAXV): the kernels
//   only ask whether all lanes or any lane of a mask is set.
#pragma once

#include <arm_neon.h>
#include <stdint.h>

#include "lx_math.h"

#define LX_LANES4 1

typedef float32x4_t lx_f4;
typedef int32x4_t lx_i4;
typedef uint32x4_t lx_m4;

static inline lx_f4 lx_f4_load(const float* p) {
    return vld1q_f32(p);
}
static inline void lx_f4_store(float* p, lx_f4 v) {
    vst1q_f32(p, v);
}
static inline lx_f4 lx_f4_load_pair(const float* p) {
    return vcombine_f32(vld1_f32(p), vdup_n_f32(0.0f));
}
static inline lx_f4 lx_f4_set1(float a) {
    return vdupq_n_f32(a);
}
static inline lx_f4 lx_f4_setr(float a, float b, float c, float d) {
    lx_f4 v = vdupq_n_f32(a);
    v = vsetq_lane_f32(b, v, 1);
    v = vsetq_lane_f32(c, v, 2);
    return vsetq_lane_f32(d, v, 3);
}
static inline lx_f4 lx_f4_zero() {
    return vdupq_n_f32(0.0f);
}

static inline float lx_f4_lane0(lx_f4 v) {
    return vgetq_lane_f32(v, 0);
}
static inline float lx_f4_lane1(lx_f4 v) {
    return vgetq_lane_f32(v, 1);
}
static inline float lx_f4_lane2(lx_f4 v) {
    return vgetq_lane_f32(v, 2);
}
static inline float lx_f4_lane3(lx_f4 v) {
    return vgetq_lane_f32(v, 3);
}

// With two NaN operands FADD and FMUL return the first one's (quietened), vector and scalar
// alike. The assembly keeps the compiler from swapping the operands of these commutative
// operations, as lx_add and lx_mul do for the scalar ones.
#if LX_ORDERED_NAN
static inline lx_f4 lx_f4_add(lx_f4 a, lx_f4 b) {
    lx_f4 r;
    __asm__("fadd %0.4s, %1.4s, %2.4s" : "=w"(r) : "w"(a), "w"(b));
    return r;
}
static inline lx_f4 lx_f4_mul(lx_f4 a, lx_f4 b) {
    lx_f4 r;
    __asm__("fmul %0.4s, %1.4s, %2.4s" : "=w"(r) : "w"(a), "w"(b));
    return r;
}
#else
static inline lx_f4 lx_f4_add(lx_f4 a, lx_f4 b) {
    return vaddq_f32(a, b);
}
static inline lx_f4 lx_f4_mul(lx_f4 a, lx_f4 b) {
    return vmulq_f32(a, b);
}
#endif
static inline lx_f4 lx_f4_sub(lx_f4 a, lx_f4 b) {
    return vsubq_f32(a, b);
}

static inline lx_m4 lx_f4_eq(lx_f4 a, lx_f4 b) {
    return vceqq_f32(a, b);
}
static inline lx_m4 lx_f4_gt(lx_f4 a, lx_f4 b) {
    return vcgtq_f32(a, b);
}
static inline lx_m4 lx_f4_ge(lx_f4 a, lx_f4 b) {
    return vcgeq_f32(a, b);
}
static inline lx_m4 lx_f4_lt(lx_f4 a, lx_f4 b) {
    return vcltq_f32(a, b);
}

static inline lx_f4 lx_f4_select(lx_m4 m, lx_f4 a, lx_f4 b) {
    return vbslq_f32(m, a, b);
}

static inline lx_f4 lx_f4_with_lane0(lx_f4 v, lx_f4 s) {
    return vcopyq_laneq_f32(v, 0, s, 0);
}
// EXT of (s, s, s, s) and v from lane 3: s, v0, v1, v2.
static inline lx_f4 lx_f4_shift_in(float s, lx_f4 v) {
    return vextq_f32(vdupq_n_f32(s), v, 3);
}

template <int N>
static inline lx_f4 lx_f4_ext(lx_f4 a, lx_f4 b) {
    static_assert(N >= 0 && N <= 3, "lanes 0 to 3");
    if constexpr (N == 0) {
        return a;
    } else {
        return vextq_f32(a, b, N);
    }
}

static inline void lx_f4_gather01(lx_f4 a, lx_f4 b, lx_f4 c, lx_f4 d, lx_f4* l0, lx_f4* l1) {
    const float64x2_t lo = vreinterpretq_f64_f32(vzip1q_f32(a, b)); // a0 b0 | a1 b1
    const float64x2_t hi = vreinterpretq_f64_f32(vzip1q_f32(c, d)); // c0 d0 | c1 d1
    *l0 = vreinterpretq_f32_f64(vzip1q_f64(lo, hi));
    *l1 = vreinterpretq_f32_f64(vzip2q_f64(lo, hi));
}
static inline lx_f4 lx_f4_gather2(lx_f4 a, lx_f4 b, lx_f4 c, lx_f4 d) {
    const float64x2_t lo = vreinterpretq_f64_f32(vzip2q_f32(a, b)); // a2 b2 | a3 b3
    const float64x2_t hi = vreinterpretq_f64_f32(vzip2q_f32(c, d)); // c2 d2 | c3 d3
    return vreinterpretq_f32_f64(vzip1q_f64(lo, hi));
}

static inline lx_i4 lx_f4_to_i4_trunc(lx_f4 v) {
    return vcvtq_s32_f32(v);
}
static inline lx_f4 lx_i4_to_f4(lx_i4 v) {
    return vcvtq_f32_s32(v);
}
static inline lx_i4 lx_i4_set1(int32_t a) {
    return vdupq_n_s32(a);
}
static inline lx_i4 lx_i4_setr(int32_t a, int32_t b, int32_t c, int32_t d) {
    lx_i4 v = vdupq_n_s32(a);
    v = vsetq_lane_s32(b, v, 1);
    v = vsetq_lane_s32(c, v, 2);
    return vsetq_lane_s32(d, v, 3);
}
static inline lx_i4 lx_i4_add(lx_i4 a, lx_i4 b) {
    return vaddq_s32(a, b);
}
static inline lx_i4 lx_i4_sub(lx_i4 a, lx_i4 b) {
    return vsubq_s32(a, b);
}
static inline lx_m4 lx_i4_eq(lx_i4 a, lx_i4 b) {
    return vceqq_s32(a, b);
}
static inline uint32_t lx_i4_lane(lx_i4 v, int k) {
    switch (k) {
    case 0:
        return (uint32_t)vgetq_lane_s32(v, 0);
    case 1:
        return (uint32_t)vgetq_lane_s32(v, 1);
    case 2:
        return (uint32_t)vgetq_lane_s32(v, 2);
    default:
        return (uint32_t)vgetq_lane_s32(v, 3);
    }
}
static inline lx_i4 lx_i4_wrap(lx_i4 n, lx_i4 length) {
    return vaddq_s32(n, vandq_s32(vshrq_n_s32(n, 31), length));
}

static inline lx_m4 lx_m4_and(lx_m4 a, lx_m4 b) {
    return vandq_u32(a, b);
}
static inline lx_m4 lx_m4_or(lx_m4 a, lx_m4 b) {
    return vorrq_u32(a, b);
}
static inline bool lx_m4_all(lx_m4 m) {
    return vminvq_u32(m) != 0;
}
static inline bool lx_m4_any(lx_m4 m) {
    return vmaxvq_u32(m) != 0;
}
static inline lx_m4 lx_m4_true() {
    return vdupq_n_u32(0xffffffffu);
}

static inline bool lx_f4_all_plus_zero(lx_f4 v) {
    return vmaxvq_u32(vreinterpretq_u32_f32(v)) == 0;
}
// Biased exponents 1 .. 252 in every lane: exponent - 1 (unsigned, so 0 wraps to the top) is
// below 252 in every lane.
static inline bool lx_f4_all_normal_below_2_126(lx_f4 v) {
    const uint32x4_t e = vshrq_n_u32(vshlq_n_u32(vreinterpretq_u32_f32(v), 1), 24);
    return vmaxvq_u32(vsubq_u32(e, vdupq_n_u32(1))) < 252u;
}

// FPCR.RMode, bits 22 and 23: 0b10 rounds toward negative infinity.
static inline bool lx_fp_rounds_toward_negative() {
    uint64_t fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    return ((fpcr >> 22) & 3u) == 2u;
}
