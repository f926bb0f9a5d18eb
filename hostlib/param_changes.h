// IParameterChanges and IParamValueQueue as a host builds them for one block.
#pragma once

#include <stdint.h>

#include <deque>
#include <vector>

#include "vst3_abi.h"

namespace hostlib {

struct ParamQueue {
    const IParamValueQueueVtbl* vtbl; // first: the object is its own IParamValueQueue
    ParamID id = 0;
    struct Point {
        int32_t offset;
        double value;
    };
    std::vector<Point> points;
    bool failGetPoint = false; // getPoint answers kResultFalse
    ParamQueue();
};

struct ParamChanges {
    const IParameterChangesVtbl* vtbl; // first: the object is its own IParameterChanges
    std::deque<ParamQueue> queues;     // deque: queue addresses stay valid as it grows
    std::vector<bool> nullAt;          // positions at which getParameterData answers null
    ParamChanges();
    ParamChanges(const ParamChanges&) = delete;
    ParamChanges& operator=(const ParamChanges&) = delete;

    // The queue of an identifier, created on first use (as hosts do).
    ParamQueue& queue(ParamID id);
    void add(ParamID id, int32_t offset, double value) {
        queue(id).points.push_back({offset, value});
    }
    // A position whose getParameterData answers null.
    void addNullQueue();
    void clear();
    IParameterChanges* changes() { return reinterpret_cast<IParameterChanges*>(this); }
};

} // namespace hostlib
