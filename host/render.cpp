/*
 * Renders a file or the demo signal through a plug-in, offline and block by block. A RenderJob is
 * passed along a fixed chain of steps: open the source, open the plug-in, plan the instances,
 * resolve settings and curves, start, process the blocks, and commit the outputs. Every step
 * returns false with a message on failure, which ends the chain. Curves from ramps and automation
 * become lanes of sample positions and values, and blocks are cut at those positions so that two
 * changes per block describe each curve. The command-line part at the end turns the arguments into
 * the options that render takes.
 */
#include "render.h"

#include <math.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "audio_io.h"
#include "cli.h"
#include "demo.h"
#include "files.h"
#include "param_changes.h"
#include "text.h"
#include "vstpreset.h"

namespace chost {

using namespace hostlib;

// Splits at the last '=' and then at the first ':' after it, so a title may itself contain '='.
// "A=B=10:90" gives key "A=B", from "10" and to "90". The values are not checked here and may be
// empty; an empty key is refused. out is written only on success.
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

namespace {

// Peak and RMS of the finite samples, and where the others are.
struct Levels {
    // Plain sums over the whole stream, all channels together, so a render of any length needs no
    // stored samples.
    double peak = 0.0, sumSquares = 0.0;
    int64_t count = 0;
    int64_t nonFinite = 0, firstNonFinite = -1; // sample index in the interleaved stream
    void add(const float* v, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            // NaN and infinity are kept out of the sums, since a single one would spoil peak and
            // RMS for good. For the samples 0.5, NaN, -1.0 the peak is 1.0, nonFinite is 1 and
            // firstNonFinite is 1.
            if (!isfinite(v[i])) {
                if (nonFinite++ == 0) {
                    // count still holds the samples of the earlier calls at this point and is
                    // raised after the loop, so the sum is an index into the whole stream.
                    firstNonFinite = count + int64_t(i);
                }
                continue;
            }
            const double a = fabs(double(v[i]));
            peak = a > peak ? a : peak;
            sumSquares += double(v[i]) * double(v[i]);
        }
        count += int64_t(n);
    }
    double rms() const {
        // The mean is taken over the finite samples only. The test also covers an empty stream and
        // one with no finite sample, both of which give 0 instead of a division by zero.
        return count > nonFinite ? sqrt(sumSquares / double(count - nonFinite)) : 0.0;
    }
};

// Draws over its own line with a carriage return. When switched off, both methods do nothing, so
// the render loop can call them without asking.
class ProgressBar {
public:
    ProgressBar(bool on, FILE* err, double seconds) : on_(on), err_(err), seconds_(seconds) {}
    void update(double fraction) {
        if (!on_) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        // Redraws at most every 100 ms, so that small blocks do not spend their time on terminal
        // output. The first call and the one reaching 1.0 are drawn regardless.
        if (shown_ && now - last_ < std::chrono::milliseconds(100) && fraction < 1.0) {
            return;
        }
        last_ = now;
        shown_ = true;
        const int width = 40;
        // Rounded to the nearest cell: a fraction of 0.5 fills 20 of 40. The fraction must lie
        // within 0 to 1, otherwise one of the two string lengths below would be negative.
        const int filled = int(fraction * width + 0.5);
        fprintf(err_, "\r[%s%s] %3d%%  %.1f / %.1f s", std::string(size_t(filled), '#').c_str(),
                std::string(size_t(width - filled), '.').c_str(), int(fraction * 100.0 + 0.5),
                fraction * seconds_, seconds_);
        fflush(err_);
    }
    void finish() {
        if (on_ && shown_) {
            // Overwrites the bar with blanks and returns to the start of the line, so that the
            // summary begins on an empty one.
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

// Everything one render works with, filled in step by step.
struct RenderJob {
    std::unique_ptr<AudioSource> source;
    double rate = 0.0;
    int fileChannels = 0;
    // Holds the opened plug-in and its instances; planLayout raises their number to count.
    Session session;
    // Layout: `count` instances of `perIn` inputs and `perOut` outputs each.
    int32_t perIn = 1, perOut = 1;
    size_t count = 1;
    std::string layout;
    std::vector<Resolved> sets;
    std::vector<Lane> lanes; // --ramp and --automation
    // Not fixed after openSource: readBlock lowers it when the source delivers fewer frames than
    // stated.
    int64_t total = 0;       // frames rendered: the input and the tail
    int64_t tailFrames = 0;
    Levels inLevels, outLevels;
    // The sink and presetFile stay in the job after writing, because the targets are replaced by
    // the separate commit step at the very end.
    AudioSink sink;
    AtomicFile presetFile;
    double seconds = 0.0; // wall-clock time of the blocks
};

// No output may be an input or the other output.
bool checkPaths(const RenderOptions& o, std::string* error) {
    // Runs before anything is opened.
    return checkDistinct(
        {{"--in", o.inPath}, {"--preset-in", o.presetIn}, {"--automation", o.automationPath}},
        {{"--out", o.outPath}, {"--preset-out", o.presetOut}}, error);
}

// The signal: the demo's, or a file's.
bool openSource(const RenderOptions& o, RenderJob* job, std::string* error) {
    if (o.demo) {
        const double rate = o.rate > 0.0 ? o.rate : 48000.0;
        // The demo signal has one channel and is generated at the rate asked for, or at 48000 Hz.
        job->source = memorySource(demoSignal(rate), 1, rate);
    } else {
        if (o.inPath.empty()) {
            *error = "render needs --in FILE (or --demo)";
            return false;
        }
        job->source = openAudioFile(o.inPath, error);
        if (!job->source) {
            return false;
        }
    }
    if (o.outPath.empty()) {
        *error = "render needs --out FILE";
        return false;
    }
    // --rate replaces the file's rate for processing and output; the frame count stays the
    // source's. A file of 48000 frames rendered at 96000 Hz therefore counts as half a second.
    job->rate = o.rate > 0.0 ? o.rate : job->source->rate;
    if (!rateIsValid(job->rate)) {
        *error = format("%s is at %.0f Hz; the sample rate must be %s (--rate sets another)",
                        o.inPath.c_str(), job->rate, kRateRule);
        return false;
    }
    job->fileChannels = job->source->channels;
    job->tailFrames = int64_t(llround(o.tailSeconds * job->rate));
    // Tested before the addition below, so that neither total nor the later block arithmetic can
    // overflow on an absurd length in a file header. A negative length is refused as well.
    if (job->source->frames < 0 || job->source->frames > INT64_MAX / 4 - job->tailFrames) {
        *error = o.inPath + " states a length that cannot be rendered";
        return false;
    }
    job->total = job->source->frames + job->tailFrames;
    return true;
}

// Channel layout. A mono effect runs once per channel, as DAWs do; an effect whose main bus
// matches the file (or accepts its layout) runs once; a file whose channels are a multiple of the
// plug-in's runs in groups; a mono file feeds every input of a wider plug-in.
bool planLayout(RenderJob* job, std::string* error) {
    // The order of the cases matters. An exact match comes first, and the mono case comes before
    // arrange so that a mono effect is never asked to widen. Examples: a stereo file with a mono
    // effect gives 2 instances; 4 channels on a stereo plug-in that refuses 4 give 2 instances of
    // 2; a mono file on a stereo plug-in gives 1 instance; 3 channels on a stereo plug-in that
    // refuses 3 are an error.
    Instance& first = job->session.first();
    const int32_t pluginIn = first.audioIn[0].channels;
    const int32_t pluginOut = first.audioOut[0].channels;
    const int fileChannels = job->fileChannels;
    job->perIn = pluginIn;
    job->perOut = pluginOut;
    if (pluginIn == fileChannels) {
        job->layout = format("one instance, %d channel%s", pluginIn, pluginIn == 1 ? "" : "s");
    } else if (pluginIn == 1 && pluginOut == 1) {
        job->count = size_t(fileChannels);
        // perIn and perOut keep the plug-in's own widths, here 1 each.
        job->layout = format("%zu instances, one per channel (mono effect)", job->count);
    } else if (first.arrange(fileChannels, fileChannels)) {
        job->perIn = job->perOut = fileChannels;
        job->layout = format("one instance, %d channels", fileChannels);
    } else if (fileChannels % pluginIn == 0) {
        job->count = size_t(fileChannels / pluginIn);
        job->layout = format("%zu instances of %d channels", job->count, pluginIn);
    } else if (fileChannels == 1) {
        // count stays 1 here; processBlock copies the single file channel to each input.
        job->layout = format("one instance, the mono input on all %d inputs", pluginIn);
    } else {
        *error = format("cannot map %d channels onto the plug-in's %d-channel input", fileChannels,
                        pluginIn);
        return false;
    }
    // The session already holds its first instance, so only the remaining ones are added.
    while (job->session.instances.size() < job->count) {
        if (!job->session.addInstance(error)) {
            return false;
        }
    }
    return true;
}

// Settings, ramps and automation, resolved through the controller of the first instance. A
// parameter is set, ramped or automated, never two of these.
bool resolveChanges(const RenderOptions& o, RenderJob* job, FILE* err, std::string* error) {
    if (!resolveSettings(job->session, o.sets, &job->sets, err, error)) {
        return false;
    }
    // Parameters are compared by descriptor address, so two different keys that resolve to the
    // same parameter are caught too.
    auto taken = [&](const ParamDesc* p) {
        for (const Resolved& r : job->sets) {
            if (r.param == p) {
                *error = quoted(p->title) + " is both set and " +
                         (job->lanes.size() < o.ramps.size() ? "ramped" : "automated");
                return true;
            }
        }
        for (const Lane& l : job->lanes) {
            if (l.param == p) {
                *error = quoted(p->title) + " is ramped or automated twice";
                return true;
            }
        }
        return false;
    };
    for (const ParamRamp& ramp : o.ramps) {
        // Both ends are resolved with the same key, so they name the same parameter and checking
        // one of them is enough.
        Resolved from, to;
        if (!resolveValue(job->session, ramp.key, ramp.from, &from, err, error) ||
            !resolveValue(job->session, ramp.key, ramp.to, &to, err, error) || taken(from.param)) {
            return false;
        }
        Lane lane;
        lane.param = from.param;
        lane.fromRamp = true;
        // The end point lies at total, one past the last frame, so the last rendered frame is
        // still just short of the final value.
        lane.points = {{0, from.value}, {job->total, to.value}};
        job->lanes.push_back(lane);
    }
    std::vector<AutomationText> automation;
    if (!o.automationPath.empty() && !readAutomation(o.automationPath, &automation, error)) {
        return false;
    }
    for (const AutomationText& text : automation) {
        Lane lane;
        lane.param = resolveParam(job->session, text.key, error);
        // The automation file's path is put in front of messages about its contents, because a
        // bare parameter error would not tell where the text came from.
        if (!lane.param) {
            *error = o.automationPath + ": " + *error;
            return false;
        }
        lane.points.reserve(text.points.size());
        for (const Breakpoint& b : text.points) {
            Resolved r;
            if (!resolveParamValue(job->session, lane.param, b.text, &r, err, error)) {
                *error = o.automationPath + ": " + *error;
                return false;
            }
            // Seconds become the nearest frame at the processing rate: 0.5 s at 48000 Hz is frame
            // 24000. This needs job->rate, which openSource has set.
            lane.points.push_back({int64_t(llround(b.seconds * job->rate)), r.value});
        }
        if (taken(lane.param)) {
            return false;
        }
        job->lanes.push_back(lane);
    }
    return true;
}

// Arranges and activates every instance, and gives each controller the starting values.
bool startInstances(const RenderOptions& o, RenderJob* job, std::string* error) {
    for (auto& inst : job->session.instances) {
        inst->arrange(job->perIn, job->perOut);
        if (!inst->activate(job->rate, o.block, kOffline, error)) {
            return false;
        }
        for (const Resolved& r : job->sets) {
            inst->setNormalized(r.param->id, r.value);
        }
        for (const Lane& l : job->lanes) {
            // A lane starts from its value at frame 0, so that the controller agrees with the
            // first change the processor will see.
            inst->setNormalized(l.param->id, l.valueAt(0));
        }
    }
    return true;
}

// The frames where a block must end: every breakpoint inside the render, in order.
std::vector<int64_t> blockCuts(const RenderJob& job) {
    std::vector<int64_t> cuts;
    for (const Lane& l : job.lanes) {
        for (const Lane::Point& p : l.points) {
            // Points at 0 or at total need no cut, since a block starts or ends there anyway.
            // Duplicates may remain; runBlocks skips them.
            if (p.sample > 0 && p.sample < job.total) {
                cuts.push_back(p.sample);
            }
        }
    }
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

// The buffers of one block: the file's interleaved frames, each instance's channels, the output
// frames, and the block's parameter changes.
struct BlockBuffers {
    // Sized once for the largest block and reused. Shorter blocks use the front part of each
    // buffer.
    BlockBuffers(const RenderJob& job, size_t block)
        : fileChannels(size_t(job.fileChannels)), outChannels(job.count * size_t(job.perOut)),
          inter(block * fileChannels), outInter(block * outChannels),
          inCh(job.count * size_t(job.perIn), std::vector<float>(block)),
          outCh(outChannels, std::vector<float>(block)), inPtrs(size_t(job.perIn)),
          outPtrs(size_t(job.perOut)) {}
    // These two must stay declared ahead of the vectors: members are initialised in declaration
    // order, and the vector sizes are computed from them.
    size_t fileChannels, outChannels;
    std::vector<float> inter, outInter;
    std::vector<std::vector<float>> inCh, outCh;
    std::vector<const float*> inPtrs;
    std::vector<float*> outPtrs;
    ParamChanges changes;
};

// Reads the file's frames of the block [done, *end) into b.inter, silence after the file's end.
// A decoder that ends before the length the file states shortens the render: what it delivered
// and the tail are rendered, no made-up silence in between (*end and job->total move back).
// The block's frame count, 0 when nothing is left; -1 with a message on a read error.
int32_t readBlock(const RenderOptions& o, RenderJob* job, BlockBuffers& b, int64_t done,
                  int64_t* end, int64_t* fromFile, int64_t* inFrames, std::string* error) {
    // Example: 1000 frames stated, a tail of 100 and blocks of 512. The second block wants 488
    // frames and gets 300, so the source ends at 812, total becomes 912, the block end moves from
    // 1024 to 912 and n is 400: 300 frames of signal and 100 of silence.
    int32_t n = int32_t(*end - done);
    int64_t got = 0;
    if (*fromFile < *inFrames) {
        const int64_t want = *inFrames - *fromFile < n ? *inFrames - *fromFile : n;
        got = job->source->read(b.inter.data(), want);
        if (got < 0) {
            *error = format("cannot read %s after %lld frames: %s", o.inPath.c_str(),
                            static_cast<long long>(*fromFile), job->source->error.c_str());
            return -1;
        }
        *fromFile += got;
        // A short read is taken as the end of the source. Lowering inFrames keeps later blocks
        // from reading again.
        if (got < want) {
            *inFrames = *fromFile;
            job->total = *fromFile + job->tailFrames;
            if (*end > job->total) {
                *end = job->total;
                n = int32_t(*end - done);
            }
        }
    }
    // Happens when the source ends exactly at the start of this block and there is no tail.
    if (n <= 0) {
        return 0;
    }
    // The buffer still holds the previous block, so the part not read must be cleared.
    for (size_t i = size_t(got) * b.fileChannels; i < size_t(n) * b.fileChannels; ++i) {
        b.inter[i] = 0.0f;
    }
    return n;
}

// One block through every instance: the file's channels onto the instances' inputs, the settings
// at the first block and each lane's values as points, the outputs interleaved into b.outInter.
void processBlock(RenderJob* job, BlockBuffers& b, int64_t done, int64_t end, int32_t n) {
    const size_t perIn = size_t(job->perIn), perOut = size_t(job->perOut);
    for (size_t k = 0; k < b.inCh.size(); ++k) {
        // Channel k of the file feeds input k counted across all instances: with two stereo
        // instances, file channel 2 is the first input of the second one. A mono file feeds them
        // all.
        const size_t src = b.fileChannels == 1 ? 0 : k;
        for (size_t i = 0; i < size_t(n); ++i) {
            b.inCh[k][i] = b.inter[i * b.fileChannels + src];
        }
    }
    b.changes.clear();
    // Settings are sent once, at the first frame of the render, and hold from then on. No lane can
    // compete with them, as resolveChanges refuses a parameter that is both set and automated.
    if (done == 0) {
        for (const Resolved& r : job->sets) {
            b.changes.add(r.param->id, 0, r.value);
        }
    }
    for (const Lane& l : job->lanes) {
        // Blocks end at breakpoints, so a curve is straight within a block and its first and last
        // values describe it. end - 1 is used, not end, because the value at end belongs to the
        // next block; at a step the two differ.
        const double first = l.valueAt(done), last = l.valueAt(end - 1);
        b.changes.add(l.param->id, 0, first);
        // A constant lane or a block of one frame needs a single point; a second one would repeat
        // the same value.
        if (n > 1 && last != first) {
            b.changes.add(l.param->id, n - 1, last);
        }
    }
    for (size_t k = 0; k < job->count; ++k) {
        for (size_t c = 0; c < perIn; ++c) {
            b.inPtrs[c] = b.inCh[k * perIn + c].data();
        }
        for (size_t c = 0; c < perOut; ++c) {
            b.outPtrs[c] = b.outCh[k * perOut + c].data();
        }
        Instance& inst = *job->session.instances[k];
        // Each instance gets the same change list, so all channels move together.
        inst.process(b.inPtrs.data(), b.outPtrs.data(), n, b.changes.changes());
        for (const Lane& l : job->lanes) {
            // The controllers follow the processors block by block and end on the last rendered
            // value, which the saved controller state then reflects.
            inst.setNormalized(l.param->id, l.valueAt(end - 1));
        }
    }
    for (size_t i = 0; i < size_t(n); ++i) {
        for (size_t c = 0; c < b.outChannels; ++c) {
            b.outInter[i * b.outChannels + c] = b.outCh[c][i];
        }
    }
}

// The blocks: read, process every instance with the block's parameter changes, write. Each block
// is --block frames long or ends at the next breakpoint.
bool runBlocks(const RenderOptions& o, RenderJob* job, FILE* err, std::string* error) {
    AudioSink& sink = job->sink;
    // The outputs of all instances lie side by side in one file: two mono instances make a stereo
    // file.
    const int outChannels = int(job->count) * job->perOut;
    if (!sink.open(o.outPath, outChannels, int(lround(job->rate)), o.format, error)) {
        return false;
    }
    // In automatic mode the bar appears only when err is a terminal and --quiet is off. An
    // explicit request overrides both.
    const bool showProgress =
        o.progress == Progress::Always ||
        (o.progress == Progress::Auto && !o.quiet && isatty(fileno(err)) != 0);
    ProgressBar bar(showProgress, err, double(job->total) / job->rate);
    BlockBuffers b(*job, size_t(o.block));
    const std::vector<int64_t> cuts = blockCuts(*job);
    size_t nextCut = 0;

    const auto started = std::chrono::steady_clock::now();
    int64_t done = 0, fromFile = 0, inFrames = job->source->frames;
    // total is read afresh on each pass because readBlock may lower it.
    while (done < job->total) {
        int64_t end = std::min<int64_t>(done + o.block, job->total);
        // Skips cuts already reached, duplicates included, so the next cut always lies past done
        // and a block cannot be empty because of it. With blocks of 512 and a breakpoint at 700
        // the blocks are [0, 512), [512, 700) and [700, 1212).
        while (nextCut < cuts.size() && cuts[nextCut] <= done) {
            ++nextCut;
        }
        if (nextCut < cuts.size() && cuts[nextCut] < end) {
            end = cuts[nextCut];
        }
        const int32_t n = readBlock(o, job, b, done, &end, &fromFile, &inFrames, error);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        // Measured after the padding, so the silent tail counts towards the input's RMS.
        job->inLevels.add(b.inter.data(), size_t(n) * b.fileChannels);
        processBlock(job, b, done, end, n);
        job->outLevels.add(b.outInter.data(), size_t(n) * b.outChannels);
        if (!sink.write(b.outInter.data(), n)) {
            *error = "cannot write " + o.outPath;
            return false;
        }
        done += n;
        bar.update(job->total ? double(done) / double(job->total) : 1.0);
    }
    // Taken before the sink is closed, so the speed covers the block loop, including reading and
    // writing, but not the closing.
    job->seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    bar.finish();
    if (!sink.close(error)) {
        return false;
    }
    for (auto& inst : job->session.instances) {
        inst->deactivate();
    }
    return true;
}

// Saves the first instance alone, whose state stands for the others as they all received the same
// changes. It runs after runBlocks has deactivated the instances. The file is written but not yet
// committed.
bool savePreset(const RenderOptions& o, RenderJob* job, std::string* error) {
    std::vector<uint8_t> comp, cont;
    Instance& first = job->session.first();
    if (!first.processorState(&comp)) {
        *error = "the processor gave no state for " + o.presetOut;
        return false;
    }
    first.controllerState(&cont);
    const std::vector<uint8_t> bytes = writePreset(job->session.cls->cidText, comp, cont);
    return job->presetFile.open(o.presetOut, error) &&
           job->presetFile.write(bytes.data(), bytes.size(), error);
}

// The outputs replace their targets only once both are complete.
bool commitOutputs(const RenderOptions& o, RenderJob* job, std::string* error) {
    // The preset is committed first, and the audio only if that succeeded.
    return (o.presetOut.empty() || job->presetFile.commit(error)) && job->sink.commit(error);
}

// Turns an interleaved index back into a position: index 7 in a stereo stream is frame 3, channel
// 2, with channels counted from 1. It is called only when a non-finite sample was found, since
// firstNonFinite is -1 otherwise.
std::string nonFiniteText(const Levels& l, int channels, double rate, const char* what) {
    const int64_t frame = l.firstNonFinite / channels;
    return format("%s holds %lld non-finite sample%s (first at frame %lld, channel %d, %.6f s)",
                  what, static_cast<long long>(l.nonFinite), l.nonFinite == 1 ? "" : "s",
                  static_cast<long long>(frame), int(l.firstNonFinite % channels) + 1,
                  double(frame) / rate);
}

void printSummary(const RenderOptions& o, const RenderJob& job, FILE* out) {
    const Instance& first = job.session.first();
    const ClassInfo& cls = *job.session.cls;
    const double audioSeconds = double(job.total) / job.rate;
    const int outChannels = int(job.count) * job.perOut;
    fprintf(out, "plug-in   %s (%s) from %s\n", escapeText(cls.name).c_str(), cls.cidText.c_str(),
            job.session.bundle.c_str());
    fprintf(out, "layout    %s\n", job.layout.c_str());
    for (const Resolved& r : job.sets) {
        fprintf(out, "set       %s = %s\n", escapeText(r.param->title).c_str(),
                escapeText(withUnits(first, *r.param, r.value)).c_str());
    }
    for (const Lane& l : job.lanes) {
        // A lane must hold at least one point here; with exactly one, both references name the
        // same point.
        const Lane::Point& a = l.points.front();
        const Lane::Point& b = l.points.back();
        if (l.fromRamp) {
            fprintf(out, "ramp      %s from %s to %s\n", escapeText(l.param->title).c_str(),
                    escapeText(withUnits(first, *l.param, a.value)).c_str(),
                    escapeText(withUnits(first, *l.param, b.value)).c_str());
        } else {
            fprintf(out, "automate  %s: %zu breakpoint%s from %s at %.3f s to %s at %.3f s\n",
                    escapeText(l.param->title).c_str(), l.points.size(),
                    l.points.size() == 1 ? "" : "s",
                    escapeText(withUnits(first, *l.param, a.value)).c_str(),
                    double(a.sample) / job.rate,
                    escapeText(withUnits(first, *l.param, b.value)).c_str(),
                    double(b.sample) / job.rate);
        }
    }
    if (!o.automationPath.empty()) {
        fprintf(out, "automation %s\n", o.automationPath.c_str());
    }
    if (!o.presetIn.empty()) {
        fprintf(out, "preset in %s\n", o.presetIn.c_str());
    }
    fprintf(out, "audio     %lld frames, %d channel%s in, %d out, %.0f Hz, %.2f s, blocks of %d\n",
            static_cast<long long>(job.total), job.fileChannels, job.fileChannels == 1 ? "" : "s",
            outChannels, job.rate, audioSeconds, o.block);
    if (first.latency) {
        fprintf(out, "latency   %u samples (not compensated)\n", first.latency);
    }
    fprintf(out, "input     peak %s (%.6f), RMS %s\n", dbfs(job.inLevels.peak).c_str(),
            job.inLevels.peak, dbfs(job.inLevels.rms()).c_str());
    if (job.inLevels.nonFinite) {
        fprintf(out, "warning   %s\n",
                nonFiniteText(job.inLevels, job.fileChannels, job.rate, "input").c_str());
    }
    fprintf(out, "output    peak %s (%.6f), RMS %s\n", dbfs(job.outLevels.peak).c_str(),
            job.outLevels.peak, dbfs(job.outLevels.rms()).c_str());
    if (job.outLevels.nonFinite) {
        fprintf(out, "warning   %s\n",
                nonFiniteText(job.outLevels, outChannels, job.rate, "output").c_str());
    }
    // Guards the division for a render too short for the clock to measure.
    if (job.seconds > 0.0) {
        fprintf(out, "speed     %.1fx real time (%.3f s)\n", audioSeconds / job.seconds,
                job.seconds);
    }
    if (!o.presetOut.empty()) {
        fprintf(out, "preset    %s\n", o.presetOut.c_str());
    }
    fprintf(out, "wrote     %s\n", o.outPath.c_str());
}

} // namespace

int render(const RenderOptions& o, FILE* out, FILE* err) {
    RenderJob job;
    std::string error;
    // The order carries dependencies: the layout needs the file's channel count and the opened
    // plug-in, the preset is applied once all instances exist, and values are resolved after it.
    // Nothing is committed unless all the earlier steps succeeded.
    const bool ok =
        checkPaths(o, &error) && openSource(o, &job, &error) &&
        openPlugin(o.bundle, o.classSelector, &job.session, &error) && planLayout(&job, &error) &&
        (o.presetIn.empty() || applyPreset(o.presetIn, &job.session, &error)) &&
        resolveChanges(o, &job, err, &error) && startInstances(o, &job, &error) &&
        runBlocks(o, &job, err, &error) && (o.presetOut.empty() || savePreset(o, &job, &error)) &&
        commitOutputs(o, &job, &error);
    if (!ok) {
        fprintf(err, "combvane-host: %s\n", escapeText(error).c_str());
        return 1;
    }
    if (!o.quiet) {
        printSummary(o, job, out);
    } else if (job.inLevels.nonFinite) {
        fprintf(err, "combvane-host: warning: %s\n",
                nonFiniteText(job.inLevels, job.fileChannels, job.rate, "the input").c_str());
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The command line

namespace {

// render's options as CLI11 fills them.
struct RenderArgs {
    RenderOptions options;
    std::string bundleArg;
    std::vector<std::string> sets, ramps;
    bool progress = false, noProgress = false;
};

int runRenderCommand(RenderArgs& a) {
    RenderOptions& o = a.options;
    if (!parseSets(a.sets, &o.sets)) {
        return 2;
    }
    for (const std::string& s : a.ramps) {
        ParamRamp ramp;
        if (!parseRamp(s, &ramp)) {
            return usageError("--ramp wants \"Title=FROM:TO\", not \"" + s + "\"");
        }
        o.ramps.push_back(ramp);
    }
    // --no-progress wins if both flags are given; with neither, the default in the options stands.
    if (a.noProgress) {
        o.progress = Progress::Never;
    } else if (a.progress) {
        o.progress = Progress::Always;
    }
    // The positional bundle wins over --bundle.
    if (!a.bundleArg.empty()) {
        o.bundle = a.bundleArg;
    }
    // The demo alone may run without a bundle and without --out. The user's own settings are
    // handed to withDemoSettings, so they are still taken into account.
    if (o.demo) {
        if (!o.inPath.empty()) {
            return usageError("--demo makes its own input; leave out --in");
        }
        if (o.outPath.empty()) {
            o.outPath = "combvane-demo.wav";
        }
        o.sets = withDemoSettings(o.sets);
    } else if (o.bundle.empty()) {
        return usageError("render needs a BUNDLE");
    }
    return render(o, stdout, stderr);
}

} // namespace

void addRenderCommand(CLI::App& app, CommandStatus& status) {
    // The options below are bound by reference to fields of this object, which must still exist
    // when CLI11 parses. The callback's shared pointer sees to that, also for the reference o.
    auto a = std::make_shared<RenderArgs>();
    CLI::App* render = app.add_subcommand(
        "render", "Render an audio file (or the built-in demo) through the plug-in");
    RenderOptions& o = a->options;
    render->add_option("BUNDLE", a->bundleArg,
                       "The .vst3 bundle (with --demo: default $COMBVANE_BUNDLE, the bundle of the "
                       "build tree this host runs from, or combvane.vst3 in ~/.vst3, "
                       "/usr/local/lib/vst3 or /usr/lib/vst3)");
    render->add_option("--bundle", o.bundle, "The bundle, as an option");
    render->add_option("--in", o.inPath, "Input audio file (WAV, AIFF, FLAC, ...)");
    render->add_option("--out", o.outPath, "Output WAV file (demo: combvane-demo.wav)");
    render->add_flag("--demo", o.demo, "Use the built-in drum pattern and the demo settings");
    addSetOption(render, a->sets);
    // An option stored in a vector would otherwise also take the arguments that follow it, such as
    // the BUNDLE. One value per --ramp is accepted; the option is repeated for more.
    render
        ->add_option("--ramp", a->ramps,
                     "\"Title=FROM:TO\": move a parameter linearly from the start to the end of "
                     "the render (repeatable); short for two breakpoints")
        ->allow_extra_args(false);
    render->add_option("--automation", o.automationPath,
                       "JSON file of breakpoints per parameter: {\"Title\": [[SECONDS, "
                       "\"VALUE\"], ...], ...}; linear between breakpoints, a step where two "
                       "share a time; each lands on its exact sample");
    render->add_option("--block", o.block, "Block size in samples")
        ->capture_default_str()
        ->check(blockSizeCheck());
    render
        ->add_option("--rate", o.rate,
                     "Sample rate to process at in Hz (default: the file's; demo 48000)")
        ->check(rateCheck());
    // The limit of an hour also bounds the tail's frame count, which openSource subtracts in its
    // length check.
    render
        ->add_option("--tail", o.tailSeconds,
                     "Seconds of silence appended to the input, for echoes to ring out")
        ->check(rangeCheck(0.0, 3600.0, "the tail must be between 0 and 3600 seconds"));
    render->add_option("--format", o.format, "Output samples: float, pcm24 or pcm16")
        ->capture_default_str();
    render->add_option("--preset-in", o.presetIn, "Load a .vstpreset before the --set values");
    render->add_option("--preset-out", o.presetOut, "Save the plug-in's state after rendering");
    render->add_option("--class", o.classSelector,
                       "Class to use: index, 32-digit class id or name (default: the first "
                       "audio processor class)");
    render->add_flag("--progress", a->progress, "Show the progress bar (default: on a terminal)");
    render->add_flag("--no-progress", a->noProgress, "Never show the progress bar");
    render->add_flag("--quiet", o.quiet, "No summary");
    render->footer("Every channel of a file goes through its own instance when the plug-in is "
                   "mono.");
    // Runs once the arguments are parsed. status is held by reference, so the caller must keep it
    // alive until then.
    render->callback([a, &status] { status.value = runRenderCommand(*a); });
}

} // namespace chost
