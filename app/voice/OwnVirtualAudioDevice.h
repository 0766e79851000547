#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace farvox::voice {

// The product's own virtual device, the one the voice is normally played into.
inline constexpr std::string_view kOwnVirtualAudioDeviceUID = "Halvex2ch_UID";
inline constexpr std::string_view kOwnVirtualAudioDeviceName = "Halvex 2ch";

// The first device whose UID or name is the own virtual device's (both compared exactly).
// Device is any record with the text fields `uid` and `name`.
template <typename Device>
std::optional<Device> findOwnVirtualAudioDevice(const std::vector<Device>& devices) {
    for (const auto& device : devices) {
        if (device.uid == kOwnVirtualAudioDeviceUID || device.name == kOwnVirtualAudioDeviceName) {
            return device;
        }
    }
    return std::nullopt;
}

// The output summary of the routing log lines: "outputs={<devices>} <default route>", from the
// text of the output device list and the default-route text (the caller reads the route while
// it holds the device lock).
inline std::string describeAudioOutputs(std::string_view outputDevicesText,
                                        std::string_view defaultRouteText) {
    std::string text = "outputs={";
    text += outputDevicesText;
    text += "} ";
    text += defaultRouteText;
    return text;
}

}  // namespace farvox::voice
