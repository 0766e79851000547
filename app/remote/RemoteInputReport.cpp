/*
 * Decodes the remote's key reports into usage sets, names the buttons behind them, and derives a
 * fingerprint and a location check from the device's properties. The functions are independent of
 * a device object; the one thing they share is the usage table, built on first use.
 */
#include "app/remote/RemoteInputReport.h"

#include "platform/core/Crypto.h"
#include "platform/core/RawValueTable.h"

namespace farvox::remote {

using foundation::RemoteButton;

std::optional<UsageSet> parseRemoteInputReport(std::uint32_t reportID,
                                               std::span<const std::uint8_t> bytes) {
    if (reportID != 1) {
        return std::nullopt;
    }
    // Seven bytes are the ID plus three slots: 01 3E 00 00 00 00 00 becomes six bytes and yields
    // {0x3E}.
    if (bytes.size() == 7) {
        if (bytes[0] != 1) {
            return std::nullopt;
        }
        bytes = bytes.subspan(1);
    }
    if (bytes.empty() || bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    UsageSet usages;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        // The low byte comes first: 23 02 gives 0x0223. A report of zero slots yields an empty
        // set, meaning nothing is held, which differs from no value.
        const auto code = static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (code != 0) {
            usages.insert(code);
        }
    }
    return usages;
}

const std::map<std::uint16_t, RemoteButton>& remoteButtonUsageTable() {
    static const auto table = [] {
        std::map<std::uint16_t, RemoteButton> built;
        for (const RemoteButton button : core::allCases<RemoteButton>()) {
            // emplace keeps the first button if two share a usage.
            built.emplace(foundation::hidUsage(button), button);
        }
        return built;
    }();
    return table;
}

std::optional<RemoteButton> remoteButtonForUsage(std::uint16_t usage) {
    const auto& table = remoteButtonUsageTable();
    const auto found = table.find(usage);
    if (found == table.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::string pressedButtonListText(const UsageSet& usages) {
    std::set<std::string_view> names;
    for (const auto usage : usages) {
        if (const auto button = remoteButtonForUsage(usage)) {
            names.insert(core::rawValue(*button));
        }
    }
    if (names.empty()) {
        return "none";
    }
    std::string text;
    for (const auto name : names) {
        if (!text.empty()) {
            text += ',';
        }
        text += name;
    }
    return text;
}

std::optional<std::string> remoteDeviceFingerprint(const HidDeviceProperties& properties) {
    // The order is part of the result: changing it changes the fingerprint of a device that has
    // several of these texts.
    for (const auto* text : {&properties.physicalDeviceUniqueID, &properties.serialNumber,
                             &properties.deviceAddress}) {
        if (*text && !(*text)->empty()) {
            return core::sha256Hex(**text);
        }
    }
    if (properties.locationID) {
        return core::sha256Hex("location:" + std::to_string(*properties.locationID));
    }
    return std::nullopt;
}

bool isLocationAllowed(const std::optional<std::uint64_t>& location,
                       const std::optional<std::set<std::uint32_t>>& allowed) {
    if (!allowed) {
        return true;
    }
    // An unknown location fails against a present set.
    if (!location) {
        return false;
    }
    // The cast keeps the low 32 bits, so 0x100000002 is looked up as 2.
    return allowed->contains(static_cast<std::uint32_t>(*location));
}

}  // namespace farvox::remote
