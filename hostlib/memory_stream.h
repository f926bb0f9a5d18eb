// An IBStream over a byte vector, with switches for the stream behaviours hosts are known to
// show (pieces smaller than asked for, failing seek or tell, short writes).
#pragma once

#include <stdint.h>

#include <vector>

#include "vst3_abi.h"

namespace hostlib {

struct MemoryStream {
    const IBStreamVtbl* vtbl; // first: the object is its own IBStream
    std::vector<uint8_t> data;
    int64_t position = 0;

    // Behaviour switches.
    int32_t maxReadChunk = 0; // > 0: no read delivers more than this
    int32_t writeLimit = -1;  // >= 0: a write reports at most this many bytes written
    bool failSeek = false;    // seek answers kResultFalse
    bool failTell = false;    // tell answers kResultFalse
    int32_t readResult = 0;   // result code returned by read (ignored by good plug-ins)
    int32_t writeResult = 0;  // result code returned by write (ignored by good plug-ins)

    // Call counts, for tests that check what the plug-in asked for.
    int reads = 0, writes = 0, seeks = 0, tells = 0;

    MemoryStream();
    explicit MemoryStream(std::vector<uint8_t> bytes);
    IBStream* stream() { return reinterpret_cast<IBStream*>(this); }
};

} // namespace hostlib
