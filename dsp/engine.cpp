#include "engine.h"
void engine_init(engine*) {}
void engine_set_sample_rate(engine*, float) {}
size_t engine_mem_req(const engine*) {
    return 0;
}
void engine_mem_set(engine*, void*) {}
void engine_reset(engine*) {}
void engine_set_parameter(engine*, uint32_t, float) {}
void engine_process(engine*, const float* const*, float* const*, size_t) {}
