// The part of the LV2 C interface this plug-in implements, declared here so that the module
// builds without any LV2 headers: the plug-in descriptor a host obtains from lv2_descriptor(),
// the feature records it passes to instantiate, and the URIs the module itself names. The
// layouts are those of LV2 1.x (lv2/core/lv2.h); the asserts below pin them for the target.
#pragma once

#include <stddef.h>
#include <stdint.h>

// An instance, as the host holds it between calls.
typedef void* LV2_Handle;

// One host feature: its URI and data the URI defines. instantiate receives a null-terminated
// array of pointers to these (or null).
struct LV2_Feature {
    const char* URI;
    void* data;
};

// The plug-in as the host sees it. Every member is set; the host calls them in this order:
// instantiate, connect_port (any time, also while active), activate, run (audio thread),
// deactivate, cleanup.
struct LV2_Descriptor {
    const char* URI;
    LV2_Handle (*instantiate)(const LV2_Descriptor* descriptor, double sample_rate,
                              const char* bundle_path, const LV2_Feature* const* features);
    void (*connect_port)(LV2_Handle instance, uint32_t port, void* data_location);
    void (*activate)(LV2_Handle instance);
    void (*run)(LV2_Handle instance, uint32_t sample_count);
    void (*deactivate)(LV2_Handle instance);
    void (*cleanup)(LV2_Handle instance);
    const void* (*extension_data)(const char* uri);
};

static_assert(sizeof(LV2_Feature) == 2 * sizeof(void*));
static_assert(offsetof(LV2_Feature, URI) == 0);
static_assert(offsetof(LV2_Feature, data) == sizeof(void*));

static_assert(sizeof(LV2_Descriptor) == 8 * sizeof(void*));
static_assert(offsetof(LV2_Descriptor, URI) == 0);
static_assert(offsetof(LV2_Descriptor, instantiate) == 1 * sizeof(void*));
static_assert(offsetof(LV2_Descriptor, connect_port) == 2 * sizeof(void*));
static_assert(offsetof(LV2_Descriptor, activate) == 3 * sizeof(void*));
static_assert(offsetof(LV2_Descriptor, run) == 4 * sizeof(void*));
static_assert(offsetof(LV2_Descriptor, deactivate) == 5 * sizeof(void*));
static_assert(offsetof(LV2_Descriptor, cleanup) == 6 * sizeof(void*));
static_assert(offsetof(LV2_Descriptor, extension_data) == 7 * sizeof(void*));
