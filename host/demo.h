// The built-in demo: a short percussive test signal and a musical setting of combvane's five
// parameters.
#pragma once

#include <vector>

#include "render.h"

namespace chost {

// Two bars of a 120 bpm drum pattern (kick, snare, closed hi-hat), synthesised
// deterministically, followed by 1.5 s of silence for the echoes and resonances to ring out. Mono.
std::vector<float> demoSignal(double rate);

// Parameter settings of the demo, by title: a comb tuned to about 220 Hz ringing on every hit,
// and a dotted-eighth echo of it.
std::vector<ParamSetting> demoSettings();

} // namespace chost
