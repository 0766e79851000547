#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "app/foundation/RemoteButton.h"

namespace farvox::remote {

using UsageSet = std::set<std::uint16_t>;

// The usages held in one input report of the remote: report ID 1, then 16-bit little-endian
// key slots (0 = empty). A 7-byte payload may carry the report ID as its first byte. None for
// another report ID, a 7-byte payload not starting with 1, or an empty or odd payload.
std::optional<UsageSet> parseRemoteInputReport(std::uint32_t reportID,
                                               std::span<const std::uint8_t> bytes);

// Usage -> button, the inverse of the buttons' usages; built once for the process.
const std::map<std::uint16_t, foundation::RemoteButton>& remoteButtonUsageTable();
std::optional<foundation::RemoteButton> remoteButtonForUsage(std::uint16_t usage);

// The raw values of the buttons the usages name, sorted and joined with ","; "none" for none.
std::string pressedButtonListText(const UsageSet& usages);

// What the device tells about its identity.
struct HidDeviceProperties {
    std::optional<std::string> physicalDeviceUniqueID;
    std::optional<std::string> serialNumber;
    std::optional<std::string> deviceAddress;
    std::optional<std::uint64_t> locationID;
    friend bool operator==(const HidDeviceProperties&, const HidDeviceProperties&) = default;
};

// SHA-256 (64 lower-case hex digits) of the first non-empty text among the unique ID, serial
// number and address, else of "location:<decimal location>"; none without any of them.
std::optional<std::string> remoteDeviceFingerprint(const HidDeviceProperties& properties);

// True without an allowed set; otherwise the device's location (as 32 bits) must be in it.
bool isLocationAllowed(const std::optional<std::uint64_t>& location,
                       const std::optional<std::set<std::uint32_t>>& allowed);

}  // namespace farvox::remote
