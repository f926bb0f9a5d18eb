// Included first in every object of the plug-in on Linux (-include): binds the C library
// functions whose default symbol version is newer than glibc 2.17 to the oldest version that
// glibc still exports, so that the module loads on glibc 2.17 and later. Each binding names a
// version that exists on that processor (aarch64 starts at 2.17, x86-64 at 2.2.5); a name that
// does not exist fails the link. The module check in the tests lists what remains.
#pragma once

#if defined(__linux__)
#if defined(__x86_64__)
__asm__(".symver exp,exp@GLIBC_2.2.5");       // 2.29: the faster exp without the error wrapper
__asm__(".symver log,log@GLIBC_2.2.5");       // 2.29: likewise
__asm__(".symver memcpy,memcpy@GLIBC_2.2.5"); // 2.14: memcpy that may not overlap (it never does)
#elif defined(__aarch64__)
__asm__(".symver exp,exp@GLIBC_2.17");
__asm__(".symver log,log@GLIBC_2.17");
#endif
#endif
