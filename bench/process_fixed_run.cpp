// A fixed run of the plug-in's process() for instruction counts: process_fixed_run MODE [SAMPLES]
// loads the built bundle like a host, activates one instance at 48 kHz with mono buses and calls
// process() 4096 times on blocks of SAMPLES samples (default 0). MODE:
//   null   no parameter change list (inputParameterChanges null)
//   empty  a change list without queues
//   five   a change list with one point at offset 0 for each of the five parameters; two such
//          lists with different values alternate, so every call applies five real changes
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

// Kept out of line so that the measurement can be limited to the calls.
__attribute__((noinline)) tresult fixed_process_call(IAudioProcessor* p, ProcessData* data) {
    return p->vtbl->process(p, data);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s null|empty|five [SAMPLES]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const int32_t samples = argc > 2 ? atoi(argv[2]) : 0;
    if ((mode != "null" && mode != "empty" && mode != "five") || samples < 0) {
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
        hostlib::ParamChanges none;
        hostlib::ProcessBuffers buffers;
        buffers.resize(samples);
        for (int call = 0; call < kCalls; ++call) {
            IParameterChanges* changes = nullptr;
            if (mode == "empty") {
                changes = none.changes();
            } else if (mode == "five") {
                changes = lists[call & 1].changes();
            }
            ProcessData* data = buffers.get(changes);
            if (fixed_process_call(instance.processor, data) != hostlib::kOk) {
                rc = 1;
            }
        }
        printf("%s: %d calls of %d samples\n", mode.c_str(), kCalls, samples);
    }
    hostlib::unloadBundle(&module);
    return rc;
}
