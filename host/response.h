// The response command: what an effect does to an impulse. After the parameter glides have
// settled, one impulse goes through the loaded plug-in and its output is captured until it has
// decayed below -120 dB of its peak (or a cap is reached); FFTW turns it into the magnitude
// response, and both are drawn as one SVG picture (and written as numbers on request).
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "session.h"

namespace chost {

struct ResponseOptions {
    std::string bundle, classSelector;
    std::vector<ParamSetting> sets;
    std::string presetIn;
    double rate = 48000.0;
    int32_t block = 512;
    double settleSeconds = 1.0; // silence before the impulse, for the glides to end
    double maxSeconds = 20.0;   // cap on the captured response
    std::string outPath, csvPath;
};

struct Measurement {
    double rate = 0.0;
    std::vector<float> impulse; // output channel 1 from the impulse on; trimmed at -120 dB
    bool capped = false;        // the cap cut the response before it decayed
    double lastLevelDb = 0.0;   // capped: level of the last part against the peak
    // Magnitude response at the FFT's bins from 10 Hz to the Nyquist frequency.
    std::vector<double> frequencyHz, magnitudeDb;
};

// Level below the peak at which a response counts as decayed, in dB.
inline constexpr double kDecayedDb = -120.0;

// The magnitude response of `impulse` (zero-padded FFT, FFTW) at the bins from 10 Hz to
// Nyquist.
void magnitudeResponse(const std::vector<float>& impulse, double rate,
                       std::vector<double>* frequencyHz, std::vector<double>* magnitudeDb);

// The picture: title lines above, magnitude against log frequency, then the first part of the
// impulse response.
std::string responseSvg(const Measurement& m, const std::vector<std::string>& titleLines);

int responseCommand(const ResponseOptions& options, FILE* out, FILE* err);

} // namespace chost
