// Minimal <stdlib.h> for the macOS cross build of the module: heap, path canonicalisation.
#ifndef COMBVANE_SDK_STDLIB_H
#define COMBVANE_SDK_STDLIB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void* realloc(void* ptr, size_t size);
void free(void* ptr);
int posix_memalign(void** memptr, size_t alignment, size_t size);
void abort(void) __attribute__((__noreturn__));

// The allocating form (null buffer) exists only in the extended variant of the symbol.
char* realpath(const char* __restrict path,
               char* __restrict resolved) __asm("_realpath$DARWIN_EXTSN");

#ifdef __cplusplus
}
#endif

#endif
