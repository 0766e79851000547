#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/voice/VirtualAudioDeviceDiagnosticKind.h"
#include "platform/core/JsonFwd.h"
#include "platform/desktop/AudioDeviceCatalog.h"

namespace farvox::voice {

// One audio device as the rest of the application names it: its number, its persistent UID
// (what the preferences store) and its name. Only complete records exist: id not 0, UID and name
// read.
struct AudioDeviceInfo {
    std::uint32_t id = 0;
    std::string uid;
    std::string name;
    friend bool operator==(const AudioDeviceInfo&, const AudioDeviceInfo&) = default;
};

// {"id":..,"name":..,"uid":..}
void to_json(core::Json& json, const AudioDeviceInfo& device);
void from_json(const core::Json& json, AudioDeviceInfo& device);

// The virtual devices the application recognises.
inline constexpr const char* kHalvexDeviceUID = "Halvex2ch_UID";
inline constexpr const char* kHalvexDeviceName = "Halvex 2ch";
inline constexpr const char* kBlackHoleDeviceUID = "BlackHole2ch_UID";
inline constexpr const char* kBlackHoleDeviceName = "BlackHole 2ch";

// The one process-wide lock around reading the device list and the default devices and setting
// the default input, so that a listing and what is decided from it are one step. Recursive; never
// taken while the virtual audio output's playback lock is held.
std::recursive_mutex& audioDeviceLock();

// The complete record of the facts, or none.
std::optional<AudioDeviceInfo> audioDeviceInfo(const desktop::AudioDeviceFacts& facts);

// The devices with channels in the scope, complete, one per UID (the first listed wins), sorted
// by name as a file manager sorts (case ignored, numbers by value). Callers hold
// audioDeviceLock() around the call when they act on the answer.
std::vector<AudioDeviceInfo> listAudioDevices(desktop::AudioDeviceCatalog& catalog,
                                              desktop::AudioScope scope);

// The system's default device of the role, when complete.
std::optional<AudioDeviceInfo> defaultAudioDevice(desktop::AudioDeviceCatalog& catalog,
                                                  desktop::AudioDefaultRole role);

// "name=<name> id=<id>".
std::string describeAudioDevice(const AudioDeviceInfo& device);
// "default_input={..} default_output={..} default_system_output={..}", "none" for a missing one.
std::string describeDefaultAudioRoute(desktop::AudioDeviceCatalog& catalog);
// The devices' descriptions joined with " | "; empty for no device.
std::string describeAudioDevices(std::span<const AudioDeviceInfo> devices);

// Our own device by UID or name, then the loopback device by UID or name, else other;
// unavailable for no device.
VirtualAudioDeviceDiagnosticKind classifyVirtualAudioDevice(
    const std::optional<AudioDeviceInfo>& device);

// The input to make the default instead of the device with UID `excludedUID`: the first
// built-in input, else the first other input in name order; never the excluded device.
std::optional<AudioDeviceInfo> chooseFallbackInputDevice(desktop::AudioDeviceCatalog& catalog,
                                                         const std::string& excludedUID);

}  // namespace farvox::voice
