// The LV2 front end: the same engine and parameter table as the VST 3 edition behind LV2's one
// descriptor. Ports 0 to 4 are the five parameters in the table's order (plain values, as the
// host writes them), port 5 the mono input, port 6 the mono output (lv2_ports.h).
//
// Host calls: instantiate and cleanup on the host's main thread (they allocate and free);
// connect_port at any time; activate and deactivate outside run; run on the audio thread, where
// nothing allocates, locks, waits or calls the system. The delay memory is allocated once by
// instantiate at the sample rate the host names there, so activate cannot fail.
#include <stdlib.h>
#include <string.h>

#include "engine.h"
#include "lv2_abi.h"
#include "lv2_identity.h"
#include "lv2_ports.h"
#include "lx_realtime.h"
#include "params.h"

struct Lv2Instance {
    struct engine engine;
    const float* controls[kParamCount]; // the host's control ports; null until connected
    const float* input;                 // audio in; null until connected
    float* output;                      // audio out; null until connected
    float values[kParamCount];          // the plain values the engine has, by row
    void* delayMemory;                  // the engine's ring, owned here
};

// The parameters to the engine, each as the float it holds (paramConstrainToFloat) and by its
// engine index.
static void setValue(Lv2Instance* p, uint32_t row, float value) LX_NONBLOCKING {
    p->values[row] = value;
    engine_set_parameter(&p->engine, static_cast<uint32_t>(parameterInData[row].index), value);
}

// A usable rate and the ring's memory at that rate; null when either cannot be had. The engine
// starts at the parameters' defaults.
static LV2_Handle lv2Instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                                 const LV2_Feature* const*) {
    const float fs = engine_rate_from_host(sampleRate); // the VST 3 processor's rule
    if (!engine_rate_usable(fs)) {
        return nullptr;
    }
    Lv2Instance* p = static_cast<Lv2Instance*>(calloc(1, sizeof(Lv2Instance)));
    if (!p) {
        return nullptr;
    }
    engine_init(&p->engine);
    for (uint32_t i = 0; i < kParamCount; ++i) {
        setValue(p, i, static_cast<float>(parameterInData[i].def));
    }
    engine_set_sample_rate(&p->engine, fs);
    const size_t bytes = engine_mem_req(&p->engine);
    if (bytes != 0) {
        p->delayMemory = malloc(bytes);
        if (!p->delayMemory) {
            free(p);
            return nullptr;
        }
        engine_mem_set(&p->engine, p->delayMemory);
    }
    engine_reset(&p->engine);
    return p;
}

// Stores the host's buffer for a port; an index past the last port is ignored. Any thread, also
// while active (never during run).
static void lv2ConnectPort(LV2_Handle instance, uint32_t port, void* data) {
    Lv2Instance* p = static_cast<Lv2Instance*>(instance);
    if (port < kParamCount) {
        p->controls[port] = static_cast<const float*>(data);
    } else if (port == kPortAudioIn) {
        p->input = static_cast<const float*>(data);
    } else if (port == kPortAudioOut) {
        p->output = static_cast<float*>(data);
    }
}

// A fresh start: the ring emptied and every glide on its target, at the values the engine holds
// (the defaults, or the last ones run took). Reads no port: the host may connect them later.
static void lv2Activate(LV2_Handle instance) {
    engine_reset(&static_cast<Lv2Instance*>(instance)->engine);
}

// The values the host wrote, taken at the start of the block: each clamped to its range as the
// VST 3 processor clamps a normalized value's plain value; one that is not a number is ignored
// and the parameter keeps its value. A value that differs from the engine's starts a glide.
static void takeControls(Lv2Instance* p) LX_NONBLOCKING {
    for (uint32_t i = 0; i < kParamCount; ++i) {
        const float* port = p->controls[i];
        if (!port) {
            continue;
        }
        const float written = *port;
        if (written != written) {
            continue; // NaN: never reaches the engine
        }
        const float value = paramConstrainToFloat(&parameterInData[i], written);
        if (value != p->values[i]) {
            setValue(p, i, value);
        }
    }
}

// One block. Without an input buffer the output is silent; without an output buffer nothing is
// written. A block of 0 samples still takes the control values and does the engine's
// once-per-block work.
static void lv2Run(LV2_Handle instance, uint32_t sampleCount) LX_NONBLOCKING {
    Lv2Instance* p = static_cast<Lv2Instance*>(instance);
    const uint32_t callerMode = lx_denormals_enter();
    takeControls(p);
    const size_t n = sampleCount;
    if (n == 0 || (p->input && p->output)) {
        const float* inputs[1] = {p->input};
        float* outputs[1] = {p->output};
        engine_process(&p->engine, inputs, outputs, n);
    } else if (p->output) {
        memset(p->output, 0, n * sizeof(float));
    }
    lx_denormals_leave(callerMode);
}

static void lv2Deactivate(LV2_Handle) {}

static void lv2Cleanup(LV2_Handle instance) {
    Lv2Instance* p = static_cast<Lv2Instance*>(instance);
    free(p->delayMemory);
    free(p);
}

// No extension: every host can run the plug-in with the core interface alone.
static const void* lv2ExtensionData(const char*) {
    return nullptr;
}

static const LV2_Descriptor lv2Descriptor = {
    .URI = COMBVANE_LV2_URI,
    .instantiate = lv2Instantiate,
    .connect_port = lv2ConnectPort,
    .activate = lv2Activate,
    .run = lv2Run,
    .deactivate = lv2Deactivate,
    .cleanup = lv2Cleanup,
    .extension_data = lv2ExtensionData,
};

// The module's one export: the plug-in at index 0, null past it.
extern "C" __attribute__((visibility("default"))) const LV2_Descriptor*
lv2_descriptor(uint32_t index) {
    return index == 0 ? &lv2Descriptor : nullptr;
}
