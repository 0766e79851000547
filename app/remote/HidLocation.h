#pragma once

#include <cstdint>
#include <string_view>

namespace farvox::remote {

// The location identifier of one HID node of the remote: a stable 32-bit value (FNV-1a) over
// the node's physical path (HID_PHYS) and its unique identifier (HID_UNIQ, the Bluetooth
// address), separated by a zero byte. The monitor's allowed locations and the remapper's
// suppressed locations are compared by this value, so both compute it here and nowhere else.
constexpr std::uint32_t hidLocationID(std::string_view physicalPath, std::string_view uniqueID) {
    std::uint32_t hash = 2166136261u;
    const auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 16777619u;
    };
    for (const char c : physicalPath) {
        mix(static_cast<unsigned char>(c));
    }
    mix(0);
    for (const char c : uniqueID) {
        mix(static_cast<unsigned char>(c));
    }
    return hash;
}

}  // namespace farvox::remote
