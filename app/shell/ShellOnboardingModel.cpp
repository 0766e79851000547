/*
 * Stands between the onboarding and the running application: model changes become the onboarding's
 * own notifications, and its requests become calls on the model. State with a signal of its own on
 * the port is passed on with its value; the remaining changes go out as a bare `changed`, after
 * which the listener reads the getters again. Audio devices take a longer way: a numbered request
 * goes to the listing queue, asks the sound server there and comes back on the main queue, where
 * the list is stored before `changed` is sent. Making the virtual microphone uses that same way,
 * as work placed before the listing.
 */
#include "app/shell/ShellOnboardingModel.h"

#include "app/voice/AudioDevices.h"

namespace farvox::shell {

using onboarding::OnboardingWebRemoteState;

// Only subscribes; no device is listed here, so `audioDevices()` stays empty until a first refresh
// has been delivered. The handlers capture `this`, which is why their subscriptions are kept in
// the object.
ShellOnboardingModel::ShellOnboardingModel(
    model::BridgeAppModel& model, model::AudioRouting& audioRouting,
    voice::VirtualAudioOutput* audioOutput,
    std::shared_ptr<desktop::AudioDeviceCatalog> audioDevices, core::Scheduler& listing,
    core::Scheduler& mainQueue, core::Logger& logger, voice::SoundServerPlaces soundServerPlaces)
    : model_(model),
      audioRouting_(audioRouting),
      audioOutput_(audioOutput),
      audioDeviceCatalog_(std::move(audioDevices)),
      listing_(listing),
      mainQueue_(mainQueue),
      logger_(logger),
      soundServerPlaces_(std::move(soundServerPlaces)) {
    subscriptions_.push_back(model_.isConnected().changes().connect(
        [this](const bool& value) { isConnectedChanges.notify(value); }));
    subscriptions_.push_back(model_.activeRemoteButtons().changes().connect(
        [this](const std::set<foundation::RemoteButton>& buttons) {
            activeRemoteButtonsChanges.notify(buttons);
        }));
    subscriptions_.push_back(model_.lastRemoteButtonPress().changes().connect(
        [this](const std::optional<foundation::RemoteButton>& button) {
            lastRemoteButtonPressChanges.notify(button);
        }));
    // The model's observation is rebuilt as the onboarding's type, and an empty one is passed on
    // as empty. `lastMobileRemoteButtonObservation()` makes the same conversion for a direct read,
    // so a new field has to be added in both places.
    subscriptions_.push_back(model_.lastMobileRemoteButtonObservation().changes().connect(
        [this](const std::optional<model::MobileRemoteButtonObservation>& observation) {
            std::optional<onboarding::OnboardingMobileButtonObservation> value;
            if (observation) {
                value = onboarding::OnboardingMobileButtonObservation{observation->source,
                                                                      observation->button};
            }
            lastMobileRemoteButtonObservationChanges.notify(value);
        }));
    subscriptions_.push_back(model_.isStreamingState().changes().connect(
        [this](const bool& value) { isStreamingChanges.notify(value); }));
    subscriptions_.push_back(model_.hasReceivedCurrentVoiceSamples().changes().connect(
        [this](const bool& value) { hasReceivedCurrentVoiceSamplesChanges.notify(value); }));
    // The status texts have no value signal here: the message itself is dropped and the listener
    // reads `connectionStatus()` again.
    for (auto* signal : {&model_.connectionStatusState().changes()}) {
        subscriptions_.push_back(
            signal->connect([this](const foundation::LocalizedMessage&) { changed.notify(); }));
    }
    subscriptions_.push_back(model_.isPhoneRemoteConnected().changes().connect(
        [this](const bool&) { changed.notify(); }));
    subscriptions_.push_back(model_.isPhoneRemoteAwaitingApproval().changes().connect(
        [this](const bool&) { changed.notify(); }));
    // The invitation comes a moment after the listener starts, and changes with every restart
    // and at its expiry.
    subscriptions_.push_back(model_.phoneRemoteInvitation().changes().connect(
        [this](const std::optional<transports::PhoneRemoteInvitation>&) { changed.notify(); }));
    subscriptions_.push_back(model_.webRemoteStateChanged.connect(
        [this](const transports::WebRemoteSessionState&) { changed.notify(); }));
    // Covers what the getters take from the audio routing, such as whether the output is ready and
    // whether virtual audio is required.
    subscriptions_.push_back(audioRouting_.changed.connect([this] { changed.notify(); }));
}

std::optional<onboarding::OnboardingMobileButtonObservation>
ShellOnboardingModel::lastMobileRemoteButtonObservation() const {
    const auto& observation = model_.lastMobileRemoteButtonObservation().value();
    if (!observation) {
        return std::nullopt;
    }
    return onboarding::OnboardingMobileButtonObservation{observation->source, observation->button};
}

// Without an audio output the answer is a default-constructed snapshot, so callers need no null
// check of their own.
voice::VirtualAudioOutputDiagnosticSnapshot ShellOnboardingModel::audioOutputDiagnosticSnapshot(
    std::int64_t generation) const {
    return audioOutput_ != nullptr ? audioOutput_->diagnosticSnapshot(generation)
                                   : voice::VirtualAudioOutputDiagnosticSnapshot{};
}

std::optional<std::string> ShellOnboardingModel::phoneRemoteInvitationURL() const {
    const auto& invitation = model_.phoneRemoteInvitation().value();
    return invitation ? std::optional(invitation->url()) : std::nullopt;
}

// Each alternative of the session state becomes a kind with the fields that kind uses, in the
// order kind, join address, pairing code, device name. While a phone awaits approval all of them
// are filled; once it is connected only the device name remains.
OnboardingWebRemoteState ShellOnboardingModel::webRemoteState(
    const transports::WebRemoteSessionState& state) {
    using Kind = OnboardingWebRemoteState::Kind;
    using S = transports::WebRemoteSessionState;
    return std::visit(
        [](const auto& value) -> OnboardingWebRemoteState {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, S::WaitingForPhone>) {
                return {Kind::waitingForPhone, value.joinURL, value.pairingCode, {}};
            } else if constexpr (std::is_same_v<T, S::AwaitingApproval>) {
                return {Kind::awaitingApproval, value.joinURL, value.pairingCode, value.deviceName};
            } else if constexpr (std::is_same_v<T, S::Connected>) {
                return {Kind::connected, {}, {}, value.deviceName};
            } else if constexpr (std::is_same_v<T, S::Failed>) {
                return {Kind::failed, {}, {}, {}};
            } else if constexpr (std::is_same_v<T, S::Unavailable>) {
                return {Kind::unavailable, {}, {}, {}};
            } else if constexpr (std::is_same_v<T, S::Connecting>) {
                return {Kind::connecting, {}, {}, {}};
            } else {
                // Catches every alternative not named above. One added to the variant later would
                // still compile and be shown as disabled, so it needs its own branch here.
                return {Kind::disabled, {}, {}, {}};
            }
        },
        state.value);
}

OnboardingWebRemoteState ShellOnboardingModel::webRemoteState() const {
    return webRemoteState(model_.webRemoteState());
}

// Without a discovery bridge there is nothing to restart and the call does nothing; it does not
// start one.
void ShellOnboardingModel::restartDiscoveryBridge() {
    if (auto* bridge = model_.discoveryBluetoothBridge()) {
        bridge->restart();
    }
}

void ShellOnboardingModel::stopWebRemoteClient() {
    // The model's switch stops the relay client and logs the same line the onboarding writes;
    // the onboarding's line stands for both.
    model_.disableWebRemote();
}

void ShellOnboardingModel::requestAudioDeviceRefresh() {
    refreshAudioDevices(nullptr);
}

// With a catalog, `done` runs later on the main queue, after the refreshed device list has been
// handled. Without one it runs before this method returns, so a caller must be ready for both.
void ShellOnboardingModel::setUpVirtualMicrophone(
    bool keepAcrossLogins, std::function<void(const voice::VirtualMicrophoneSetup&)> done) {
    logger_.log(std::string("AUDIO VIRTUAL_MICROPHONE requested keep=") +
                (keepAcrossLogins ? "true" : "false"));
    // The code -1 is set here and does not come from a sound server. This path neither lists
    // devices nor writes the line with the result.
    if (!audioDeviceCatalog_) {
        voice::VirtualMicrophoneSetup setup;
        setup.createFailure = desktop::AudioServerError{-1, "no sound server"};
        done(setup);
        return;
    }
    // The outer function runs on the listing queue and uses only its copies; it passes `this`
    // along without touching it. The function it returns does use `this`, and runs on the main
    // queue inside the guarded delivery.
    refreshAudioDevices([this, catalog = audioDeviceCatalog_, keepAcrossLogins,
                         places = soundServerPlaces_, done = std::move(done)] {
        const auto setup = voice::setUpVirtualMicrophone(*catalog, keepAcrossLogins, places);
        return std::function<void()>([this, setup, done] {
            logger_.log(std::string("AUDIO VIRTUAL_MICROPHONE present=") +
                        (setup.present ? "true" : "false") + " create_error=" +
                        (setup.createFailure ? std::to_string(setup.createFailure->code) : "none") +
                        " kept=" + (setup.keptIn ? setup.keptIn->string() : "none") +
                        (setup.keepFailure ? " keep_failure=" + *setup.keepFailure : ""));
            done(setup);
        });
    });
}

void ShellOnboardingModel::refreshAudioDevices(
    std::function<std::function<void()>()> workBeforeListing) {
    // Every request takes a number, even one that ends below for want of a catalog. The first is
    // 1.
    const auto generation = ++refreshGeneration_;
    logger_.log("AUDIO DEVICES refresh_requested id=" + std::to_string(generation));
    if (!audioDeviceCatalog_) {
        return;
    }
    // The guard ties the delivery to this object's life, since the answer may arrive after the
    // onboarding is gone.
    auto deliver = guard_.wrap([this, generation](std::vector<voice::AudioDeviceInfo> devices,
                                                  const std::function<void()>& after) {
        // With requests 4 and 5 under way the counter is 5, so the list of 4 is dropped and only
        // that of 5 is stored. What the work handed back still runs for 4, so a microphone setup
        // gets its answer even when its list is outdated.
        if (generation == refreshGeneration_) {
            devices_ = std::move(devices);
            changed.notify();
        }
        if (after) {
            after();
        }
    });
    // The task holds the catalog itself and a reference to the main queue, not `this`, so it can
    // still run on the listing queue after this object has been destroyed.
    listing_.post([catalog = audioDeviceCatalog_, &mainQueue = mainQueue_,
                   deliver = std::move(deliver), work = std::move(workBeforeListing)]() mutable {
        std::function<void()> after;
        // Comes before the listing so that a device just made can already appear in the list.
        if (work) {
            after = work();
        }
        std::vector<voice::AudioDeviceInfo> devices;
        {
            // Held for the listing alone; the work above has run before it is taken.
            std::lock_guard lock(voice::audioDeviceLock());
            devices = voice::listAudioDevices(*catalog, desktop::AudioScope::output);
        }
        mainQueue.post(
            [deliver = std::move(deliver), devices = std::move(devices),
             after = std::move(after)]() mutable { deliver(std::move(devices), after); });
    });
}

}  // namespace farvox::shell
