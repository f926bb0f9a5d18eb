// Minimal <stdio.h> for the macOS cross build of the module: formatting into memory only.
#ifndef COMBVANE_SDK_STDIO_H
#define COMBVANE_SDK_STDIO_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int snprintf(char* __restrict str, size_t size, const char* __restrict format, ...)
    __attribute__((__format__(__printf__, 3, 4)));
int sprintf(char* __restrict str, const char* __restrict format, ...)
    __attribute__((__format__(__printf__, 2, 3)));
int vsnprintf(char* __restrict str, size_t size, const char* __restrict format, va_list ap)
    __attribute__((__format__(__printf__, 3, 0)));
int vsprintf(char* __restrict str, const char* __restrict format, va_list ap)
    __attribute__((__format__(__printf__, 2, 0)));

#ifdef __cplusplus
}
#endif

#endif
