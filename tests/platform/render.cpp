// Renders one fixed host session through the built bundle and prints everything the module
// produced, one item per line: every output sample as its 32-bit pattern, the state blob, and
// the controller's values and texts for a set of inputs. The same program is built for every
// platform, so two builds can be compared line by line:
//
//   combvane_render [--bundle DIR] --out FILE       write the rendering to FILE
//   combvane_render [--bundle DIR] --compare FILE   render and compare with FILE (another build's)
//
// The session needs no math library on the host side (the input is integer noise and pulses),
// so any difference comes from the module.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "memory_stream.h"
#include "module_loader.h"
#include "param_changes.h"
#include "plugin_host.h"
#include "results.h"
#include "signals.h"

using namespace hostlib;

namespace {

constexpr double kSampleRate = 44100.0;
constexpr int32_t kTotalSamples = 88200;
// Block sizes in turn: odd, tiny and large ones, so every block edge case is crossed.
constexpr int32_t kBlockSizes[] = {512, 1, 7, 64, 333, 4096, 100};

// One parameter point: at an absolute sample position, a normalized value for the parameter at
// the controller's parameter index.
struct Point {
    int32_t sample;
    int32_t paramIndex;
    double normalized;
};
// Start values for all five parameters, then automation later on: delays glide, the feedback
// glides to zero in the silent stretch (so that what rings out meets the denormal input after it)
// and then turns negative, the blend moves towards the feedforward tap.
constexpr Point kAutomation[] = {
    {0, 0, 0.037},      {0, 1, 0.0061},    {0, 2, 0.7},       {0, 3, 0.8},
    {0, 4, 0.9},        {20000, 0, 0.005}, {20011, 1, 0.002}, {20011, 4, 0.97},
    {30000, 4, 0.5},    {41000, 4, 0.15},  {41000, 2, 0.3},   {41003, 2, 0.25},
    {60000, 1, 0.0301}, {60000, 0, 0.019}, {70500, 3, 0.05},  {70500, 4, 0.5},
};
// A state set in the middle of the session (five little-endian floats: both delays in ms, the
// blend, feedforward and feedback coefficients), as a host does when loading a preset.
constexpr int32_t kSetStateAt = 76000;
constexpr float kPresetValues[5] = {3.5f, 11.25f, 0.5f, -0.75f, 0.6f};

constexpr double kTextValues[] = {0.0, 0.001, 0.0125, 0.1, 1.0 / 3.0, 0.5, 0.66667, 0.999, 1.0};
const char* const kParseTexts[] = {"0", "12.5", "-0.25", "999.99", "0.3333", "1000"};

uint32_t bitsOf(float x) {
    uint32_t b;
    memcpy(&b, &x, sizeof b);
    return b;
}
uint64_t bitsOf(double x) {
    uint64_t b;
    memcpy(&b, &x, sizeof b);
    return b;
}

std::string hex(uint64_t v, int digits) {
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%0*llx", digits, static_cast<unsigned long long>(v));
    return buffer;
}

std::string utf8(const char16* s) {
    std::string out;
    for (; *s; ++s) {
        out += *s < 0x80 ? static_cast<char>(*s) : '?';
    }
    return out;
}

// Noise in [-0.125, 0.125), with a pulse every 5000 samples, a silent stretch and then a stretch
// of denormal noise (what the module flushes to zero, on every processor alike).
std::vector<float> makeInput() {
    std::vector<float> x = testsupport::noise(kTotalSamples, 0x12345678u, 0.125f);
    for (int32_t i = 0; i < kTotalSamples; ++i) {
        float& v = x[static_cast<size_t>(i)];
        if (i >= 30000 && i < 36000) {
            v = 0.0f;
        } else if (i >= 36000 && i < 38000) {
            v *= 1e-38f;
        }
        if (i % 5000 == 0) {
            v += 0.75f;
        }
    }
    return x;
}

bool render(const std::string& bundle, std::vector<std::string>* lines, std::string* error) {
    Module module;
    if (!loadBundle(bundle, &module, error)) {
        return false;
    }
    bool ok = false;
    {
        Instance instance;
        if (!instance.create(module.factory, error)) {
            unloadBundle(&module);
            return false;
        }
        ParamID ids[5] = {};
        ok = instance.initialize() && instance.syncController();
        for (int32_t i = 0; ok && i < 5; ++i) {
            ParameterInfo info{};
            ok = instance.controller->vtbl->getParameterInfo(instance.controller, i, &info) == kOk;
            ids[i] = info.id;
        }
        ok = ok && instance.activate(kSampleRate, 4096);
        if (!ok) {
            *error = "the instance could not be set up";
        }

        const std::vector<float> input = makeInput();
        ProcessBuffers buffers;
        ParamChanges changes;
        size_t nextPoint = 0;
        bool stateSet = false;
        int32_t position = 0;
        for (size_t block = 0; ok && position < kTotalSamples; ++block) {
            const int32_t size =
                std::min(kBlockSizes[block % std::size(kBlockSizes)], kTotalSamples - position);
            if (!stateSet && position >= kSetStateAt) {
                std::vector<uint8_t> blob(20);
                memcpy(blob.data(), kPresetValues, 20);
                lines->push_back("setState " + std::to_string(instance.setState(blob)));
                stateSet = true;
            }
            changes.clear();
            const size_t n = std::size(kAutomation);
            while (nextPoint < n && kAutomation[nextPoint].sample < position + size) {
                const Point& p = kAutomation[nextPoint++];
                changes.add(ids[p.paramIndex], p.sample - position, p.normalized);
            }
            buffers.resize(size);
            memcpy(buffers.in[0].data(), input.data() + position, sizeof(float) * size_t(size));
            const tresult r = instance.process(buffers, changes.changes());
            if (r != kOk) {
                *error = "process returned " + std::to_string(r);
                ok = false;
                break;
            }
            for (int32_t i = 0; i < size; ++i) {
                lines->push_back("y " + std::to_string(position + i) + " " +
                                 hex(bitsOf(buffers.out[0][size_t(i)]), 8));
            }
            position += size;
        }

        if (ok) {
            std::string state;
            for (uint8_t b : instance.getState()) {
                state += hex(b, 2);
            }
            lines->push_back("state " + state);
            for (int32_t i = 0; i < 5; ++i) {
                IEditController* c = instance.controller;
                const std::string id = hex(ids[i], 8);
                for (double v : kTextValues) {
                    String128 text = {};
                    const tresult r = c->vtbl->getParamStringByValue(c, ids[i], v, text);
                    lines->push_back(
                        "text " + id + " " + hex(bitsOf(v), 16) + " " + std::to_string(r) + " \"" +
                        utf8(text) + "\" plain " +
                        hex(bitsOf(c->vtbl->normalizedParamToPlain(c, ids[i], v)), 16));
                }
                for (const char* s : kParseTexts) {
                    String128 text = {};
                    for (size_t k = 0; s[k]; ++k) {
                        text[k] = static_cast<char16>(s[k]);
                    }
                    double value = -1.0;
                    const tresult r = c->vtbl->getParamValueByString(c, ids[i], text, &value);
                    lines->push_back("parse " + id + " \"" + s + "\" " + std::to_string(r) + " " +
                                     hex(bitsOf(value), 16));
                }
            }
        }
    }
    unloadBundle(&module);
    return ok;
}

int usage() {
    fprintf(stderr, "usage: combvane_render [--bundle DIR] (--out FILE | --compare FILE)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string bundle = defaultBundlePath();
    std::string out, compare;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--bundle") {
            bundle = argv[i + 1];
        } else if (option == "--out") {
            out = argv[i + 1];
        } else if (option == "--compare") {
            compare = argv[i + 1];
        } else {
            return usage();
        }
    }
    if (argc % 2 == 0 || out.empty() == compare.empty()) {
        return usage();
    }

    std::vector<std::string> lines;
    std::string error;
    if (!render(bundle, &lines, &error)) {
        fprintf(stderr, "rendering through %s failed: %s\n", bundle.c_str(), error.c_str());
        return 1;
    }

    if (!out.empty()) {
        std::ofstream file(out, std::ios::binary);
        for (const std::string& line : lines) {
            file << line << '\n';
        }
        if (!file) {
            fprintf(stderr, "cannot write %s\n", out.c_str());
            return 1;
        }
        printf("%zu lines written to %s\n", lines.size(), out.c_str());
        return 0;
    }

    std::ifstream file(compare, std::ios::binary);
    if (!file) {
        fprintf(stderr, "cannot read %s\n", compare.c_str());
        return 1;
    }
    std::vector<std::string> reference;
    for (std::string line; std::getline(file, line);) {
        reference.push_back(line);
    }
    size_t differing = 0;
    for (size_t i = 0; i < std::max(lines.size(), reference.size()); ++i) {
        const std::string mine = i < lines.size() ? lines[i] : "(nothing)";
        const std::string theirs = i < reference.size() ? reference[i] : "(nothing)";
        if (mine != theirs) {
            if (differing < 10) {
                printf("line %zu: this build '%s', reference '%s'\n", i + 1, mine.c_str(),
                       theirs.c_str());
            }
            ++differing;
        }
    }
    if (differing != 0) {
        printf("%zu of %zu lines differ from %s\n", differing, reference.size(), compare.c_str());
        return 1;
    }
    printf("all %zu lines identical to %s\n", lines.size(), compare.c_str());
    return 0;
}
