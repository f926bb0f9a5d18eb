// The processor's saved state as a host stores it: five plain values as little-endian 32-bit
// floats, in parameter order, 20 bytes, nothing else.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <initializer_list>
#include <vector>

namespace testsupport {

// Any number of floats as little-endian bytes (five make a valid state; other counts test the
// length checks).
inline std::vector<uint8_t> blobOf(std::initializer_list<float> values) {
    std::vector<uint8_t> bytes;
    for (float f : values) {
        uint32_t b;
        memcpy(&b, &f, 4);
        for (int k = 0; k < 4; ++k) {
            bytes.push_back(static_cast<uint8_t>(b >> (8 * k)));
        }
    }
    return bytes;
}
inline std::vector<uint8_t> blobOf(const float (&values)[5]) {
    return blobOf({values[0], values[1], values[2], values[3], values[4]});
}

// Float k of the bytes of a blob.
inline float blobFloat(const uint8_t* bytes, size_t k) {
    const uint8_t* b = bytes + 4 * k;
    const uint32_t u =
        uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    float f;
    memcpy(&f, &u, 4);
    return f;
}
inline float blobFloat(const std::vector<uint8_t>& bytes, size_t k) {
    return blobFloat(bytes.data(), k);
}

// Every whole float of a blob, in order.
inline std::vector<float> blobValues(const std::vector<uint8_t>& bytes) {
    std::vector<float> v;
    for (size_t k = 0; 4 * k + 4 <= bytes.size(); ++k) {
        v.push_back(blobFloat(bytes, k));
    }
    return v;
}

} // namespace testsupport
