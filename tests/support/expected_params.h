// The five parameters as a host knows them (identifiers, plain ranges, defaults), written out
// independently of the plug-in's own tables, for the tests that predict what the plug-in does.
#pragma once

#include <stdint.h>

namespace testsupport {

struct HostParam {
    uint32_t id;
    double min, max, def;
};

inline constexpr HostParam kParams[5] = {
    {0x21B50A64, 0.0, 1000.0, 0.0},   // feedforward delay, ms
    {0x49095060, 0.0, 1000.0, 0.0},   // feedback delay, ms
    {0x5386A851, 0.0, 1.0, 1.0},      // blend coefficient
    {0x00661980, -1.0, 1.0, 0.0},     // feedforward coefficient
    {0x0066197C, -0.999, 0.999, 0.0}, // feedback coefficient
};

} // namespace testsupport
