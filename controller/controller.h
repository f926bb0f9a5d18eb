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

extern const IEditControllerVtbl controllerVtblIEditController;
extern const IMidiMappingVtbl controllerVtblIMidiMapping;

enum : int32_t { kControllerPosEditController = 0, kControllerPosMidiMapping = 1 };

static inline ControllerObject* controllerFromInterface(void* self, int32_t position) {
    return reinterpret_cast<ControllerObject*>(static_cast<char*>(self) -
                                               position * static_cast<ptrdiff_t>(sizeof(void*)));
}

tresult controllerQueryInterface(ControllerObject* object, const char* iid, void** obj);

// Parses a zero-terminated UTF-16 number ("-", digits, one "." and digits); always writes value.
extern "C" COMBVANE_EXPORT_POSIX void TCharToD(const char16* string, double* value);
