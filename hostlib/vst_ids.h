// Identifiers as the host side knows them, built from the published words in either byte layout,
// independently of the plug-in's own constants.
#pragma once

#include <stdint.h>
#include <string.h>

#include <array>

namespace hostlib {

using Id16 = std::array<char, 16>;

// The order of the 16 identifier bytes in memory. Posix stores the four words big-endian one after
// another; Windows stores the first eight bytes in the field order of a COM GUID.
enum class IdLayout { Posix, Windows };

#if defined(_WIN32)
// Fixed at compile time. makeId takes it as its default and cidWords in text.cpp tests it, so
// building an identifier and printing it agree on the order.
inline constexpr IdLayout kNativeLayout = IdLayout::Windows;
#else
inline constexpr IdLayout kNativeLayout = IdLayout::Posix;
#endif

// Lays the words out big-endian, then reorders the first half for Windows. The word 0x22888DDB in
// first place becomes 22 88 8D DB for Posix and DB 8D 88 22 for Windows. Naming a layout
// explicitly gives that layout's bytes on any platform.
inline Id16 makeId(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3,
                   IdLayout layout = kNativeLayout) {
    Id16 id{};
    const uint32_t w[4] = {w0, w1, w2, w3};
    for (int i = 0; i < 16; ++i) {
        // i / 4 picks the word and i % 4 the byte within it, the highest first: byte 5 is w[1]
        // shifted right by 16.
        id[i] = static_cast<char>(w[i / 4] >> (24 - 8 * (i % 4)));
    }
    if (layout == IdLayout::Windows) {
        // The reordering needs a copy as its source: id[0] is overwritten before id[3] takes the
        // old byte 0.
        const Id16 be = id;
        // The first word is reversed whole, the second within each 16-bit half, so 0x156E45AE is
        // stored as 6E 15 AE 45. Bytes 8 to 15 are the same in both layouts and need no entry.
        const int order[8] = {3, 2, 1, 0, 5, 4, 7, 6};
        for (int i = 0; i < 8; ++i) {
            id[i] = be[order[i]];
        }
    }
    return id;
}

// A label with the identifier's four words. Keeping words instead of bytes leaves the table
// independent of the layout, which is settled when makeId converts an entry.
struct IdWords {
    const char* name;
    uint32_t w[4];
};

// Interfaces and classes by their published words.
inline constexpr IdWords kFUnknown = {"FUnknown", {0x00000000, 0x00000000, 0xC0000000, 0x00000046}};
inline constexpr IdWords kIPluginBase = {"IPluginBase",
                                         {0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625}};
inline constexpr IdWords kIPluginFactory = {"IPluginFactory",
                                            {0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F}};
inline constexpr IdWords kIPluginFactory2 = {"IPluginFactory2",
                                             {0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB}};
inline constexpr IdWords kIPluginFactory3 = {"IPluginFactory3",
                                             {0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931}};
inline constexpr IdWords kIComponent = {"IComponent",
                                        {0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802}};
inline constexpr IdWords kIAudioProcessor = {"IAudioProcessor",
                                             {0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D}};
inline constexpr IdWords kIProcessContextRequirements = {
    "IProcessContextRequirements", {0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0}};
inline constexpr IdWords kIEditController = {"IEditController",
                                             {0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E}};
inline constexpr IdWords kIMidiMapping = {"IMidiMapping",
                                          {0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5}};
inline constexpr IdWords kIBStream = {"IBStream", {0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B}};
inline constexpr IdWords kIConnectionPoint = {"IConnectionPoint",
                                              {0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1}};
inline constexpr IdWords kIEditController2 = {"IEditController2",
                                              {0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038}};
inline constexpr IdWords kIUnitInfo = {"IUnitInfo",
                                       {0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1}};
inline constexpr IdWords kIAudioPresentationLatency = {
    "IAudioPresentationLatency", {0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6}};
inline constexpr IdWords kIPlugView = {"IPlugView",
                                       {0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29}};
inline constexpr IdWords kIComponentHandler = {"IComponentHandler",
                                               {0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6}};
// Words are written in the order in which cidText prints them: this entry, passed through makeId
// with the native layout, prints as 3347F70263444985B2010E0E7FD7CD3F on either platform.
inline constexpr IdWords kProcessorClass = {"processor class",
                                            {0x3347F702, 0x63444985, 0xB2010E0E, 0x7FD7CD3F}};
inline constexpr IdWords kControllerClass = {"controller class",
                                             {0x572A5D3B, 0xE47D4315, 0xA58354CB, 0x4D288E0C}};

inline Id16 makeId(const IdWords& w, IdLayout layout = kNativeLayout) {
    return makeId(w.w[0], w.w[1], w.w[2], w.w[3], layout);
}

// Compares raw bytes, so both sides must be in the same layout and `bytes` must point to 16
// readable bytes. A string comparison would not do, as identifiers can contain zero bytes:
// kFUnknown begins with eight.
inline bool sameId(const char* bytes, const Id16& id) {
    return memcmp(bytes, id.data(), 16) == 0;
}

} // namespace hostlib
