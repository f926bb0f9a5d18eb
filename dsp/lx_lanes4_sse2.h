// The four-lane layer (lx_lanes4.h) in SSE2, part of baseline x86-64. A packed subtract, multiply
// and add round each lane exactly as the scalar operation does and honour the same MXCSR modes.
#pragma once

#include <emmintrin.h>
#include <stdint.h>

#include "lx_math.h"

#define LX_LANES4 1

typedef __m128 lx_f4;
typedef __m128i lx_i4;
typedef __m128i lx_m4;

static inline lx_f4 lx_f4_load(const float* p) {
    return _mm_loadu_ps(p);
}
static inline void lx_f4_store(float* p, lx_f4 v) {
    _mm_storeu_ps(p, v);
}
static inline lx_f4 lx_f4_load_pair(const float* p) {
    return _mm_castsi128_ps(_mm_loadl_epi64((const __m128i*)p));
}
static inline lx_f4 lx_f4_set1(float a) {
    return _mm_set1_ps(a);
}
static inline lx_f4 lx_f4_setr(float a, float b, float c, float d) {
    return _mm_setr_ps(a, b, c, d);
}
static inline lx_f4 lx_f4_zero() {
    return _mm_setzero_ps();
}

static inline float lx_f4_lane0(lx_f4 v) {
    return _mm_cvtss_f32(v);
}
static inline float lx_f4_lane1(lx_f4 v) {
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 0x55));
}
static inline float lx_f4_lane2(lx_f4 v) {
    return _mm_cvtss_f32(_mm_movehl_ps(v, v));
}
static inline float lx_f4_lane3(lx_f4 v) {
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 0xff));
}

// x86 returns the NaN of the first source operand, which the instruction also overwrites; the
// assembly keeps the compiler from swapping the operands. Registers only: the legacy encoding of
// a memory operand would need 16-byte alignment.
#if LX_ORDERED_NAN
static inline lx_f4 lx_f4_add(lx_f4 a, lx_f4 b) {
    __asm__("addps %1, %0" : "+x"(a) : "x"(b));
    return a;
}
static inline lx_f4 lx_f4_mul(lx_f4 a, lx_f4 b) {
    __asm__("mulps %1, %0" : "+x"(a) : "x"(b));
    return a;
}
#else
static inline lx_f4 lx_f4_add(lx_f4 a, lx_f4 b) {
    return _mm_add_ps(a, b);
}
static inline lx_f4 lx_f4_mul(lx_f4 a, lx_f4 b) {
    return _mm_mul_ps(a, b);
}
#endif
static inline lx_f4 lx_f4_sub(lx_f4 a, lx_f4 b) {
    return _mm_sub_ps(a, b);
}

static inline lx_m4 lx_f4_eq(lx_f4 a, lx_f4 b) {
    return _mm_castps_si128(_mm_cmpeq_ps(a, b));
}
static inline lx_m4 lx_f4_gt(lx_f4 a, lx_f4 b) {
    return _mm_castps_si128(_mm_cmpgt_ps(a, b));
}
static inline lx_m4 lx_f4_ge(lx_f4 a, lx_f4 b) {
    return _mm_castps_si128(_mm_cmpge_ps(a, b));
}
static inline lx_m4 lx_f4_lt(lx_f4 a, lx_f4 b) {
    return _mm_castps_si128(_mm_cmplt_ps(a, b));
}

// a ^ (m & (a ^ b)) taken the other way round: b ^ (m & (b ^ a)) is a where m is set.
static inline lx_f4 lx_f4_select(lx_m4 m, lx_f4 a, lx_f4 b) {
    return _mm_xor_ps(b, _mm_and_ps(_mm_castsi128_ps(m), _mm_xor_ps(b, a)));
}

static inline lx_f4 lx_f4_with_lane0(lx_f4 v, lx_f4 s) {
    return _mm_move_ss(v, s);
}
static inline lx_f4 lx_f4_shift_in(float s, lx_f4 v) {
    const lx_f4 up = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)); // 0 v0 v1 v2
    return _mm_move_ss(up, _mm_set_ss(s));
}

template <int N>
static inline lx_f4 lx_f4_ext(lx_f4 a, lx_f4 b) {
    static_assert(N >= 0 && N <= 3, "lanes 0 to 3");
    if constexpr (N == 0) {
        return a;
    } else if constexpr (N == 2) {
        return _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 3, 2)); // a2 a3 b0 b1
    } else {
        const lx_f4 t = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3)); // a3 a3 b0 b0
        if constexpr (N == 3) {
            return _mm_shuffle_ps(t, b, _MM_SHUFFLE(2, 1, 2, 0)); // a3 b0 b1 b2
        } else {
            return _mm_shuffle_ps(a, t, _MM_SHUFFLE(2, 0, 2, 1)); // a1 a2 a3 b0
        }
    }
}

static inline void lx_f4_gather01(lx_f4 a, lx_f4 b, lx_f4 c, lx_f4 d, lx_f4* l0, lx_f4* l1) {
    const lx_f4 lo = _mm_unpacklo_ps(a, b); // a0 b0 a1 b1
    const lx_f4 hi = _mm_unpacklo_ps(c, d); // c0 d0 c1 d1
    *l0 = _mm_movelh_ps(lo, hi);
    *l1 = _mm_movehl_ps(hi, lo);
}
static inline lx_f4 lx_f4_gather2(lx_f4 a, lx_f4 b, lx_f4 c, lx_f4 d) {
    return _mm_movelh_ps(_mm_unpackhi_ps(a, b), _mm_unpackhi_ps(c, d));
}

static inline lx_i4 lx_f4_to_i4_trunc(lx_f4 v) {
    return _mm_cvttps_epi32(v);
}
static inline lx_f4 lx_i4_to_f4(lx_i4 v) {
    return _mm_cvtepi32_ps(v);
}
static inline lx_i4 lx_i4_set1(int32_t a) {
    return _mm_set1_epi32(a);
}
static inline lx_i4 lx_i4_setr(int32_t a, int32_t b, int32_t c, int32_t d) {
    return _mm_setr_epi32(a, b, c, d);
}
static inline lx_i4 lx_i4_add(lx_i4 a, lx_i4 b) {
    return _mm_add_epi32(a, b);
}
static inline lx_i4 lx_i4_sub(lx_i4 a, lx_i4 b) {
    return _mm_sub_epi32(a, b);
}
static inline lx_m4 lx_i4_eq(lx_i4 a, lx_i4 b) {
    return _mm_cmpeq_epi32(a, b);
}
static inline uint32_t lx_i4_lane(lx_i4 v, int k) {
    switch (k) {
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
static inline lx_i4 lx_i4_wrap(lx_i4 n, lx_i4 length) {
    return _mm_add_epi32(n, _mm_and_si128(_mm_srai_epi32(n, 31), length));
}

static inline lx_m4 lx_m4_and(lx_m4 a, lx_m4 b) {
    return _mm_and_si128(a, b);
}
static inline lx_m4 lx_m4_or(lx_m4 a, lx_m4 b) {
    return _mm_or_si128(a, b);
}
static inline bool lx_m4_all(lx_m4 m) {
    return _mm_movemask_ps(_mm_castsi128_ps(m)) == 0xf;
}
static inline bool lx_m4_any(lx_m4 m) {
    return _mm_movemask_ps(_mm_castsi128_ps(m)) != 0;
}
static inline lx_m4 lx_m4_true() {
    return _mm_set1_epi32(-1);
}

static inline bool lx_f4_all_plus_zero(lx_f4 v) {
    const __m128i bits = _mm_castps_si128(v);
    return _mm_movemask_epi8(_mm_cmpeq_epi32(bits, _mm_setzero_si128())) == 0xffff;
}
// Biased exponents 1 .. 252 in every lane.
static inline bool lx_f4_all_normal_below_2_126(lx_f4 v) {
    const __m128i e = _mm_srli_epi32(_mm_slli_epi32(_mm_castps_si128(v), 1), 24);
    const __m128i normal = _mm_and_si128(_mm_cmpgt_epi32(e, _mm_setzero_si128()),
                                         _mm_cmplt_epi32(e, _mm_set1_epi32(253)));
    return _mm_movemask_epi8(normal) == 0xffff;
}

// MXCSR rounding control, bits 13 and 14: 01 rounds toward negative infinity.
static inline bool lx_fp_rounds_toward_negative() {
    return (_mm_getcsr() & 0x6000u) == 0x2000u;
}
