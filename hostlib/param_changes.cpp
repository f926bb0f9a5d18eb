/*
 * Implements the parameter-change interfaces as static function tables over plain structs. A
 * struct begins with its table pointer, so its own address serves as the interface pointer and the
 * callbacks cast it back. Lookups from the host and from the plug-in both go through
 * ParamChanges::queue, so they share the queue of an identifier. Reference counts are fixed at 1,
 * which leaves lifetime to whoever owns the ParamChanges.
 */
#include "param_changes.h"

#include "results.h"

namespace hostlib {

static tresult VSTCALL noInterface(void*, const char*, void** obj) {
    if (obj) {
        *obj = nullptr;
    }
    return kNoIface;
}
static uint32_t VSTCALL one(void*) {
    return 1;
}

static ParamID VSTCALL queueGetParameterId(void* p) {
    return static_cast<ParamQueue*>(p)->id;
}
static int32_t VSTCALL queueGetPointCount(void* p) {
    return int32_t(static_cast<ParamQueue*>(p)->points.size());
}
static tresult VSTCALL queueGetPoint(void* p, int32_t index, int32_t* offset, double* value) {
    ParamQueue* q = static_cast<ParamQueue*>(p);
    // A refused call leaves offset and value unwritten.
    if (q->failGetPoint || index < 0 || size_t(index) >= q->points.size()) {
        return kFalse;
    }
    *offset = q->points[size_t(index)].offset;
    *value = q->points[size_t(index)].value;
    return kOk;
}
// Points stay in call order, neither sorted by offset nor merged; the third one added reports
// index 2.
static tresult VSTCALL queueAddPoint(void* p, int32_t offset, double value, int32_t* index) {
    ParamQueue* q = static_cast<ParamQueue*>(p);
    q->points.push_back({offset, value});
    if (index) {
        *index = int32_t(q->points.size() - 1);
    }
    return kOk;
}

static const IParamValueQueueVtbl queueVtbl = {
    .queryInterface = noInterface,
    .addRef = one,
    .release = one,
    .getParameterId = queueGetParameterId,
    .getPointCount = queueGetPointCount,
    .getPoint = queueGetPoint,
    .addPoint = queueAddPoint,
};

static int32_t VSTCALL changesGetParameterCount(void* p) {
    return int32_t(static_cast<ParamChanges*>(p)->queues.size());
}
static IParamValueQueue* VSTCALL changesGetParameterData(void* p, int32_t index) {
    ParamChanges* c = static_cast<ParamChanges*>(p);
    if (index < 0 || size_t(index) >= c->queues.size() || c->nullAt[size_t(index)]) {
        return nullptr;
    }
    return reinterpret_cast<IParamValueQueue*>(&c->queues[size_t(index)]);
}
static IParamValueQueue* VSTCALL changesAddParameterData(void* p, const ParamID* id,
                                                         int32_t* index) {
    ParamChanges* c = static_cast<ParamChanges*>(p);
    ParamQueue* q = &c->queue(*id);
    if (index) {
        // queue returns a reference without its position, so the position is found by comparing
        // addresses.
        for (size_t i = 0; i < c->queues.size(); ++i) {
            if (&c->queues[i] == q) {
                *index = int32_t(i);
            }
        }
    }
    return reinterpret_cast<IParamValueQueue*>(q);
}

static const IParameterChangesVtbl changesVtbl = {
    .queryInterface = noInterface,
    .addRef = one,
    .release = one,
    .getParameterCount = changesGetParameterCount,
    .getParameterData = changesGetParameterData,
    .addParameterData = changesAddParameterData,
};

ParamQueue::ParamQueue() : vtbl(&queueVtbl) {}
ParamChanges::ParamChanges() : vtbl(&changesVtbl) {}

ParamQueue& ParamChanges::queue(ParamID id) {
    for (size_t i = 0; i < queues.size(); ++i) {
        // Null positions are skipped because their placeholder queue has id 0 and would otherwise
        // be taken for parameter 0.
        if (!nullAt[i] && queues[i].id == id) {
            return queues[i];
        }
    }
    // queues and nullAt must grow together: changesGetParameterData checks an index against queues
    // alone and then uses it on both.
    queues.emplace_back();
    nullAt.push_back(false);
    queues.back().id = id;
    return queues.back();
}

void ParamChanges::addNullQueue() {
    queues.emplace_back();
    nullAt.push_back(true);
}

// Ends the life of the queues, so references and interface pointers obtained earlier must not be
// used afterwards.
void ParamChanges::clear() {
    queues.clear();
    nullAt.clear();
}

} // namespace hostlib
