// The onboarding's audio step: the supported output devices, the choice of one and its status,
// and the virtual microphone made on the sound server when there is none.
#include "app/onboarding/OnboardingController.h"

#include "app/voice/AudioDevices.h"

namespace farvox::onboarding {

using foundation::FirstUseFailureReason;

// The UID is stored before the audio is reconfigured, so the new choice is already in the settings
// when the model rebinds. Once the page has subscribed, a changed UID also queues a reset of the
// microphone confirmation, which runs after this body.
void OnboardingController::selectAudioDevice(const voice::AudioDeviceInfo& device) {
    act([this, device] {
        settings_.setSelectedAudioDeviceUID(device.uid);
        reconfigureAudio("onboarding_audio_device_selected");
    });
}

// A long recording is stopped first, before its output is rebound or released.
void OnboardingController::reconfigureAudio(const std::string& reason) {
    model_.stopLongRecording("audio_reconfigure");
    if (model_.isVirtualAudioRequired()) {
        model_.rebindAudioOutput(reason);
    } else {
        model_.releaseVirtualAudio(reason);
    }
}

// A device qualifies by UID or by name, so one with a known name is kept even if its UID differs.
// The model's order is preserved.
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

// Looks only among the devices present now, so a stored UID whose device is gone gives nullopt.
std::optional<voice::AudioDeviceInfo> OnboardingController::selectedSupportedDevice() const {
    for (const auto& device : supportedAudioDevices()) {
        if (isSelectedAudioDevice(device)) {
            return device;
        }
    }
    return std::nullopt;
}

bool OnboardingController::isAudioOutputSelected() const {
    // A device accepted by its name could carry an empty UID and would then match an unset choice,
    // so an empty stored UID is ruled out first.
    return !settings_.selectedAudioDeviceUID().empty() && selectedSupportedDevice().has_value();
}

// With a phone or web remote the choice of a device is enough. With other control methods the
// model's output must be ready as well.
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
    // Since the step counts as ready here without a ready output, the detail says that audio
    // starts on demand instead of showing the model's status.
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

namespace {

// The option labels of another tool and of no choice are no names to put in a sentence.
bool namesVoiceToolByTitle(foundation::OnboardingVoiceTool tool) {
    return tool != foundation::OnboardingVoiceTool::other &&
           tool != foundation::OnboardingVoiceTool::unselected;
}

}  // namespace

bool OnboardingController::offersVirtualMicrophoneSetup() const {
    return supportedAudioDevices().empty() && !settingUpVirtualMicrophone_;
}

void OnboardingController::setKeepsVirtualMicrophone(bool keep) {
    act([this, keep] { keepsVirtualMicrophone_ = keep; });
}

// Asks the model for the microphone and returns; the result arrives through the callback, which
// may come much later. Until then the running flag hides the offer and turns further requests
// away.
void OnboardingController::setUpVirtualMicrophone() {
    act([this] {
        if (settingUpVirtualMicrophone_) {
            return;
        }
        settingUpVirtualMicrophone_ = true;
        // Drops the report of an earlier try, so no old result is shown while this one runs.
        virtualMicrophoneSetup_.reset();
        log(std::string("ONBOARDING AUDIO virtual_microphone requested keep=") +
            (keepsVirtualMicrophone_ ? "true" : "false"));
        model_.setUpVirtualMicrophone(
            keepsVirtualMicrophone_, [this, alive = std::weak_ptr<bool>(alive_)](
                                         const voice::VirtualMicrophoneSetup& setup) {
                // The callback can outlive the controller, so the shared flag must be tested
                // before any member is touched. The destructor sets it to false.
                if (const auto live = alive.lock(); !live || !*live) {
                    return;
                }
                // Goes through the handler queue, so the result is applied in turn with other
                // handlers and listeners are notified afterwards.
                handle([this, setup] {
                    settingUpVirtualMicrophone_ = false;
                    virtualMicrophoneSetup_ = setup;
                    log(std::string("ONBOARDING AUDIO virtual_microphone present=") +
                        (setup.present ? "true" : "false") +
                        " kept=" + (setup.keptIn ? "true" : "false") +
                        " create_failed=" + (setup.createFailure ? "true" : "false") +
                        " keep_failed=" + (setup.keepFailure ? "true" : "false"));
                    // Only marks the wish to select the device, because the model may not list it
                    // yet. The call below tries at once, and each later attempt follows a change
                    // of the model.
                    selectsCreatedVirtualMicrophone_ = setup.present;
                    selectCreatedVirtualMicrophone();
                });
            });
    });
}

// Selects the created device as soon as it is listed. While it is missing the flag stays set, so
// the next model change tries again.
void OnboardingController::selectCreatedVirtualMicrophone() {
    if (!selectsCreatedVirtualMicrophone_) {
        return;
    }
    for (const auto& device : supportedAudioDevices()) {
        // The supported list can also hold the other device kind, which must not be taken for the
        // one just created.
        if (voice::classifyVirtualAudioDevice(device) ==
            voice::VirtualAudioDeviceDiagnosticKind::halvex2ch) {
            // Cleared before selecting, so this happens once per setup and later model changes do
            // not override what the user picks.
            selectsCreatedVirtualMicrophone_ = false;
            if (!isSelectedAudioDevice(device)) {
                selectAudioDevice(device);
            }
            return;
        }
    }
}

// The first matching case wins: not present, present but not kept, kept, and present for this
// session only. A microphone that exists but could not be kept is therefore reported as a failure,
// with false as the last field.
std::optional<OnboardingController::SetupReport>
OnboardingController::virtualMicrophoneSetupReport() const {
    if (!virtualMicrophoneSetup_) {
        return std::nullopt;
    }
    const auto& setup = *virtualMicrophoneSetup_;
    const auto microphone = voice::virtualMicrophoneMonitorName(voice::kHalvexDeviceName);
    if (!setup.present) {
        // The device can be absent without a recorded failure; the detail is then formatted with
        // an empty reason.
        const std::string reason = setup.createFailure ? setup.createFailure->message : "";
        return SetupReport{localization_.string("onboarding.audio.create_failed"),
                           localization_.format("onboarding.audio.create_failed_detail", {reason}),
                           false};
    }
    if (setup.keepFailure) {
        return SetupReport{
            localization_.string("onboarding.audio.keep_failed"),
            localization_.format("onboarding.audio.keep_failed_detail", {*setup.keepFailure}),
            false};
    }
    if (setup.keptIn) {
        return SetupReport{localization_.string("onboarding.audio.created_kept"),
                           localization_.format("onboarding.audio.kept_detail",
                                                {microphone, setup.keptIn->string()}),
                           true};
    }
    return SetupReport{localization_.string("onboarding.audio.created_session"),
                       localization_.format("onboarding.audio.created_detail", {microphone}), true};
}

// Gives the monitor name derived from the chosen device, since a dictation tool records from the
// monitor and not from the output itself. With no device chosen it returns the prompt to select
// one.
std::string OnboardingController::dictationMicrophoneName() const {
    if (const auto device = selectedSupportedDevice()) {
        return voice::virtualMicrophoneMonitorName(device->name);
    }
    return localization_.string("onboarding.audio.select_required");
}

// For use inside a sentence. A tool without a usable title gets a phrase worded for that position,
// unlike the one for the subject.
std::string OnboardingController::voiceToolInSentence() const {
    const auto tool = settings_.onboardingVoiceTool();
    return namesVoiceToolByTitle(tool)
               ? localization_.string(titleKey(tool))
               : localization_.string("onboarding.voice_test.other_tool_in_sentence");
}

std::string OnboardingController::voiceToolAsSubject() const {
    const auto tool = settings_.onboardingVoiceTool();
    return namesVoiceToolByTitle(tool)
               ? localization_.string(titleKey(tool))
               : localization_.string("onboarding.voice_test.other_tool_subject");
}

}  // namespace farvox::onboarding
