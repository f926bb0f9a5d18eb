// Audio files through libsndfile, read and written block by block as interleaved 32-bit floats.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace chost {

class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Reads up to `frames` interleaved frames; returns how many were read (0 at the end).
    virtual int64_t read(float* interleaved, int64_t frames) = 0;
    int channels = 0;
    double rate = 0.0;
    int64_t frames = 0;
};

// A file that libsndfile can read (WAV, AIFF, FLAC, ...). Null with a message on failure.
std::unique_ptr<AudioSource> openAudioFile(const std::string& path, std::string* error);
// Interleaved samples held in memory.
std::unique_ptr<AudioSource> memorySource(std::vector<float> interleaved, int channels,
                                          double rate);

class AudioSink {
public:
    ~AudioSink();
    // A WAV file; `format` is "float" (32-bit float), "pcm24" or "pcm16" (clipped at full scale).
    bool open(const std::string& path, int channels, int rate, const std::string& format,
              std::string* error);
    bool write(const float* interleaved, int64_t frames);
    bool close();

private:
    void* file_ = nullptr;
};

// A whole file as deinterleaved channels (tests and small tools).
bool readAudioFile(const std::string& path, std::vector<std::vector<float>>* channels, double* rate,
                   std::string* error);
bool writeAudioFile(const std::string& path, const std::vector<std::vector<float>>& channels,
                    int rate, std::string* error);

} // namespace chost
