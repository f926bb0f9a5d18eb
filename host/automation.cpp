/*
 * Turns an automation file into lanes of typed text, and computes the value of a resolved lane at
 * a sample. readAutomation checks the JSON while it copies it, so a lane reaches the caller with
 * at least one breakpoint and times that never decrease. The binary search in valueAt relies on
 * that order once the times have become sample positions.
 */
#include "automation.h"

#include <math.h>

#include <algorithm>

#include "json_file.h"
#include "text.h"

namespace chost {

using hostlib::format;
using hostlib::quoted;

bool readAutomation(const std::string& path, std::vector<AutomationText>* out, std::string* error) {
    Json::Value root;
    if (!readJsonFile(path, &root, error)) {
        return false;
    }
    auto fail = [&](const std::string& what) {
        *error = path + ": " + what;
        return false;
    };
    if (!root.isObject() || root.empty()) {
        return fail("expected an object of parameters, each with a list of [seconds, value] "
                    "breakpoints");
    }
    for (const std::string& key : root.getMemberNames()) {
        const Json::Value& list = root[key];
        // The key is quoted only in a message, so refusing a file takes time linear in its size.
        const auto quotedKey = [&] { return quoted(key); };
        if (!list.isArray() || list.empty()) {
            return fail(quotedKey() + ": expected a list of [seconds, value] breakpoints");
        }
        AutomationText lane;
        lane.key = key;
        lane.points.reserve(list.size());
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
            const Json::Value& p = list[i];
            const auto where = [&] { return quotedKey() + format(" breakpoint %u: ", i + 1); };
            // The size is tested before p[0] and p[1] are read, and true and false are refused
            // explicitly rather than taken as 1 and 0.
            if (!p.isArray() || p.size() != 2 || !p[0].isNumeric() || p[0].isBool() ||
                !(p[1].isString() || (p[1].isNumeric() && !p[1].isBool()))) {
                return fail(where() + "expected [seconds, value] with a number of seconds and the "
                                      "value as text or a number");
            }
            Breakpoint b;
            b.seconds = p[0].asDouble();
            // Written as a negated range so that NaN, which fails both comparisons, is refused
            // too.
            if (!(b.seconds >= 0.0 && b.seconds <= 86400.0)) {
                return fail(where() + "the time must be between 0 and 86400 seconds");
            }
            if (!lane.points.empty() && b.seconds < lane.points.back().seconds) {
                return fail(where() + "the time is earlier than the breakpoint before it");
            }
            // 17 significant digits bring the same double back when the text is parsed: 0.1
            // becomes "0.10000000000000001".
            b.text = p[1].isString() ? p[1].asString() : format("%.17g", p[1].asDouble());
            lane.points.push_back(std::move(b));
        }
        out->push_back(std::move(lane));
    }
    return true;
}

double Lane::valueAt(int64_t sample) const {
    if (points.empty()) {
        return 0.0;
    }
    if (sample < points[0].sample) {
        return points[0].value;
    }
    // The last breakpoint at or before the sample: with two at the same time, the later one.
    const auto after = std::upper_bound(points.begin(), points.end(), sample,
                                        [](int64_t s, const Point& p) { return s < p.sample; });
    // Cannot wrap below zero, since the first point is at or before the sample here.
    const size_t i = size_t(after - points.begin()) - 1;
    if (i + 1 == points.size()) {
        return points[i].value;
    }
    // b lies strictly after the sample and a at or before it, so the divisor is positive even
    // beside a step. From 0.2 at sample 0 to 0.6 at 100, sample 25 gives 0.3.
    const Point& a = points[i];
    const Point& b = points[i + 1];
    return a.value +
           (b.value - a.value) * (double(sample - a.sample) / double(b.sample - a.sample));
}

} // namespace chost
