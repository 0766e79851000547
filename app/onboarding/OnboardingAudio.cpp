// The onboarding's audio step: the supported output devices, the choice of one and its status.
#include "app/onboarding/OnboardingController.h"

namespace farvox::onboarding {

using foundation::FirstUseFailureReason;

void OnboardingController::selectAudioDevice(const voice::AudioDeviceInfo& device) {
    act([this, device] {
        settings_.setSelectedAudioDeviceUID(device.uid);
        reconfigureAudio("onboarding_audio_device_selected");
    });
}

void OnboardingController::reconfigureAudio(const std::string& reason) {
    model_.stopLongRecording("audio_reconfigure");
    if (model_.isVirtualAudioRequired()) {
        model_.rebindAudioOutput(reason);
    } else {
        model_.releaseVirtualAudio(reason);
    }
}

std::vector<voice::AudioDeviceInfo> OnboardingController::supportedAudioDevices() const {
    std::vector<voice::AudioDeviceInfo> supported;
    for (const auto& device : model_.audioDevices()) {
        if (device.uid == voice::kHalvexDeviceUID || device.uid == voice::kBlackHoleDeviceUID ||
            device.name == voice::kHalvexDeviceName || device.name == voice::kBlackHoleDeviceName) {
            supported.push_back(device);
        }
    }
    return supported;
}

bool OnboardingController::isSelectedAudioDevice(const voice::AudioDeviceInfo& device) const {
    return device.uid == settings_.selectedAudioDeviceUID();
}

std::optional<voice::AudioDeviceInfo> OnboardingController::selectedSupportedDevice() const {
    for (const auto& device : supportedAudioDevices()) {
        if (isSelectedAudioDevice(device)) {
            return device;
        }
    }
    return std::nullopt;
}

bool OnboardingController::isAudioOutputSelected() const {
    return !settings_.selectedAudioDeviceUID().empty() && selectedSupportedDevice().has_value();
}

bool OnboardingController::isAudioStepReady() const {
    return isAudioOutputSelected() &&
           (foundation::usesPhoneOrWebRemote(settings_.onboardingControlMethod()) ||
            model_.isAudioOutputReady());
}

std::string OnboardingController::audioStatusTitle() const {
    if (const auto device = selectedSupportedDevice()) {
        return localization_.format("onboarding.audio.selected", {device->name});
    }
    return localization_.string("onboarding.audio.select_required");
}

std::string OnboardingController::audioStatusDetail() const {
    if (!isAudioOutputSelected()) {
        return localization_.string("onboarding.audio.select_detail");
    }
    if (foundation::usesPhoneOrWebRemote(settings_.onboardingControlMethod()) &&
        !model_.isAudioOutputReady()) {
        return localization_.string("onboarding.audio.on_demand_detail");
    }
    return localization_.render(model_.audioStatus());
}

bool OnboardingController::showsAudioInstallGuide() const {
    const auto reason = currentFailureReason();
    return reason == FirstUseFailureReason::audioNoOutputDevice ||
           reason == FirstUseFailureReason::audioSelectedDeviceMissing;
}

}  // namespace farvox::onboarding
