#include "controller.h"

#include <stdlib.h>

#include "iids.h"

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
    if (position < 0) {
        if (obj) {
            *obj = nullptr;
        }
        return kNoInterface;
    }
    if (!obj) {
        return kInvalidArgument;
    }
    atomicAddFetch32(&object->refCount, 1);
    *obj = reinterpret_cast<void**>(object) + position;
    return kResultOk;
}

static uint32_t controllerAddRef(ControllerObject* object) {
    return static_cast<uint32_t>(atomicAddFetch32(&object->refCount, 1));
}

static uint32_t controllerRelease(ControllerObject* object) {
    const int32_t count = atomicAddFetch32(&object->refCount, -1);
    if (count == 0) {
        free(object);
        return 0;
    }
    return static_cast<uint32_t>(count);
}

#define CONTROLLER_FUNKNOWN(Interface, position)                                                   \
    static tresult VSTCALL controller##Interface##QueryInterface(void* self, const char* iid,      \
                                                                 void** obj) {                     \
        return controllerQueryInterface(controllerFromInterface(self, position), iid, obj);        \
    }                                                                                              \
    static uint32_t VSTCALL controller##Interface##AddRef(void* self) {                            \
        return controllerAddRef(controllerFromInterface(self, position));                          \
    }                                                                                              \
    static uint32_t VSTCALL controller##Interface##Release(void* self) {                           \
        return controllerRelease(controllerFromInterface(self, position));                         \
    }

CONTROLLER_FUNKNOWN(IEditController, kControllerPosEditController)
CONTROLLER_FUNKNOWN(IMidiMapping, kControllerPosMidiMapping)
#undef CONTROLLER_FUNKNOWN

// ---------------------------------------------------------------------------------------------
// Placeholders until the controller's behaviour lands.

static tresult VSTCALL controllerInitialize(void*, void*) {
    return kNotImplemented;
}
static tresult VSTCALL controllerTerminate(void*) {
    return kNotImplemented;
}
static tresult VSTCALL controllerSetComponentState(void*, IBStream*) {
    return kNotImplemented;
}
static tresult VSTCALL controllerSetState(void*, IBStream*) {
    return kNotImplemented;
}
static tresult VSTCALL controllerGetState(void*, IBStream*) {
    return kNotImplemented;
}
static int32_t VSTCALL controllerGetParameterCount(void*) {
    return 0;
}
static tresult VSTCALL controllerGetParameterInfo(void*, int32_t, ParameterInfo*) {
    return kNotImplemented;
}
static tresult VSTCALL controllerGetParamStringByValue(void*, ParamID, ParamValue, char16*) {
    return kNotImplemented;
}
static tresult VSTCALL controllerGetParamValueByString(void*, ParamID, char16*, ParamValue*) {
    return kNotImplemented;
}
static ParamValue VSTCALL controllerNormalizedParamToPlain(void*, ParamID, ParamValue) {
    return 0.0;
}
static ParamValue VSTCALL controllerPlainParamToNormalized(void*, ParamID, ParamValue) {
    return 0.0;
}
static ParamValue VSTCALL controllerGetParamNormalized(void*, ParamID) {
    return 0.0;
}
static tresult VSTCALL controllerSetParamNormalized(void*, ParamID, ParamValue) {
    return kNotImplemented;
}
static tresult VSTCALL controllerSetComponentHandler(void*, IComponentHandler*) {
    return kNotImplemented;
}
static void* VSTCALL controllerCreateView(void*, const char*) {
    return nullptr;
}
static tresult VSTCALL controllerGetMidiControllerAssignment(void*, int32_t, int16_t, int16_t,
                                                             ParamID*) {
    return kInvalidArgument;
}

extern "C" void TCharToD(const char16*, double* value) {
    *value = 0.0;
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
