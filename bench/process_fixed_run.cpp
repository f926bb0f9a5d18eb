// A fixed run of the plug-in's process() for instruction counts: process_fixed_run MODE [SAMPLES]
// loads the built bundle like a host, activates one instance at 48 kHz with mono buses and calls
// process() 4096 times on blocks of SAMPLES samples (default 0). MODE:
//   null   no parameter change list (inputParameterChanges null)
//   empty  a change list without queues
//   five   a change list with one point at offset 0 for each of the five parameters; two such
//          lists with different values alternate, so every call applies five real changes
//   alternate  the calls alternate between five changes (fixed_process_call_changes) and no
//          change list (fixed_process_call_quiet): all five keep gliding through both kinds of
//          block, so the difference between the two is what the five changes cost
//   settled  the first call sets 10.3 ms, 250.7 ms, 0.7, 0.5 and 0.8 (which apply at once),
//          every later one has no change list: a settled filter
//   floor-null, floor-empty  the calls of null and empty, made to floor_process below instead
// bench/callgrind.sh counts the instructions inside pluginProcess, split into the module's own
// and the host's queue calls.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "expected_params.h"
#include "module_loader.h"
#include "param_changes.h"
#include "plugin_host.h"
#include "results.h"

namespace {

constexpr int kCalls = 4096;

using testsupport::kParamIds;

} // namespace

// A floor for the per-call cost: about the least a process() can do and still be a VST 3
// effect with automatable parameters: look at the change list (each queue's last point taken as
// the new value of the one parameter it knows), return for a block without samples, otherwise
// copy the input. No floating-point modes, no state exchange, no smoothing.
struct FloorEffect {
    double gain = 1.0;
};
static FloorEffect floorEffect;

extern "C" __attribute__((noinline)) tresult floor_process(void*, ProcessData* data) {
    if (!data) {
        return hostlib::kOk;
    }
    if (IParameterChanges* changes = data->inputParameterChanges) {
        const int32_t count = changes->vtbl->getParameterCount(changes);
        for (int32_t i = 0; i < count; ++i) {
            IParamValueQueue* q = changes->vtbl->getParameterData(changes, i);
            if (!q) {
                continue;
            }
            const int32_t points = q->vtbl->getPointCount(q);
            int32_t offset = 0;
            double value = 0.0;
            if (points > 0 && q->vtbl->getPoint(q, points - 1, &offset, &value) == hostlib::kOk &&
                q->vtbl->getParameterId(q) == kParamIds[testsupport::kBlend]) {
                floorEffect.gain = value;
            }
        }
    }
    if (data->numSamples <= 0 || data->numInputs < 1 || data->numOutputs < 1) {
        return hostlib::kOk;
    }
    const float* in = data->inputs[0].channelBuffers32[0];
    float* out = data->outputs[0].channelBuffers32[0];
    for (int32_t i = 0; i < data->numSamples; ++i) {
        out[i] = in[i];
    }
    return hostlib::kOk;
}

// Kept out of line so that the measurement can be limited to the calls.
__attribute__((noinline)) tresult fixed_process_call(IAudioProcessor* p, ProcessData* data) {
    return p->vtbl->process(p, data);
}
__attribute__((noinline)) tresult fixed_process_call_changes(IAudioProcessor* p,
                                                             ProcessData* data) {
    return p->vtbl->process(p, data);
}
__attribute__((noinline)) tresult fixed_process_call_quiet(IAudioProcessor* p, ProcessData* data) {
    return p->vtbl->process(p, data);
}
__attribute__((noinline)) tresult fixed_floor_call(ProcessData* data) {
    return floor_process(nullptr, data);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s null|empty|five [SAMPLES]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const int32_t samples = argc > 2 ? atoi(argv[2]) : 0;
    if ((mode != "null" && mode != "empty" && mode != "five" && mode != "alternate" &&
         mode != "settled" && mode != "floor-null" && mode != "floor-empty") ||
        samples < 0) {
        fprintf(stderr, "bad arguments\n");
        return 2;
    }
    hostlib::Module module;
    std::string error;
    if (!hostlib::loadBundle(hostlib::defaultBundlePath(), &module, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    int rc = 0;
    {
        hostlib::Instance instance;
        if (!instance.create(module.factory, &error) || !instance.initialize() ||
            !instance.activate(48000.0, 4096)) {
            fprintf(stderr, "could not start the instance: %s\n", error.c_str());
            return 1;
        }
        hostlib::ParamChanges lists[2];
        for (int l = 0; l < 2; ++l) {
            for (int k = 0; k < 5; ++k) {
                lists[l].add(kParamIds[k], 0, l == 0 ? 0.25 + 0.1 * k : 0.5 + 0.05 * k);
            }
        }
        hostlib::ParamChanges settled;
        const double settledValues[5] = {0.0103, 0.2507, 0.7, 0.75, 0.9004004004004004};
        for (int k = 0; k < 5; ++k) {
            settled.add(kParamIds[k], 0, settledValues[k]);
        }
        hostlib::ParamChanges none;
        hostlib::ProcessBuffers buffers;
        buffers.resize(samples);
        for (int call = 0; call < kCalls; ++call) {
            IParameterChanges* changes = nullptr;
            if (mode == "empty" || mode == "floor-empty") {
                changes = none.changes();
            } else if (mode == "five") {
                changes = lists[call & 1].changes();
            } else if (mode == "settled" && call == 0) {
                changes = settled.changes();
            } else if (mode == "alternate" && (call & 1) == 0) {
                changes = lists[(call >> 1) & 1].changes();
            }
            ProcessData* data = buffers.get(changes);
            tresult r;
            if (mode == "floor-null" || mode == "floor-empty") {
                r = fixed_floor_call(data);
            } else if (mode == "alternate") {
                r = changes ? fixed_process_call_changes(instance.processor, data)
                            : fixed_process_call_quiet(instance.processor, data);
            } else {
                r = fixed_process_call(instance.processor, data);
            }
            if (r != hostlib::kOk) {
                rc = 1;
            }
        }
        printf("%s: %d calls of %d samples\n", mode.c_str(), kCalls, samples);
    }
    hostlib::unloadBundle(&module);
    return rc;
}
