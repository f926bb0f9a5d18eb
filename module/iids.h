// Interface and class identifiers, stored in the byte layout of the target platform. Identifiers
// that arrive from the host are compared with these as 16 raw bytes.
#pragma once

#include <string.h>

#include "platform.h"

inline constexpr Tuid Steinberg_FUnknown_iid =
    COMBVANE_TUID(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
inline constexpr Tuid Steinberg_IPluginBase_iid =
    COMBVANE_TUID(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
inline constexpr Tuid Steinberg_IPluginFactory_iid =
    COMBVANE_TUID(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
inline constexpr Tuid Steinberg_IPluginFactory2_iid =
    COMBVANE_TUID(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
inline constexpr Tuid Steinberg_IPluginFactory3_iid =
    COMBVANE_TUID(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
inline constexpr Tuid Steinberg_Vst_IComponent_iid =
    COMBVANE_TUID(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline constexpr Tuid Steinberg_Vst_IAudioProcessor_iid =
    COMBVANE_TUID(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline constexpr Tuid Steinberg_Vst_IProcessContextRequirements_iid =
    COMBVANE_TUID(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
inline constexpr Tuid Steinberg_Vst_IEditController_iid =
    COMBVANE_TUID(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
inline constexpr Tuid Steinberg_Vst_IMidiMapping_iid =
    COMBVANE_TUID(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);

// Class identifiers of the processor and of its edit controller. Hosts store these in projects.
inline constexpr Tuid dataPluginCID = COMBVANE_TUID(0x3347F702, 0x63444985, 0xB2010E0E, 0x7FD7CD3F);
inline constexpr Tuid dataControllerCID =
    COMBVANE_TUID(0x572A5D3B, 0xE47D4315, 0xA58354CB, 0x4D288E0C);

// Compares 16 identifier bytes from the host (no alignment assumed) with a constant.
static inline bool tuidEqual(const char* bytes, const Tuid& id) {
    return bytes != nullptr && memcmp(bytes, id.bytes, 16) == 0;
}
