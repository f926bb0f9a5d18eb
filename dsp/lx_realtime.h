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

// x86-64 MXCSR: flush-to-zero (bit 15) and denormals-are-zero (bit 6). Other processors: no
// mode is changed.
#if defined(__x86_64__) || defined(__i386__)
#define LX_HAS_MXCSR 1
static inline uint32_t lx_mxcsr_read() LX_NONBLOCKING {
    return __builtin_ia32_stmxcsr();
}
static inline void lx_mxcsr_write(uint32_t value) LX_NONBLOCKING {
    __builtin_ia32_ldmxcsr(value);
}
#else
#define LX_HAS_MXCSR 0
static inline uint32_t lx_mxcsr_read() LX_NONBLOCKING {
    return 0;
}
static inline void lx_mxcsr_write(uint32_t) LX_NONBLOCKING {}
#endif

enum : uint32_t {
    LX_MXCSR_DAZ = 0x40,
    LX_MXCSR_FTZ = 0x8000,
    LX_MXCSR_MODES = LX_MXCSR_FTZ | LX_MXCSR_DAZ,
};

// Sets both modes for a block and returns the caller's register for lx_denormals_leave. The
// write is skipped when both are set already (loading MXCSR costs far more than reading it).
// audio thread
static inline uint32_t lx_denormals_enter() LX_NONBLOCKING {
    const uint32_t caller = lx_mxcsr_read();
    if (LX_HAS_MXCSR && (caller & LX_MXCSR_MODES) != LX_MXCSR_MODES) {
        lx_mxcsr_write(caller | LX_MXCSR_MODES);
    }
    return caller;
}

// Gives both modes back as the caller had them; every other bit, the status flags raised during
// the block included, stays as it is now.
// audio thread
static inline void lx_denormals_leave(uint32_t caller) LX_NONBLOCKING {
    if (!LX_HAS_MXCSR || (caller & LX_MXCSR_MODES) == LX_MXCSR_MODES) {
        return;
    }
    const uint32_t current = lx_mxcsr_read();
    lx_mxcsr_write((current & ~LX_MXCSR_MODES) | (caller & LX_MXCSR_MODES));
}
