// The VST 3 ParameterInfo records getParameterInfo hands out, one per parameter row and in row
// order, built at compile time from the format-neutral rows of params/params.h.
#pragma once

#include "params.h"
#include "vst3_abi.h"

extern const ParameterInfo parameterInfo[kParamCount];
