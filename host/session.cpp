/*
 * Turns what a user typed into an opened plug-in and normalized parameter values. openPlugin has
 * to succeed first: it fills the module, the class and instance 0, which the functions taking a
 * Session use without checking for them. applyPreset reaches only the instances that exist when it
 * runs, so one added later does not get the state. The resolve functions read instance 0 and leave
 * the Session unchanged.
 */
#include "session.h"

#include <stdlib.h>

#include "bundle_path.h"
#include "files.h"
#include "text.h"
#include "vstpreset.h"

namespace chost {

using namespace hostlib;

// Splitting at the last '=' lets a key contain one: "A=B=3" gives the key "A=B" and the text "3".
// An empty key is refused, but an empty value passes: "Gain=" gives the text "".
bool parseSetting(const std::string& arg, ParamSetting* out) {
    const size_t eq = arg.rfind('=');
    if (eq == std::string::npos || eq == 0) {
        return false;
    }
    out->key = arg.substr(0, eq);
    out->text = arg.substr(eq + 1);
    return true;
}

// The instance joins the list only after it has opened, so a failure leaves the list as it was.
// cls must already be set.
bool Session::addInstance(std::string* error) {
    auto inst = std::make_unique<Instance>();
    if (!inst->open(module, *cls, error)) {
        return false;
    }
    instances.push_back(std::move(inst));
    return true;
}

bool openPlugin(const std::string& bundle, const std::string& selector, Session* s,
                std::string* error) {
    s->bundle = bundle.empty() ? findDefaultBundle() : bundle;
    if (s->bundle.empty()) {
        *error = "no bundle given and no combvane.vst3 found (build it, or name a bundle)";
        return false;
    }
    if (!s->module.load(s->bundle, error)) {
        return false;
    }
    s->cls = s->module.effectClass(selector, error);
    // The null test has to come first, as addInstance dereferences cls.
    if (!s->cls || !s->addInstance(error)) {
        return false;
    }
    const Instance& first = s->first();
    if (first.audioIn.empty() || first.audioIn[0].channels <= 0) {
        *error = quoted(s->cls->name) + " has no audio input: not an effect";
        return false;
    }
    if (first.audioOut.empty() || first.audioOut[0].channels <= 0) {
        *error = quoted(s->cls->name) + " has no audio output";
        return false;
    }
    return true;
}

// File, format, class and processor chunk are all checked before the first instance is touched, so
// a preset refused by one of these checks changes no instance.
bool applyPreset(const std::string& path, Session* s, std::string* error) {
    std::vector<uint8_t> bytes;
    Preset preset;
    std::string why;
    if (!readFile(path, &bytes, error)) {
        return false;
    }
    if (!readPreset(bytes, &preset, &why)) {
        *error = path + ": " + why;
        return false;
    }
    if (preset.classId != s->cls->cidText) {
        *error = path + " is a preset of class " + preset.classId + ", not of \"" +
                 escapeText(s->cls->name) + "\" (" + s->cls->cidText + ")";
        return false;
    }
    const PresetChunk* comp = preset.chunk("Comp");
    if (!comp) {
        *error = path + " holds no processor state (\"Comp\" chunk)";
        return false;
    }
    // This chunk is optional: without it loadState gets a null pointer for the second state.
    const PresetChunk* cont = preset.chunk("Cont");
    for (auto& inst : s->instances) {
        if (!inst->loadState(comp->data, cont ? &cont->data : nullptr, &why)) {
            *error = path + ": " + why;
            return false;
        }
    }
    return true;
}

const ParamDesc* resolveParam(const Session& s, const std::string& key, std::string* error) {
    if (!validUtf8(key, error)) {
        return nullptr;
    }
    const ParamDesc* p = s.first().findParam(key);
    if (!p) {
        *error = quoted(s.cls->name) + " has no parameter " + quoted(key);
    }
    return p;
}

// p must not be null. *out is written only on success.
bool resolveParamValue(const Session& s, const ParamDesc* p, const std::string& text, Resolved* out,
                       FILE* err, std::string* error) {
    if (!validUtf8(text, error)) {
        return false;
    }
    const Instance& inst = s.first();
    double v = 0.0;
    if (!inst.valueForText(p->id, text, &v, error)) {
        // Some plug-ins parse no text; a plain number then goes through plainParamToNormalized.
        char* end = nullptr;
        const double plain = strtod(text.c_str(), &end);
        // The number must use up the whole text: "12.5" passes, while "12 dB" stops at the space
        // and is refused. Empty text needs its own test, because strtod then also leaves end at
        // the terminator.
        if (text.empty() || !end || *end != '\0' || !inst.controller) {
            *error = quoted(p->title) + " does not accept the value " + quoted(text);
            return false;
        }
        v = inst.controller->vtbl->plainParamToNormalized(inst.controller, p->id, plain);
    }
    // The negated form also catches NaN, for which both comparisons are false. 1.2 becomes 1.0 and
    // -0.1 becomes 0.0.
    if (!(v >= 0.0 && v <= 1.0)) {
        const double limited = v > 1.0 ? 1.0 : 0.0; // NaN goes to 0
        fprintf(err,
                "combvane-host: \"%s\" = \"%s\" lies outside the parameter's range; using %s\n",
                escapeText(p->title).c_str(), escapeText(text).c_str(),
                escapeText(inst.textForValue(p->id, limited)).c_str());
        v = limited;
    }
    out->param = p;
    out->value = v;
    return true;
}

bool resolveValue(const Session& s, const std::string& key, const std::string& text, Resolved* out,
                  FILE* err, std::string* error) {
    const ParamDesc* p = resolveParam(s, key, error);
    // A null parameter ends the expression here, so resolveParamValue never receives one.
    return p && resolveParamValue(s, p, text, out, err, error);
}

// Values are appended in the order of the settings, and a key given twice yields two entries. The
// first failure ends the loop, with the earlier results still in *out.
bool resolveSettings(const Session& s, const std::vector<ParamSetting>& settings,
                     std::vector<Resolved>* out, FILE* err, std::string* error) {
    for (const ParamSetting& setting : settings) {
        Resolved r;
        if (!resolveValue(s, setting.key, setting.text, &r, err, error)) {
            return false;
        }
        out->push_back(r);
    }
    return true;
}

std::string withUnits(const Instance& inst, const ParamDesc& p, double v) {
    const std::string t = inst.textForValue(p.id, v);
    return p.units.empty() ? t : t + " " + p.units;
}

} // namespace chost
