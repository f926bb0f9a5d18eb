// Shows that the real-time check of the audio path is live: one block processed through the
// built bundle with a parameter-change list that makes a heap call when the plug-in asks it for
// its count, which happens on the audio thread inside process(). Built for the real-time
// sanitizer build only; suite 45-rtsan expects this program to end with the sanitizer's report.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "module_loader.h"
#include "param_changes.h"
#include "plugin_host.h"

namespace {

int32_t VSTCALL allocatingCount(void*) {
    void* volatile block = malloc(64);
    free(block);
    return 0;
}

} // namespace

int main() {
    hostlib::Module module;
    std::string error;
    if (!hostlib::loadBundle(hostlib::defaultBundlePath(), &module, &error)) {
        fprintf(stderr, "bundle not loaded: %s\n", error.c_str());
        return 2;
    }
    int result = 2;
    {
        hostlib::Instance inst;
        if (inst.create(module.factory, &error) && inst.initialize() && inst.activate(48000.0)) {
            hostlib::ParamChanges changes;
            const IParameterChangesVtbl* original = changes.vtbl;
            IParameterChangesVtbl allocating = *original;
            allocating.getParameterCount = allocatingCount;
            changes.vtbl = &allocating;
            hostlib::ProcessBuffers buffers;
            buffers.resize(64);
            inst.process(buffers, changes.changes());
            changes.vtbl = original;
            puts("processed a block whose host callback allocates: no real-time check is active");
            result = 0;
        }
    }
    hostlib::unloadBundle(&module);
    return result;
}
