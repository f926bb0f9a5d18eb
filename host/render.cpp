#include "render.h"

#include <math.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "audio_io.h"
#include "bundle_path.h"
#include "demo.h"
#include "param_changes.h"
#include "plugin.h"
#include "text.h"
#include "vstpreset.h"

namespace chost {

bool parseSetting(const std::string& arg, ParamSetting* out) {
    const size_t eq = arg.rfind('=');
    if (eq == std::string::npos || eq == 0) {
        return false;
    }
    out->key = arg.substr(0, eq);
    out->text = arg.substr(eq + 1);
    return true;
}

bool parseRamp(const std::string& arg, ParamRamp* out) {
    const size_t eq = arg.rfind('=');
    if (eq == std::string::npos || eq == 0) {
        return false;
    }
    const std::string range = arg.substr(eq + 1);
    const size_t colon = range.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    out->key = arg.substr(0, eq);
    out->from = range.substr(0, colon);
    out->to = range.substr(colon + 1);
    return true;
}

double rampValue(double from, double to, int64_t index, int64_t blocks) {
    if (blocks <= 1 || index <= 0) {
        return from;
    }
    if (index >= blocks - 1) {
        return to;
    }
    return from + (to - from) * (double(index) / double(blocks - 1));
}

namespace {

struct Levels {
    double peak = 0.0, sumSquares = 0.0;
    int64_t count = 0;
    void add(const float* v, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const double a = fabs(double(v[i]));
            peak = a > peak ? a : peak;
            sumSquares += double(v[i]) * double(v[i]);
        }
        count += int64_t(n);
    }
    double rms() const { return count ? sqrt(sumSquares / double(count)) : 0.0; }
};

// A parameter change resolved to the plug-in's normalized value.
struct Resolved {
    const ParamDesc* param;
    double value;    // --set
    double from, to; // --ramp
};

class ProgressBar {
public:
    ProgressBar(bool on, FILE* err, double seconds) : on_(on), err_(err), seconds_(seconds) {}
    void update(double fraction) {
        if (!on_) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < std::chrono::milliseconds(100) && fraction < 1.0) {
            return;
        }
        last_ = now;
        shown_ = true;
        const int width = 40;
        const int filled = int(fraction * width + 0.5);
        fprintf(err_, "\r[%s%s] %3d%%  %.1f / %.1f s", std::string(size_t(filled), '#').c_str(),
                std::string(size_t(width - filled), '.').c_str(), int(fraction * 100.0 + 0.5),
                fraction * seconds_, seconds_);
        fflush(err_);
    }
    void finish() {
        if (on_ && shown_) {
            fprintf(err_, "\r%70s\r", "");
            fflush(err_);
        }
    }

private:
    bool on_;
    FILE* err_;
    double seconds_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_;
};

// Resolves a value text to a normalized value through the controller; a value outside 0 to 1 is
// limited to the range, as no VST 3 host may send one.
bool resolveText(const PluginInstance& inst, const ParamDesc& p, const std::string& text,
                 double* value, FILE* err) {
    double v = 0.0;
    if (!inst.valueForText(p.id, text, &v)) {
        // Some plug-ins parse no text; a plain number then goes through plainParamToNormalized.
        char* end = nullptr;
        const double plain = strtod(text.c_str(), &end);
        if (text.empty() || !end || *end != '\0' || !inst.controller()) {
            fprintf(err, "combvane-host: \"%s\" does not accept the value \"%s\"\n",
                    p.title.c_str(), text.c_str());
            return false;
        }
        v = inst.controller()->vtbl->plainParamToNormalized(inst.controller(), p.id, plain);
    }
    if (!(v >= 0.0 && v <= 1.0)) {
        const double limited = v > 1.0 ? 1.0 : 0.0; // NaN goes to 0
        fprintf(err,
                "combvane-host: \"%s\" = \"%s\" lies outside the parameter's range; using %s\n",
                p.title.c_str(), text.c_str(), inst.textForValue(p.id, limited).c_str());
        v = limited;
    }
    *value = v;
    return true;
}

std::string withUnits(const PluginInstance& inst, const ParamDesc& p, double v) {
    const std::string t = inst.textForValue(p.id, v);
    return p.units.empty() ? t : t + " " + p.units;
}

} // namespace

int render(const RenderOptions& o, FILE* out, FILE* err) {
    auto fail = [&](const std::string& what) {
        fprintf(err, "combvane-host: %s\n", what.c_str());
        return 1;
    };
    if (o.block <= 0 || o.block > 1 << 20) {
        return fail("the block size must be between 1 and 1048576 samples");
    }
    if (o.rate < 0.0 || o.rate > 1.0e6 || (o.rate != 0.0 && o.rate < 1000.0)) {
        return fail("the sample rate must be between 1000 and 1000000 Hz");
    }
    if (!(o.tailSeconds >= 0.0 && o.tailSeconds <= 3600.0)) {
        return fail("the tail must be between 0 and 3600 seconds");
    }
    std::string error;

    // The signal.
    std::unique_ptr<AudioSource> source;
    if (o.demo) {
        const double rate = o.rate > 0.0 ? o.rate : 48000.0;
        source = memorySource(demoSignal(rate), 1, rate);
    } else {
        if (o.inPath.empty()) {
            return fail("render needs --in FILE (or --demo)");
        }
        source = openAudioFile(o.inPath, &error);
        if (!source) {
            return fail(error);
        }
    }
    if (o.outPath.empty()) {
        return fail("render needs --out FILE");
    }
    const double rate = o.rate > 0.0 ? o.rate : source->rate;
    const int fileChannels = source->channels;

    // The plug-in.
    const std::string bundle = o.bundle.empty() ? findDefaultBundle() : o.bundle;
    if (bundle.empty()) {
        return fail("no bundle given and no combvane.vst3 found (build it, or name a bundle)");
    }
    PluginModule module;
    if (!module.load(bundle, &error)) {
        return fail(error);
    }
    const ClassInfo* cls = module.effectClass(o.classSelector, &error);
    if (!cls) {
        return fail(error);
    }
    std::vector<std::unique_ptr<PluginInstance>> instances;
    instances.push_back(std::make_unique<PluginInstance>());
    if (!instances[0]->create(module, *cls, &error)) {
        return fail(error);
    }
    PluginInstance& first = *instances[0];
    if (first.audioIn.empty() || first.audioIn[0].channels <= 0) {
        return fail("\"" + cls->name + "\" has no audio input: not an effect");
    }
    if (first.audioOut.empty() || first.audioOut[0].channels <= 0) {
        return fail("\"" + cls->name + "\" has no audio output");
    }

    // Channel layout. A mono effect runs once per channel, as DAWs do; an effect whose main bus
    // matches the file (or accepts its layout) runs once; a file whose channels are a multiple of
    // the plug-in's runs in groups; a mono file feeds every input of a wider plug-in.
    const int32_t pluginIn = first.audioIn[0].channels;
    const int32_t pluginOut = first.audioOut[0].channels;
    int32_t perIn = pluginIn, perOut = pluginOut;
    size_t count = 1;
    std::string layout;
    if (pluginIn == fileChannels) {
        layout = format("one instance, %d channel%s", pluginIn, pluginIn == 1 ? "" : "s");
    } else if (pluginIn == 1 && pluginOut == 1) {
        count = size_t(fileChannels);
        layout = format("%zu instances, one per channel (mono effect)", count);
    } else if (first.arrange(fileChannels, fileChannels)) {
        perIn = perOut = fileChannels;
        layout = format("one instance, %d channels", fileChannels);
    } else if (fileChannels % pluginIn == 0) {
        count = size_t(fileChannels / pluginIn);
        layout = format("%zu instances of %d channels", count, pluginIn);
    } else if (fileChannels == 1) {
        layout = format("one instance, the mono input on all %d inputs", pluginIn);
    } else {
        return fail(format("cannot map %d channels onto the plug-in's %d-channel input",
                           fileChannels, pluginIn));
    }
    for (size_t i = 1; i < count; ++i) {
        instances.push_back(std::make_unique<PluginInstance>());
        if (!instances[i]->create(module, *cls, &error)) {
            return fail(error);
        }
    }

    // A preset first, so the settings below override it.
    if (!o.presetIn.empty()) {
        std::vector<uint8_t> bytes;
        Preset preset;
        if (!readFile(o.presetIn, &bytes, &error) || !readPreset(bytes, &preset, &error)) {
            return fail(o.presetIn + ": " + error);
        }
        if (preset.classId != cls->cidText) {
            return fail(o.presetIn + " is a preset of class " + preset.classId + ", not of \"" +
                        cls->name + "\" (" + cls->cidText + ")");
        }
        const PresetChunk* comp = preset.chunk("Comp");
        if (!comp) {
            return fail(o.presetIn + " holds no processor state (\"Comp\" chunk)");
        }
        const PresetChunk* cont = preset.chunk("Cont");
        for (auto& inst : instances) {
            if (!inst->loadState(comp->data, cont ? &cont->data : nullptr, &error)) {
                return fail(o.presetIn + ": " + error);
            }
        }
    }

    // Settings and ramps, resolved through the controller of the first instance.
    std::vector<Resolved> sets, ramps;
    for (const ParamSetting& s : o.sets) {
        const ParamDesc* p = first.findParam(s.key);
        if (!p) {
            return fail("\"" + cls->name + "\" has no parameter \"" + s.key + "\"");
        }
        Resolved r{p, 0.0, 0.0, 0.0};
        if (!resolveText(first, *p, s.text, &r.value, err)) {
            return 1;
        }
        sets.push_back(r);
    }
    for (const ParamRamp& s : o.ramps) {
        const ParamDesc* p = first.findParam(s.key);
        if (!p) {
            return fail("\"" + cls->name + "\" has no parameter \"" + s.key + "\"");
        }
        for (const Resolved& r : sets) {
            if (r.param == p) {
                return fail("\"" + p->title + "\" is both set and ramped");
            }
        }
        Resolved r{p, 0.0, 0.0, 0.0};
        if (!resolveText(first, *p, s.from, &r.from, err) ||
            !resolveText(first, *p, s.to, &r.to, err)) {
            return 1;
        }
        ramps.push_back(r);
    }
    for (auto& inst : instances) {
        inst->arrange(perIn, perOut);
        if (!inst->activate(rate, o.block, &error)) {
            return fail(error);
        }
        for (const Resolved& r : sets) {
            inst->setNormalized(r.param->id, r.value);
        }
        for (const Resolved& r : ramps) {
            inst->setNormalized(r.param->id, r.from);
        }
    }

    const int outChannels = int(count) * perOut;
    AudioSink sink;
    if (!sink.open(o.outPath, outChannels, int(lround(rate)), o.format, &error)) {
        return fail(error);
    }

    const int64_t inFrames = source->frames;
    const int64_t tailFrames = int64_t(llround(o.tailSeconds * rate));
    const int64_t total = inFrames + tailFrames;
    const int64_t blocks = (total + o.block - 1) / o.block;
    const bool showProgress =
        o.progress == Progress::Always ||
        (o.progress == Progress::Auto && !o.quiet && isatty(fileno(err)) != 0);
    ProgressBar bar(showProgress, err, double(total) / rate);

    const size_t B = size_t(o.block);
    std::vector<float> inter(B * size_t(fileChannels)), outInter(B * size_t(outChannels));
    std::vector<std::vector<float>> inCh(count * size_t(perIn), std::vector<float>(B));
    std::vector<std::vector<float>> outCh(count * size_t(perOut), std::vector<float>(B));
    std::vector<const float*> inPtrs(static_cast<size_t>(perIn));
    std::vector<float*> outPtrs(static_cast<size_t>(perOut));
    hostlib::ParamChanges changes;
    Levels inLevels, outLevels;

    const auto started = std::chrono::steady_clock::now();
    int64_t done = 0, fromFile = 0;
    for (int64_t b = 0; b < blocks; ++b) {
        const int32_t n = int32_t(total - done < o.block ? total - done : o.block);
        int64_t got = 0;
        if (fromFile < inFrames) {
            const int64_t want = inFrames - fromFile < n ? inFrames - fromFile : n;
            got = source->read(inter.data(), want);
            if (got < 0) {
                got = 0;
            }
            fromFile += got;
            if (got < want) {
                fromFile = inFrames; // the file ended early: the rest is silence
            }
        }
        for (size_t i = size_t(got) * size_t(fileChannels); i < size_t(n) * size_t(fileChannels);
             ++i) {
            inter[i] = 0.0f;
        }
        inLevels.add(inter.data(), size_t(n) * size_t(fileChannels));
        // Deinterleave onto the instances' inputs.
        for (size_t k = 0; k < inCh.size(); ++k) {
            const size_t src = fileChannels == 1 ? 0 : k;
            for (size_t i = 0; i < size_t(n); ++i) {
                inCh[k][i] = inter[i * size_t(fileChannels) + src];
            }
        }

        changes.clear();
        if (b == 0) {
            for (const Resolved& r : sets) {
                changes.add(r.param->id, 0, r.value);
            }
        }
        for (const Resolved& r : ramps) {
            const double v = rampValue(r.from, r.to, b, blocks);
            changes.add(r.param->id, 0, v);
        }
        for (size_t k = 0; k < count; ++k) {
            for (int32_t c = 0; c < perIn; ++c) {
                inPtrs[size_t(c)] = inCh[k * size_t(perIn) + size_t(c)].data();
            }
            for (int32_t c = 0; c < perOut; ++c) {
                outPtrs[size_t(c)] = outCh[k * size_t(perOut) + size_t(c)].data();
            }
            instances[k]->process(inPtrs.data(), outPtrs.data(), n, changes.changes());
            for (const Resolved& r : ramps) {
                instances[k]->setNormalized(r.param->id, rampValue(r.from, r.to, b, blocks));
            }
        }
        for (size_t i = 0; i < size_t(n); ++i) {
            for (size_t c = 0; c < size_t(outChannels); ++c) {
                outInter[i * size_t(outChannels) + c] = outCh[c][i];
            }
        }
        outLevels.add(outInter.data(), size_t(n) * size_t(outChannels));
        if (!sink.write(outInter.data(), n)) {
            return fail("cannot write " + o.outPath);
        }
        done += n;
        bar.update(total ? double(done) / double(total) : 1.0);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    bar.finish();
    if (!sink.close()) {
        return fail("cannot finish " + o.outPath);
    }
    for (auto& inst : instances) {
        inst->deactivate();
    }

    if (!o.presetOut.empty()) {
        std::vector<uint8_t> comp, cont;
        if (!first.processorState(&comp)) {
            return fail("the processor gave no state for " + o.presetOut);
        }
        first.controllerState(&cont);
        if (!writeFile(o.presetOut, writePreset(cls->cidText, comp, cont), &error)) {
            return fail(error);
        }
    }

    if (!o.quiet) {
        const double audioSeconds = double(total) / rate;
        fprintf(out, "plug-in   %s (%s) from %s\n", cls->name.c_str(), cls->cidText.c_str(),
                bundle.c_str());
        fprintf(out, "layout    %s\n", layout.c_str());
        for (const Resolved& r : sets) {
            fprintf(out, "set       %s = %s\n", r.param->title.c_str(),
                    withUnits(first, *r.param, r.value).c_str());
        }
        for (const Resolved& r : ramps) {
            fprintf(out, "ramp      %s from %s to %s\n", r.param->title.c_str(),
                    withUnits(first, *r.param, r.from).c_str(),
                    withUnits(first, *r.param, r.to).c_str());
        }
        if (!o.presetIn.empty()) {
            fprintf(out, "preset in %s\n", o.presetIn.c_str());
        }
        fprintf(out,
                "audio     %lld frames, %d channel%s in, %d out, %.0f Hz, %.2f s, blocks of %d\n",
                static_cast<long long>(total), fileChannels, fileChannels == 1 ? "" : "s",
                outChannels, rate, audioSeconds, o.block);
        if (first.latency) {
            fprintf(out, "latency   %u samples (not compensated)\n", first.latency);
        }
        fprintf(out, "input     peak %s (%.6f), RMS %s\n", dbfs(inLevels.peak).c_str(),
                inLevels.peak, dbfs(inLevels.rms()).c_str());
        fprintf(out, "output    peak %s (%.6f), RMS %s\n", dbfs(outLevels.peak).c_str(),
                outLevels.peak, dbfs(outLevels.rms()).c_str());
        if (seconds > 0.0) {
            fprintf(out, "speed     %.1fx real time (%.3f s)\n", audioSeconds / seconds, seconds);
        }
        if (!o.presetOut.empty()) {
            fprintf(out, "preset    %s\n", o.presetOut.c_str());
        }
        fprintf(out, "wrote     %s\n", o.outPath.c_str());
    }
    return 0;
}

} // namespace chost
