/*
 * Answers device queries and default changes from values that the script methods fill in, all
 * under one mutex. setDefaultInput changes the same default that defaultDevice reads, and both it
 * and loadModule record a request before its outcome is decided, so the records include failed
 * ones. Device lists and defaults are stored apart and joined by id only when a default is read,
 * so they can be set in either order.
 */
#include "platform/fake/FakeAudioDeviceCatalog.h"

#include <algorithm>

namespace farvox::fake {

using desktop::AudioDefaultRole;
using desktop::AudioDeviceFacts;
using desktop::AudioScope;

std::vector<AudioDeviceFacts> FakeAudioDeviceCatalog::devices(AudioScope scope) {
    const std::lock_guard lock(mutex_);
    const auto found = devices_.find(scope);
    return found == devices_.end() ? std::vector<AudioDeviceFacts>{} : found->second;
}

std::optional<AudioDeviceFacts> FakeAudioDeviceCatalog::defaultDevice(AudioDefaultRole role) {
    const std::lock_guard lock(mutex_);
    const auto id = defaults_.find(role);
    // A role that was never set and one set to 0 both mean there is no default.
    if (id == defaults_.end() || id->second == 0) {
        return std::nullopt;
    }
    const auto scope = role == AudioDefaultRole::input ? AudioScope::input : AudioScope::output;
    for (const auto& device : devices_[scope]) {
        if (device.id == id->second) {
            return device;
        }
    }
    return AudioDeviceFacts{.id = id->second};
}

int FakeAudioDeviceCatalog::setDefaultInput(std::uint32_t id) {
    const std::lock_guard lock(mutex_);
    defaultInputRequests_.push_back(id);
    // The error stays until setDefaultInputError replaces it, and a failed call leaves the old
    // default in place.
    if (defaultInputError_ != 0) {
        return defaultInputError_;
    }
    defaults_[AudioDefaultRole::input] = id;
    return 0;
}

void FakeAudioDeviceCatalog::setDevices(AudioScope scope, std::vector<AudioDeviceFacts> devices) {
    const std::lock_guard lock(mutex_);
    devices_[scope] = std::move(devices);
}

void FakeAudioDeviceCatalog::setDefault(AudioDefaultRole role, std::uint32_t id) {
    const std::lock_guard lock(mutex_);
    defaults_[role] = id;
}

void FakeAudioDeviceCatalog::setDefaultInputError(int error) {
    const std::lock_guard lock(mutex_);
    defaultInputError_ = error;
}

desktop::AudioServerKind FakeAudioDeviceCatalog::serverKind() {
    const std::lock_guard lock(mutex_);
    return serverKind_;
}

std::optional<desktop::AudioServerError> FakeAudioDeviceCatalog::loadModule(
    const std::string& name, const std::string& arguments) {
    ModuleLoader loader;
    {
        const std::lock_guard lock(mutex_);
        moduleLoads_.push_back(name + " " + arguments);
        // Taken as a copy, so that setModuleLoader may replace the stored loader while this one
        // runs.
        loader = moduleLoader_;
    }
    // Unlocked: the loader may set the devices.
    return loader ? loader(name, arguments) : std::nullopt;
}

void FakeAudioDeviceCatalog::setServerKind(desktop::AudioServerKind kind) {
    const std::lock_guard lock(mutex_);
    serverKind_ = kind;
}

void FakeAudioDeviceCatalog::setModuleLoader(ModuleLoader loader) {
    const std::lock_guard lock(mutex_);
    moduleLoader_ = std::move(loader);
}

std::vector<std::string> FakeAudioDeviceCatalog::moduleLoads() const {
    const std::lock_guard lock(mutex_);
    return moduleLoads_;
}

std::vector<std::uint32_t> FakeAudioDeviceCatalog::defaultInputRequests() const {
    const std::lock_guard lock(mutex_);
    return defaultInputRequests_;
}

}  // namespace farvox::fake
