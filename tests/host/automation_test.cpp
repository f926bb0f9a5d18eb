// render --automation: breakpoints per parameter, typed as a user types values, become parameter
// points on the exact samples they name, whatever the block size.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "automation.h"
#include "host_test_support.h"

using namespace hosttest;

namespace {

// Checks how the host turns breakpoints into parameter values, first on a lane in memory and then
// through whole renders. The render tests share one path: write a WAV and a JSON file into a
// scratch folder, run the host program on them, assert its exit status, then compare the files it
// wrote. The status is asserted before the output is read, since a failed run need not leave
// anything to compare. The parameterized test at the end feeds in files that must be refused and
// looks for the reason on the error output.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The stream is a temporary, so the text is flushed and the file closed when the statement ends,
// before a test starts the host on it.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

TEST(AutomationLane, ConstantOutsideLinearBetweenSteppedWhereTimesMeet) {
    chost::Lane lane;
    // The two points at sample 300 make a step: the segment before it ends at 0.6 and the one
    // after it starts from 0.9.
    lane.points = {{100, 0.2}, {200, 0.6}, {300, 0.6}, {300, 0.9}, {400, 0.1}};
    // Outside the points the nearest value holds, so sample 0 gives 0.2 and 5000 gives 0.1.
    // Between them the value is linear: 199 is 0.2 + 0.4 * 99 / 100 = 0.596, and 350 is halfway
    // from 0.9 to 0.1. At 300 the later of the two points wins.
    const struct {
        int64_t sample;
        double value;
    } cases[] = {{0, 0.2},   {100, 0.2}, {150, 0.4}, {199, 0.596}, {200, 0.6},
                 {299, 0.6}, {300, 0.9}, {350, 0.5}, {400, 0.1},   {5000, 0.1}};
    for (const auto& c : cases) {
        EXPECT_NEAR(lane.valueAt(c.sample), c.value, 1e-12) << "sample " << c.sample;
    }
}

// A step of the feedforward coefficient from 0 to 1 at sample 3001 (the feedforward delay 0, so
// the output is (blend + feedforward) times the input): the output starts to differ from a render
// without the step exactly at that sample, at every block size, and the renders of all block
// sizes are the same bits.
TEST(AutomationRender, AStepLandsOnTheSampleItNames) {
    const std::string dir = scratch();
    const std::vector<float> in = signal(6000, 7);
    writeWav(dir + "/in.wav", {in}, 48000);
    // 0.06252083333333333 s times 48000 is sample 3001. That is inside a block at every size
    // tried, for example 57 samples into a block of 64 and one sample into a block of 100, so
    // values applied only at block starts would miss it. The file also needs a reader that takes a
    // comment, a trailing comma, and values as strings or numbers.
    writeText(dir + "/step.json", R"({
      // seconds, value as typed
      "Feedforward coefficient": [[0, "0"], [0.06252083333333333, "0"], [0.06252083333333333, 1]],
    })");
    // Rendered without automation, so on the plug-in's default values; the step file can match it
    // up to the step only because it starts from the same coefficient.
    const Outcome plain =
        runHost({"render", combvaneBundle(), "--in", dir + "/in.wav", "--out", dir + "/plain.wav"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::vector<float> reference = readWav(dir + "/plain.wav")[0];
    std::vector<float> first;
    for (const char* block : {"64", "100", "512", "1000", "4096"}) {
        const std::string out = dir + "/step" + block + ".wav";
        const Outcome r = runHost({"render", combvaneBundle(), "--in", dir + "/in.wav", "--out",
                                   out, "--automation", dir + "/step.json", "--block", block});
        ASSERT_EQ(r.status, 0) << r.err;
        // Times are shown with three decimals, so 0.06252 s reads 0.063.
        EXPECT_TRUE(hasLine(r.out, "automate Feedforward coefficient: 3 breakpoints from 0.00 at "
                                   "0.000 s to 1.00 at 0.063 s"))
            << r.out;
        const std::vector<float> stepped = readWav(out)[0];
        // The loop below is bounded by stepped alone, so the lengths must agree before reference
        // is indexed.
        ASSERT_EQ(stepped.size(), reference.size());
        size_t differs = 0;
        while (differs < stepped.size() && stepped[differs] == reference[differs]) {
            ++differs;
        }
        // Samples 0 to 3000 must match and 3001 must not. Without any difference the count would
        // be 6000.
        EXPECT_EQ(differs, 3001u) << "block " << block;
        // The render at block 64 becomes the yardstick; the later sizes must equal it with no
        // tolerance.
        if (first.empty()) {
            first = stepped;
        } else {
            EXPECT_EQ(stepped, first) << "block " << block;
        }
    }
}

// --ramp is two breakpoints: the value moves from the first sample on, not per block.
// A breakpoint's value given as a JSON number is read with all its digits: eight significant
// digits as numbers and as the same texts in strings give the same file, byte for byte (a value
// cut to six digits would move the delay and change the samples).
TEST(AutomationRender, NumbersKeepEveryDigit) {
    const std::string dir = scratch();
    writeWav(dir + "/in.wav", {signal(9600, 11)}, 48000);
    // At 48000 Hz the delay moves until sample 4800, half of the input, and then holds 87.654321.
    // The single coefficient point holds for the whole render.
    writeText(dir + "/numbers.json",
              R"({"Feedback delay": [[0, 12.345678], [0.1, 87.654321]],
                  "Feedback coefficient": [[0, 0.61234567]]})");
    writeText(dir + "/texts.json",
              R"({"Feedback delay": [[0, "12.345678"], [0.1, "87.654321"]],
                  "Feedback coefficient": [[0, "0.61234567"]]})");
    std::string files[2];
    for (int k = 0; k < 2; ++k) {
        const std::string name = k == 0 ? "numbers" : "texts";
        const std::string out = dir + "/" + name + ".wav";
        const Outcome r = runHost({"render", combvaneBundle(), "--in", dir + "/in.wav", "--out",
                                   out, "--automation", dir + "/" + name + ".json"});
        ASSERT_EQ(r.status, 0) << r.err;
        // The raw file is read rather than the decoded samples, so the WAV header is compared as
        // well.
        std::ifstream f(out, std::ios::binary);
        files[k].assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // Two outputs that could not be read would both be empty and compare equal; this rules that
    // out.
    ASSERT_FALSE(files[0].empty());
    // Comparing inside EXPECT_TRUE keeps a failure from printing two binary files, as EXPECT_EQ
    // would.
    EXPECT_TRUE(files[0] == files[1]) << "the numbers rendered differently from the texts";
    // Six digits are not the same: the comparison above can tell.
    writeText(dir + "/six.json",
              R"({"Feedback delay": [[0, "12.3457"], [0.1, "87.6543"]],
                  "Feedback coefficient": [[0, "0.612346"]]})");
    const Outcome six = runHost({"render", combvaneBundle(), "--in", dir + "/in.wav", "--out",
                                 dir + "/six.wav", "--automation", dir + "/six.json"});
    ASSERT_EQ(six.status, 0) << six.err;
    std::ifstream f(dir + "/six.wav", std::ios::binary);
    // The braces make this a variable; with parentheses the line would parse as a function
    // declaration.
    const std::string sixFile{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    EXPECT_FALSE(sixFile == files[1]);
}

TEST(AutomationRender, RampIsTheShortFormOfTwoBreakpoints) {
    const std::string dir = scratch();
    writeWav(dir + "/in.wav", {signal(4800, 3)}, 48000);
    // The 4800 input samples last 0.1 s, so the second breakpoint falls one past the last sample.
    // The ramp thus spans exactly the input, as --ramp does, and sample 2400 has the value 0.5 in
    // both renders.
    writeText(dir + "/ramp.json", R"({"Blend coefficient": [[0, "1"], [0.1, "0"]]})");
    const Outcome a =
        runHost({"render", combvaneBundle(), "--in", dir + "/in.wav", "--out", dir + "/a.wav",
                 "--ramp", "Blend coefficient=1:0", "--block", "300"});
    const Outcome b =
        runHost({"render", combvaneBundle(), "--in", dir + "/in.wav", "--out", dir + "/b.wav",
                 "--automation", dir + "/ramp.json", "--block", "300"});
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(readWav(dir + "/a.wav"), readWav(dir + "/b.wav"));
}

struct FileCase {
    const char* name;
    const char* text;
    // Arguments added after the --automation option; empty when the file alone causes the error.
    std::vector<std::string> extra;
    // A part of the expected error text, not the whole of it.
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the bytes of
// the struct.
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class AutomationFileErrors : public ::testing::TestWithParam<FileCase> {};

TEST_P(AutomationFileErrors, AreRefusedWithWhereAndWhat) {
    const FileCase& c = GetParam();
    const std::string dir = scratch();
    writeWav(dir + "/in.wav", {signal(1000, 1)}, 48000);
    writeText(dir + "/a.json", c.text);
    std::vector<std::string> args = {"render", combvaneBundle(), "--in",         dir + "/in.wav",
                                     "--out",  dir + "/out.wav", "--automation", dir + "/a.json"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Outcome r = runHost(args);
    EXPECT_EQ(r.status, 1) << r.out;
    // With extra arguments the error is a conflict between the command line and the file, so the
    // file's path is not required in the message.
    if (c.extra.empty()) {
        EXPECT_TRUE(contains(r.err, dir + "/a.json")) << r.err;
    }
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
}

// Messages count breakpoints from 1, so the second entry is "breakpoint 2". Only an earlier time
// is refused; equal times are how a step is written. The bytes C0 AF are an overlong form that
// UTF-8 forbids. In the last case "FB delay" and "Feedback delay" are two names of one parameter,
// so the clash shows only once both are resolved.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutomationFileErrors,
    ::testing::Values(
        FileCase{"not_json", "{\n \"Feedback delay\": [[0 \"1\"]]}", {}, "line 2, column"},
        FileCase{"not_an_object", "[1, 2]", {}, "expected an object of parameters"},
        FileCase{
            "no_list", R"({"Feedback delay": "3"})", {}, "\"Feedback delay\": expected a list"},
        FileCase{"bad_breakpoint",
                 R"({"Feedback delay": [[0, "1"], ["1", "2"]]})",
                 {},
                 "\"Feedback delay\" breakpoint 2: expected [seconds, value]"},
        FileCase{"time_goes_back",
                 R"({"Feedback delay": [[1, "1"], [0.5, "2"]]})",
                 {},
                 "breakpoint 2: the time is earlier"},
        FileCase{"negative_time", R"({"Feedback delay": [[-1, "1"]]})", {}, "between 0 and"},
        FileCase{"duplicate_parameter",
                 R"({"Feedback delay": [[0, "1"]], "Feedback delay": [[0, "2"]]})",
                 {},
                 "duplicate key"},
        FileCase{"unknown_parameter", R"({"Drive": [[0, "1"]]})", {}, "has no parameter \"Drive\""},
        FileCase{"malformed_value",
                 "{\"Feedback delay\": [[0, \"\xc0\xaf\"]]}",
                 {},
                 "is not valid UTF-8"},
        FileCase{"also_set",
                 R"({"Feedback delay": [[0, "1"]]})",
                 {"--set", "FB delay=3"},
                 "is both set and automated"}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

} // namespace
