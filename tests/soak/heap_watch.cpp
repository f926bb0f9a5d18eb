/*
 * Each replaced heap call does its work through the __libc_ functions and passes its own return
 * address to note, which updates atomic counters shared by all threads. Module calls count only
 * once heapWatchModule has stored the module's address range. The counters are never reset, so
 * callers subtract two heapCounts readings. Without COMBVANE_SOAK_HEAP_WATCH, stubs report that
 * nothing is watched.
 */
#include "heap_watch.h"

#if defined(COMBVANE_SOAK_HEAP_WATCH)

#include <dlfcn.h>
#include <link.h>
#include <stddef.h>
#include <string.h>

#include <atomic>

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void __libc_free(void* block);

namespace {

std::atomic<uintptr_t> moduleBegin{0}, moduleEnd{0};
std::atomic<int64_t> moduleAllocations{0}, moduleFrees{0}, audioCalls{0}, probeCalls{0};
thread_local bool audioThread = false;

bool fromModule(void* returnAddress) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(returnAddress);
    return a >= moduleBegin.load(std::memory_order_relaxed) &&
           a < moduleEnd.load(std::memory_order_relaxed);
}

// Must not allocate, or it would re-enter malloc. `counted` keeps failed allocations and
// free(nullptr) out of the module's balance; audioCalls includes them.
void note(void* returnAddress, bool allocation, bool counted) {
    probeCalls.fetch_add(1, std::memory_order_relaxed);
    if (audioThread) {
        audioCalls.fetch_add(1, std::memory_order_relaxed);
    }
    if (counted && fromModule(returnAddress)) {
        (allocation ? moduleAllocations : moduleFrees).fetch_add(1, std::memory_order_relaxed);
    }
}

struct Search {
    const char* file;
    uintptr_t begin, end;
};

// Returning 0 lets dl_iterate_phdr go on to the next loaded file; 1 stops it and becomes its
// result.
int findSegments(dl_phdr_info* info, size_t, void* data) {
    Search* s = static_cast<Search*>(data);
    if (!info->dlpi_name || strcmp(info->dlpi_name, s->file) != 0) {
        return 0;
    }
    // Spans all PT_LOAD segments, gaps included: offsets 0 to 0x1000 and 0x2000 to 0x2500 give 0
    // to 0x2500. With none, begin stays above end and heapWatchModule fails.
    uintptr_t begin = UINTPTR_MAX, end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD) {
            const uintptr_t b = info->dlpi_addr + ph.p_vaddr;
            begin = b < begin ? b : begin;
            end = b + ph.p_memsz > end ? b + ph.p_memsz : end;
        }
    }
    s->begin = begin;
    s->end = end;
    return 1;
}

} // namespace

extern "C" void* malloc(size_t size) {
    void* p = __libc_malloc(size);
    // Taken here because inside note it would identify this wrapper, not the caller.
    note(__builtin_return_address(0), true, p != nullptr);
    return p;
}

extern "C" void* calloc(size_t count, size_t size) {
    void* p = __libc_calloc(count, size);
    note(__builtin_return_address(0), true, p != nullptr);
    return p;
}

extern "C" void free(void* block) {
    note(__builtin_return_address(0), false, block != nullptr);
    __libc_free(block);
}

namespace soak {

bool heapWatchAvailable() {
    const int64_t before = probeCalls.load();
    // The volatile pointer keeps the compiler from removing the pair, which must add exactly 2 to
    // probeCalls.
    void* volatile probe = malloc(3);
    free(probe);
    return probeCalls.load() - before == 2;
}

bool heapWatchModule(const void* addressInModule) {
    Dl_info info{};
    if (!dladdr(addressInModule, &info) || !info.dli_fname) {
        return false;
    }
    Search s{info.dli_fname, 0, 0};
    if (!dl_iterate_phdr(findSegments, &s) || s.begin >= s.end) {
        return false;
    }
    moduleBegin = s.begin;
    moduleEnd = s.end;
    return true;
}

HeapCounts heapCounts() {
    HeapCounts c;
    c.moduleAllocations = moduleAllocations.load();
    c.moduleFrees = moduleFrees.load();
    c.audioCalls = audioCalls.load();
    return c;
}

void markAudioThread(bool audio) {
    audioThread = audio;
}

} // namespace soak

#else

namespace soak {

bool heapWatchAvailable() {
    return false;
}
bool heapWatchModule(const void*) {
    return false;
}
HeapCounts heapCounts() {
    return {};
}
void markAudioThread(bool) {}

} // namespace soak

#endif
