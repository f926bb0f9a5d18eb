// The .vstpreset file: a header with the processor's class identifier, the chunks' data, and a
// list that names each chunk (id, offset, size). All integers little-endian.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace hostlib {

struct PresetChunk {
    std::string id; // four characters: "Comp", "Cont", "Prog", "Info", ...
    int64_t offset = 0;
    std::vector<uint8_t> data;
};

struct Preset {
    int32_t version = 1;
    std::string classId; // 32 hex digits
    std::vector<PresetChunk> chunks;

    const PresetChunk* chunk(const std::string& id) const;
};

// The file image of a preset with the processor's state ("Comp") and, if not empty, the
// controller's own state ("Cont").
std::vector<uint8_t> writePreset(const std::string& classId, const std::vector<uint8_t>& comp,
                                 const std::vector<uint8_t>& cont);

// Reads a file image; chunks are found through the list, and every entry must lie inside the
// file. False with a message otherwise.
bool readPreset(const std::vector<uint8_t>& bytes, Preset* out, std::string* error);

} // namespace hostlib
