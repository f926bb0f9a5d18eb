// Audio files through libsndfile, read and written block by block as interleaved 32-bit floats.
// An input must be a regular file. Its length is the number of frames the decoder delivers: for
// the formats whose header states a length apart from the data (FLAC, Ogg, MPEG, the packed
// ADPCM kinds) or do not state one, the file is decoded once when opened to count them, never
// past the length the header claims, so a file whose header lies neither makes a render endless
// nor hides a decoding error. An output is written through a temporary file that replaces the
// target once it is complete (files.h).
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "files.h"

namespace chost {

class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Reads up to `frames` interleaved frames; returns how many were read (0 at the end), or -1
    // with `error` set if decoding failed.
    virtual int64_t read(float* interleaved, int64_t frames) = 0;
    int channels = 0;
    double rate = 0.0;
    int64_t frames = 0;
    std::string error;
};

// A file that libsndfile can read (WAV, AIFF, FLAC, ...). Null with a message on failure.
std::unique_ptr<AudioSource> openAudioFile(const std::string& path, std::string* error);
// Interleaved samples held in memory.
std::unique_ptr<AudioSource> memorySource(std::vector<float> interleaved, int channels,
                                          double rate);

class AudioSink {
public:
    ~AudioSink(); // a file not committed is removed; the target stays as it was
    // A WAV file; `format` is "float" (32-bit float), "pcm24" or "pcm16" (clipped at full scale).
    bool open(const std::string& path, int channels, int rate, const std::string& format,
              std::string* error);
    bool write(const float* interleaved, int64_t frames);
    // Finishes the WAV file (its header), still under its temporary name.
    bool close(std::string* error);
    // Puts the finished file in place of the target.
    bool commit(std::string* error);

private:
    void* file_ = nullptr;
    hostlib::AtomicFile out_;
};

// A whole file as deinterleaved channels (tests and small tools).
bool readAudioFile(const std::string& path, std::vector<std::vector<float>>* channels, double* rate,
                   std::string* error);
bool writeAudioFile(const std::string& path, const std::vector<std::vector<float>>& channels,
                    int rate, std::string* error);

} // namespace chost
