// Pseudo-random parameter scenarios shared by the fast-path test and the render tool: a rate,
// settings before the reset, then blocks of random length with random changes between them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "engine.h"
#include "signals.h"

using ScenarioRandom = testsupport::TestRandom;

// One parameter value in the engine's units, sometimes at an edge of its range.
inline float scenario_value(ScenarioRandom& r, uint32_t index) {
    const uint32_t pick = r.next() % 10;
    if (index <= 1) {
        const float edges[] = {0.0f, 1000.0f, 0.01f, 0.5f};
        return pick < 4 ? edges[pick] : r.uniform(0.0f, 1000.0f);
    }
    const float lo = index == 2 ? 0.0f : index == 3 ? -1.0f : -0.999f;
    const float hi = index == 2 ? 1.0f : index == 3 ? 1.0f : 0.999f;
    return pick == 0 ? lo : pick == 1 ? hi : r.uniform(lo, hi);
}

// Host rates, plus tiny ones whose rings (101, 1001, 3 and 1 slots) wrap many times per scenario.
inline float scenario_rate(ScenarioRandom& r) {
    const float rates[] = {44100.0f,  48000.0f, 96000.0f, 8000.0f, 22050.0f,
                           192000.0f, 100.0f,   1000.0f,  1.5f,    0.0f};
    return rates[r.next() % 10];
}

// Input sample: mostly noise, sometimes silence or a held value (so glides settle on signal).
inline float scenario_input(ScenarioRandom& r, uint32_t kind) {
    switch (kind % 3) {
    case 0:
        return r.uniform(-1.0f, 1.0f);
    case 1:
        return 0.0f;
    default:
        return 0.25f;
    }
}
