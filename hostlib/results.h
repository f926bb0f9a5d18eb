// Result codes as a host on this platform receives them, written out independently of the
// plug-in's own constants.
#pragma once

#include <stdint.h>

namespace hostlib {

// The values are listed in member order, so both tables below must keep this order.
struct ResultValues {
    int32_t ok, resultFalse, invalidArgument, notImplemented, noInterface, outOfMemory;
};

inline constexpr ResultValues kPosixResults = {0, 1, 2, 3, -1, 6};
// The casts are needed because these values exceed the int32_t range and become negative:
// 0x80004001 turns into -2147467263.
inline constexpr ResultValues kWindowsResults = {0,
                                                 1,
                                                 static_cast<int32_t>(0x80070057u),
                                                 static_cast<int32_t>(0x80004001u),
                                                 static_cast<int32_t>(0x80004002u),
                                                 static_cast<int32_t>(0x8007000Eu)};

#if defined(_WIN32)
// Both tables exist on every platform; only this choice differs.
inline constexpr ResultValues kResults = kWindowsResults;
#else
inline constexpr ResultValues kResults = kPosixResults;
#endif

// Short names for comparing call results. kFalse is 1 on either platform, so success must be
// tested against kOk and not by sign.
inline constexpr int32_t kOk = kResults.ok;
inline constexpr int32_t kFalse = kResults.resultFalse;
inline constexpr int32_t kInvalidArg = kResults.invalidArgument;
inline constexpr int32_t kNotImpl = kResults.notImplemented;
inline constexpr int32_t kNoIface = kResults.noInterface;
inline constexpr int32_t kNoMemory = kResults.outOfMemory;

} // namespace hostlib
