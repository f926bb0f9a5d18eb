// Numeric approximations used on the DSP paths instead of the math library: a fast reciprocal
// and bit-mask truncation, floor and ceiling of 32-bit floats, plus the split of a sample
// position into an integer index and a fraction.
//
// Every result is defined bit for bit: each intermediate is rounded to float in the order
// written, and the code must be built with floating-point contraction off (no FMA), so that a
// debug build, an optimised build and every platform produce identical samples. Pure functions,
// no state, callable from any thread.
#pragma once

#include <stdint.h>
#include <string.h>

// Float constants whose exact bit pattern the arithmetic depends on. Each is written as the
// decimal literal that rounds to the pattern; the static_asserts keep anyone from "tidying" a
// digit and silently changing the output.
#define LX_FLOAT_BITS(f) __builtin_bit_cast(uint32_t, (f))

static constexpr uint32_t LX_RECIPROCAL_MAGIC = 0x7ef0e840u; // seed: magic minus the pattern
static constexpr float LX_INV_2PI = 0.15915494f;             // 1/(2 pi) rounded to float
static_assert(LX_FLOAT_BITS(LX_INV_2PI) == 0x3e22f983u, "1/(2 pi) must keep its bit pattern");

static constexpr float LX_TWO_POW_64 = 18446744073709551616.0f; // first float beyond uint64_t
static_assert(LX_FLOAT_BITS(LX_TWO_POW_64) == 0x5f800000u, "2^64 must be exact");

static inline uint32_t lx_float_to_bits(float x) {
    uint32_t b;
    memcpy(&b, &x, sizeof b);
    return b;
}

static inline float lx_bits_to_float(uint32_t b) {
    float x;
    memcpy(&x, &b, sizeof x);
    return x;
}

// a + b and a * b, each rounded to float as the plain operators are, with one thing pinned down:
// when both operands are NaN the result carries a's payload. x86 returns the NaN of the first
// source operand, and a compiler may swap the operands of a commutative operation wherever that
// saves a register copy, so with the plain operators the payload of a sum of two NaNs depends on
// the surrounding code. The per-sample form and the block routine's loops compute the same sums
// in different surroundings; writing the signal path with these keeps even their NaN payloads
// identical. aarch64 pins its operands the same way; other compilers and processors get the
// plain operators.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) &&     \
    defined(__SSE__)
#define LX_ORDERED_NAN 1
static inline float lx_add(float a, float b) {
    __asm__("addss %1, %0" : "+x"(a) : "xm"(b));
    return a;
}
static inline float lx_mul(float a, float b) {
    __asm__("mulss %1, %0" : "+x"(a) : "xm"(b));
    return a;
}
#elif (defined(__GNUC__) || defined(__clang__)) && defined(__aarch64__)
// aarch64 returns the first operand's NaN when both are quiet NaNs: the same pinning.
#define LX_ORDERED_NAN 1
static inline float lx_add(float a, float b) {
    float r;
    __asm__("fadd %s0, %s1, %s2" : "=w"(r) : "w"(a), "w"(b));
    return r;
}
static inline float lx_mul(float a, float b) {
    float r;
    __asm__("fmul %s0, %s1, %s2" : "=w"(r) : "w"(a), "w"(b));
    return r;
}
#else
#define LX_ORDERED_NAN 0
static inline float lx_add(float a, float b) {
    return a + b;
}
static inline float lx_mul(float a, float b) {
    return a * b;
}
#endif

// Approximately 1/x for a positive normal x, relative error below 1.3e-5 up to about 8e37.
// Seed from the bit pattern, then exactly two Newton steps r = (r + r) - (x r) r. The smoothers'
// time constants are defined through this approximation, so it must not be replaced by a true
// division, and each step keeps its rounding order: x*r first, times r, subtracted from r + r.
static inline float lx_fast_reciprocal(float x) {
    float r = lx_bits_to_float(LX_RECIPROCAL_MAGIC - lx_float_to_bits(x));
    for (int i = 0; i < 2; ++i) {
        const float xr = x * r;
        const float xrr = xr * r;
        const float twice = r + r;
        r = twice - xrr;
    }
    return r;
}

// Round toward zero by clearing the fraction bits of the pattern. Inputs of magnitude 2^23 and
// above, infinities and NaNs have no fraction bits and come back unchanged; |x| < 1 gives a zero
// with the sign of x.
static inline float lx_trunc(float x) {
    uint32_t b = lx_float_to_bits(x);
    const int32_t e = (int32_t)((b >> 23) & 0xffu); // biased exponent
    int32_t n = 150 - e;                            // fraction bits inside the mantissa
    if (n < 0) {
        n = 0;
    }
    if (n > 23) {
        n = 23;
    }
    b &= 0xffffffffu << n;
    if (e <= 126) {
        b &= 0x80000000u;
    }
    return lx_bits_to_float(b);
}

// Mathematical floor for every finite float, signed zeros kept (floor(-0) is -0).
static inline float lx_floor(float x) {
    const float t = lx_trunc(x);
    const float below = x - t; // negative only for a negative x with a fraction
    if ((lx_float_to_bits(t) & 0x80000000u) != 0 && below < 0.0f) {
        return t - 1.0f;
    }
    return t;
}

// Mathematical ceiling for every finite float, signed zeros kept (ceil(-0.5) is -0).
static inline float lx_ceil(float x) {
    const float t = lx_trunc(x);
    const float above = t - x; // negative only for a positive x with a fraction
    if ((lx_float_to_bits(t) & 0x80000000u) == 0 && above < 0.0f) {
        return t + 1.0f;
    }
    return t;
}

// Integral float to unsigned 64-bit. Exact for every value in [0, 2^64), including 2^63 and
// above. A float-to-integer conversion of a NaN, a negative value or a value of 2^64 and above is
// undefined behaviour in C++, so those saturate instead: NaN and negatives give 0, 2^64 and
// above (and +infinity) give UINT64_MAX. The DSP only reaches them through absurd sample rates
// or direct calls.
static inline uint64_t lx_float_to_u64_sat(float f) {
    if (!(f >= 0.0f)) {
        return 0;
    }
    if (f >= LX_TWO_POW_64) {
        return UINT64_MAX;
    }
    return (uint64_t)f;
}

// Split a sample position t >= 0 into its integer part and its fraction in [0, 1): F = floor(t),
// fraction t - F (exact in float), integer part F converted to unsigned 64-bit (saturating as
// above for the values the conversion cannot represent).
static inline void lx_split_position(float t, uint64_t* integer_part, float* fraction) {
    const float f = lx_floor(t);
    *fraction = t - f;
    *integer_part = lx_float_to_u64_sat(f);
}

// lx_split_position for t > 0 (NaN excluded), as the tap updates call it, with the same results
// in fewer instructions. For 0 < t < 2^63 the mathematical floor of t is the truncation that the
// signed 64-bit conversion performs, and that integer converts back to float exactly (it is the
// float floor(t)), so integer part and fraction are those of lx_split_position bit for bit.
static inline void lx_split_positive(float t, uint64_t* integer_part, float* fraction) {
    if (t < 9223372036854775808.0f) { // 2^63
        const int64_t i = (int64_t)t;
        *fraction = t - (float)i;
        *integer_part = (uint64_t)i;
    } else {
        lx_split_position(t, integer_part, fraction);
    }
}
