// Identifier byte layouts and result-code values of both platform families, checked on every
// build against the published byte strings (the one compiled for the target is also checked).
#include <gtest/gtest.h>

#include <string.h>

#include "iids.h"
#include "platform.h"

namespace {

// One identifier as four words, with the bytes expected from each layout. Posix stores each word
// high byte first: 0x3347F702 gives 33 47 F7 02. Windows reverses the first word, 02 F7 47 33, and
// swaps bytes within each half of the second, so 0x63444985 gives 44 63 85 49. The last eight
// bytes are the same in both.
struct LayoutCase {
    const char* name;
    uint32_t w[4];
    unsigned char posix[16];
    unsigned char windows[16];
};

// TargetConstantsUseTheTargetLayout picks rows 0 to 2 by index, so new rows belong at the end.
const LayoutCase kLayoutCases[] = {
    {"processor class",
     {0x3347F702, 0x63444985, 0xB2010E0E, 0x7FD7CD3F},
     {0x33, 0x47, 0xF7, 0x02, 0x63, 0x44, 0x49, 0x85, 0xB2, 0x01, 0x0E, 0x0E, 0x7F, 0xD7, 0xCD,
      0x3F},
     {0x02, 0xF7, 0x47, 0x33, 0x44, 0x63, 0x85, 0x49, 0xB2, 0x01, 0x0E, 0x0E, 0x7F, 0xD7, 0xCD,
      0x3F}},
    {"IComponent",
     {0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802},
     {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01, 0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78,
      0x02},
     {0x31, 0xFF, 0x31, 0xE8, 0xD5, 0xF2, 0x01, 0x43, 0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78,
      0x02}},
    {"FUnknown",
     {0x00000000, 0x00000000, 0xC0000000, 0x00000046},
     {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46},
     {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46}},
    {"IMidiMapping",
     {0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5},
     {0xDF, 0x0F, 0xF9, 0xF7, 0x49, 0xB7, 0x46, 0x69, 0xB6, 0x3A, 0xB7, 0x32, 0x7A, 0xDB, 0xF5,
      0xE5},
     {0xF7, 0xF9, 0x0F, 0xDF, 0xB7, 0x49, 0x69, 0x46, 0xB6, 0x3A, 0xB7, 0x32, 0x7A, 0xDB, 0xF5,
      0xE5}},
};

TEST(IdentifierLayout, BothLayoutsMatchThePublishedBytes) {
    for (const LayoutCase& c : kLayoutCases) {
        // The first argument selects the layout, true for Windows, so both are checked whatever
        // the build target.
        const Tuid posix = tuidFromWords(false, c.w[0], c.w[1], c.w[2], c.w[3]);
        const Tuid windows = tuidFromWords(true, c.w[0], c.w[1], c.w[2], c.w[3]);
        EXPECT_EQ(0, memcmp(posix.bytes, c.posix, 16)) << c.name;
        EXPECT_EQ(0, memcmp(windows.bytes, c.windows, 16)) << c.name;
    }
}

TEST(IdentifierLayout, TargetConstantsUseTheTargetLayout) {
#if defined(_WIN32)
    EXPECT_EQ(0, memcmp(dataPluginCID.bytes, kLayoutCases[0].windows, 16));
    EXPECT_EQ(0, memcmp(Steinberg_Vst_IComponent_iid.bytes, kLayoutCases[1].windows, 16));
#else
    EXPECT_EQ(0, memcmp(dataPluginCID.bytes, kLayoutCases[0].posix, 16));
    EXPECT_EQ(0, memcmp(Steinberg_Vst_IComponent_iid.bytes, kLayoutCases[1].posix, 16));
#endif
    // No platform branch is needed: the swapped words of FUnknown are zero, which makes its two
    // rows identical.
    EXPECT_EQ(0, memcmp(Steinberg_FUnknown_iid.bytes, kLayoutCases[2].posix, 16));
}

TEST(ResultCodes, ValuesPerPlatform) {
    EXPECT_EQ(0, kResultCodesPosix.ok);
    EXPECT_EQ(1, kResultCodesPosix.resultFalse);
    EXPECT_EQ(2, kResultCodesPosix.invalidArgument);
    EXPECT_EQ(3, kResultCodesPosix.notImplemented);
    EXPECT_EQ(-1, kResultCodesPosix.noInterface);
    EXPECT_EQ(6, kResultCodesPosix.outOfMemory);

    EXPECT_EQ(0, kResultCodesWindows.ok);
    EXPECT_EQ(1, kResultCodesWindows.resultFalse);
    // Windows codes have the top bit set and are negative as signed 32-bit values: 0x80070057 is
    // -2147024809 and 0x80004002 is -2147467262.
    EXPECT_EQ(-2147024809, kResultCodesWindows.invalidArgument);
    EXPECT_EQ(-2147467263, kResultCodesWindows.notImplemented);
    EXPECT_EQ(-2147467262, kResultCodesWindows.noInterface);
    EXPECT_EQ(-2147024882, kResultCodesWindows.outOfMemory);

#if defined(_WIN32)
    // The constant compiled for the target must agree with its platform's table; the cast turns
    // the unsigned literal into the same negative value.
    EXPECT_EQ(static_cast<tresult>(0x80004002u), kNoInterface);
#else
    EXPECT_EQ(-1, kNoInterface);
#endif
}

} // namespace
