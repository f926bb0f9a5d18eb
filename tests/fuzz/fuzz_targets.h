// The four fuzz targets, one input each. Each returns 0; a failed check ends in fuzz::fail.
// libfuzzer_entry.cpp makes each of them a libFuzzer program; the replay test runs the committed
// seed and regression inputs through all four in an ordinary test build.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace fuzz {

// The processor's setState and the controller's setComponentState with any stream content and
// stream behaviour.
int stateInput(const uint8_t* data, size_t size);
// TCharToD and getParamValueByString with any UTF-16 text, getParamStringByValue with any double.
int valueTextInput(const uint8_t* data, size_t size);
// A host session of lifecycle calls, blocks of any size and layout, parameter changes and state
// operations, compared with the engine driven directly.
int processInput(const uint8_t* data, size_t size);
// Factory, class information, interfaces, buses, arrangements and the controller's parameter
// questions with any arguments.
int infoInput(const uint8_t* data, size_t size);

} // namespace fuzz
