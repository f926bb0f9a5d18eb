// The StateBlob, the state the processor saves and both the processor and the controller read
// back: the five plain parameter values as little-endian 32-bit floats in parameter-table order,
// 20 bytes, no header. Its writer and its reader sit side by side here, so that the two sides
// agree on one layout.
#pragma once

#include <stdint.h>

#include "params.h"
#include "platform.h"

enum : uint32_t { kStateBlobBytes = 4 * kParamCount };
static_assert(kStateBlobBytes == 20);

// The five values into the blob's bytes, each float's bits as they are.
void stateEncode(const float values[kParamCount], uint8_t bytes[kStateBlobBytes]);

// Reads the whole host stream into one new heap block. Returns 0 on success and -1 on failure;
// on failure nothing is handed out. On success *length is the stream's length and *data the
// block (null when the length is 0 or less), which the caller releases with free().
int stateRead(IBStream* stream, void** data, int64_t* length);

// Decodes a StateBlob from the host's stream, for the processor's setState and the controller's
// setComponentState: the five floats as stored, unconstrained. Returns 0 on success; -1 for a
// null or unreadable stream, a length other than kStateBlobBytes or a NaN in any field, with
// `values` untouched and nothing left allocated.
int stateDecode(IBStream* stream, float values[kParamCount]);
