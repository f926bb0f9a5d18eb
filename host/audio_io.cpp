/*
 * Reads audio from files or memory through one pull interface and writes WAV files through a sink.
 * Sources and sink exchange interleaved floats and count lengths in frames, one sample per
 * channel. Opening a file settles its frame count first, with a full decoding pass where the
 * header is not enough, and the caller then reads until 0 (end) or a negative value (error).
 * Writing runs open, write, commit, and commit finishes the encoding before it commits the output.
 * The last two functions wrap both paths for whole files held as one vector per channel.
 */
#include "audio_io.h"

#include <sndfile.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "text.h"

namespace chost {

using hostlib::format;

namespace {

// Owns both the decoder and the descriptor. The decoder is opened with SF_FALSE, so sf_close
// leaves the descriptor open and the destructor closes it separately, after the decoder has
// finished with it.
class FileSource : public AudioSource {
public:
    FileSource(SNDFILE* f, int fd) : file_(f), fd_(fd) {}
    ~FileSource() override {
        sf_close(file_);
        close(fd_);
    }
    int64_t read(float* interleaved, int64_t n) override {
        const sf_count_t got = sf_readf_float(file_, interleaved, n);
        // A short count alone is just the end of the data; it becomes -1 only when libsndfile also
        // reports an error. Frames decoded before the error are then not reported.
        if (got < n && sf_error(file_) != SF_ERR_NO_ERROR) {
            error = sf_strerror(file_);
            return -1;
        }
        return got;
    }

private:
    SNDFILE* file_;
    int fd_;
};

// Formats whose frame count libsndfile takes from sizes in the file that the data must fill:
// fixed-size samples outside FLAC, Ogg and MPEG.
bool lengthIsTrusted(const SF_INFO& info) {
    const int major = info.format & SF_FORMAT_TYPEMASK;
    // SF_COUNT_MAX is libsndfile's mark for an unknown length, so it sends the caller to the
    // counting pass, as a negative count does.
    if (major == SF_FORMAT_FLAC || major == SF_FORMAT_OGG || major == SF_FORMAT_MPEG ||
        info.frames < 0 || info.frames == SF_COUNT_MAX) {
        return false;
    }
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return true;
    default:
        return false;
    }
}

// Decodes the whole file once and counts its frames, never more than the header claims.
bool countFrames(SNDFILE* f, const SF_INFO& info, int64_t* frames, std::string* error) {
    // Without a usable claim the limit is INT64_MAX and the loop runs to the end of the data. With
    // a claim of 10000 frames the requests are 4096, 4096 and 1808.
    const int64_t claimed =
        info.frames > 0 && info.frames != SF_COUNT_MAX ? info.frames : INT64_MAX;
    const int64_t block = 4096;
    std::vector<float> buffer(size_t(block) * size_t(info.channels));
    int64_t count = 0;
    while (count < claimed) {
        const int64_t want = claimed - count < block ? claimed - count : block;
        const sf_count_t got = sf_readf_float(f, buffer.data(), want);
        if (got < want && sf_error(f) != SF_ERR_NO_ERROR) {
            *error = format("decoding failed after %lld frames: %s",
                            static_cast<long long>(count + (got > 0 ? got : 0)), sf_strerror(f));
            return false;
        }
        if (got <= 0) {
            break;
        }
        count += got;
    }
    *frames = count;
    return true;
}

// Its channels and frames must be set after construction, as memorySource does, because read
// derives its limit and its offsets from them. pos_ counts frames, hence the multiplication by
// channels.
class MemorySource : public AudioSource {
public:
    explicit MemorySource(std::vector<float> s) : samples_(std::move(s)) {}
    int64_t read(float* interleaved, int64_t n) override {
        const int64_t left = frames - pos_;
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
    std::string problem;
    auto fail = [&](const std::string& what) {
        if (error) {
            *error = what;
        }
        return nullptr;
    };
    const int fd = hostlib::openInput(path, 0, &problem);
    if (fd < 0) {
        return fail(problem);
    }
    SF_INFO info{};
    SNDFILE* f = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (!f) {
        close(fd);
        return fail("cannot read " + path + ": " + sf_strerror(nullptr));
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        sf_close(f);
        close(fd);
        return fail(path + " has no channels or no sample rate");
    }
    int64_t frames = info.frames;
    // The counting pass consumes the decoder, so this branch has to end with a new one positioned
    // at the first frame.
    if (!lengthIsTrusted(info)) {
        if (!countFrames(f, info, &frames, &problem)) {
            sf_close(f);
            close(fd);
            return fail("cannot read " + path + ": " + problem);
        }
        // Back to the start, through a fresh decoder.
        sf_close(f);
        SF_INFO again{};
        // The descriptor's offset was moved by the first decoder and must be rewound before the
        // second one parses the header. The channel count and rate are compared because the frame
        // count and the returned source rely on the first reading.
        f = lseek(fd, 0, SEEK_SET) == 0 ? sf_open_fd(fd, SFM_READ, &again, SF_FALSE) : nullptr;
        if (!f || again.channels != info.channels || again.samplerate != info.samplerate) {
            if (f) {
                sf_close(f);
            }
            close(fd);
            return fail("cannot read " + path + " a second time");
        }
    }
    // From here the source owns f and fd; every failure above has to close them itself.
    auto s = std::make_unique<FileSource>(f, fd);
    s->channels = info.channels;
    s->rate = info.samplerate;
    s->frames = frames;
    return s;
}

std::unique_ptr<AudioSource> memorySource(std::vector<float> interleaved, int channels,
                                          double rate) {
    // Whole frames only: 7 samples in 2 channels give 3 frames and the last sample is never read.
    // The size is taken before the vector is moved from.
    const int64_t frames = channels > 0 ? int64_t(interleaved.size() / size_t(channels)) : 0;
    auto s = std::make_unique<MemorySource>(std::move(interleaved));
    s->channels = channels;
    s->rate = rate;
    s->frames = frames;
    return s;
}

// Closes an encoder that close() has not already finished, without committing. The body runs
// before out_ is destroyed, so the encoder goes first.
AudioSink::~AudioSink() {
    if (file_) {
        sf_close(static_cast<SNDFILE*>(file_));
    }
}

bool AudioSink::open(const std::string& path, int channels, int rate, const std::string& format,
                     std::string* error) {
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
    std::string problem;
    if (!out_.open(path, &problem)) {
        if (error) {
            *error = problem;
        }
        return false;
    }
    SNDFILE* f = sf_open_fd(out_.fd(), SFM_WRITE, &info, SF_FALSE);
    if (!f) {
        if (error) {
            *error = "cannot create " + path + ": " + sf_strerror(nullptr);
        }
        out_.abandon();
        return false;
    }
    // Makes the conversion to integers saturate at full scale; otherwise a sample such as 1.2
    // could wrap round to the opposite sign.
    if (sub != SF_FORMAT_FLOAT) {
        sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    file_ = f;
    return true;
}

bool AudioSink::write(const float* interleaved, int64_t frames) {
    return file_ && sf_writef_float(static_cast<SNDFILE*>(file_), interleaved, frames) == frames;
}

bool AudioSink::close(std::string* error) {
    if (!file_) {
        return true;
    }
    SNDFILE* f = static_cast<SNDFILE*>(file_);
    // Cleared before closing, so that a repeated close or the destructor does not close the same
    // handle twice.
    file_ = nullptr;
    // libsndfile reports a failed header update only through sf_error.
    const bool ok = sf_error(f) == SF_ERR_NO_ERROR;
    const bool closed = sf_close(f) == 0;
    if (!(ok && closed)) {
        if (error) {
            *error = "cannot finish " + out_.path();
        }
        out_.abandon();
        return false;
    }
    return true;
}

bool AudioSink::commit(std::string* error) {
    std::string problem;
    // The encoder must be closed first, since that completes the header. If close fails, problem
    // stays empty and the message close stored in *error is kept.
    if (!close(error) || !out_.commit(&problem)) {
        if (error && !problem.empty()) {
            *error = problem;
        }
        return false;
    }
    return true;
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
    // A decoding error returns false with the frames read so far still in channels and with *rate
    // untouched.
    while ((n = s->read(block.data(), 4096)) != 0) {
        if (n < 0) {
            if (error) {
                *error = "cannot read " + path + ": " + s->error;
            }
            return false;
        }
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
    // The first channel sets the length, so every other channel must hold at least as many
    // samples.
    const size_t frames = ch ? channels[0].size() : 0;
    std::vector<float> inter(frames * size_t(ch));
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < ch; ++c) {
            // Frame i of channel c goes to i * ch + c: in stereo, frame 2 of channel 1 lands at
            // index 5.
            inter[i * size_t(ch) + size_t(c)] = channels[size_t(c)][i];
        }
    }
    if (!sink.write(inter.data(), int64_t(frames))) {
        if (error) {
            *error = "cannot write " + path;
        }
        return false;
    }
    return sink.commit(error);
}

} // namespace chost
