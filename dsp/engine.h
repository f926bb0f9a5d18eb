// The effect as the audio processor sees it: one comb filter with a maximum delay of 1 s, driven
// by parameter index and plain value. Allocates nothing, locks nothing, cannot fail.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lx_comb.h"

struct engine {
    lx_comb_coeffs comb_coeffs;
    lx_comb_state comb_state;
};

void engine_init(engine* e);
void engine_set_sample_rate(engine* e, float fs);
size_t engine_mem_req(const engine* e); // bytes
void engine_mem_set(engine* e, void* memory);
void engine_reset(engine* e);
// index: the parameter's data index (0 ff delay ms, 1 fb delay ms, 2 blend, 3 ff, 4 fb).
void engine_set_parameter(engine* e, uint32_t index, float value);
// Mono: the first input channel into the first output channel; they may be the same buffer.
void engine_process(engine* e, const float* const* inputs, float* const* outputs, size_t n);
