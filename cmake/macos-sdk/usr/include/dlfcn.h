// Minimal <dlfcn.h> for the macOS cross build of the module: the address-to-file query only.
#ifndef COMBVANE_SDK_DLFCN_H
#define COMBVANE_SDK_DLFCN_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dl_info {
    const char* dli_fname; // path of the image that holds the address
    void* dli_fbase;       // its load address
    const char* dli_sname; // nearest symbol, or null
    void* dli_saddr;       // its address, or null
} Dl_info;

int dladdr(const void* addr, Dl_info* info);

#ifdef __cplusplus
}
#endif

#endif
