// The built bundle's process() against the one-sample-at-a-time form of the engine
// (lx_comb_process_each), linked into the test and driven the way the processor drives its
// engine: the same plain values before the same blocks, with denormals flushed as in process().
// Random host sessions (rates, block sizes 0 and 1 included, automation at random block edges,
// holds long enough for glides to settle, signals with impulses, DC, silence, denormals, NaN and
// infinities) must give identical output bits.
#include <gtest/gtest.h>

#include <string.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine.h"
#include "engine_rig.h"
#include "expected_params.h"
#include "module_loader.h"
#include "param_changes.h"
#include "params.h"
#include "plugin_host.h"
#include "results.h"
#include "signals.h"

namespace {

using testsupport::kParamIds;
using Random = testsupport::TestRandom;
using testsupport::bitsOf;
using testsupport::floatOf;

// The engine the processor should be running, stepped by the per-sample form, with the plain
// values the processor would hold.
struct Reference : testsupport::EngineRig {
    float values[kParamCount];

    Reference() : EngineRig(kAsProcessor) {
        for (uint32_t k = 0; k < kParamCount; ++k) {
            values[k] = (float)testsupport::kParams[k].def;
        }
    }
    // A host point at offset 0 for parameter row k, mapped as the processor maps it.
    void apply(uint32_t k, double normalized) {
        const ParameterData* row = &parameterInData[k];
        const double plain = paramConstrain(row, paramNormalizedToPlain(row, normalized));
        if (plain == (double)values[k]) {
            return;
        }
        values[k] = (float)plain;
        set((uint32_t)row->index, values[k]);
    }
};

// Normalized values: anywhere in the range, at its ends, and at the settings that take the fast
// path's special cases (feedback delay 0: the one-sample minimum; feedback coefficient 0).
double pick_normalized(Random& r, uint32_t k) {
    switch (r.next() % 6) {
    case 0:
        return 0.0;
    case 1:
        return 1.0;
    case 2:
        return k == 4 ? 0.5 : r.unit() * 0.01; // coefficient 0, or a short delay
    default:
        return r.unit();
    }
}

void fill(Random& r, std::vector<float>& x) {
    const uint32_t kind = r.next() % 10;
    const float dc = r.uniform(-1.0f, 1.0f);
    for (float& v : x) {
        switch (kind) {
        case 0:
            v = r.chance(2) ? 1.0f : 0.0f; // impulses
            break;
        case 1:
            v = dc;
            break;
        case 2:
            v = 0.0f;
            break;
        case 3:
            v = floatOf(r.next() & 0x807fffffu); // denormal range
            break;
        case 4:
            v = r.chance(3) ? std::numeric_limits<float>::quiet_NaN() : r.uniform(-1.0f, 1.0f);
            break;
        case 5:
            v = r.chance(3) ? (r.chance(50) ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity()
                            : r.uniform(-1.0f, 1.0f);
            break;
        default:
            v = r.uniform(-1.0f, 1.0f);
            break;
        }
    }
}

size_t pick_block(Random& r) {
    const uint32_t p = r.next() % 10;
    if (p < 2) {
        return r.next() % 3; // 0, 1, 2
    }
    if (p < 7) {
        const size_t host[] = {32, 64, 128, 256, 512, 1024, 4096};
        return host[r.next() % 7];
    }
    return 1 + r.next() % 700;
}

class HostFastPath : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(hostlib::loadBundle(hostlib::defaultBundlePath(), &module, &error)) << error;
    }
    static void TearDownTestSuite() { hostlib::unloadBundle(&module); }
    static hostlib::Module module;
};
hostlib::Module HostFastPath::module;

TEST_F(HostFastPath, RandomSessionsMatchThePerSampleForm) {
    const double rates[] = {44100.0, 48000.0, 96000.0, 8000.0, 22050.0, 192000.0};
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        Random r{seed * 0x9e3779b97f4a7c15ull};
        const double rate = rates[r.next() % 6];
        hostlib::Instance instance;
        std::string error;
        ASSERT_TRUE(instance.create(module.factory, &error)) << error;
        ASSERT_TRUE(instance.initialize());
        ASSERT_TRUE(instance.activate(rate, 4096));
        Reference ref;
        ref.activate((float)rate);
        hostlib::ProcessBuffers buffers;
        std::vector<float> expected;
        uint32_t hold = 0;
        for (int block = 0; block < 200; ++block) {
            hostlib::ParamChanges changes;
            if (hold > 0) {
                --hold;
            } else {
                for (uint32_t k = 0; k < kParamCount; ++k) {
                    if (r.chance(25)) {
                        const double v = pick_normalized(r, k);
                        changes.add(kParamIds[k], 0, v);
                        ref.apply((uint32_t)parameterInfoToDataIndex[paramIdToIndex(kParamIds[k])],
                                  v);
                    }
                }
                if (r.chance(15)) {
                    hold = 10 + r.next() % 40; // let the glides reach their fixed points
                }
            }
            const size_t n = pick_block(r);
            buffers.resize((int32_t)n);
            fill(r, buffers.in[0]);
            expected.assign(n, 0.0f);
            ref.processEach(buffers.in[0].data(), expected.data(), n);
            ASSERT_EQ(instance.process(buffers, changes.changes()), hostlib::kOk);
            for (size_t i = 0; i < n; ++i) {
                const float got = buffers.out[0][i];
                // Both sides' NaN payloads are pinned down by the engine's ordered operations.
                ASSERT_EQ(bitsOf(got), bitsOf(expected[i]))
                    << "seed " << seed << " rate " << rate << " block " << block << " size " << n
                    << " sample " << i;
            }
        }
    }
}

} // namespace
