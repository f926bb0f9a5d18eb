#include "controller.h"

#include <stdlib.h>
#include <string.h>

#include "iids.h"
#include "object.h"
#include "parameter_info.h"
#include "state_codec.h"
#include "value_text.h"

// ---------------------------------------------------------------------------------------------
// Identity and reference counting, shared by both interfaces.

tresult controllerQueryInterface(ControllerObject* object, const char* iid, void** obj) {
    int32_t position = -1;
    if (tuidEqual(iid, Steinberg_FUnknown_iid) || tuidEqual(iid, Steinberg_IPluginBase_iid) ||
        tuidEqual(iid, Steinberg_Vst_IEditController_iid)) {
        position = kControllerPosEditController;
    } else if (tuidEqual(iid, Steinberg_Vst_IMidiMapping_iid)) {
        position = kControllerPosMidiMapping;
    }
    return objectQueryAnswer(object, &object->refCount, position, obj);
}

static uint32_t controllerAddRef(ControllerObject* object) {
    return objectAddRef(&object->refCount);
}

// The last release frees the block; a component handler still held gets its reference back
// first, so that no host object is kept alive by a controller that no longer exists.
static uint32_t controllerRelease(ControllerObject* object) {
    const uint32_t count = objectRelease(&object->refCount);
    if (count == 0) {
        IComponentHandler* handler = object->componentHandler;
        object->componentHandler = nullptr;
        if (handler != nullptr) {
            handler->vtbl->release(handler);
        }
        free(object);
    }
    return count;
}

// The FUnknown slots of each interface: the object start from the interface's position, then
// the shared routine.
static tresult VSTCALL controllerIEditControllerQueryInterface(void* self, const char* iid,
                                                               void** obj) {
    return controllerQueryInterface(controllerFromInterface(self, kControllerPosEditController),
                                    iid, obj);
}
static uint32_t VSTCALL controllerIEditControllerAddRef(void* self) {
    return controllerAddRef(controllerFromInterface(self, kControllerPosEditController));
}
static uint32_t VSTCALL controllerIEditControllerRelease(void* self) {
    return controllerRelease(controllerFromInterface(self, kControllerPosEditController));
}

static tresult VSTCALL controllerIMidiMappingQueryInterface(void* self, const char* iid,
                                                            void** obj) {
    return controllerQueryInterface(controllerFromInterface(self, kControllerPosMidiMapping), iid,
                                    obj);
}
static uint32_t VSTCALL controllerIMidiMappingAddRef(void* self) {
    return controllerAddRef(controllerFromInterface(self, kControllerPosMidiMapping));
}
static uint32_t VSTCALL controllerIMidiMappingRelease(void* self) {
    return controllerRelease(controllerFromInterface(self, kControllerPosMidiMapping));
}

// A new controller with one reference, owned by the caller. The interface is checked before
// anything is allocated: kNoInterface (obj untouched) for one the object does not have,
// kInvalidArgument for a null obj, kOutOfMemory without the block.
tresult controllerCreate(const char* iid, void** obj) {
    if (!tuidEqual(iid, Steinberg_FUnknown_iid) && !tuidEqual(iid, Steinberg_IPluginBase_iid) &&
        !tuidEqual(iid, Steinberg_Vst_IEditController_iid)) {
        return kNoInterface;
    }
    if (!obj) {
        return kInvalidArgument;
    }
    ControllerObject* c = static_cast<ControllerObject*>(calloc(1, sizeof(ControllerObject)));
    if (!c) {
        return kOutOfMemory;
    }
    c->vtblIEditController = &controllerVtblIEditController;
    c->vtblIMidiMapping = &controllerVtblIMidiMapping;
    c->refCount = 1;
    c->hostContext = nullptr;
    c->componentHandler = nullptr;
    *obj = c;
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// IPluginBase and IEditController. The host calls all of these from its main thread; none takes
// a lock. An identifier that is none of the five never selects a row: the operations with a
// result code answer kResultFalse and change nothing, the three that return a bare value
// answer 0.0.

static ControllerObject* controllerSelf(void* self) {
    return controllerFromInterface(self, kControllerPosEditController);
}

// Stores the context (never called, no reference taken) and loads the five defaults.
// kResultFalse when a context is already held.
static tresult VSTCALL controllerInitialize(void* self, void* context) {
    ControllerObject* c = controllerSelf(self);
    if (c->hostContext != nullptr) {
        return kResultFalse;
    }
    c->hostContext = context;
    for (uint32_t r = 0; r < kParamCount; ++r) {
        c->plainValues[r] = parameterInData[r].def;
    }
    return kResultOk;
}

// Forgets the context only; values and the component handler stay, and a later initialize
// loads the defaults again.
static tresult VSTCALL controllerTerminate(void* self) {
    controllerSelf(self)->hostContext = nullptr;
    return kResultOk;
}

// Takes the processor's saved state from the host's stream (decoded by stateDecode, the reader
// the processor's own setState uses). kResultFalse for a missing or unreadable stream, any length
// but 20 bytes, or a NaN; a refused state leaves all five values as they were. Infinities and
// out-of-range values are clamped.
static tresult VSTCALL controllerSetComponentState(void* self, IBStream* state) {
    ControllerObject* c = controllerSelf(self);
    float values[kParamCount];
    if (state == nullptr || stateDecode(state, values) != 0) {
        return kResultFalse;
    }
    for (uint32_t k = 0; k < kParamCount; ++k) {
        c->plainValues[k] = paramConstrain(&parameterInData[k], static_cast<double>(values[k]));
    }
    return kResultOk;
}

// The controller keeps no state of its own: nothing is read or written.
static tresult VSTCALL controllerSetState(void*, IBStream*) {
    return kNotImplemented;
}
static tresult VSTCALL controllerGetState(void*, IBStream*) {
    return kNotImplemented;
}

static int32_t VSTCALL controllerGetParameterCount(void*) {
    return static_cast<int32_t>(kParamCount);
}

// paramIndex is a position in the host's list (not an identifier); the whole record is copied.
// kResultFalse for a position outside 0 to 4, negative ones included, with info untouched;
// kInvalidArgument for a null info.
static tresult VSTCALL controllerGetParameterInfo(void*, int32_t paramIndex, ParameterInfo* info) {
    const uint32_t index = static_cast<uint32_t>(paramIndex);
    if (index >= kParamCount) {
        return kResultFalse;
    }
    if (info == nullptr) {
        return kInvalidArgument;
    }
    memcpy(info, &parameterInfo[index], sizeof *info);
    return kResultOk;
}

// The text of the plain value that a normalized value maps to, unconstrained, into the host's
// String128. kResultFalse for an unknown identifier, kInvalidArgument for a null string; the
// string is then not written.
static tresult VSTCALL controllerGetParamStringByValue(void*, ParamID id,
                                                       ParamValue valueNormalized, char16* string) {
    const ParameterData* row = paramRowForId(id);
    if (row == nullptr) {
        return kResultFalse;
    }
    if (string == nullptr) {
        return kInvalidArgument;
    }
    valueTextFromPlain(paramNormalizedToPlain(row, valueNormalized), string);
    return kResultOk;
}

// The normalized value of a host text, unlimited ("2000" on a delay gives 2.0); text without a
// number reads as plain 0. kResultFalse for an unknown identifier, kInvalidArgument for a null
// string or result; the result is then not written.
static tresult VSTCALL controllerGetParamValueByString(void*, ParamID id, char16* string,
                                                       ParamValue* valueNormalized) {
    const ParameterData* row = paramRowForId(id);
    if (row == nullptr) {
        return kResultFalse;
    }
    if (string == nullptr || valueNormalized == nullptr) {
        return kInvalidArgument;
    }
    *valueNormalized = paramPlainToNormalized(row, valueTextToPlain(string));
    return kResultOk;
}

// Mapping only, no constraint: values outside 0 to 1 map outside the range and back.
static ParamValue VSTCALL controllerNormalizedParamToPlain(void*, ParamID id,
                                                           ParamValue valueNormalized) {
    const ParameterData* row = paramRowForId(id);
    return row != nullptr ? paramNormalizedToPlain(row, valueNormalized) : 0.0;
}

static ParamValue VSTCALL controllerPlainParamToNormalized(void*, ParamID id,
                                                           ParamValue plainValue) {
    const ParameterData* row = paramRowForId(id);
    return row != nullptr ? paramPlainToNormalized(row, plainValue) : 0.0;
}

// The index of a known identifier's row in plainValues, or -1.
static int32_t controllerValueSlot(ParamID id) {
    const int32_t index = paramIdToIndex(id);
    if (index == kParamNotFound) {
        return -1;
    }
    return static_cast<int32_t>(parameterInfoToDataIndex[index]);
}

static ParamValue VSTCALL controllerGetParamNormalized(void* self, ParamID id) {
    const int32_t slot = controllerValueSlot(id);
    if (slot < 0) {
        return 0.0;
    }
    return paramPlainToNormalized(&parameterInData[slot], controllerSelf(self)->plainValues[slot]);
}

// Stores the constrained plain value: 1.7 on the blend coefficient is kept, and read back, as
// 1.0. kResultFalse for an unknown identifier, nothing stored.
static tresult VSTCALL controllerSetParamNormalized(void* self, ParamID id, ParamValue value) {
    const int32_t slot = controllerValueSlot(id);
    if (slot < 0) {
        return kResultFalse;
    }
    const ParameterData* row = &parameterInData[slot];
    controllerSelf(self)->plainValues[slot] =
        paramConstrain(row, paramNormalizedToPlain(row, value));
    return kResultOk;
}

// Holds one reference on the host's handler: the same pointer again changes nothing, another
// one (or null) gives the old reference back first. The handler is never called otherwise.
static tresult VSTCALL controllerSetComponentHandler(void* self, IComponentHandler* handler) {
    ControllerObject* c = controllerSelf(self);
    if (handler == c->componentHandler) {
        return kResultOk;
    }
    IComponentHandler* old = c->componentHandler;
    c->componentHandler = handler;
    if (old != nullptr) {
        old->vtbl->release(old);
    }
    if (handler != nullptr) {
        handler->vtbl->addRef(handler);
    }
    return kResultOk;
}

// No editor of its own: the host shows its generic controls.
static void* VSTCALL controllerCreateView(void*, const char*) {
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// IMidiMapping: no MIDI controller is mapped to any parameter; id is never written.

static tresult VSTCALL controllerGetMidiControllerAssignment(void*, int32_t, int16_t, int16_t,
                                                             ParamID*) {
    return kInvalidArgument;
}

// ---------------------------------------------------------------------------------------------
// Function tables, in the interfaces' slot order.

const IEditControllerVtbl controllerVtblIEditController = {
    .queryInterface = controllerIEditControllerQueryInterface,
    .addRef = controllerIEditControllerAddRef,
    .release = controllerIEditControllerRelease,
    .initialize = controllerInitialize,
    .terminate = controllerTerminate,
    .setComponentState = controllerSetComponentState,
    .setState = controllerSetState,
    .getState = controllerGetState,
    .getParameterCount = controllerGetParameterCount,
    .getParameterInfo = controllerGetParameterInfo,
    .getParamStringByValue = controllerGetParamStringByValue,
    .getParamValueByString = controllerGetParamValueByString,
    .normalizedParamToPlain = controllerNormalizedParamToPlain,
    .plainParamToNormalized = controllerPlainParamToNormalized,
    .getParamNormalized = controllerGetParamNormalized,
    .setParamNormalized = controllerSetParamNormalized,
    .setComponentHandler = controllerSetComponentHandler,
    .createView = controllerCreateView,
};

const IMidiMappingVtbl controllerVtblIMidiMapping = {
    .queryInterface = controllerIMidiMappingQueryInterface,
    .addRef = controllerIMidiMappingAddRef,
    .release = controllerIMidiMappingRelease,
    .getMidiControllerAssignment = controllerGetMidiControllerAssignment,
};
