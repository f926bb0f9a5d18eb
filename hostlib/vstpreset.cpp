/*
 * Builds and parses preset images in memory; reading and writing the file itself is left to the
 * caller. writePreset appends the header, the chunk data and then the list, and goes back to fill
 * in the list's offset once it is known. readPreset goes the other way, from header to list to
 * chunks, and checks each offset and length against the image size before using it. The put and
 * get helpers assemble integers byte by byte, so the result does not depend on the machine's byte
 * order.
 */
#include "vstpreset.h"

#include <ctype.h>
#include <string.h>

#include "text.h"

namespace hostlib {

static const size_t kHeaderSize = 48; // "VST3", version, class id (32), list offset
static const size_t kEntrySize = 20;  // id, offset, size

static void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(uint8_t(v >> (8 * i)));
    }
}
static void put64(std::vector<uint8_t>& b, uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        b.push_back(uint8_t(v >> (8 * i)));
    }
}
static void putBytes(std::vector<uint8_t>& b, const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) {
        b.push_back(p[i]);
    }
}
static uint32_t get32(const uint8_t* p) {
    // Each byte is widened before shifting; as a plain int, a byte of 0x80 or more shifted by 24
    // would not fit the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
static uint64_t get64(const uint8_t* p) {
    return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32;
}

// Returns the first match if an id occurs twice. The pointer refers into `chunks` and is valid
// only until that vector changes or the preset is destroyed.
const PresetChunk* Preset::chunk(const std::string& id) const {
    for (const PresetChunk& c : chunks) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

std::vector<uint8_t> writePreset(const std::string& classId, const std::vector<uint8_t>& comp,
                                 const std::vector<uint8_t>& cont) {
    std::vector<uint8_t> b;
    putBytes(b, "VST3", 4);
    put32(b, 1);
    std::string cid = classId;
    // Cuts or pads to exactly 32 characters, since the fields that follow sit at fixed positions.
    cid.resize(32, '0');
    putBytes(b, cid.data(), 32);
    const size_t listOffsetAt = b.size();
    put64(b, 0); // patched below

    struct Entry {
        const char* id;
        uint64_t offset, size;
    };
    std::vector<Entry> entries;
    // The offset is the size before the data is appended. "Comp" gets an entry even when it is
    // empty, unlike "Cont".
    entries.push_back({"Comp", b.size(), comp.size()});
    putBytes(b, comp.data(), comp.size());
    if (!cont.empty()) {
        entries.push_back({"Cont", b.size(), cont.size()});
        putBytes(b, cont.data(), cont.size());
    }
    // With 10 bytes of "Comp" and no "Cont", the list starts at 48 + 10 = 58 and the image ends at
    // 58 + 8 + 20 = 86.
    const uint64_t listOffset = b.size();
    for (int i = 0; i < 8; ++i) {
        b[listOffsetAt + size_t(i)] = uint8_t(listOffset >> (8 * i));
    }
    putBytes(b, "List", 4);
    put32(b, uint32_t(entries.size()));
    for (const Entry& e : entries) {
        putBytes(b, e.id, 4);
        put64(b, e.offset);
        put64(b, e.size);
    }
    return b;
}

bool readPreset(const std::vector<uint8_t>& bytes, Preset* out, std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) {
            *error = what;
        }
        return false;
    };
    const uint64_t size = bytes.size();
    if (size < kHeaderSize || memcmp(bytes.data(), "VST3", 4) != 0) {
        return fail("not a VST 3 preset (no \"VST3\" header)");
    }
    // Filled locally and moved to `out` at the end, so a failed read leaves the caller's preset as
    // it was.
    Preset p;
    p.version = int32_t(get32(&bytes[4]));
    p.classId.assign(reinterpret_cast<const char*>(&bytes[8]), 32);
    char cid[16];
    if (!cidFromText(p.classId, cid)) {
        return fail("the preset's class identifier is not 32 hex digits");
    }
    const uint64_t listOffset = get64(&bytes[40]);
    // The order matters: once `listOffset` is known not to exceed `size`, the subtraction cannot
    // wrap, and the 8 bytes it ensures cover the tag and the count.
    if (listOffset < kHeaderSize || listOffset > size || size - listOffset < 8 ||
        memcmp(&bytes[listOffset], "List", 4) != 0) {
        return fail("the preset's chunk list is missing or outside the file");
    }
    const uint32_t count = get32(&bytes[listOffset + 4]);
    // The product is taken in 64 bits, as a large count times 20 would wrap in 32. Passing this
    // test keeps every entry read in the loop inside the image.
    if (uint64_t(count) * kEntrySize > size - listOffset - 8) {
        return fail("the preset's chunk list is longer than the file");
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = &bytes[listOffset + 8 + uint64_t(i) * kEntrySize];
        PresetChunk c;
        c.id.assign(reinterpret_cast<const char*>(e), 4);
        const uint64_t offset = get64(e + 4);
        const uint64_t length = get64(e + 12);
        // Compares against the remaining space because offset + length could wrap around. An empty
        // chunk exactly at the end of the image is accepted.
        if (offset > size || length > size - offset) {
            return fail("chunk \"" + escapeText(c.id) + "\" lies outside the file");
        }
        c.offset = int64_t(offset);
        c.data.assign(bytes.begin() + int64_t(offset), bytes.begin() + int64_t(offset + length));
        p.chunks.push_back(std::move(c));
    }
    // Upper case matches the form cidText produces, so the two can be compared as plain strings.
    for (char& ch : p.classId) {
        ch = char(toupper(static_cast<unsigned char>(ch)));
    }
    *out = std::move(p);
    return true;
}

} // namespace hostlib
