// Four float lanes for the comb filter's block kernels: the few vector operations they use, with
// one implementation per instruction set (lx_lanes4_sse2.h for x86-64, whose baseline has SSE2;
// lx_lanes4_neon.h for aarch64, whose baseline has NEON). The kernels are written once over these.
//
// Every arithmetic operation rounds each lane exactly as the scalar operation of lx_math.h does
// and honours the same modes (flush-to-zero and denormals-are-zero, the rounding direction), so a
// lane computes the bits the per-sample form computes. lx_f4_add and lx_f4_mul pin their operand
// order as lx_add and lx_mul do: a lane with two NaN operands carries a's payload. Conversions to
// integers are only defined for lanes the kernels accept (finite, in range); what other lanes give
// differs between processors, and no kernel lets such a lane reach a result.
//
// The interface, for each implementation (all static inline, no state):
//   lx_f4, lx_i4 (signed 32-bit lanes), lx_m4 (lane masks: all bits set or clear)
//   LX_LANES4 (1 where an implementation exists, else 0 and nothing below is declared)
//   lx_f4_load(p) / lx_f4_store(p, v)     four floats at p, any alignment
//   lx_f4_load_pair(p)                     p[0], p[1] in lanes 0 and 1 (2 and 3 are 0)
//   lx_f4_set1(a) / lx_f4_setr(a, b, c, d) / lx_f4_zero()
//   lx_f4_lane0 .. lx_f4_lane3(v)          one lane as a float
//   lx_f4_add(a, b), lx_f4_mul(a, b)       ordered NaN payloads, as lx_add / lx_mul
//   lx_f4_sub(a, b)
//   lx_f4_eq, lx_f4_gt, lx_f4_ge, lx_f4_lt (ordered compares: false for NaN) -> lx_m4
//   lx_f4_select(m, a, b)                  a where m is set, else b
//   lx_f4_with_lane0(v, s)                 v with lane 0 replaced by lane 0 of s
//   lx_f4_shift_in(s, v)                   s, v0, v1, v2
//   lx_f4_ext<N>(a, b)                     a[N] .. a[3], b[0] .. b[N - 1], N = 0 .. 3
//   lx_f4_gather01(a, b, c, d, &l0, &l1)   l0 = a0 b0 c0 d0, l1 = a1 b1 c1 d1
//   lx_f4_gather2(a, b, c, d)              a2 b2 c2 d2
//   lx_f4_to_i4_trunc(v)                   truncating conversion (accepted lanes only)
//   lx_i4_to_f4(v)
//   lx_i4_set1(a) / lx_i4_setr(a, b, c, d), lx_i4_add, lx_i4_sub, lx_i4_eq -> lx_m4
//   lx_i4_lane(v, k)                       lane k (0 .. 3) as uint32_t
//   lx_i4_wrap(n, length)                  n + length in the lanes where n < 0
//   lx_m4_and, lx_m4_or, lx_m4_all(m), lx_m4_any(m), lx_m4_true()
//   lx_f4_all_plus_zero(v)                 every lane is +0 (bit pattern 0)
//   lx_f4_all_normal_below_2_126(v)        every lane normal, below 2^126 in magnitude
//   lx_fp_rounds_toward_negative()         the current rounding direction is toward -infinity
#pragma once

#include <stdint.h>

#if defined(LX_COMB_PORTABLE)
#define LX_LANES4 0
#elif defined(__SSE2__) || defined(_M_X64)
#include "lx_lanes4_sse2.h"
#elif defined(__aarch64__)
#include "lx_lanes4_neon.h"
#else
#define LX_LANES4 0
#endif
