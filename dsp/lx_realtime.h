// What the audio-thread entry points of a plug-in front end share, whatever the plug-in format:
// the nonblocking mark that clang's performance-constraint checks and the real-time sanitizer
// read, and the flush-to-zero / denormals-are-zero mode that every block runs in (denormal
// numbers in the feedback path would cost hundreds of cycles each and change the output bits
// between hosts that do and do not set the mode themselves).
#pragma once

#include <stdint.h>

// Written after the parameter list of an audio-thread function. Empty where the attribute is
// unknown.
#if defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::nonblocking)
#define LX_NONBLOCKING [[clang::nonblocking]]
#endif
#endif
#ifndef LX_NONBLOCKING
#define LX_NONBLOCKING
#endif

// Keeps a function out of line, so that the calls that do not need it do not pay for its
// registers. Written before the declaration.
#if defined(_MSC_VER) && !defined(__clang__)
#define LX_NOINLINE __declspec(noinline)
#else
#define LX_NOINLINE __attribute__((noinline))
#endif

// The register that holds the flush-to-zero modes: x86-64 MXCSR, with flush-to-zero (bit 15)
// and denormals-are-zero (bit 6); aarch64 FPCR, whose FZ (bit 24) flushes denormal operands and
// results to zero, the two x86 modes in one bit, so the engine computes the same bits on both.
// Other processors: no mode is changed.
#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
#include <xmmintrin.h>
#define LX_HAS_FP_MODES 1
static inline uint32_t lx_fp_modes_read() LX_NONBLOCKING {
    return _mm_getcsr();
}
static inline void lx_fp_modes_write(uint32_t value) LX_NONBLOCKING {
    _mm_setcsr(value);
}
enum : uint32_t { LX_FP_FLUSH_MODES = 0x8000 | 0x40 };
#elif defined(__x86_64__) || defined(__i386__)
#define LX_HAS_FP_MODES 1
static inline uint32_t lx_fp_modes_read() LX_NONBLOCKING {
    return __builtin_ia32_stmxcsr();
}
static inline void lx_fp_modes_write(uint32_t value) LX_NONBLOCKING {
    __builtin_ia32_ldmxcsr(value);
}
enum : uint32_t { LX_FP_FLUSH_MODES = 0x8000 | 0x40 };
#elif defined(__aarch64__)
#define LX_HAS_FP_MODES 1
static inline uint32_t lx_fp_modes_read() LX_NONBLOCKING {
    uint64_t fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    return static_cast<uint32_t>(fpcr);
}
static inline void lx_fp_modes_write(uint32_t value) LX_NONBLOCKING {
    __asm__ __volatile__("msr fpcr, %0" : : "r"(static_cast<uint64_t>(value)) : "memory");
}
enum : uint32_t { LX_FP_FLUSH_MODES = 1u << 24 };
#else
#define LX_HAS_FP_MODES 0
static inline uint32_t lx_fp_modes_read() LX_NONBLOCKING {
    return 0;
}
static inline void lx_fp_modes_write(uint32_t) LX_NONBLOCKING {}
enum : uint32_t { LX_FP_FLUSH_MODES = 0 };
#endif

// Sets the modes for a block and returns the caller's register for lx_denormals_leave. One
// read-modify-write sets FTZ and DAZ together, which leaves the register exactly as setting FTZ
// and then DAZ would; the write is skipped when the caller's thread runs with the modes set
// already, since loading the register costs far more than reading it.
// audio thread
static inline uint32_t lx_denormals_enter() LX_NONBLOCKING {
    const uint32_t caller = lx_fp_modes_read();
    if (LX_HAS_FP_MODES && (caller & LX_FP_FLUSH_MODES) != LX_FP_FLUSH_MODES) {
        lx_fp_modes_write(caller | LX_FP_FLUSH_MODES);
    }
    return caller;
}

// Gives the modes back as the caller had them; every other bit, the status flags raised during
// the block included, stays as it is now. Again one read-modify-write, skipped when nothing
// changes.
// audio thread
static inline void lx_denormals_leave(uint32_t caller) LX_NONBLOCKING {
    if (!LX_HAS_FP_MODES || (caller & LX_FP_FLUSH_MODES) == LX_FP_FLUSH_MODES) {
        return;
    }
    const uint32_t current = lx_fp_modes_read();
    lx_fp_modes_write((current & ~LX_FP_FLUSH_MODES) | (caller & LX_FP_FLUSH_MODES));
}
