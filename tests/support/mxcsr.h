// The x86-64 MXCSR of the calling thread, for tests and benchmarks that run code under chosen
// floating-point modes: flush-to-zero, denormals-are-zero and the rounding direction.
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

// Other processors have no MXCSR: reads give 0 and writes do nothing there.
#if defined(__x86_64__) || defined(__i386__)
inline constexpr bool kHasMxcsr = true;
inline uint32_t mxcsrRead() {
    return _mm_getcsr();
}
inline void mxcsrWrite(uint32_t value) {
    _mm_setcsr(value);
}
#else
inline constexpr bool kHasMxcsr = false;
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
