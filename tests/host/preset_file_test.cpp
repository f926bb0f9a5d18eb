// The .vstpreset reader and writer: the exact layout written, chunks found through the list,
// and files that lie about their chunks refused.
#include <string.h>

#include <gtest/gtest.h>

#include "vstpreset.h"

namespace {

// Pins down the preset layout byte by byte. Small helpers assemble files by hand, which are either
// compared with the writer's output or given to the reader. The refusal cases go the other way:
// they take a valid file from the writer, spoil one place in it, and expect the reader to fail
// with a message that fits the damage.
const char kCid[] = "3347F70263444985B2010E0E7FD7CD3F";

// Lowest byte first: le(55, 8) gives 0x37 and then seven zeros. `bytes` may be at most 8, since a
// larger count would shift by the full width of the value.
std::vector<uint8_t> le(uint64_t v, int bytes) {
    std::vector<uint8_t> out;
    for (int i = 0; i < bytes; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
    return out;
}

void append(std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
}
// Stops at the terminating null and does not write it, so the class ID adds exactly 32 bytes.
void append(std::vector<uint8_t>& a, const char* text) {
    append(a, std::vector<uint8_t>(text, text + strlen(text)));
}

TEST(PresetFile, WritesHeaderChunksAndList) {
    const std::vector<uint8_t> comp = {1, 2, 3, 4, 5}, cont = {9, 8};
    std::vector<uint8_t> expected;
    append(expected, "VST3");
    append(expected, le(1, 4));
    append(expected, kCid);
    // Offset of the list: 4 + 4 + 32 + 8 = 48 header bytes, then 5 and 2 bytes of chunks, so 55.
    append(expected, le(48 + 5 + 2, 8));
    append(expected, comp);
    append(expected, cont);
    append(expected, "List");
    append(expected, le(2, 4));
    append(expected, "Comp");
    // Offsets count from the start of the file, not from the end of the header; the second chunk
    // is therefore at 48 + 5 = 53.
    append(expected, le(48, 8));
    append(expected, le(5, 8));
    append(expected, "Cont");
    append(expected, le(53, 8));
    append(expected, le(2, 8));
    EXPECT_EQ(hostlib::writePreset(kCid, comp, cont), expected);
}

TEST(PresetFile, EmptyControllerStateIsLeftOut) {
    hostlib::Preset p;
    std::string error;
    ASSERT_TRUE(hostlib::readPreset(hostlib::writePreset(kCid, {7}, {}), &p, &error)) << error;
    EXPECT_EQ(p.version, 1);
    EXPECT_EQ(p.classId, kCid);
    ASSERT_EQ(p.chunks.size(), 1u);
    EXPECT_EQ(p.chunks[0].id, "Comp");
    EXPECT_EQ(p.chunks[0].data, std::vector<uint8_t>{7});
    // With no entry in the list, the lookup gives null rather than an empty chunk.
    EXPECT_EQ(p.chunk("Cont"), nullptr);
}

// A file written by another host: an "Info" chunk first, the list naming "Cont" before "Comp".
TEST(PresetFile, ChunksAreFoundThroughTheList) {
    std::vector<uint8_t> f;
    append(f, "VST3");
    append(f, le(1, 4));
    append(f, "3347f70263444985b2010e0e7fd7cd3f"); // lower case is read too
    append(f, le(48 + 6 + 3 + 2, 8));
    append(f, "<xml/>");     // Info at 48
    append(f, {10, 11, 12}); // Comp at 54
    append(f, {20, 21});     // Cont at 57
    append(f, "List");
    append(f, le(3, 4));
    // Only the first element names the tuple type; the other braces are converted to it.
    for (const auto& [id, off, size] :
         {std::tuple<const char*, int, int>{"Info", 48, 6}, {"Cont", 57, 2}, {"Comp", 54, 3}}) {
        append(f, id);
        append(f, le(uint64_t(off), 8));
        append(f, le(uint64_t(size), 8));
    }
    hostlib::Preset p;
    std::string error;
    ASSERT_TRUE(hostlib::readPreset(f, &p, &error)) << error;
    // The file held lower-case digits, so equality shows that the reader returns them in upper
    // case.
    EXPECT_EQ(p.classId, kCid);
    ASSERT_NE(p.chunk("Comp"), nullptr);
    EXPECT_EQ(p.chunk("Comp")->data, (std::vector<uint8_t>{10, 11, 12}));
    ASSERT_NE(p.chunk("Cont"), nullptr);
    EXPECT_EQ(p.chunk("Cont")->data, (std::vector<uint8_t>{20, 21}));
    ASSERT_NE(p.chunk("Info"), nullptr);
}

struct BadCase {
    const char* name;
    size_t at;      // byte to change (or the new size, for "cut")
    uint64_t value; // new 8-byte little-endian value at `at`
    bool cut;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadCase.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class PresetFileBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(PresetFileBad, IsRefused) {
    const BadCase& c = GetParam();
    std::vector<uint8_t> f = hostlib::writePreset(kCid, {1, 2, 3, 4}, {});
    if (c.cut) {
        // A cut at 20 ends inside the 48-byte header; one at 70 ends inside the entry's offset
        // field, 64..71.
        f.resize(c.at);
    } else {
        // Always writes 8 bytes, so `at` may be at most 72 in the 80-byte file. A 4-byte field
        // takes its neighbour along: the count at 56 also zeroes the entry's id at 60.
        for (int i = 0; i < 8; ++i) {
            f[c.at + size_t(i)] = uint8_t(c.value >> (8 * i));
        }
    }
    hostlib::Preset p;
    std::string error;
    // Offset 79 lies inside the file, but 79 + 4 = 83 passes its end at 80. With the size at its
    // maximum, a plain 64-bit sum 48 + size would wrap to 47 and look valid.
    EXPECT_FALSE(hostlib::readPreset(f, &p, &error));
    // Matching the message shows that the file was refused for the intended reason and not by
    // another check.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
}

// Layout of the base file: header 0..47, Comp 48..51, List at 52 (count at 56, entry at 60:
// id 60, offset 64, size 72), 80 bytes in all.
INSTANTIATE_TEST_SUITE_P(
    Cases, PresetFileBad,
    ::testing::Values(BadCase{"short", 20, 0, true, "no \"VST3\" header"},
                      BadCase{"magic", 0, 0x33545358, false, "no \"VST3\" header"},
                      BadCase{"class_id", 8, 0x5a5a5a5a5a5a5a5a, false, "not 32 hex digits"},
                      BadCase{"list_beyond_file", 40, 1000, false, "outside the file"},
                      BadCase{"list_inside_header", 40, 8, false, "outside the file"},
                      BadCase{"count_too_large", 56, 0x7fffffff, false, "longer than the file"},
                      BadCase{"chunk_offset", 64, 79, false, "lies outside the file"},
                      BadCase{"chunk_offset_past_the_end", 64, 1000, false,
                              "lies outside the file"},
                      BadCase{"chunk_size", 72, ~0ull, false, "lies outside the file"},
                      BadCase{"truncated_list", 70, 0, true, "longer than the file"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

} // namespace
