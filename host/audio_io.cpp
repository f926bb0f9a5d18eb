/*
 * Moves interleaved float frames between callers and sound files or memory. openAudioFile and
 * memorySource build a source, then fill in its channels, rate and frames; repeated read calls
 * advance through it. AudioSink takes the opposite path: open, writes, then close. readAudioFile
 * and writeAudioFile run these over whole files and convert between interleaved and per-channel
 * layout.
 */
#include "audio_io.h"

#include <sndfile.h>
#include <string.h>

namespace chost {

namespace {

// Owns the libsndfile handle and closes it on destruction; the handle itself keeps the read
// position.
class FileSource : public AudioSource {
public:
    explicit FileSource(SNDFILE* f) : file_(f) {}
    ~FileSource() override { sf_close(file_); }
    int64_t read(float* interleaved, int64_t n) override {
        return sf_readf_float(file_, interleaved, n);
    }

private:
    SNDFILE* file_;
};

// pos_ counts frames, so it is multiplied by channels to index the samples. channels and frames
// must be set before the first read, which takes its bounds from them.
class MemorySource : public AudioSource {
public:
    explicit MemorySource(std::vector<float> s) : samples_(std::move(s)) {}
    int64_t read(float* interleaved, int64_t n) override {
        const int64_t left = frames - pos_;
        // With 10 frames and pos_ at 8, a request for 4 copies 2, and the next call returns 0.
        const int64_t take = n < left ? n : left;
        if (take > 0) {
            memcpy(interleaved, samples_.data() + pos_ * channels,
                   size_t(take) * size_t(channels) * sizeof(float));
            pos_ += take;
        }
        return take > 0 ? take : 0;
    }

private:
    std::vector<float> samples_;
    int64_t pos_ = 0;
};

} // namespace

std::unique_ptr<AudioSource> openAudioFile(const std::string& path, std::string* error) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        if (error) {
            *error = "cannot read " + path + ": " + sf_strerror(nullptr);
        }
        return nullptr;
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        // No FileSource owns the handle yet, so this exit must close it.
        sf_close(f);
        if (error) {
            *error = path + " has no channels or no sample rate";
        }
        return nullptr;
    }
    auto s = std::make_unique<FileSource>(f);
    s->channels = info.channels;
    s->rate = info.samplerate;
    s->frames = info.frames;
    return s;
}

std::unique_ptr<AudioSource> memorySource(std::vector<float> interleaved, int channels,
                                          double rate) {
    // Counted before the vector is moved away. The division drops an incomplete last frame: 7
    // samples in 2 channels give 3 frames.
    const int64_t frames = channels > 0 ? int64_t(interleaved.size() / size_t(channels)) : 0;
    auto s = std::make_unique<MemorySource>(std::move(interleaved));
    s->channels = channels;
    s->rate = rate;
    s->frames = frames;
    return s;
}

AudioSink::~AudioSink() {
    close();
}

bool AudioSink::open(const std::string& path, int channels, int rate, const std::string& format,
                     std::string* error) {
    // An earlier file is finished first, even if the format is then rejected. That rejection comes
    // before sf_open, so it creates no new file.
    close();
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    int sub = SF_FORMAT_FLOAT;
    if (format == "pcm16") {
        sub = SF_FORMAT_PCM_16;
    } else if (format == "pcm24") {
        sub = SF_FORMAT_PCM_24;
    } else if (format != "float") {
        if (error) {
            *error = "unknown output format \"" + format + "\" (float, pcm24 or pcm16)";
        }
        return false;
    }
    info.format = SF_FORMAT_WAV | sub;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        if (error) {
            *error = "cannot create " + path + ": " + sf_strerror(nullptr);
        }
        return false;
    }
    // Integer formats cannot hold samples beyond full scale; clipping pins them to the limit
    // instead of letting them wrap around.
    if (sub != SF_FORMAT_FLOAT) {
        sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    file_ = f;
    return true;
}

bool AudioSink::write(const float* interleaved, int64_t frames) {
    return file_ && sf_writef_float(static_cast<SNDFILE*>(file_), interleaved, frames) == frames;
}

bool AudioSink::close() {
    if (!file_) {
        return true;
    }
    // The handle is dropped whether or not sf_close succeeds, so a failure is reported once and a
    // later close returns true.
    const bool ok = sf_close(static_cast<SNDFILE*>(file_)) == 0;
    file_ = nullptr;
    return ok;
}

bool readAudioFile(const std::string& path, std::vector<std::vector<float>>* channels, double* rate,
                   std::string* error) {
    std::unique_ptr<AudioSource> s = openAudioFile(path, error);
    if (!s) {
        return false;
    }
    std::vector<float> block(size_t(4096) * size_t(s->channels));
    channels->assign(size_t(s->channels), {});
    int64_t n;
    while ((n = s->read(block.data(), 4096)) > 0) {
        for (int64_t i = 0; i < n; ++i) {
            for (int c = 0; c < s->channels; ++c) {
                (*channels)[size_t(c)].push_back(block[size_t(i * s->channels + c)]);
            }
        }
    }
    if (rate) {
        *rate = s->rate;
    }
    return true;
}

bool writeAudioFile(const std::string& path, const std::vector<std::vector<float>>& channels,
                    int rate, std::string* error) {
    AudioSink sink;
    const int ch = int(channels.size());
    if (!sink.open(path, ch, rate, "float", error)) {
        return false;
    }
    // Channel 0 sets the length, so the other channels need at least as many samples.
    const size_t frames = ch ? channels[0].size() : 0;
    std::vector<float> inter(frames * size_t(ch));
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < ch; ++c) {
            inter[i * size_t(ch) + size_t(c)] = channels[size_t(c)][i];
        }
    }
    // An explicit close lets its failure be reported, which the destructor cannot do. After a
    // failed write the destructor closes the file.
    if (!sink.write(inter.data(), int64_t(frames)) || !sink.close()) {
        if (error) {
            *error = "cannot write " + path;
        }
        return false;
    }
    return true;
}

} // namespace chost
