// The few things that differ between the three platforms (Linux, macOS, Windows), chosen once at
// compile time: the byte layout of 16-byte identifiers, the numeric values of result codes,
// atomics and the yield used while waiting for a lock. Nothing else in the plug-in branches on
// the platform.
#pragma once

#include <stdint.h>

#include "vst3_abi.h"

#if defined(_WIN32)
#define COMBVANE_WINDOWS 1
#elif defined(__APPLE__)
#define COMBVANE_MACOS 1
#else
#define COMBVANE_LINUX 1
#endif

// ---------------------------------------------------------------------------------------------
// 16-byte identifiers. Published as four 32-bit words; Linux and macOS store the words one after
// another, most significant byte first; Windows stores them as a GUID (32-bit, 16-bit, 16-bit
// fields little-endian, then eight bytes as they come).

struct Tuid {
    unsigned char bytes[16];
};

constexpr Tuid tuidFromWords(bool guidLayout, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    Tuid t = {};
    const uint32_t words[4] = {w0, w1, w2, w3};
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 4; ++b) {
            t.bytes[4 * i + b] = static_cast<unsigned char>(words[i] >> (24 - 8 * b));
        }
    }
    if (guidLayout) {
        const unsigned char w0b[4] = {t.bytes[0], t.bytes[1], t.bytes[2], t.bytes[3]};
        const unsigned char w1b[4] = {t.bytes[4], t.bytes[5], t.bytes[6], t.bytes[7]};
        t.bytes[0] = w0b[3];
        t.bytes[1] = w0b[2];
        t.bytes[2] = w0b[1];
        t.bytes[3] = w0b[0];
        t.bytes[4] = w1b[1];
        t.bytes[5] = w1b[0];
        t.bytes[6] = w1b[3];
        t.bytes[7] = w1b[2];
    }
    return t;
}

#if COMBVANE_WINDOWS
inline constexpr bool kGuidLayout = true;
#else
inline constexpr bool kGuidLayout = false;
#endif

#define COMBVANE_TUID(w0, w1, w2, w3) tuidFromWords(kGuidLayout, w0, w1, w2, w3)

// ---------------------------------------------------------------------------------------------
// Result codes.

struct ResultCodes {
    tresult ok;
    tresult resultFalse;
    tresult invalidArgument;
    tresult notImplemented;
    tresult noInterface;
    tresult outOfMemory;
};

inline constexpr ResultCodes kResultCodesPosix = {0, 1, 2, 3, -1, 6};
inline constexpr ResultCodes kResultCodesWindows = {
    0,                                 // S_OK
    1,                                 // S_FALSE
    static_cast<tresult>(0x80070057u), // E_INVALIDARG
    static_cast<tresult>(0x80004001u), // E_NOTIMPL
    static_cast<tresult>(0x80004002u), // E_NOINTERFACE
    static_cast<tresult>(0x8007000Eu), // E_OUTOFMEMORY
};

#if COMBVANE_WINDOWS
inline constexpr ResultCodes kResultCodes = kResultCodesWindows;
#else
inline constexpr ResultCodes kResultCodes = kResultCodesPosix;
#endif

inline constexpr tresult kResultOk = kResultCodes.ok;
inline constexpr tresult kResultTrue = kResultCodes.ok;
inline constexpr tresult kResultFalse = kResultCodes.resultFalse;
inline constexpr tresult kInvalidArgument = kResultCodes.invalidArgument;
inline constexpr tresult kNotImplemented = kResultCodes.notImplemented;
inline constexpr tresult kNoInterface = kResultCodes.noInterface;
inline constexpr tresult kOutOfMemory = kResultCodes.outOfMemory;

// ---------------------------------------------------------------------------------------------
// Atomics, sequentially consistent, on plain integer fields.

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
static inline int32_t atomicAddFetch32(int32_t* p, int32_t delta) {
    return _InterlockedExchangeAdd(reinterpret_cast<volatile long*>(p), delta) + delta;
}
static inline uint8_t atomicExchange8(uint8_t* p, uint8_t v) {
    return static_cast<uint8_t>(
        _InterlockedExchange8(reinterpret_cast<volatile char*>(p), static_cast<char>(v)));
}
#else
static inline int32_t atomicAddFetch32(int32_t* p, int32_t delta) {
    return __atomic_add_fetch(p, delta, __ATOMIC_SEQ_CST);
}
static inline uint8_t atomicExchange8(uint8_t* p, uint8_t v) {
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
#endif

// Gives the processor to another thread: sched_yield on Linux and macOS, SwitchToThread on
// Windows. Used only by the state operations while they wait for the audio thread.
void platformYield(void);

// Marks the module's exported entry points. Everything else is hidden (-fvisibility=hidden and
// the linker's export list). TCharToD is exported from the Linux and macOS modules only.
#if COMBVANE_WINDOWS
#define COMBVANE_EXPORT __declspec(dllexport)
#define COMBVANE_EXPORT_POSIX
#else
#define COMBVANE_EXPORT __attribute__((visibility("default")))
#define COMBVANE_EXPORT_POSIX COMBVANE_EXPORT
#endif
