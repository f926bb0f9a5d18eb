// A fixed run of the built module through its exports, for instruction counts under qemu with
// bench/qemu_insn_count.c (bench/qemu_count.sh runs it for each processor):
//   module_count_run STATE BLOCK
// loads the bundle like a host ($COMBVANE_BUNDLE, else this tree's), activates one instance at
// 48 kHz with mono buses, brings it into STATE, runs one second of noise to fill the delay lines
// and settle, and then processes 49152 samples in blocks of BLOCK samples inside a counting
// window limited to the module's code (a marker system call tells the counter the window and the
// address range; natively it only fails). STATE:
//   settled   delays 10.3 / 250.7 ms, blend 0.7, feedforward 0.5, feedback 0.8, set once
//   gliding   every block brings new values for all five (the settled ones and 12 / 240 ms,
//             0.3, -0.5, 0.5, in turn), so every block glides
//   defaults  the parameters' defaults (pass-through)
//   short_fb  as settled with a feedback delay of 0.1 ms (4.8 samples) and feedback 0.9
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "expected_params.h"
#include "module_loader.h"
#include "param_changes.h"
#include "plugin_host.h"
#include "results.h"
#include "signals.h"

namespace {

constexpr long kMarker = 0x4c58; // bench/qemu_insn_count.c
constexpr int kWarmupSamples = 48000;
constexpr int kSamples = 49152;

struct Values {
    double ffMs, fbMs, blend, ff, fb;
};
constexpr Values kSettled = {10.3, 250.7, 0.7, 0.5, 0.8};
constexpr Values kOther = {12.0, 240.0, 0.3, -0.5, 0.5};
constexpr Values kShortFb = {10.3, 0.1, 0.7, 0.5, 0.9};

void addValues(hostlib::ParamChanges* list, const Values& v) {
    const double plain[5] = {v.ffMs, v.fbMs, v.blend, v.ff, v.fb};
    for (uint32_t k = 0; k < 5; ++k) {
        list->add(testsupport::kParamIds[k], 0, testsupport::hostNormalizedOf(k, plain[k]));
    }
}

// The executable segments of the loaded module, as one address range.
struct Range {
    const char* suffix;
    uintptr_t lo = UINTPTR_MAX, hi = 0;
};
int findModule(struct dl_phdr_info* info, size_t, void* data) {
    Range* r = static_cast<Range*>(data);
    const size_t n = strlen(info->dlpi_name), m = strlen(r->suffix);
    if (n < m || strcmp(info->dlpi_name + n - m, r->suffix) != 0) {
        return 0;
    }
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type == PT_LOAD && (p.p_flags & PF_X)) {
            const uintptr_t lo = info->dlpi_addr + p.p_vaddr;
            r->lo = lo < r->lo ? lo : r->lo;
            r->hi = lo + p.p_memsz > r->hi ? lo + p.p_memsz : r->hi;
        }
    }
    return 1;
}

// The host's side of the blocks: the change lists of the state, the input, process().
struct Run {
    IAudioProcessor* processor = nullptr;
    std::string state;
    int block = 0;
    hostlib::ParamChanges lists[2];
    std::vector<float> noise;
    hostlib::ProcessBuffers buffers;
    double checksum = 0.0;
    bool failed = false;

    void blocks(int first, int count) {
        for (int b = first; b < first + count; ++b) {
            IParameterChanges* changes = nullptr;
            if (state == "gliding") {
                changes = lists[b & 1].changes();
            } else if (state != "defaults" && b == 0) {
                changes = lists[0].changes();
            }
            const size_t at = (size_t)b * block % noise.size();
            for (int i = 0; i < block; ++i) {
                buffers.in[0][i] = noise[(at + i) % noise.size()];
            }
            ProcessData* data = buffers.get(changes);
            if (processor->vtbl->process(processor, data) != hostlib::kOk) {
                failed = true;
            }
            checksum += buffers.out[0][block - 1];
        }
    }
};

} // namespace

// The counted blocks, out of line so that valgrind --tool=callgrind can count the same ones
// (--toggle-collect=counted_blocks*) for a cross-check of the counter on x86-64.
__attribute__((noinline)) void counted_blocks(Run* run, int first, int count, const Range& range) {
    syscall(kMarker, 1L, (long)range.lo, (long)range.hi);
    run->blocks(first, count);
    syscall(kMarker, 2L);
}

int main(int argc, char** argv) {
    const std::string state = argc > 1 ? argv[1] : "";
    const int block = argc > 2 ? atoi(argv[2]) : 0;
    if ((state != "settled" && state != "gliding" && state != "defaults" && state != "short_fb") ||
        block < 1 || block > 4096 || kSamples % block != 0) {
        fprintf(stderr, "usage: %s settled|gliding|defaults|short_fb BLOCK (dividing %d)\n",
                argv[0], kSamples);
        return 2;
    }
    hostlib::Module module;
    std::string error;
    if (!hostlib::loadBundle(hostlib::defaultBundlePath(), &module, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Range range;
    range.suffix = "/combvane.so";
    dl_iterate_phdr(findModule, &range);
    if (range.hi <= range.lo) {
        fprintf(stderr, "%s: the module's code was not found\n", module.binaryPath.c_str());
        return 1;
    }
    int rc = 0;
    double checksum = 0.0;
    {
        hostlib::Instance instance;
        if (!instance.create(module.factory, &error) || !instance.initialize() ||
            !instance.activate(48000.0, 4096)) {
            fprintf(stderr, "could not start the instance: %s\n", error.c_str());
            return 1;
        }
        Run run;
        run.processor = instance.processor;
        run.state = state;
        run.block = block;
        addValues(&run.lists[0], state == "short_fb" ? kShortFb : kSettled);
        addValues(&run.lists[1], kOther);
        run.noise = testsupport::noise(kWarmupSamples + kSamples, 0x2545f491u);
        run.buffers.resize(block);
        const int warmupBlocks = (kWarmupSamples + block - 1) / block;
        run.blocks(0, warmupBlocks);
        counted_blocks(&run, warmupBlocks, kSamples / block, range);
        rc = run.failed ? 1 : 0;
        checksum = run.checksum;
    }
    printf("%s block %d samples %d checksum %.9g\n", state.c_str(), block, kSamples, checksum);
    hostlib::unloadBundle(&module);
    return rc;
}
