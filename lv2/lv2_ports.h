// The LV2 edition's port numbers, shared by its front end and by the program that writes the
// ports of combvane.ttl: ports 0 to 4 are the parameter rows in row order, then the mono input
// and the mono output.
#pragma once

#include <stdint.h>

#include "params.h"

static constexpr uint32_t kPortAudioIn = kParamCount;
static constexpr uint32_t kPortAudioOut = kParamCount + 1;
