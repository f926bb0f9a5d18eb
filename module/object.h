// Plumbing shared by the two objects handed to the host: one heap block that begins with one
// table pointer per interface, followed by a reference count shared by all of them. The count is
// changed atomically, since hosts add and release references from more than one thread.
#pragma once

#include <stdint.h>

#include "platform.h"

// The answer of queryInterface once the object has picked the interface position for the
// identifier (negative: none). A match stores the address of that table pointer and adds a
// reference; no match stores null.
static inline tresult objectQueryAnswer(void* start, int32_t* refCount, int32_t position,
                                        void** obj) {
    if (position < 0) {
        if (obj) {
            *obj = nullptr;
        }
        return kNoInterface;
    }
    if (!obj) {
        return kInvalidArgument;
    }
    atomicAddFetch32(refCount, 1);
    *obj = static_cast<void**>(start) + position;
    return kResultOk;
}

static inline uint32_t objectAddRef(int32_t* refCount) {
    return static_cast<uint32_t>(atomicAddFetch32(refCount, 1));
}

// Drops one reference and returns the count left; at 0 the caller frees the object.
static inline uint32_t objectRelease(int32_t* refCount) {
    return static_cast<uint32_t>(atomicAddFetch32(refCount, -1));
}
