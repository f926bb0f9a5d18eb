// Numeric approximations used on the DSP paths instead of the math library: a fast reciprocal
// and bit-mask truncation, floor and ceiling of 32-bit floats, plus the split of a sample
// position into an integer index and a fraction.
#pragma once

#include <stdint.h>

float lx_fast_reciprocal(float x);
float lx_trunc(float x);
float lx_floor(float x);
float lx_ceil(float x);
void lx_split_position(float t, uint64_t* integer_part, float* fraction);
