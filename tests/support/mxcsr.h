// The x86-64 MXCSR of the calling thread (or its aarch64 counterpart, below), for tests and
// benchmarks that run code under chosen floating-point modes: flush-to-zero, denormals-are-zero
// and the rounding direction.
#pragma once

#include <stdint.h>
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace testsupport {

enum : uint32_t {
    kMxcsrDaz = 0x40,        // denormals-are-zero, bit 6
    kMxcsrRounding = 0x6000, // rounding direction, bits 13-14 (0: to nearest)
    kMxcsrFtz = 0x8000,      // flush-to-zero, bit 15
    // The modes process() runs the engine in.
    kMxcsrProcessorModes = kMxcsrFtz | kMxcsrDaz,
    // Every mode bit a test chooses; the rest (exception masks and flags) is left alone.
    kMxcsrModeBits = kMxcsrFtz | kMxcsrDaz | kMxcsrRounding,
};

// x86: the register itself. aarch64 keeps the same modes elsewhere and is seen here through the
// MXCSR layout, so that the tests read alike on both: FPCR.FZ (bit 24) flushes denormal operands
// and results at once, the two x86 modes in one bit, so it reads as FTZ and DAZ together and
// either sets it; FPCR.RMode (bits 22-23) holds the rounding direction with up and down the
// other way round; FPSR holds the six status flags at other positions; exceptions are always
// masked (FPCR's trap enables stay clear). Other processors: reads give 0 and writes do nothing.
#if defined(__x86_64__) || defined(__i386__)
inline constexpr bool kHasMxcsr = true;
// FTZ and DAZ can be set one without the other.
inline constexpr bool kSeparateFlushModes = true;
inline uint32_t mxcsrRead() {
    return _mm_getcsr();
}
inline void mxcsrWrite(uint32_t value) {
    _mm_setcsr(value);
}
#elif defined(__aarch64__)
inline constexpr bool kHasMxcsr = true;
inline constexpr bool kSeparateFlushModes = false;

namespace fpcr {
enum : uint64_t { kFz = 1u << 24, kRModeShift = 22, kRMode = 3u << kRModeShift };
// MXCSR rounding field (nearest, down, up, toward zero) <-> FPCR.RMode (nearest, up, down, zero).
inline constexpr uint32_t kRoundingSwap[4] = {0, 2, 1, 3};
// MXCSR status flag bit i (invalid, denormal, divide by zero, overflow, underflow, inexact) <->
// its FPSR bit.
inline constexpr uint32_t kFlagBits[6] = {0, 7, 1, 2, 3, 4};
inline uint64_t readControl() {
    uint64_t v;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(v));
    return v;
}
inline uint64_t readStatus() {
    uint64_t v;
    __asm__ __volatile__("mrs %0, fpsr" : "=r"(v));
    return v;
}
} // namespace fpcr

inline uint32_t mxcsrRead() {
    const uint64_t control = fpcr::readControl();
    const uint64_t status = fpcr::readStatus();
    uint32_t v = 0x1F80; // every exception masked
    if (control & fpcr::kFz) {
        v |= kMxcsrFtz | kMxcsrDaz;
    }
    v |= fpcr::kRoundingSwap[(control & fpcr::kRMode) >> fpcr::kRModeShift] << 13;
    for (uint32_t i = 0; i < 6; ++i) {
        if (status & (uint64_t(1) << fpcr::kFlagBits[i])) {
            v |= 1u << i;
        }
    }
    return v;
}
inline void mxcsrWrite(uint32_t value) {
    uint64_t control = fpcr::readControl() & ~(fpcr::kFz | fpcr::kRMode);
    if (value & (kMxcsrFtz | kMxcsrDaz)) {
        control |= fpcr::kFz;
    }
    control |= uint64_t(fpcr::kRoundingSwap[(value & kMxcsrRounding) >> 13]) << fpcr::kRModeShift;
    uint64_t status = fpcr::readStatus();
    for (uint32_t i = 0; i < 6; ++i) {
        const uint64_t bit = uint64_t(1) << fpcr::kFlagBits[i];
        status = (value & (1u << i)) ? (status | bit) : (status & ~bit);
    }
    __asm__ __volatile__("msr fpcr, %0" : : "r"(control) : "memory");
    __asm__ __volatile__("msr fpsr, %0" : : "r"(status) : "memory");
}
#else
inline constexpr bool kHasMxcsr = false;
inline constexpr bool kSeparateFlushModes = false;
inline uint32_t mxcsrRead() {
    return 0;
}
inline void mxcsrWrite(uint32_t) {}
#endif

// For the lifetime of the object: the bits in `clear` cleared, then those in `set` set. The
// caller's register is given back whole at the end. ScopedMxcsr(kMxcsrProcessorModes) runs a
// scope as process() runs the engine; ScopedMxcsr(bits, kMxcsrModeBits) chooses every mode.
struct ScopedMxcsr {
    uint32_t saved;
    explicit ScopedMxcsr(uint32_t set, uint32_t clear = 0) : saved(mxcsrRead()) {
        mxcsrWrite((saved & ~clear) | set);
    }
    ~ScopedMxcsr() { mxcsrWrite(saved); }
    ScopedMxcsr(const ScopedMxcsr&) = delete;
    ScopedMxcsr& operator=(const ScopedMxcsr&) = delete;
};

} // namespace testsupport
