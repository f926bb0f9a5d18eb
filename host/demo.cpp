#include "demo.h"

#include <math.h>
#include <stdint.h>

namespace chost {

namespace {

// A small deterministic noise source (xorshift), so every run renders the same demo.
struct Noise {
    uint32_t state = 0x12345678u;
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return float(int32_t(state)) / 2147483648.0f;
    }
};

const double kPi = 3.14159265358979323846;

void kick(std::vector<float>& out, size_t at, double rate) {
    double phase = 0.0;
    const size_t n = size_t(0.45 * rate);
    for (size_t i = 0; i < n && at + i < out.size(); ++i) {
        const double t = double(i) / rate;
        const double freq = 48.0 + 110.0 * exp(-t / 0.035);
        phase += 2.0 * kPi * freq / rate;
        const double click = i < size_t(0.002 * rate) ? 0.3 * (1.0 - t / 0.002) : 0.0;
        out[at + i] += float((sin(phase) * exp(-t / 0.16) + click) * 0.55);
    }
}

void snare(std::vector<float>& out, size_t at, double rate, Noise& noise) {
    const size_t n = size_t(0.3 * rate);
    double phase = 0.0;
    float low = 0.0f;
    for (size_t i = 0; i < n && at + i < out.size(); ++i) {
        const double t = double(i) / rate;
        phase += 2.0 * kPi * 185.0 / rate;
        const float white = noise.next();
        low += 0.35f * (white - low);
        const double body = sin(phase) * exp(-t / 0.045) * 0.35;
        const double rattle = (white - low) * exp(-t / 0.075) * 0.45;
        out[at + i] += float(body + rattle);
    }
}

void hat(std::vector<float>& out, size_t at, double rate, Noise& noise, float level) {
    const size_t n = size_t(0.08 * rate);
    float prev = 0.0f;
    for (size_t i = 0; i < n && at + i < out.size(); ++i) {
        const double t = double(i) / rate;
        const float white = noise.next();
        const float high = white - prev; // first difference: a bright, thin noise
        prev = white;
        out[at + i] += float(high * exp(-t / 0.018)) * level;
    }
}

} // namespace

std::vector<float> demoSignal(double rate) {
    const double beat = 0.5; // seconds at 120 bpm
    const int beats = 8;     // two bars of 4/4
    std::vector<float> out(size_t((beats * beat + 1.5) * rate), 0.0f);
    Noise noise;
    for (int b = 0; b < beats; ++b) {
        const size_t at = size_t(b * beat * rate);
        if (b % 2 == 0) {
            kick(out, at, rate);
        } else {
            snare(out, at, rate, noise);
        }
        hat(out, at, rate, noise, 0.22f);
        hat(out, at + size_t(beat * 0.5 * rate), rate, noise, 0.14f);
    }
    // An extra kick on the "and" of beat 3 in the second bar, so the pattern is not a loop.
    kick(out, size_t((6.5 * beat) * rate), rate);
    float peak = 0.0f;
    for (float v : out) {
        peak = fabsf(v) > peak ? fabsf(v) : peak;
    }
    const float gain = peak > 0.0f ? 0.45f / peak : 1.0f; // headroom for the resonances
    for (float& v : out) {
        v *= gain;
    }
    return out;
}

std::vector<ParamSetting> demoSettings() {
    return {
        {"Feedforward delay", "375"},        // a dotted eighth at 120 bpm
        {"Feedback delay", "4.55"},          // a comb tuned near 220 Hz (A3)
        {"Blend coefficient", "0.7"},        // the resonated drums ...
        {"Feedforward coefficient", "0.45"}, // ... and their echo
        {"Feedback coefficient", "0.9"},     // rings for about a third of a second
    };
}

} // namespace chost
