/*
 * Runs the onboarding page's events one at a time through a queue of handlers. Signals from the
 * settings, the model and the permissions become handlers, and drain() runs them until the queue
 * is empty and the facts derived from them have settled, then notifies listeners once.
 * handleAppear() must come first: it records the starting values, subscribes and replays the
 * model's present state. Leaving the page keeps the subscriptions and only updates the permission
 * refresh and button observation. Work posted for later checks a shared flag, so it does nothing
 * once the controller is gone.
 */
#include "app/onboarding/OnboardingController.h"

#include "app/onboarding/OnboardingInputSources.h"
#include "platform/core/Text.h"

namespace farvox::onboarding {

using foundation::FirstUseEventKind;
using foundation::FirstUseFailureReason;
using foundation::FirstUseVoiceAttemptResult;
using foundation::RemoteButton;

// Puts a space between characters, not bytes: "A1B" becomes "A 1 B", and a two-byte letter
// followed by "1" gets one space, after its second byte. An empty code stays empty.
std::string spacedPairingCode(std::string_view code) {
    std::string spaced;
    for (std::size_t i = 0; i < code.size(); ++i) {
        // A new character starts at every byte that does not continue a UTF-8 sequence.
        const auto byte = static_cast<unsigned char>(code[i]);
        if (i > 0 && (byte & 0xC0) != 0x80) {
            spaced += ' ';
        }
        spaced += code[i];
    }
    return spaced;
}

OnboardingController::OnboardingController(OnboardingModelPort& model,
                                           foundation::AppSettings& settings,
                                           const foundation::LocalizationStore& localization,
                                           OnboardingDesktop desktop, core::Scheduler& mainQueue,
                                           core::Logger& logger, Options options,
                                           TokenSource tokens)
    : model_(model),
      settings_(settings),
      localization_(localization),
      desktop_(std::move(desktop)),
      mainQueue_(mainQueue),
      logger_(logger),
      options_(std::move(options)),
      tokens_(std::move(tokens)),
      selectedInputMethodGuideStep_(options_.selectedInputMethodGuideStep),
      permissionTimer_(mainQueue) {
    voiceAttempt_ = idleAttempt(0);
    voiceTranscriptDeadlineToken_ = tokens_();
    applyPermissions(desktop_.permissions.latest());
    systemFunctionKeyUsage_ = onboarding::systemFunctionKeyUsage();
    voiceKeyMigrationSource_ = settings_.pendingOnboardingVoiceKeyMigration();
}

OnboardingController::~OnboardingController() {
    *alive_ = false;
    // The model would otherwise go on merely observing mobile buttons after the page that asked
    // for it is gone.
    if (observesMobileButtons_) {
        model_.setMobileButtonsObservedOnly(false);
    }
}

// --- Handler queue ---

void OnboardingController::handle(std::function<void()> handler) {
    // Outside a drain the handler has run by the time this returns. During one it waits behind
    // those already queued, so handlers never nest.
    pending_.push_back(std::move(handler));
    if (!handling_) {
        drain();
    }
}

// Inside a handler the body runs on the spot, so the caller sees its effects on the next line.
// Outside it starts a drain of its own, with the notification at the end.
void OnboardingController::act(std::function<void()> body) {
    if (handling_) {
        body();
    } else {
        handle(std::move(body));
    }
}

// Defers to a later turn of the main queue. The weak pointer is tested there, since the controller
// may be destroyed while the task waits.
void OnboardingController::handleLater(std::function<void()> handler) {
    mainQueue_.post([this, alive = std::weak_ptr<bool>(alive_), handler = std::move(handler)] {
        if (const auto live = alive.lock(); live && *live) {
            handle(handler);
        }
    });
}

// Alternates between running handlers and comparing derived facts, because a handler can change a
// fact and a fact's handler can queue more work. It ends when a pass finds nothing new.
void OnboardingController::drain() {
    handling_ = true;
    while (true) {
        while (!pending_.empty()) {
            // Taken off the queue before it runs, so the handler is free to queue others.
            auto handler = std::move(pending_.front());
            pending_.pop_front();
            handler();
        }
        // Before the first appearance there are no starting values to compare with, so only the
        // queued handlers run.
        if (!appeared_) {
            break;
        }
        // The derived facts, compared with the last values their handlers saw.
        const bool text = hasTranscriptText();
        if (text != lastHasTranscriptText_) {
            // Stored before the handler is queued; otherwise the next pass would see the same
            // difference and queue it again without end.
            lastHasTranscriptText_ = text;
            pending_.push_back([this, text] { handleTranscriptTextAppeared(text); });
        }
        const auto reason = currentFailureReason();
        if (reason != lastFailureReason_) {
            lastFailureReason_ = reason;
            pending_.push_back([this, reason] { recordFailureTransition(reason); });
        }
        if (pending_.empty()) {
            // Reached only when the facts have settled, so it does not act on a reason that a
            // queued handler is about to change.
            watchFailureForCard();
            break;
        }
    }
    // Cleared before notifying, so a listener that calls back into the controller starts a new
    // drain instead of leaving its handler waiting.
    handling_ = false;
    changed.notify();
}

void OnboardingController::log(const std::string& line) {
    logger_.log(line);
}

void OnboardingController::record(FirstUseEventKind kind, OnboardingStep step,
                                  std::optional<FirstUseFailureReason> reason,
                                  std::optional<std::int64_t> attemptID,
                                  std::optional<FirstUseVoiceAttemptResult> result) {
    settings_.recordFirstUseEvent(kind, step, reason, attemptID, result, mainQueue_.clock().now());
}

// --- Lifecycle ---

void OnboardingController::subscribe() {
    // Settings changes are announced before they are stored: their handlers run once stored.
    const auto settingsChange = [this](std::function<void()> handler) {
        // A running drain reaches the queued handler only after the current one has finished, and
        // with it the store. Outside a drain nothing gives that delay, so the main queue does.
        if (handling_) {
            pending_.push_back(std::move(handler));
        } else {
            handleLater(std::move(handler));
        }
    };
    subscriptions_.push_back(
        settings_.onboardingStepChanges().connect([this, settingsChange](const OnboardingStep& s) {
            // The stored value is still the old one here, so equality means the step was announced
            // again without changing.
            if (s == settings_.onboardingStep()) {
                return;
            }
            settingsChange([this, s] {
                applyVoiceKeyPolicy();
                stepEntered(s);
            });
        }));
    subscriptions_.push_back(settings_.onboardingVoiceToolChanges().connect(
        [this, settingsChange](const OnboardingVoiceTool& tool) {
            if (tool == settings_.onboardingVoiceTool()) {
                return;
            }
            settingsChange([this] { resetExternalMicrophoneConfirmation("voice_tool_changed"); });
        }));
    subscriptions_.push_back(settings_.selectedAudioDeviceUIDChanges().connect(
        [this, settingsChange](const std::string& uid) {
            if (uid == settings_.selectedAudioDeviceUID()) {
                return;
            }
            settingsChange([this] { resetExternalMicrophoneConfirmation("audio_device_changed"); });
        }));
    // The model's values are handled at once (its voice source is read while still set), and
    // the facts derived from them once more after they are stored.
    const auto modelChange = [this](std::function<void()> handler) {
        // Outside a drain this runs the handler at once, while the model may still hold its old
        // value. The empty handler posted next drains again, only to compare the derived facts
        // with what has been stored since.
        handle(std::move(handler));
        if (!handling_) {
            handleLater([] {});
        }
    };
    subscriptions_.push_back(model_.isConnectedChanges.connect([this, modelChange](bool value) {
        if (value == lastIsConnected_) {
            return;
        }
        lastIsConnected_ = value;
        // A disconnection is only remembered, so that the next connection counts as a change and
        // is routed.
        if (value) {
            modelChange([this] { autoRouteConnectedPhysicalRemote(); });
        }
    }));
    subscriptions_.push_back(model_.activeRemoteButtonsChanges.connect(
        [this, modelChange](const std::set<RemoteButton>& buttons) {
            modelChange([this, buttons] { handleActiveRemoteButtons(buttons); });
        }));
    subscriptions_.push_back(model_.lastRemoteButtonPressChanges.connect(
        [this, modelChange](const std::optional<RemoteButton>& button) {
            // An emptied value means there is no press to handle.
            if (button) {
                modelChange([this, b = *button] { handleRemoteButtonPress(b); });
            }
        }));
    subscriptions_.push_back(model_.lastMobileRemoteButtonObservationChanges.connect(
        [this, modelChange](const std::optional<OnboardingMobileButtonObservation>& observation) {
            if (observation) {
                modelChange([this, o = *observation] { handleMobileRemoteButtonObservation(o); });
            }
        }));
    subscriptions_.push_back(model_.isStreamingChanges.connect([this, modelChange](bool value) {
        modelChange([this, value] { handleStreamingChange(value); });
    }));
    subscriptions_.push_back(
        model_.hasReceivedCurrentVoiceSamplesChanges.connect([this, modelChange](bool value) {
            if (value == lastSamplesReceived_) {
                return;
            }
            lastSamplesReceived_ = value;
            modelChange([this, value] { handleVoiceSamplesReceived(value); });
        }));
    subscriptions_.push_back(model_.changed.connect([this] {
        // Changes made by the controller's own handlers post nothing. Others are handled later,
        // and that run also compares the derived facts again, even when there is no device to
        // select.
        if (!handling_) {
            handleLater([this] { selectCreatedVirtualMicrophone(); });
        }
    }));
    subscriptions_.push_back(
        desktop_.permissions.changed.connect([this](const desktop::PermissionSnapshot& snapshot) {
            handle([this, snapshot] { applyPermissions(snapshot); });
        }));
}

// The first call sets everything up; later ones only resume what handleDisappear() paused. A
// repeated call while on screen does nothing.
void OnboardingController::handleAppear() {
    // The subscriptions outlive a disappearance, so connecting again would run each handler twice.
    if (appeared_) {
        if (!onScreen_) {
            onScreen_ = true;
            handle([this] { handlePermissionRefreshTick(); });
            updatePermissionRefresh();
            updateMobileButtonObservation();
        }
        return;
    }
    appeared_ = true;
    onScreen_ = true;
    // These values must be read before subscribing and before the first drain, which compare
    // against them. Without them, the present state would be taken for a change.
    lastHasTranscriptText_ = hasTranscriptText();
    lastIsConnected_ = model_.isConnected();
    lastSamplesReceived_ = model_.hasReceivedCurrentVoiceSamples();
    subscribe();
    // The voice key policy, permissions and tool availability are brought up to date before the
    // step is entered, as in the step's change handler the policy comes first.
    handle([this] {
        applyVoiceKeyPolicy();
        refreshPermissionState();
        refreshVoiceToolAvailability();
        stepEntered(step());
    });
    // The failure reason of the stored step as the page first shows it; its change handler
    // never hears this first value.
    lastFailureReason_ = currentFailureReason();
    // The model's current values reach their handlers as the page subscribes.
    handle([this] {
        if (lastIsConnected_) {
            autoRouteConnectedPhysicalRemote();
        }
        handleActiveRemoteButtons(model_.activeRemoteButtons());
        if (const auto button = model_.lastRemoteButtonPress()) {
            handleRemoteButtonPress(*button);
        }
        if (const auto observation = model_.lastMobileRemoteButtonObservation()) {
            handleMobileRemoteButtonObservation(*observation);
        }
        handleStreamingChange(model_.isStreaming());
        handleVoiceSamplesReceived(lastSamplesReceived_);
    });
}

// Leaves the page marked as having appeared, so queued handlers and signals keep working off
// screen.
void OnboardingController::handleDisappear() {
    onScreen_ = false;
    updatePermissionRefresh();
    updateMobileButtonObservation();
}

// Observation needs the page on screen, a phone or web remote as control method, and one of the
// two steps that try buttons out. The model is told only of a change: going from the remote step
// to the controls step stays true and sends nothing.
void OnboardingController::updateMobileButtonObservation() {
    const auto shown = step();
    const bool observing = onScreen_ &&
                           foundation::usesPhoneOrWebRemote(settings_.onboardingControlMethod()) &&
                           (shown == OnboardingStep::remote || shown == OnboardingStep::controls);
    if (observing != observesMobileButtons_) {
        observesMobileButtons_ = observing;
        model_.setMobileButtonsObservedOnly(observing);
    }
}

void OnboardingController::handleApplicationDidBecomeActive() {
    act([this] {
        // Permissions can change while another application is in front, so they are refreshed on
        // every step, before the step's own work.
        refreshPermissionState();
        switch (step()) {
            case OnboardingStep::voiceTool:
                refreshVoiceToolStep();
                break;
            case OnboardingStep::remoteAvailability:
                autoRouteConnectedPhysicalRemote();
                break;
            case OnboardingStep::remote:
                refreshFromForeground();
                break;
            case OnboardingStep::audio:
                model_.requestAudioDeviceRefresh();
                break;
            case OnboardingStep::voiceTest:
                requestTranscriptFocus();
                break;
            case OnboardingStep::complete:
                refreshFromForeground();
                model_.requestAudioDeviceRefresh();
                break;
            default:
                break;
        }
    });
}

}  // namespace farvox::onboarding
