// Watches the heap calls of the loaded module and of the audio thread, by replacing malloc,
// calloc and free in the test program (forwarding to the C library's own allocator). A call is
// the module's when it returns into the module's code. Not available in sanitizer builds, whose
// run-times replace the allocator themselves (the leak checker covers those builds).
#pragma once

#include <stdint.h>

namespace soak {

struct HeapCounts {
    int64_t moduleAllocations = 0; // successful malloc and calloc calls made by the module
    int64_t moduleFrees = 0;       // free calls of the module with a block
    int64_t audioCalls = 0;        // every heap call made on a thread while it marks itself audio
};

// False when this build cannot watch, or the replacement does not receive the calls.
bool heapWatchAvailable();
// The module whose calls count: the one loaded file that holds this address.
bool heapWatchModule(const void* addressInModule);
HeapCounts heapCounts();
// Marks the calling thread as the audio thread (inside process) or not.
void markAudioThread(bool audio);

} // namespace soak
