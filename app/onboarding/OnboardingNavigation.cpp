// The onboarding's steps: what entering a step does, continuing and going back.
#include "app/onboarding/OnboardingController.h"
#include "platform/core/Text.h"

namespace farvox::onboarding {

using foundation::FirstUseEventKind;
using foundation::VoiceKeyMode;

void OnboardingController::stepEntered(OnboardingStep entered) {
    // The readings are renewed before the switch, so that whatever the step does next works with
    // the newest permission state rather than with that of the step before.
    refreshPermissionState();
    switch (entered) {
        case OnboardingStep::voiceTool:
            refreshVoiceToolStep();
            break;
        case OnboardingStep::remoteAvailability:
            // This may move the onboarding straight on to permissions. The log line and the record
            // below therefore use `entered` and not step(), which may already name another step.
            autoRouteConnectedPhysicalRemote();
            break;
        case OnboardingStep::remote:
            // Buttons count for one visit only: isRemoteConnected() takes a non-empty set as a
            // connected remote, so a press from an earlier visit must not carry over. The flag
            // below is reset with it, which allows one connection recovery per visit.
            observedRemoteButtons_.clear();
            requestedRemoteConnectionRecovery_ = false;
            refreshFromForeground();
            break;
        case OnboardingStep::audio:
            model_.requestAudioDeviceRefresh();
            break;
        case OnboardingStep::voiceTest:
            resetVoiceTest();
            break;
        case OnboardingStep::controls:
            // The controls have to be tried again on each entry; presses of an earlier visit do
            // not count.
            testedControlButtons_.clear();
            break;
        case OnboardingStep::complete:
            refreshFromForeground();
            model_.requestAudioDeviceRefresh();
            break;
        case OnboardingStep::welcome:
        case OnboardingStep::controlMethod:
        case OnboardingStep::permissions:
            break;
    }
    updatePermissionRefresh();
    updateMobileButtonObservation();
    log("ONBOARDING STEP entered=" + std::string(core::rawValue(entered)));
    record(FirstUseEventKind::entered, entered, std::nullopt);
    // Forgets the failure recorded for the step before, so that the next evaluation starts from
    // nothing. It is left to a later handler, and currentFailureReason() is read when that handler
    // runs, not here.
    lastRecordedFailure_ = std::nullopt;
    handleLater([this] { recordFailureTransition(currentFailureReason()); });
}

// Moves the voice key to the function key for the onboarding and remembers in
// voiceKeyMigrationSource_ which mode it replaced. With a parked source and the function key
// already set, the parked one stays; with any other mode set, that mode overwrites it.
void OnboardingController::applyVoiceKeyPolicy() {
    // A source parked in the settings is taken over and removed there, so it is picked up once.
    if (const auto parked = settings_.pendingOnboardingVoiceKeyMigration()) {
        settings_.setPendingOnboardingVoiceKeyMigration(std::nullopt);
        voiceKeyMigrationSource_ = parked;
    }
    const auto mode = settings_.voiceKeyMode();
    if (mode == VoiceKeyMode::function) {
        return;
    }
    voiceKeyMigrationSource_ = mode;
    log("ONBOARDING VOICE_KEY_POLICY requested from=" + std::string(core::rawValue(mode)) +
        " to=fn policy=fn_only");
    model_.setVoiceKeyMode(VoiceKeyMode::function);
    // The mode is read back because the request can be turned down; only the stored value tells
    // "applied" from "blocked".
    const auto now = settings_.voiceKeyMode();
    log(std::string("ONBOARDING VOICE_KEY_POLICY result=") +
        (now == VoiceKeyMode::function ? "applied" : "blocked") +
        " voice_key_mode=" + std::string(core::rawValue(now)) + " policy=fn_only");
}

void OnboardingController::requestTranscriptFocus() {
    if (step() == OnboardingStep::voiceTest) {
        // A counter rather than a flag, so two requests in a row still differ from each other.
        // Requests outside the voice test are dropped.
        ++transcriptFocusRequest_;
    }
}

void OnboardingController::continueFromStep() {
    act([this] {
        if (!canContinue()) {
            return;
        }
        const auto s = step();
        // Leaving the voice test writes no `passed` event here; for the other steps it is written
        // before the step changes.
        if (s != OnboardingStep::voiceTest) {
            record(FirstUseEventKind::passed, s, std::nullopt);
        }
        switch (s) {
            // The answer about the remote decides the path: with a remote the control method is
            // settled and its step is skipped, without one the user chooses next. This case sets
            // the step itself and returns, so nextStep() below does not apply.
            case OnboardingStep::remoteAvailability:
                switch (settings_.onboardingRemoteAvailability()) {
                    case OnboardingRemoteAvailability::hasRemote:
                        if (settings_.onboardingControlMethod() !=
                            OnboardingControlMethod::physicalRemote) {
                            settings_.setOnboardingControlMethod(
                                OnboardingControlMethod::physicalRemote);
                        }
                        settings_.setOnboardingStep(OnboardingStep::permissions);
                        break;
                    case OnboardingRemoteAvailability::noRemote:
                        if (settings_.onboardingControlMethod() !=
                            OnboardingControlMethod::unselected) {
                            settings_.setOnboardingControlMethod(
                                OnboardingControlMethod::unselected);
                        }
                        settings_.setOnboardingStep(OnboardingStep::controlMethod);
                        break;
                    case OnboardingRemoteAvailability::unselected:
                        break;
                }
                return;
            case OnboardingStep::permissions:
                if (settings_.onboardingControlMethod() ==
                    OnboardingControlMethod::physicalRemote) {
                    settings_.setCustomMappingEnabled(true);
                }
                // Written on both outcomes: typeless turns the tap mode on, another tool turns it
                // off again. The custom mapping above is only ever turned on here, and only for
                // the physical remote.
                model_.setVoiceFnTapModeEnabled(settings_.onboardingVoiceTool() ==
                                                OnboardingVoiceTool::typeless);
                break;
            case OnboardingStep::complete:
                settings_.completeOnboarding();
                return;
            default:
                break;
        }
        // Without a next step the onboarding stays where it is.
        if (const auto next = nextStep(s)) {
            settings_.setOnboardingStep(*next);
        }
    });
}

// Only names the target; backAction() does the move. With a remote, continuing went from
// remoteAvailability directly to permissions, so going back must skip controlMethod as well.
std::optional<OnboardingStep> OnboardingController::goBack() const {
    if (step() == OnboardingStep::permissions &&
        settings_.onboardingRemoteAvailability() == OnboardingRemoteAvailability::hasRemote) {
        return OnboardingStep::remoteAvailability;
    }
    return previousStep(step());
}

void OnboardingController::backAction(OnboardingStep target) {
    act([this, target] {
        if (step() == OnboardingStep::permissions && target == OnboardingStep::remoteAvailability &&
            settings_.onboardingRemoteAvailability() == OnboardingRemoteAvailability::hasRemote) {
            // With the remote still connected, entering remoteAvailability would route forward to
            // permissions at once and the user could never get back. The flag holds
            // autoRouteConnectedPhysicalRemote() off for one call.
            suppressConnectedPhysicalRemoteAutoRouteOnce_ = true;
        }
        // Logged before the step is set, as step() still has to give the step being left.
        log("ONBOARDING NAVIGATION from=" + std::string(core::rawValue(step())) +
            " to=" + std::string(core::rawValue(target)) + " reason=user_back");
        settings_.setOnboardingStep(target);
    });
}

void OnboardingController::selectInputMethodGuideStep(int position) {
    act([this, position] { selectedInputMethodGuideStep_ = position; });
}

std::string OnboardingController::continueButtonLabelKey() const {
    switch (step()) {
        case OnboardingStep::welcome:
            return "onboarding.action.start";
        case OnboardingStep::complete:
            return "onboarding.action.open_app";
        default:
            return "onboarding.action.continue";
    }
}

}  // namespace farvox::onboarding
