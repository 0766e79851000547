/*
 * Turns the raw facts of an audio device catalog into complete, name-sorted device records with
 * one entry per UID, describes them for logs, and picks an input to fall back on. The plain
 * listing and the fallback choice share one internal listing that keeps the built-in flag beside
 * each record. The catalog is read under one recursive process-wide lock that is released when the
 * function returns, so a caller that acts on an answer has to hold that lock itself.
 */
#include "app/voice/AudioDevices.h"

#include <algorithm>
#include <set>

#include "platform/core/Json.h"
#include "platform/core/Text.h"

namespace farvox::voice {

using desktop::AudioDefaultRole;
using desktop::AudioDeviceCatalog;
using desktop::AudioDeviceFacts;
using desktop::AudioScope;

namespace {

// The listed devices with the facts they came from, so the fallback choice can see which are
// built in.
std::vector<std::pair<AudioDeviceInfo, bool>> listWithBuiltIn(AudioDeviceCatalog& catalog,
                                                              AudioScope scope) {
    const std::lock_guard lock(audioDeviceLock());
    std::vector<std::pair<AudioDeviceInfo, bool>> devices;
    std::set<std::string> seen;
    for (const auto& facts : catalog.devices(scope)) {
        // Skipped before the UID is recorded, so an entry without channels cannot keep out a later
        // entry with the same UID that has some.
        if (facts.channels == 0) {
            continue;
        }
        auto device = audioDeviceInfo(facts);
        // The test for a complete record comes first, so an incomplete one takes no UID. insert()
        // then reports false for a repeated UID, and the first complete entry stays.
        if (device && seen.insert(device->uid).second) {
            devices.emplace_back(std::move(*device), facts.builtIn);
        }
    }
    // Stable, so devices whose names compare equal keep the catalog's order.
    std::stable_sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
        return core::localizedStandardCompare(a.first.name, b.first.name) < 0;
    });
    return devices;
}

std::string describeOrNone(const std::optional<AudioDeviceInfo>& device) {
    return device ? describeAudioDevice(*device) : "none";
}

}  // namespace

void to_json(core::Json& json, const AudioDeviceInfo& device) {
    json = core::Json{{"id", device.id}, {"uid", device.uid}, {"name", device.name}};
}

void from_json(const core::Json& json, AudioDeviceInfo& device) {
    json.at("id").get_to(device.id);
    json.at("uid").get_to(device.uid);
    json.at("name").get_to(device.name);
}

// Recursive because holders call functions that lock again: describeDefaultAudioRoute() holds it
// around its calls of defaultAudioDevice().
std::recursive_mutex& audioDeviceLock() {
    static std::recursive_mutex lock;
    return lock;
}

std::optional<AudioDeviceInfo> audioDeviceInfo(const AudioDeviceFacts& facts) {
    if (facts.id == 0 || !facts.uid || !facts.name) {
        return std::nullopt;
    }
    return AudioDeviceInfo{facts.id, *facts.uid, *facts.name};
}

std::vector<AudioDeviceInfo> listAudioDevices(AudioDeviceCatalog& catalog, AudioScope scope) {
    std::vector<AudioDeviceInfo> devices;
    for (auto& [device, builtIn] : listWithBuiltIn(catalog, scope)) {
        devices.push_back(std::move(device));
    }
    return devices;
}

std::optional<AudioDeviceInfo> defaultAudioDevice(AudioDeviceCatalog& catalog,
                                                  AudioDefaultRole role) {
    const std::lock_guard lock(audioDeviceLock());
    const auto facts = catalog.defaultDevice(role);
    return facts ? audioDeviceInfo(*facts) : std::nullopt;
}

std::string describeAudioDevice(const AudioDeviceInfo& device) {
    return "name=" + device.name + " id=" + std::to_string(device.id);
}

std::string describeDefaultAudioRoute(AudioDeviceCatalog& catalog) {
    // Held over the three reads, so no other holder of the lock can change the default input
    // between them.
    const std::lock_guard lock(audioDeviceLock());
    return "default_input={" +
           describeOrNone(defaultAudioDevice(catalog, AudioDefaultRole::input)) + "} " +
           "default_output={" +
           describeOrNone(defaultAudioDevice(catalog, AudioDefaultRole::output)) + "} " +
           "default_system_output={" +
           describeOrNone(defaultAudioDevice(catalog, AudioDefaultRole::systemOutput)) + "}";
}

std::string describeAudioDevices(std::span<const AudioDeviceInfo> devices) {
    std::string text;
    for (const auto& device : devices) {
        if (!text.empty()) {
            text += " | ";
        }
        text += describeAudioDevice(device);
    }
    return text;
}

VirtualAudioDeviceDiagnosticKind classifyVirtualAudioDevice(
    const std::optional<AudioDeviceInfo>& device) {
    if (!device) {
        return VirtualAudioDeviceDiagnosticKind::unavailable;
    }
    // The order decides mixed matches: a device with the Halvex UID and the BlackHole name is
    // reported as halvex2ch.
    if (device->uid == kHalvexDeviceUID || device->name == kHalvexDeviceName) {
        return VirtualAudioDeviceDiagnosticKind::halvex2ch;
    }
    if (device->uid == kBlackHoleDeviceUID || device->name == kBlackHoleDeviceName) {
        return VirtualAudioDeviceDiagnosticKind::blackHole2ch;
    }
    return VirtualAudioDeviceDiagnosticKind::other;
}

std::optional<AudioDeviceInfo> chooseFallbackInputDevice(AudioDeviceCatalog& catalog,
                                                         const std::string& excludedUID) {
    auto inputs = listWithBuiltIn(catalog, AudioScope::input);
    // Removed before the search for a built-in input, so an excluded device that is itself built
    // in cannot be chosen. With inputs A, B (built in) and C, excluding C gives B and excluding B
    // gives A.
    std::erase_if(inputs, [&](const auto& input) { return input.first.uid == excludedUID; });
    const auto builtIn =
        std::find_if(inputs.begin(), inputs.end(), [](const auto& input) { return input.second; });
    if (builtIn != inputs.end()) {
        return builtIn->first;
    }
    if (!inputs.empty()) {
        return inputs.front().first;
    }
    return std::nullopt;
}

}  // namespace farvox::voice
