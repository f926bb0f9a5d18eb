// The comb filter: its definition (lx_comb_process_sample in lx_comb.h, run one sample at a time
// by lx_comb_process_each). lx_comb_fast.cpp runs each block through the fastest kernel able to
// give the same bits.
#include "lx_comb.h"

#include "lx_comb_kernels.h" // lx_glide_lean_ok

void lx_comb_init(lx_comb_coeffs* c, float max_delay) {
    lx_delay_init(&c->delay, max_delay);
    lx_smoothed_coeff_init(&c->blend, 1.0f);
    lx_smoothed_coeff_init(&c->ff, 0.0f);
    lx_smoothed_coeff_init(&c->fb, 0.0f);
    lx_smoother_init(&c->delay_smoother, LX_SMOOTHER_CUTOFF_HZ, LX_COMB_DELAY_SNAP_S);
    c->ff_delay = 0.0f;
    c->fb_delay = 0.0f;
    c->rate_lanes = {};
}

void lx_comb_set_sample_rate(lx_comb_coeffs* c, float fs) {
    lx_delay_set_sample_rate(&c->delay, fs);
    lx_smoothed_coeff_set_sample_rate(&c->blend, fs);
    lx_smoothed_coeff_set_sample_rate(&c->ff, fs);
    lx_smoothed_coeff_set_sample_rate(&c->fb, fs);
    // Nothing marks the delay smoother stale later, so its derived values are computed here.
    lx_smoother_set_sample_rate(&c->delay_smoother, fs);
    lx_smoother_reset_coeffs(&c->delay_smoother);
    c->fs = fs;
    // The limits only where groups can work (lx_glide_groups_ok, lx_glide_lean_ok): there every
    // position is exact in an int32_t and in a float.
    const uint64_t length = c->delay.length;
    const bool groups = length >= 8 && lx_glide_lean_ok(length);
    lx_comb_rate_lanes* r = &c->rate_lanes;
    for (int k = 0; k < 4; ++k) {
        r->fs[k] = fs;
        r->delay_coeff[k] = c->delay_smoother.coeff;
        r->delay_thresh2[k] = c->delay_smoother.thresh2;
        r->ff_limit[k] = groups ? (float)(int32_t)(length - 4) : 0.0f;
        r->fb_limit[k] = groups ? (float)(int32_t)(length - 1) : 0.0f;
    }
}

size_t lx_comb_mem_req(const lx_comb_coeffs* c) {
    return lx_delay_mem_req(&c->delay);
}

void lx_comb_mem_set(const lx_comb_coeffs* c, lx_comb_state* s, void* memory) {
    lx_delay_mem_set(&s->delay, lx_comb_mem_req(c) != 0 ? memory : nullptr);
}

void lx_comb_reset_coeffs(lx_comb_coeffs* c) {
    lx_smoothed_coeff_reset(&c->blend);
    lx_smoothed_coeff_reset(&c->ff);
    lx_smoothed_coeff_reset(&c->fb);
    c->ff_delay_cur = c->ff_delay;
    c->fb_delay_cur = c->fb_delay;
    lx_comb_do_update_coeffs(c, true);
}

// Fill the ring with the value v settles to for a constant input x0, v = x0 / (1 - g), so a
// steady input passes without a transient. This is the one true division of the filter; g = +-1
// has no steady state and gets a silent ring.
void lx_comb_reset_state(const lx_comb_coeffs* c, lx_comb_state* s, float x0) {
    const float g = c->fb.current;
    float fill = 0.0f;
    if (!(g == 1.0f || g == -1.0f)) {
        const float den = 1.0f - g;
        fill = x0 / den;
    }
    lx_delay_reset_state(&c->delay, &s->delay, fill);
}

void lx_comb_process_each(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y, size_t n) {
    lx_comb_block_start(c);
    if (s->delay.buffer == nullptr) {
        for (size_t i = 0; i < n; ++i) {
            y[i] = 0.0f;
        }
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        y[i] = lx_comb_process_sample(c, s, x[i]);
    }
}

#if LX_COMB_REFERENCE
// Built with the reference form only (COMBVANE_DSP_REFERENCE): every block sample by sample.
void lx_comb_process(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y, size_t n) {
    lx_comb_process_each(c, s, x, y, n);
}

void lx_comb_process_memo(lx_comb_coeffs* c, lx_comb_state* s, const float* x, float* y, size_t n,
                          lx_comb_memo* m) {
    (void)m;
    lx_comb_process_each(c, s, x, y, n);
}
#endif
