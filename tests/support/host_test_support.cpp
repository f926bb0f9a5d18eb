/*
 * Gives the host tests two ways to get a result: running a program with its stdout and stderr sent
 * to files and read back, and driving the plug-in in-process through hostlib. The two meet in the
 * tests, which can feed one generated signal to both and compare. Captured output goes into the
 * current test's folder, so running a program needs a test in progress. Most failures here are
 * recorded as gtest expectations, after which the helper still returns a value.
 */
#include "host_test_support.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "audio_io.h"
#include "memory_stream.h"
#include "module_loader.h"
#include "param_changes.h"
#include "plugin_host.h"
#include "programs.h"
#include "render.h"

namespace hosttest {

Outcome runProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env) {
    // Counts on through the whole process, so a second run in the same test gets its own files
    // instead of overwriting the first run's.
    static int counter = 0;
    const std::string base = scratch() + "/run" + std::to_string(++counter);
    const std::string outPath = base + ".out", errPath = base + ".err";
    Outcome run;
    run.status = testsupport::runProgramInto(program, args, env, {}, outPath, errPath).status;
    run.out = testsupport::readText(outPath);
    run.err = testsupport::readText(errPath);
    return run;
}

Outcome runHost(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    return runProgram(COMBVANE_HOST_EXE, args, env);
}

// gtest has no current test info outside a running test, so call this only from a test or its
// per-test setup.
std::string scratch() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized tests have slashes in their names, which would otherwise become nested
    // folders.
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    const std::string dir = std::string(COMBVANE_TEST_TMP) + "/" + name;
    // Remembers the last folder made: the first call in a test empties it, and later calls return
    // it with the files written since.
    static std::string made;
    if (made != dir) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        made = dir;
    }
    return dir;
}

std::string combvaneBundle() {
    return hostlib::defaultBundlePath();
}
std::string fixtureBundle() {
    return COMBVANE_FIXTURE_BUNDLE;
}

void writeWav(const std::string& path, const Channels& channels, int rate) {
    std::string error;
    // ASSERT_TRUE needs a void function and leaves only this one; the calling test runs on.
    ASSERT_TRUE(chost::writeAudioFile(path, channels, rate, &error)) << error;
}

Channels readWav(const std::string& path, double* rate) {
    Channels c;
    std::string error;
    EXPECT_TRUE(chost::readAudioFile(path, &c, rate, &error)) << error;
    return c;
}

std::vector<float> signal(size_t frames, uint32_t seed) {
    std::vector<float> s(frames);
    // The + 1 lets seed 0 start at 1, since the shift and xor steps can never leave a state of
    // zero.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < frames; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const double noise = double(int32_t(x)) / 2147483648.0;
        // The burst restarts at 1 every 3000 frames and has decayed to about 0.0006 by the end.
        // Noise peaks at 0.5 and the tone at 0.2, so samples stay within 0.7 of zero.
        const double burst = exp(-double(i % 3000) / 400.0);
        const double tone = 0.2 * sin(double(i) * (0.01 + 0.003 * seed));
        s[i] = float(0.5 * noise * burst + tone);
    }
    return s;
}

namespace {

// Keeps the module loaded for its own lifetime. Declare it before any instance made from its
// factory.
struct Oracle {
    hostlib::Module module;
    Oracle() {
        std::string error;
        EXPECT_TRUE(hostlib::loadBundle(combvaneBundle(), &module, &error)) << error;
    }
    ~Oracle() { hostlib::unloadBundle(&module); }
};

} // namespace

std::vector<float> oracleRender(const std::vector<float>& in, double rate, int32_t block,
                                const std::vector<Change>& changes,
                                const std::vector<RampChange>& ramps) {
    Oracle o;
    hostlib::Instance inst;
    std::string error;
    EXPECT_TRUE(inst.create(o.module.factory, &error)) << error;
    EXPECT_TRUE(inst.initialize());
    EXPECT_TRUE(inst.syncController());
    EXPECT_TRUE(inst.activate(rate, block));
    std::vector<float> out;
    hostlib::ProcessBuffers buffers;
    hostlib::ParamChanges pc;
    const int64_t total = int64_t(in.size());
    // Rounds up: 1000 frames in blocks of 256 give 4 blocks, the last of 232 frames. Empty input
    // gives none; block must be positive.
    const int64_t blocks = (total + block - 1) / block;
    for (int64_t b = 0; b < blocks; ++b) {
        const int32_t n = int32_t(std::min<int64_t>(block, total - b * block));
        buffers.resize(n);
        std::copy(in.begin() + b * block, in.begin() + b * block + n, buffers.in[0].begin());
        pc.clear();
        if (b == 0) {
            for (const Change& c : changes) {
                pc.add(c.id, 0, c.value);
            }
        }
        for (const RampChange& r : ramps) {
            // For 0 to 1 over those 1000 frames, the blocks get 0, 0.256, 0.512 and 0.768; the end
            // value itself is never sent.
            pc.add(r.id, 0, r.from + (r.to - r.from) * (double(b * block) / double(total)));
        }
        inst.process(buffers, pc.changes());
        out.insert(out.end(), buffers.out[0].begin(), buffers.out[0].end());
    }
    // The instance must go before the module's code is unloaded on return.
    inst.destroy();
    return out;
}

double oracleValue(uint32_t id, const std::string& text) {
    Oracle o;
    hostlib::Instance inst;
    std::string error;
    EXPECT_TRUE(inst.create(o.module.factory, &error)) << error;
    EXPECT_TRUE(inst.initialize());
    // Widens byte by byte, so the text must be plain ASCII.
    std::u16string t(text.begin(), text.end());
    t.push_back(0);
    // Outside the normalized range of 0 to 1, so it can't pass for a real value.
    double v = -1.0;
    EXPECT_EQ(inst.controller->vtbl->getParamValueByString(inst.controller, id, t.data(), &v), 0);
    inst.destroy();
    return v;
}

std::vector<std::string> squeezedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) {
        std::string out;
        for (char c : line) {
            if (c == ' ' || c == '\t') {
                // Skips a blank at the start or after another: "  a \t b" becomes "a b". Empty
                // lines are kept as empty strings.
                if (!out.empty() && out.back() != ' ') {
                    out += ' ';
                }
            } else {
                out += c;
            }
        }
        while (!out.empty() && out.back() == ' ') {
            out.pop_back();
        }
        lines.push_back(out);
    }
    return lines;
}

// Compares whole lines, so the wanted text must already be squeezed and a partial match doesn't
// count.
bool hasLine(const std::string& text, const std::string& squeezedLine) {
    for (const std::string& l : squeezedLines(text)) {
        if (l == squeezedLine) {
            return true;
        }
    }
    return false;
}

} // namespace hosttest
