/*
 * Measures how a loaded plug-in answers one impulse and writes the result as a picture, plus CSV
 * on request. addResponseCommand fills a ResponseOptions from the command line, and its callback
 * hands it to responseCommand, which opens the session, applies the preset, resolves the settings
 * and calls measure. The Measurement filled there is what csvText, titleLines and responseSvg
 * read, so they run only after measure has succeeded. The session must outlive the measurement,
 * because the title lines ask its first instance for parameter values.
 */
#include "response.h"

#include <math.h>

#include <algorithm>
#include <memory>

#include <fftw3.h>

#include "cli.h"
#include "files.h"
#include "param_changes.h"
#include "text.h"
#include "vstpreset.h"

namespace chost {

using namespace hostlib;

namespace {

// After the last sample above the decay level, this much quiet (or the plug-in's own tail, if
// longer) must follow before the response counts as ended: echoes of up to this delay are not
// taken for the end.
const double kQuietSeconds = 2.0;

// Runs the instance: the settings as points at the start of the first block, silence until the
// glides have settled, then one impulse on every input channel; output channel 1 is captured
// until it has decayed or the cap is reached.
bool measure(const ResponseOptions& o, Session& session, const std::vector<Resolved>& sets,
             Measurement* m, std::string* error) {
    Instance& inst = session.first();
    // Needs at least one input bus and one output bus; the capture below also reads out[0], so the
    // output bus must have a channel.
    const int32_t ins = inst.audioIn[0].channels, outs = inst.audioOut[0].channels;
    inst.arrange(ins, outs);
    if (!inst.activate(o.rate, o.block, kOffline, error)) {
        return false;
    }
    // The values take two routes: set on the instance here, where titleLines later asks for them,
    // and queued below as points at offset 0 for process().
    for (const Resolved& r : sets) {
        inst.setNormalized(r.param->id, r.value);
    }
    const size_t B = size_t(o.block);
    std::vector<std::vector<float>> in(size_t(ins), std::vector<float>(B, 0.0f));
    std::vector<std::vector<float>> out(size_t(outs), std::vector<float>(B, 0.0f));
    std::vector<const float*> inPtrs;
    std::vector<float*> outPtrs;
    for (auto& c : in) {
        inPtrs.push_back(c.data());
    }
    for (auto& c : out) {
        outPtrs.push_back(c.data());
    }
    ParamChanges changes;
    for (const Resolved& r : sets) {
        changes.add(r.param->id, 0, r.value);
    }
    // Rounded up to whole blocks: 1 s at 48000 Hz with blocks of 512 is 93.75, so 94 blocks or
    // 48128 samples. With a settling time of 0 the loop is skipped and the queued points go in
    // with the impulse block instead.
    const int64_t settle = int64_t(ceil(o.settleSeconds * o.rate / double(B))) * int64_t(B);
    for (int64_t done = 0; done < settle; done += int64_t(B)) {
        inst.process(inPtrs.data(), outPtrs.data(), o.block, changes.changes());
        changes.clear();
    }

    const int64_t cap = int64_t(llround(o.maxSeconds * o.rate));
    int64_t quiet = int64_t(llround(kQuietSeconds * o.rate));
    // 0xFFFFFFFF is VST3's infinite tail; waiting for that would never end, so the default quiet
    // stretch stands.
    if (inst.tail != 0xFFFFFFFFu && int64_t(inst.tail) > quiet) {
        quiet = int64_t(inst.tail);
    }
    // The impulse comes out only after the latency. Without this allowance a long latency would
    // pass for the quiet that ends the capture before the response has begun.
    quiet += int64_t(inst.latency);
    double peak = 0.0;
    int64_t lastLoud = -1; // last sample above the decay level of the peak so far
    const double decayed = pow(10.0, kDecayedDb / 20.0);
    std::vector<float>& h = m->impulse;
    h.clear();
    for (auto& c : in) {
        c[0] = 1.0f;
    }
    bool ended = false;
    while (int64_t(h.size()) < cap) {
        // The last block is shortened so that the capture stops exactly at the cap: a cap of 480
        // samples with blocks of 512 gives one block of 480.
        const int32_t n = int32_t(std::min<int64_t>(int64_t(B), cap - int64_t(h.size())));
        inst.process(inPtrs.data(), outPtrs.data(), n, changes.changes());
        changes.clear();
        // Back to silence after every block, so the 1.0 is heard in the first block only; leaving
        // it would send a new impulse with each block.
        for (auto& c : in) {
            c[0] = 0.0f;
        }
        for (int32_t i = 0; i < n; ++i) {
            const double a = fabs(double(out[0][size_t(i)]));
            // Written as a negated comparison because NaN fails every comparison; this way NaN is
            // caught along with infinity and absurdly large values.
            if (!(a <= 1.0e30)) {
                *error = "the plug-in's output is not finite: no response to measure";
                inst.deactivate();
                return false;
            }
            peak = std::max(peak, a);
            h.push_back(out[0][size_t(i)]);
        }
        // A second pass, so the whole block is judged against a peak that already includes it.
        // Earlier blocks need no second look when the peak rises: the new peak sample is itself
        // above the level and moves lastLoud past them. The strict comparison keeps all-zero
        // output at -1.
        for (size_t i = h.size() - size_t(n); i < h.size(); ++i) {
            if (fabs(double(h[i])) > peak * decayed) {
                lastLoud = int64_t(i);
            }
        }
        // With lastLoud at -1 the count starts at the first sample, so a silent plug-in also ends
        // here, after one quiet stretch, rather than running to the cap.
        if (int64_t(h.size()) - (lastLoud + 1) >= quiet) {
            ended = true;
            break;
        }
    }
    inst.deactivate();
    m->rate = o.rate;
    // Capped means that the full quiet stretch was not seen before the cap. Output that stayed
    // silent is not counted as capped and falls through to the trim.
    m->capped = !ended && int64_t(h.size()) - (lastLoud + 1) < quiet && lastLoud >= 0;
    if (m->capped) {
        // How far the last tenth of a second had come down.
        const size_t from = h.size() - std::min(h.size(), size_t(0.1 * o.rate) + 1);
        double last = 0.0;
        for (size_t i = from; i < h.size(); ++i) {
            last = std::max(last, fabs(double(h[i])));
        }
        // Both guards keep zero out of the division and the logarithm; a tail of pure zeros is
        // reported at the decay level.
        m->lastLevelDb = last > 0.0 && peak > 0.0 ? 20.0 * log10(last / peak) : kDecayedDb;
    } else {
        // Drops the quiet stretch after the last loud sample but keeps at least one sample, so a
        // silent response is still not empty. Latency at the front stays in.
        h.resize(size_t(lastLoud + 1 > 0 ? lastLoud + 1 : 1));
    }
    magnitudeResponse(h, o.rate, &m->frequencyHz, &m->magnitudeDb);
    return true;
}

// Frequency bins and impulse samples share rows only to save space; row i of one has nothing to do
// with row i of the other. The shorter pair is padded with empty cells, so every row has three
// commas. Nine significant digits are enough to restore a float exactly.
std::string csvText(const Measurement& m) {
    std::string text = "frequency_hz,magnitude_db,time_s,impulse\n";
    const size_t rows = std::max(m.frequencyHz.size(), m.impulse.size());
    for (size_t i = 0; i < rows; ++i) {
        text += i < m.frequencyHz.size() ? format("%.6f,%.6f,", m.frequencyHz[i], m.magnitudeDb[i])
                                         : std::string(",,");
        text += i < m.impulse.size()
                    ? format("%.9f,%.9g\n", double(i) / m.rate, double(m.impulse[i]))
                    : std::string(",\n");
    }
    return text;
}

std::string durationText(double seconds) {
    return seconds < 1.0 ? format("%.1f ms", seconds * 1000.0) : format("%.2f s", seconds);
}

// Title lines: the plug-in, every parameter's value as its controller shows it, and what was
// measured.
std::vector<std::string> titleLines(const Session& s, const Measurement& m,
                                    const ResponseOptions& o) {
    const Instance& inst = s.first();
    std::vector<std::string> lines;
    lines.push_back(s.cls->name + " (" + s.module.info.vendor +
                    "): frequency and impulse response");
    std::string settings;
    for (const ParamDesc& p : inst.params) {
        if (p.flags & 0x2) { // read-only: a meter, not a setting
            continue;
        }
        const std::string item = p.title + " " + withUnits(inst, p, inst.normalized(p.id));
        // Sizes are in bytes and leave out the separator, so a line can run slightly over 110. The
        // check for an empty line lets a single long item stand alone instead of pushing out a
        // blank line first.
        if (!settings.empty() && settings.size() + item.size() > 110) {
            lines.push_back(settings);
            settings.clear();
        }
        settings += (settings.empty() ? "" : " \xc2\xb7 ") + item;
    }
    if (!settings.empty()) {
        lines.push_back(settings);
    }
    const double length = double(m.impulse.size()) / m.rate;
    std::string what =
        format("%.0f Hz, impulse after %.2f s of settling, response ", m.rate, o.settleSeconds);
    if (m.capped) {
        what += format("cut by the cap at %s before it decayed below %.0f dB (last %.0f dB)",
                       durationText(length).c_str(), kDecayedDb, m.lastLevelDb);
    } else {
        what += format("%s long, until it decayed below %.0f dB", durationText(length).c_str(),
                       kDecayedDb);
    }
    if (inst.latency) {
        what += format(", latency %u samples", inst.latency);
    }
    lines.push_back(what);
    return lines;
}

} // namespace

// The transform is not scaled: a lone sample of 1.0 gives magnitude 1, or 0 dB, in every bin, so
// the levels read directly as gain for a unit impulse.
void magnitudeResponse(const std::vector<float>& impulse, double rate,
                       std::vector<double>* frequencyHz, std::vector<double>* magnitudeDb) {
    // At least 2^16 points, so that the lowest decade is drawn from many bins.
    size_t n = size_t(1) << 16;
    // Next power of two that holds the whole impulse: 100000 samples give 131072 points.
    while (n < impulse.size()) {
        n <<= 1;
    }
    double* x = static_cast<double*>(fftw_malloc(sizeof(double) * n));
    fftw_complex* X = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (n / 2 + 1)));
    // FFTW_ESTIMATE plans without touching the arrays; the input is still filled after planning,
    // the order FFTW asks for with its measuring flags.
    fftw_plan plan = fftw_plan_dft_r2c_1d(int(n), x, X, FFTW_ESTIMATE);
    for (size_t i = 0; i < n; ++i) {
        x[i] = i < impulse.size() ? double(impulse[i]) : 0.0;
    }
    fftw_execute(plan);
    frequencyHz->clear();
    magnitudeDb->clear();
    // Bin 0 is left out, as it has no place on a log axis. At 48000 Hz with 65536 points the bins
    // lie about 0.73 Hz apart, so the first one kept is k = 14 at 10.25 Hz.
    for (size_t k = 1; k <= n / 2; ++k) {
        const double f = double(k) * rate / double(n);
        if (f < 10.0) {
            continue;
        }
        const double mag = hypot(X[k][0], X[k][1]);
        frequencyHz->push_back(f);
        // The floor meets the formula at its threshold, since 1e-15 is -300 dB, and it keeps log10
        // away from zero.
        magnitudeDb->push_back(mag > 1.0e-15 ? 20.0 * log10(mag) : -300.0);
    }
    fftw_destroy_plan(plan);
    fftw_free(X);
    fftw_free(x);
}

int responseCommand(const ResponseOptions& o, FILE* out, FILE* err) {
    Session session;
    std::vector<Resolved> sets;
    Measurement m;
    std::string error;
    const std::vector<NamedPath> inputs = {{"--preset-in", o.presetIn}},
                                 outputs = {{"--out", o.outPath}, {"--csv", o.csvPath}};
    // Each step runs only if the one before succeeded, so `error` holds the first failure. Path
    // clashes are caught before the plug-in is loaded, and the preset comes before the settings so
    // that these override it.
    bool ok = checkDistinct(inputs, outputs, &error) &&
              openPlugin(o.bundle, o.classSelector, &session, &error) &&
              (o.presetIn.empty() || applyPreset(o.presetIn, &session, &error)) &&
              resolveSettings(session, o.sets, &sets, err, &error) &&
              measure(o, session, sets, &m, &error);
    if (ok) {
        const std::vector<std::string> lines = titleLines(session, m, o);
        const std::string svg = responseSvg(m, lines);
        // The picture and the numbers replace their targets only once both are written.
        AtomicFile picture, numbers;
        const std::string csv = o.csvPath.empty() ? std::string() : csvText(m);
        // The CSV is committed first; if that fails, the picture's commit is not tried.
        ok = picture.open(o.outPath, &error) && picture.write(svg.data(), svg.size(), &error) &&
             (o.csvPath.empty() ||
              (numbers.open(o.csvPath, &error) && numbers.write(csv.data(), csv.size(), &error))) &&
             (o.csvPath.empty() || numbers.commit(&error)) && picture.commit(&error);
        if (ok) {
            for (size_t i = 0; i < lines.size(); ++i) {
                fprintf(out, "%s %s\n", i == 0 ? "response " : "         ", lines[i].c_str());
            }
            fprintf(out, "wrote     %s\n", o.outPath.c_str());
            if (!o.csvPath.empty()) {
                fprintf(out, "wrote     %s\n", o.csvPath.c_str());
            }
        }
    }
    if (!ok) {
        fprintf(err, "combvane-host: %s\n", escapeText(error).c_str());
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The command line

void addResponseCommand(CLI::App& app, CommandStatus& status) {
    struct Args {
        ResponseOptions options;
        std::vector<std::string> sets;
        bool demo = false;
    };
    // CLI11 keeps references to these fields and fills them during parsing, after this function
    // has returned. The callback's copy of the shared pointer keeps them alive until then;
    // `status` is held by reference and must outlive the parse.
    auto a = std::make_shared<Args>();
    CLI::App* response = app.add_subcommand(
        "response", "Measure the effect with an impulse and draw its magnitude and impulse "
                    "response as an SVG picture");
    ResponseOptions& o = a->options;
    response->add_option("BUNDLE", o.bundle,
                         "The .vst3 bundle (with --demo: default as for render --demo)");
    response->add_flag("--demo", a->demo, "Start from the demo's settings (render --demo)");
    addSetOption(response, a->sets);
    response->add_option("--preset-in", o.presetIn, "Load a .vstpreset before the --set values");
    response->add_option("--rate", o.rate, "Sample rate in Hz")
        ->capture_default_str()
        ->check(rateCheck());
    response->add_option("--block", o.block, "Block size in samples")
        ->capture_default_str()
        ->check(blockSizeCheck());
    response
        ->add_option("--settle", o.settleSeconds,
                     "Seconds of silence before the impulse, for the glides to settle")
        ->capture_default_str()
        ->check(rangeCheck(0.0, 60.0, "the settling time must be between 0 and 60 seconds"));
    response
        ->add_option("--max-seconds", o.maxSeconds,
                     "Cap on the captured response; the picture says when it cut the tail")
        ->capture_default_str()
        ->check(rangeCheck(0.01, 600.0, "the cap must be between 0.01 and 600 seconds"));
    response->add_option("--out", o.outPath, "The SVG picture to write")->required();
    response->add_option("--csv", o.csvPath,
                         "Also write the numbers: frequency_hz,magnitude_db,time_s,impulse");
    response->add_option("--class", o.classSelector,
                         "Class to use: index, 32-digit class id or name");
    response->footer("The impulse goes into every input channel; output channel 1 is measured. "
                     "The response is captured until it has decayed below -120 dB of its peak.");
    response->callback([a, &status] {
        std::vector<ParamSetting> sets;
        // The settings are parsed here rather than by an option check, so bad text ends with
        // status 2 before a plug-in is opened.
        if (!parseSets(a->sets, &sets)) {
            status.value = 2;
            return;
        }
        a->options.sets = a->demo ? withDemoSettings(sets) : sets;
        if (!a->demo && a->options.bundle.empty()) {
            status.value = usageError("response needs a BUNDLE (or --demo)");
            return;
        }
        status.value = responseCommand(a->options, stdout, stderr);
    });
}

} // namespace chost
