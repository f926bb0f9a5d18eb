// The edit controller: one heap record implementing IEditController (with IPluginBase) and
// IMidiMapping.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "params.h"
#include "platform.h"
#include "vst3_abi.h"

struct ControllerObject {
    const IEditControllerVtbl* vtblIEditController; // position 0
    const IMidiMappingVtbl* vtblIMidiMapping;       // position 1
    int32_t refCount;                               // shared, atomic
    void* hostContext;                              // stored only; null while not initialised
    double plainValues[kParamCount];                // by parameterInData row
    IComponentHandler* componentHandler;            // one reference held
};

// Interface pointers sit at positions 0 and 1; the rest is the controller's own. Every target is
// 64-bit with natural alignment (x86-64, aarch64, arm64), so one set of offsets holds everywhere.
static_assert(offsetof(ControllerObject, vtblIEditController) == 0);
static_assert(offsetof(ControllerObject, vtblIMidiMapping) == 8);
static_assert(offsetof(ControllerObject, refCount) == 16);
static_assert(offsetof(ControllerObject, hostContext) == 24);
static_assert(offsetof(ControllerObject, plainValues) == 32);
static_assert(offsetof(ControllerObject, componentHandler) == 72);
static_assert(sizeof(ControllerObject) == 80);

extern const IEditControllerVtbl controllerVtblIEditController;
extern const IMidiMappingVtbl controllerVtblIMidiMapping;

enum : int32_t { kControllerPosEditController = 0, kControllerPosMidiMapping = 1 };

static inline ControllerObject* controllerFromInterface(void* self, int32_t position) {
    return reinterpret_cast<ControllerObject*>(static_cast<char*>(self) -
                                               position * static_cast<ptrdiff_t>(sizeof(void*)));
}

tresult controllerQueryInterface(ControllerObject* object, const char* iid, void** obj);

// The factory's createInstance for the controller class (controller.cpp): a new object with one
// reference, its IEditController in *obj. IMidiMapping is reached through queryInterface.
tresult controllerCreate(const char* iid, void** obj);

// Parses a zero-terminated UTF-16 number (an optional "-", digits, a "." and digits) into value;
// the first unit that does not fit ends it and text without a number gives 0. Always writes
// value (a null string reads as 0; a null value pointer is ignored). Any thread.
extern "C" COMBVANE_EXPORT_POSIX void TCharToD(const char16* string, double* value);
