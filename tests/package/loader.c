/* A host in plain C99, built on the machine it tests (tests/package/check-old-release.sh builds it
 * with that release's compiler), that loads the installed bundles through their exports as a DAW
 * does and runs one block of audio through each:
 *
 *   loader VST3_BUNDLE LV2_BUNDLE
 *
 * VST 3: dlopen the module of this processor's Contents/<machine>-linux folder, ModuleEntry,
 * GetPluginFactory, the audio processor class created as IComponent, initialize, IAudioProcessor,
 * setupProcessing, the main buses activated, setActive, setProcessing, one process call, and
 * everything undone in reverse.
 * LV2: lv2_descriptor(0), instantiate in the bundle, the ports connected to their defaults, one
 * run. An impulse goes in; the block that comes out must be finite and carry the impulse (with the
 * default settings the output follows the input). Prints one line per edition; exit status 0 when
 * both processed their block. */
#include <dlfcn.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/utsname.h>

#define BLOCK 256
#define RATE 48000.0

typedef int32_t tresult;
typedef void (*Slot)(void); /* a slot; cast to its method's type to call it */
/* Every interface pointer points at its table of functions. */
typedef struct Object {
    Slot* table;
} Object;

static const char kIComponent[16] = {
    (char)0xE8, 0x31,       (char)0xFF, 0x31,       (char)0xF2, (char)0xD5, 0x43, 0x01,
    (char)0x92, (char)0x8E, (char)0xBB, (char)0xEE, 0x25,       0x69,       0x78, 0x02};
static const char kIAudioProcessor[16] = {
    0x42,       0x04, 0x3F,       (char)0x99, (char)0xB7, (char)0xDA, 0x45,       0x3C,
    (char)0xA5, 0x69, (char)0xE7, (char)0x9D, (char)0x9A, (char)0xAE, (char)0xC3, 0x3D};

typedef struct ClassInfo { /* PClassInfo */
    char cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
} ClassInfo;

typedef struct ProcessSetup {
    int32_t process_mode;
    int32_t sample_size;
    int32_t max_samples;
    double sample_rate;
} ProcessSetup;

typedef struct AudioBusBuffers {
    int32_t channels;
    uint64_t silence_flags;
    float** buffers;
} AudioBusBuffers;

typedef struct ProcessData {
    int32_t process_mode;
    int32_t sample_size;
    int32_t samples;
    int32_t inputs_count;
    int32_t outputs_count;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    void* input_changes;
    void* output_changes;
    void* input_events;
    void* output_events;
    void* context;
} ProcessData;

typedef tresult (*QueryInterface)(Object*, const char*, void**);
typedef uint32_t (*Release)(Object*);
typedef int32_t (*CountClasses)(Object*);
typedef tresult (*GetClassInfo)(Object*, int32_t, ClassInfo*);
typedef tresult (*CreateInstance)(Object*, const char*, const char*, void**);
typedef tresult (*Initialize)(Object*, void*);
typedef tresult (*Terminate)(Object*);
typedef tresult (*SetFlag)(Object*, uint8_t);
typedef tresult (*ActivateBus)(Object*, int32_t, int32_t, int32_t, uint8_t);
typedef tresult (*SetupProcessing)(Object*, ProcessSetup*);
typedef tresult (*Process)(Object*, ProcessData*);

#define CALL(object, slot, type) ((type)(object)->table[slot])

static int fail(const char* edition, const char* what) {
    fprintf(stderr, "loader: %s: %s\n", edition, what);
    return 1;
}

/* The impulse must come out: finite samples, and some of them non-zero. */
static int check_block(const char* edition, const float* out) {
    double energy = 0.0;
    int i;
    for (i = 0; i < BLOCK; ++i) {
        if (!isfinite(out[i]) || fabs(out[i]) > 4.0)
            return fail(edition, "output out of range");
        energy += (double)out[i] * out[i];
    }
    if (energy == 0.0)
        return fail(edition, "the impulse did not come out");
    printf("%s: processed a block of %d samples, output energy %.6f\n", edition, BLOCK, energy);
    return 0;
}

static int run_vst3(const char* bundle) {
    const char* e = "VST 3";
    struct utsname machine;
    char path[4096];
    const char* name = strrchr(bundle, '/') ? strrchr(bundle, '/') + 1 : bundle;
    size_t stem = strlen(name) > 5 ? strlen(name) - 5 : 0; /* without ".vst3" */
    void* module;
    uint8_t (*entry)(void*);
    uint8_t (*exit_module)(void);
    Object* (*get_factory)(void);
    Object *factory, *component = NULL, *processor = NULL;
    ClassInfo info;
    int32_t i, count;
    int found = 0, rc;
    float in[BLOCK], out[BLOCK];
    float *in_channels[1] = {in}, *out_channels[1] = {out};
    AudioBusBuffers in_bus = {1, 0, in_channels}, out_bus = {1, 0, out_channels};
    ProcessSetup setup = {0, 0, BLOCK, RATE};
    ProcessData data;

    uname(&machine);
    snprintf(path, sizeof path, "%s/Contents/%s-linux/%.*s.so", bundle, machine.machine, (int)stem,
             name);
    module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return fail(e, dlerror());
    *(void**)&entry = dlsym(module, "ModuleEntry");
    *(void**)&exit_module = dlsym(module, "ModuleExit");
    *(void**)&get_factory = dlsym(module, "GetPluginFactory");
    if (!entry || !exit_module || !get_factory)
        return fail(e, "missing exports");
    if (!entry(module))
        return fail(e, "ModuleEntry failed");
    factory = get_factory();
    if (!factory)
        return fail(e, "GetPluginFactory returned null");
    count = CALL(factory, 4, CountClasses)(factory);
    for (i = 0; i < count && !found; ++i) {
        if (CALL(factory, 5, GetClassInfo)(factory, i, &info) == 0 &&
            strcmp(info.category, "Audio Module Class") == 0)
            found = 1;
    }
    if (!found)
        return fail(e, "no audio processor class");
    if (CALL(factory, 6, CreateInstance)(factory, info.cid, kIComponent, (void**)&component) != 0 ||
        !component)
        return fail(e, "createInstance");
    if (CALL(component, 3, Initialize)(component, NULL) != 0)
        return fail(e, "initialize");
    if (CALL(component, 0, QueryInterface)(component, kIAudioProcessor, (void**)&processor) != 0 ||
        !processor)
        return fail(e, "no IAudioProcessor");
    if (CALL(processor, 7, SetupProcessing)(processor, &setup) != 0)
        return fail(e, "setupProcessing");
    /* The main audio input and output (media type 0, directions 0 and 1, bus 0), as hosts do. */
    if (CALL(component, 10, ActivateBus)(component, 0, 0, 0, 1) != 0 ||
        CALL(component, 10, ActivateBus)(component, 0, 1, 0, 1) != 0)
        return fail(e, "activateBus");
    if (CALL(component, 11, SetFlag)(component, 1) != 0)
        return fail(e, "setActive");
    CALL(processor, 8, SetFlag)(processor, 1); /* may answer kNotImplemented */

    memset(in, 0, sizeof in);
    memset(out, 0, sizeof out);
    in[0] = 1.0f;
    memset(&data, 0, sizeof data);
    data.samples = BLOCK;
    data.inputs_count = 1;
    data.outputs_count = 1;
    data.inputs = &in_bus;
    data.outputs = &out_bus;
    if (CALL(processor, 9, Process)(processor, &data) != 0)
        return fail(e, "process");
    rc = check_block(e, out);

    CALL(processor, 8, SetFlag)(processor, 0);
    CALL(component, 11, SetFlag)(component, 0);
    CALL(processor, 2, Release)(processor);
    CALL(component, 4, Terminate)(component);
    CALL(component, 2, Release)(component);
    CALL(factory, 2, Release)(factory);
    /* Its result is not checked: hosts ignore it, and the module answers false on the last exit. */
    exit_module();
    dlclose(module);
    return rc;
}

/* The LV2 descriptor, as lv2core defines it. */
typedef struct Lv2Descriptor {
    const char* uri;
    void* (*instantiate)(const struct Lv2Descriptor*, double, const char*, const void* const*);
    void (*connect_port)(void*, uint32_t, void*);
    void (*activate)(void*);
    void (*run)(void*, uint32_t);
    void (*deactivate)(void*);
    void (*cleanup)(void*);
    const void* (*extension_data)(const char*);
} Lv2Descriptor;

static int run_lv2(const char* bundle) {
    const char* e = "LV2";
    char path[4096], bundle_path[4096];
    const void* const features[1] = {NULL};
    /* Ports 0 to 4: the parameters at their defaults (combvane.ttl); 5 and 6: audio in and out. */
    float controls[5] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    float in[BLOCK], out[BLOCK];
    const Lv2Descriptor* (*descriptor)(uint32_t);
    const Lv2Descriptor* d;
    void *module, *instance;
    uint32_t port;
    int rc;

    snprintf(path, sizeof path, "%s/combvane.so", bundle);
    snprintf(bundle_path, sizeof bundle_path, "%s/", bundle);
    module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return fail(e, dlerror());
    *(void**)&descriptor = dlsym(module, "lv2_descriptor");
    if (!descriptor)
        return fail(e, "no lv2_descriptor");
    d = descriptor(0);
    if (!d || !d->uri)
        return fail(e, "no plug-in");
    instance = d->instantiate(d, RATE, bundle_path, features);
    if (!instance)
        return fail(e, "instantiate");
    for (port = 0; port < 5; ++port)
        d->connect_port(instance, port, &controls[port]);
    d->connect_port(instance, 5, in);
    d->connect_port(instance, 6, out);
    if (d->activate)
        d->activate(instance);
    memset(in, 0, sizeof in);
    memset(out, 0, sizeof out);
    in[0] = 1.0f;
    d->run(instance, BLOCK);
    rc = check_block(e, out);
    if (d->deactivate)
        d->deactivate(instance);
    d->cleanup(instance);
    printf("%s: %s\n", e, d->uri);
    dlclose(module);
    return rc;
}

int main(int argc, char** argv) {
    int rc;
    if (argc != 3) {
        fprintf(stderr, "usage: loader VST3_BUNDLE LV2_BUNDLE\n");
        return 2;
    }
    rc = run_vst3(argv[1]);
    rc |= run_lv2(argv[2]);
    return rc;
}
