// Minimal <string.h> for the macOS cross build of the module.
#ifndef COMBVANE_SDK_STRING_H
#define COMBVANE_SDK_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// The two regions must not overlap, as __restrict promises the compiler; memmove takes overlapping
// ones.
void* memcpy(void* __restrict dst, const void* __restrict src, size_t n);
void* memmove(void* dst, const void* src, size_t n);
void* memset(void* b, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
size_t strlen(const char* s);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t n);
char* strchr(const char* s, int c);
char* strrchr(const char* s, int c);
// The copy comes from malloc: the caller releases it with free, and null means the allocation
// failed.
char* strdup(const char* s);

#ifdef __cplusplus
}
#endif

#endif
