// One mono block as a host hands it to process(): one input and one output bus of one channel
// each, realtime, 32-bit samples, over buffers the caller owns (the same buffer on both sides for
// processing in place).
#pragma once

#include <stdint.h>

#include "plugin_host.h"
#include "vst3_abi.h"

namespace testsupport {

struct MonoBlock {
    float* inChannel[1];
    float* outChannel[1];
    AudioBusBuffers inBus{};
    AudioBusBuffers outBus{};
    ProcessData data{};

    MonoBlock(float* in, float* out, int32_t numSamples, IParameterChanges* changes = nullptr)
        : inChannel{in}, outChannel{out} {
        inBus.numChannels = 1;
        inBus.channelBuffers32 = inChannel;
        outBus.numChannels = 1;
        outBus.channelBuffers32 = outChannel;
        data = hostlib::realtimeBlock(&inBus, &outBus, numSamples, changes);
    }
    MonoBlock(const MonoBlock&) = delete; // the record points into itself
    MonoBlock& operator=(const MonoBlock&) = delete;
};

} // namespace testsupport
