// Core clock estimate for turning nanoseconds into cycles where no cycle counter is readable
// (virtual machines often hide it from perf). A chain of dependent 64-bit integer additions runs
// at one addition per cycle on every x86-64 core, so additions per nanosecond is the clock in GHz
// at which the benchmarks run, turbo included. The best of a few short runs is taken.
#pragma once

#include <stdint.h>

#include <chrono>

inline double bench_clock_ghz() {
    static const double ghz = [] {
        double best = 0.0;
        for (int run = 0; run < 5; ++run) {
            constexpr uint64_t kBlocks = 4000000; // 8 dependent additions each
            uint64_t v = 0;
            const auto t0 = std::chrono::steady_clock::now();
            for (uint64_t i = 0; i < kBlocks; ++i) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
                __asm__ volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                                 "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
                                 : "+r"(v));
#else
                v += 8;
#endif
            }
            const auto t1 = std::chrono::steady_clock::now();
            const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
            const double g = (double)(8 * kBlocks) / ns;
            best = g > best ? g : best;
        }
        return best;
    }();
    return ghz;
}
