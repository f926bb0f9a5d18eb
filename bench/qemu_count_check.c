/* A check of bench/qemu_insn_count.c: qemu_count_check N runs a loop of exactly three
 * instructions N times inside a counting window whose range is the whole address space, so
 * that the count grows by exactly 3 for each further iteration on every guest processor. */
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
    long n = argc > 1 ? atol(argv[1]) : 0;
    if (n < 1) {
        return 2;
    }
    syscall(0x4c58, 1L, 0L, -1L);
#if defined(__x86_64__)
    __asm__ volatile("1:\n\tnop\n\tdec %0\n\tjnz 1b" : "+r"(n) : : "cc");
#elif defined(__aarch64__)
    __asm__ volatile("1:\n\tnop\n\tsubs %0, %0, #1\n\tb.ne 1b" : "+r"(n) : : "cc");
#else
#error "x86-64 or aarch64"
#endif
    syscall(0x4c58, 2L);
    return (int)n;
}
