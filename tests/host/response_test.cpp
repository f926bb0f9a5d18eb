// combvane-host response: the measured magnitude response of settings whose response is known
// in closed form matches the formula, the teeth sit where the formula puts them, and the picture
// is well-formed SVG that renders.
#include <math.h>

#include <complex>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "host_test_support.h"

using namespace hosttest;

namespace {

const double kPi = 3.14159265358979323846;
const double kRate = 48000.0;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct Curve {
    std::vector<double> hz, db;
    std::vector<double> impulse;
};

Curve readCsv(const std::string& path) {
    Curve c;
    std::ifstream f(path);
    std::string line;
    std::getline(f, line);
    EXPECT_EQ(line, "frequency_hz,magnitude_db,time_s,impulse");
    while (std::getline(f, line)) {
        std::vector<std::string> cells;
        std::stringstream s(line);
        std::string cell;
        while (std::getline(s, cell, ',')) {
            cells.push_back(cell);
        }
        if (cells.size() >= 2 && !cells[0].empty()) {
            c.hz.push_back(std::stod(cells[0]));
            c.db.push_back(std::stod(cells[1]));
        }
        if (cells.size() == 4 && !cells[3].empty()) {
            c.impulse.push_back(std::stod(cells[3]));
        }
    }
    return c;
}

// The magnitude at the bin nearest `hz`, in dB.
double dbAt(const Curve& c, double hz) {
    size_t best = 0;
    for (size_t i = 0; i < c.hz.size(); ++i) {
        if (fabs(c.hz[i] - hz) < fabs(c.hz[best] - hz)) {
            best = i;
        }
    }
    return c.db[best];
}

struct ClosedForm {
    const char* name;
    std::vector<std::string> sets;
    // |H(e^{jw})| for w = 2 pi f / rate.
    std::function<double(double w)> magnitude;
    std::vector<std::pair<double, double>> teeth; // frequency, expected dB there
};

void PrintTo(const ClosedForm& c, std::ostream* os) {
    *os << c.name;
}

std::vector<std::string> allFive(const std::string& ffDelay, const std::string& fbDelay,
                                 const std::string& blend, const std::string& ff,
                                 const std::string& fb) {
    return {"--set", "Feedforward delay=" + ffDelay, "--set", "Feedback delay=" + fbDelay,
            "--set", "Blend coefficient=" + blend,   "--set", "Feedforward coefficient=" + ff,
            "--set", "Feedback coefficient=" + fb};
}

class ResponseClosedForm : public ::testing::TestWithParam<ClosedForm> {};

// Tolerance: 2.5e-5 in linear magnitude at every bin from 10 Hz to Nyquist (1e-4 dB at the
// feedback comb's peaks of 2). Every glide has landed on its target after the second of
// settling, so what is left is float arithmetic: the rounding of the filter's operations and of
// the response's samples, the delays' rounding of seconds times the rate (a fraction of about
// 4e-6 of a sample) and the capture's cut at -120 dB (1e-6 of the peak). Measured at most 1.7e-5
// (the feedback comb near Nyquist).
TEST_P(ResponseClosedForm, MatchesTheFormulaAndTheTeethSitWhereItSays) {
    const ClosedForm& c = GetParam();
    const std::string dir = scratch();
    std::vector<std::string> args = {"response",     combvaneBundle(), "--out",
                                     dir + "/r.svg", "--csv",          dir + "/r.csv"};
    args.insert(args.end(), c.sets.begin(), c.sets.end());
    const Outcome r = runHost(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "until it decayed below -120 dB")) << r.out;
    const Curve curve = readCsv(dir + "/r.csv");
    ASSERT_GT(curve.hz.size(), 30000u);
    EXPECT_GE(curve.hz.front(), 10.0);
    EXPECT_LT(curve.hz.front(), 11.0);
    EXPECT_DOUBLE_EQ(curve.hz.back(), kRate / 2.0);
    double worst = 0.0, worstHz = 0.0;
    for (size_t i = 0; i < curve.hz.size(); ++i) {
        const double expected = c.magnitude(2.0 * kPi * curve.hz[i] / kRate);
        const double measured = pow(10.0, curve.db[i] / 20.0);
        if (fabs(measured - expected) > worst) {
            worst = fabs(measured - expected);
            worstHz = curve.hz[i];
        }
    }
    EXPECT_LE(worst, 2.5e-5) << "at " << worstHz << " Hz";
    for (const auto& [hz, db] : c.teeth) {
        EXPECT_NEAR(dbAt(curve, hz), db, 0.05) << hz << " Hz";
    }
}

// 1 ms is 48 samples at 48 kHz: notches of the feedforward comb at 500 Hz + k kHz, peaks of the
// feedback comb at k kHz.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResponseClosedForm,
    ::testing::Values(
        ClosedForm{"defaults_are_flat", {}, [](double) { return 1.0; }, {{1000.0, 0.0}}},
        ClosedForm{"feedforward_comb",
                   allFive("1", "0", "0.5", "0.5", "0"),
                   [](double w) { return std::abs(0.5 + 0.5 * std::polar(1.0, -48.0 * w)); },
                   {{1000.0, 0.0}, {3000.0, 0.0}}},
        ClosedForm{"feedback_comb",
                   allFive("0", "1", "1", "0", "0.5"),
                   [](double w) { return 1.0 / std::abs(1.0 - 0.5 * std::polar(1.0, -48.0 * w)); },
                   {{1000.0, 20.0 * log10(2.0)},
                    {7000.0, 20.0 * log10(2.0)},
                    {1500.0, 20.0 * log10(1.0 / 1.5)}}},
        ClosedForm{"both_paths",
                   allFive("2", "1", "1", "-0.5", "0.25"),
                   [](double w) {
                       return std::abs(1.0 - 0.5 * std::polar(1.0, -96.0 * w)) /
                              std::abs(1.0 - 0.25 * std::polar(1.0, -48.0 * w));
                   },
                   {}}),
    [](const ::testing::TestParamInfo<ClosedForm>& info) { return std::string(info.param.name); });

TEST(ResponseTeeth, NotchesOfTheFeedforwardCombAreDeep) {
    const std::string dir = scratch();
    std::vector<std::string> args = {"response",     combvaneBundle(), "--out",
                                     dir + "/r.svg", "--csv",          dir + "/r.csv"};
    for (const std::string& s : allFive("1", "0", "0.5", "0.5", "0")) {
        args.push_back(s);
    }
    ASSERT_EQ(runHost(args).status, 0);
    const Curve c = readCsv(dir + "/r.csv");
    for (double hz : {500.0, 1500.0, 10500.0, 23500.0}) {
        EXPECT_LT(dbAt(c, hz), -40.0) << hz << " Hz";
    }
    // The impulse response: 0.5 at 0, 0.5 at 48 samples (and its interpolation's 4e-6 of a
    // sample at 49), nothing else.
    ASSERT_GE(c.impulse.size(), 49u);
    ASSERT_LE(c.impulse.size(), 50u);
    EXPECT_NEAR(c.impulse[0], 0.5, 1e-4);
    for (size_t i = 1; i < 48; ++i) {
        EXPECT_EQ(c.impulse[i], 0.0) << i;
    }
    EXPECT_NEAR(c.impulse[48], 0.5, 1e-4);
}

// The picture: parsed by an XML parser, rendered to PNG by librsvg; the title names the plug-in
// and the settings.
TEST(ResponsePicture, IsWellFormedSvgThatRenders) {
    const std::string dir = scratch();
    const Outcome r = runHost({"response", combvaneBundle(), "--out", dir + "/demo.svg", "--set",
                               "Feedback delay=4.55", "--set", "Feedback coefficient=0.9", "--set",
                               "Feedforward delay=375", "--set", "Feedforward coefficient=0.45",
                               "--set", "Blend coefficient=0.7"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Outcome xml = runProgram("/usr/bin/xmllint", {"--noout", dir + "/demo.svg"});
    EXPECT_EQ(xml.status, 0) << xml.err;
    const Outcome png =
        runProgram("/usr/bin/rsvg-convert", {"-o", dir + "/demo.png", dir + "/demo.svg"});
    EXPECT_EQ(png.status, 0) << png.err;
    std::ifstream f(dir + "/demo.png", std::ios::binary);
    char magic[8] = {};
    f.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    std::ifstream svg(dir + "/demo.svg");
    std::stringstream text;
    text << svg.rdbuf();
    for (const char* part : {"Lumendrift comb filter example (Quimbrel)", "Feedback delay 4.54 ms",
                             "Blend coefficient 0.70", "Feedback coefficient 0.90",
                             "Frequency (Hz)", "Magnitude (dB)", "Time (ms)", ">1k<", ">10k<"}) {
        EXPECT_TRUE(contains(text.str(), part)) << part;
    }
}

// A feedback that rings for hours is cut at the cap, and the picture says so.
TEST(ResponseCap, ALongTailIsCutAndThePictureSaysSo) {
    const std::string dir = scratch();
    const Outcome r = runHost({"response", combvaneBundle(), "--out", dir + "/r.svg", "--set",
                               "Feedback delay=100", "--set", "Feedback coefficient=0.999",
                               "--max-seconds", "0.5", "--settle", "0.2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "cut by the cap at 500.0 ms before it decayed below -120 dB"))
        << r.out;
    std::ifstream svg(dir + "/r.svg");
    std::stringstream text;
    text << svg.rdbuf();
    EXPECT_TRUE(contains(text.str(), "cut by the cap")) << text.str().substr(0, 2000);
}

// Any effect: the stereo fixture at a gain of 1.5 is flat at 20 log10(1.5) dB.
TEST(ResponseOtherEffect, AGainIsFlat) {
    const std::string dir = scratch();
    const Outcome r = runHost({"response", fixtureBundle(), "--out", dir + "/r.svg", "--csv",
                               dir + "/r.csv", "--set", "Gain=1.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Curve c = readCsv(dir + "/r.csv");
    for (size_t i = 0; i < c.db.size(); i += 997) {
        EXPECT_NEAR(c.db[i], 20.0 * log10(1.5), 1e-6) << c.hz[i];
    }
}

TEST(ResponseErrors, NeedsAnOutputAndSaneNumbers) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"response", combvaneBundle()}, 2, "--out is required"},
        {{"response", combvaneBundle(), "--out", "/tmp/x.svg", "--rate", "10"}, 2, "sample rate"},
        {{"response", combvaneBundle(), "--out", "/tmp/x.svg", "--max-seconds", "0"}, 2, "cap"},
        {{"response", combvaneBundle(), "--out", "/tmp/x.svg", "--block", "2000000"},
         2,
         "block size"},
        {{"response", combvaneBundle(), "--out", "/tmp/x.svg", "--settle", "-1"},
         2,
         "settling time"},
        {{"response", combvaneBundle(), "--out", "/nonexistent/x.svg"}, 1, "/nonexistent/x.svg"},
    };
    for (const auto& c : cases) {
        const Outcome r = runHost(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    }
}

} // namespace

namespace {

std::vector<std::string> textsOf(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    const std::string svg = s.str();
    std::vector<std::string> texts;
    for (size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) {
        const size_t open = svg.find('>', at), close = svg.find("</text>", at);
        texts.push_back(svg.substr(open + 1, close - open - 1));
    }
    return texts;
}

// The README shows docs/combvane-demo-response.svg: it says what the host draws for the demo's
// settings today (every label, title and tick the same).
TEST(ResponsePicture, TheReadmesPictureIsTheDemosResponse) {
    const std::string dir = scratch();
    const Outcome r = runHost({"response", "--demo", combvaneBundle(), "--out", dir + "/demo.svg"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> fresh = textsOf(dir + "/demo.svg");
    EXPECT_GT(fresh.size(), 20u);
    EXPECT_EQ(textsOf(COMBVANE_SOURCE_DIR "/docs/combvane-demo-response.svg"), fresh)
        << "render it again: combvane-host response --demo BUNDLE --out "
           "docs/combvane-demo-response.svg";
}

} // namespace
