/*
 * Lets an onboarding controller run in a test without real devices, system settings or time. The
 * fixture owns the fakes and joins them to a controller, which make() creates, shows and lets
 * settle. A test then moves the scripted model, settles again, and compares stored settings, log
 * lines, journal entries and recorded calls with what it expects. Model and controller share one
 * settings object, so a change the model makes there is visible to both. Starting state that the
 * controller reads as it appears has to be set before make().
 */
#pragma once

// A scripted model, an in-memory desktop and the settings over memory, for the onboarding's
// tests: every time is virtual, every call recorded.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/foundation/AppSettings.h"
#include "app/foundation/LocalizationStore.h"
#include "app/foundation/UserDefaults.h"
#include "app/onboarding/OnboardingController.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/fake/FakeApplicationCatalog.h"
#include "platform/fake/FakePermissionSource.h"

namespace farvox::onboarding::testing {

using foundation::OnboardingControlMethod;
using foundation::OnboardingRemoteAvailability;
using foundation::OnboardingStep;
using foundation::OnboardingVoiceTool;
using foundation::RemoteButton;
using foundation::UsageEventSource;
using foundation::VoiceKeyMode;

// The model as a script: its published values are set by the test through publish functions
// that announce before they store, as the real model does; every operation is written to
// `calls`.
class ScriptedModel final : public OnboardingModelPort {
  public:
    // The settings are held by reference and must outlive the model; the fixture declares them
    // earlier for this reason.
    explicit ScriptedModel(foundation::AppSettings& settings) : settings_(settings) {}

    bool started() const override { return started_; }
    bool isConnected() const override { return isConnected_; }
    foundation::LocalizedMessage connectionStatus() const override {
        return {"bluetooth.status.initializing", {}};
    }
    foundation::LocalizedMessage hidStatus() const override {
        return {"button_mapping.status.disabled", {}};
    }
    foundation::LocalizedMessage audioStatus() const override { return audioStatus_; }
    std::set<RemoteButton> activeRemoteButtons() const override { return activeRemoteButtons_; }
    std::optional<RemoteButton> lastRemoteButtonPress() const override { return lastPress_; }
    std::optional<OnboardingMobileButtonObservation> lastMobileRemoteButtonObservation()
        const override {
        return lastMobile_;
    }
    bool isAudioOutputReady() const override { return audioOutputReady_; }
    std::vector<voice::AudioDeviceInfo> audioDevices() const override { return audioDevices_; }
    bool isStreaming() const override { return isStreaming_; }
    std::optional<UsageEventSource> activeVoiceSource() const override { return voiceSource_; }
    bool hasReceivedCurrentVoiceSamples() const override { return samples_; }
    voice::VoiceAudioDeliveryDiagnostic voiceAudioDeliveryDiagnostic() const override {
        return delivery_;
    }
    // The argument is ignored: whatever is passed, the snapshot last given to setDelivery comes
    // back.
    voice::VirtualAudioOutputDiagnosticSnapshot audioOutputDiagnosticSnapshot(
        std::int64_t) const override {
        return observation_;
    }
    bool isPhoneRemoteConnected() const override { return phoneConnected_; }
    bool isPhoneRemoteAwaitingApproval() const override { return phoneAwaitingApproval_; }
    std::optional<std::string> phoneRemoteInvitationURL() const override { return invitation_; }
    OnboardingWebRemoteState webRemoteState() const override { return webState_; }
    foundation::WebRelayAvailability webRemoteRelayAvailability() const override { return relay; }
    bool isVirtualAudioRequired() const override { return virtualAudioRequired_; }
    bool hasDiscoveryBridge() const override { return discoveryBridge_; }

    void setVoiceKeyMode(VoiceKeyMode mode) override {
        calls.push_back("setVoiceKeyMode " + std::string(core::rawValue(mode)));
        // The call is recorded even when refused, so a test can tell a request that had no effect
        // from one that was never made.
        if (!refuseVoiceKeyChange) {
            settings_.setVoiceKeyMode(mode);
        }
    }
    void setVoiceFnTapModeEnabled(bool enabled) override {
        calls.push_back(std::string("setVoiceFnTapModeEnabled ") + (enabled ? "true" : "false"));
        settings_.setVoiceFnTapModeEnabled(enabled);
    }
    void refreshVoiceTrigger(bool allow) override {
        calls.push_back(std::string("refreshVoiceTrigger ") + (allow ? "true" : "false"));
    }
    void startMissingBluetoothBridges() override {
        calls.push_back("startMissingBluetoothBridges");
    }
    void restartDiscoveryBridge() override { calls.push_back("restartDiscoveryBridge"); }
    // Unlike a restart, which is just recorded, this makes hasDiscoveryBridge() true from now on.
    // No change is announced.
    void startDiscoveryBridge() override {
        calls.push_back("startDiscoveryBridge");
        discoveryBridge_ = true;
    }
    void enablePhoneRemote() override { calls.push_back("enablePhoneRemote"); }
    void disablePhoneRemote() override { calls.push_back("disablePhoneRemote"); }
    // Kept as a flag instead of a log entry, so it doesn't appear in newCalls().
    void setMobileButtonsObservedOnly(bool observedOnly) override {
        mobileButtonsObservedOnly = observedOnly;
    }
    void enableWebRemote() override {
        calls.push_back("enableWebRemote");
        // Stops at connecting; the test plays the relay's answer by calling setWebState with the
        // next state.
        setWebState({OnboardingWebRemoteState::Kind::connecting, {}, {}, {}});
    }
    void stopWebRemoteClient() override { calls.push_back("stopWebRemoteClient"); }
    void requestAudioDeviceRefresh() override { calls.push_back("requestAudioDeviceRefresh"); }
    void stopLongRecording(const std::string& reason) override {
        calls.push_back("stopLongRecording " + reason);
    }
    void rebindAudioOutput(const std::string& reason) override {
        calls.push_back("rebindAudioOutput " + reason);
    }
    void releaseVirtualAudio(const std::string& reason) override {
        calls.push_back("releaseVirtualAudio " + reason);
    }
    void setUpVirtualMicrophone(
        bool keepAcrossLogins,
        std::function<void(const voice::VirtualMicrophoneSetup&)> done) override {
        calls.push_back(std::string("setUpVirtualMicrophone keep=") +
                        (keepAcrossLogins ? "true" : "false"));
        // Nothing is answered yet, so a test can examine the waiting state before
        // finishVirtualMicrophoneSetup. One request is held at a time, and a later one replaces
        // the callback of an earlier one.
        pendingSetup_ = std::move(done);
    }

    // --- The script ---
    void setStarted(bool value) { started_ = value; }
    // A listener run during the notification gets the new value as its argument while the getter
    // still has the old one: on a fresh model, publishConnected(true) passes true as isConnected()
    // returns false. Code that reads the getter inside such a listener is caught out here. Keep
    // the two lines in this order.
    void publishConnected(bool value) {
        isConnectedChanges.notify(value);
        isConnected_ = value;
    }
    void publishButtons(std::set<RemoteButton> buttons) {
        // Also has to come before the move below, which would leave nothing to announce.
        activeRemoteButtonsChanges.notify(buttons);
        activeRemoteButtons_ = std::move(buttons);
    }
    void publishPress(RemoteButton button) {
        lastRemoteButtonPressChanges.notify(button);
        lastPress_ = button;
    }
    void publishMobilePress(UsageEventSource source, RemoteButton button) {
        const std::optional<OnboardingMobileButtonObservation> value =
            OnboardingMobileButtonObservation{source, button};
        lastMobileRemoteButtonObservationChanges.notify(value);
        lastMobile_ = value;
    }
    // From here on the order is reversed: `changed` carries no value, so listeners have to read
    // the getters, and the new state must be stored before they are told.
    void setPhoneConnected(bool value) {
        phoneConnected_ = value;
        changed.notify();
    }
    void setPhoneAwaitingApproval(bool value) {
        phoneAwaitingApproval_ = value;
        changed.notify();
    }
    void setInvitation(std::optional<std::string> url) {
        invitation_ = std::move(url);
        changed.notify();
    }
    void setWebState(OnboardingWebRemoteState state) {
        webState_ = std::move(state);
        changed.notify();
    }
    // Devices and readiness change under one notification, so no listener sees the new list with
    // the old readiness.
    void setAudio(std::vector<voice::AudioDeviceInfo> devices, bool ready) {
        audioDevices_ = std::move(devices);
        audioOutputReady_ = ready;
        changed.notify();
    }
    // No notification goes out; set it before make() or before a step that causes a fresh read.
    void setVirtualAudioRequired(bool value) { virtualAudioRequired_ = value; }
    void setAudioStatus(foundation::LocalizedMessage status) {
        audioStatus_ = std::move(status);
        changed.notify();
    }
    // Answers the pending virtual-microphone request: publishes the devices, then the outcome.
    void finishVirtualMicrophoneSetup(const voice::VirtualMicrophoneSetup& setup,
                                      std::vector<voice::AudioDeviceInfo> devices) {
        // The devices come first so that the callback already finds the new list in
        // audioDevices(). Readiness stays as it was.
        setAudio(std::move(devices), audioOutputReady_);
        // The pending slot is emptied before the callback runs, so a callback that asks for
        // another setup keeps its new request. With nothing pending, the devices are still
        // published and no callback is made.
        if (auto done = std::exchange(pendingSetup_, nullptr)) {
            done(setup);
        }
    }
    bool virtualMicrophoneSetupPending() const { return pendingSetup_ != nullptr; }
    // Sets both halves of the diagnosis silently. They have to be in place before the step at
    // which the controller reads them.
    void setDelivery(voice::VoiceAudioDeliveryDiagnostic delivery,
                     voice::VirtualAudioOutputDiagnosticSnapshot observation) {
        delivery_ = std::move(delivery);
        observation_ = observation;
    }
    // A voice session: the source is set before streaming turns true, cleared after it ends.
    void beginSession(UsageEventSource source) {
        voiceSource_ = source;
        // The sample flag is lowered before streaming is announced. After an earlier session with
        // receiveSamples() it is still true, and a listener to the new start would otherwise take
        // those old samples for current ones.
        hasReceivedCurrentVoiceSamplesChanges.notify(false);
        samples_ = false;
        isStreamingChanges.notify(true);
        isStreaming_ = true;
    }
    void receiveSamples() {
        hasReceivedCurrentVoiceSamplesChanges.notify(true);
        samples_ = true;
    }
    void endSession() {
        // The source is still set during this notification, so a listener can tell whose session
        // ended. The sample flag isn't touched and keeps its value until the next beginSession.
        isStreamingChanges.notify(false);
        isStreaming_ = false;
        voiceSource_.reset();
    }

    // One log in order of arrival. The fixture's desktop hooks write here too, so a test can check
    // their order relative to the model's operations.
    std::vector<std::string> calls;
    foundation::WebRelayAvailability relay = foundation::WebRelayAvailability::configured;
    // When true, setVoiceKeyMode leaves the settings unchanged.
    bool refuseVoiceKeyChange = false;
    bool mobileButtonsObservedOnly = false;

  private:
    foundation::AppSettings& settings_;
    // A fresh model is started with its audio status ready, but has no connection, devices,
    // session or output; a test publishes what its case needs.
    bool started_ = true;
    bool isConnected_ = false;
    foundation::LocalizedMessage audioStatus_{"audio.status.ready", {}};
    std::set<RemoteButton> activeRemoteButtons_;
    std::optional<RemoteButton> lastPress_;
    std::optional<OnboardingMobileButtonObservation> lastMobile_;
    bool audioOutputReady_ = false;
    std::vector<voice::AudioDeviceInfo> audioDevices_;
    bool isStreaming_ = false;
    std::optional<UsageEventSource> voiceSource_;
    bool samples_ = false;
    voice::VoiceAudioDeliveryDiagnostic delivery_;
    voice::VirtualAudioOutputDiagnosticSnapshot observation_;
    bool phoneConnected_ = false;
    bool phoneAwaitingApproval_ = false;
    std::optional<std::string> invitation_;
    OnboardingWebRemoteState webState_;
    bool virtualAudioRequired_ = false;
    bool discoveryBridge_ = false;
    // Empty when no setup request is waiting.
    std::function<void(const voice::VirtualMicrophoneSetup&)> pendingSetup_;
};

// Input methods in memory: an ordered list of installed sources, which of them are enabled,
// the current one, refusals, and a call log.
class MemoryInputSources final : public desktop::InputSourceService {
  public:
    std::vector<std::string> inputSourceIDs(bool includeAllInstalled) override {
        calls.push_back(includeAllInstalled ? "list all" : "list enabled");
        std::vector<std::string> ids;
        // Walks the installed list, so the result keeps its order whatever the set's own:
        // installed b, a, c with c and b enabled lists b, c. An enabled identifier that isn't
        // installed is left out of both listings.
        for (const auto& id : installed) {
            if (includeAllInstalled || enabled.contains(id)) {
                ids.push_back(id);
            }
        }
        return ids;
    }
    std::optional<std::string> currentInputSourceID() override { return current; }
    bool selectInputSource(const std::string& identifier) override {
        calls.push_back("select " + identifier);
        // A source has to be enabled before it can be selected. A failed attempt is logged all the
        // same and leaves the current source as it was.
        if (refuseSelect || !enabled.contains(identifier)) {
            return false;
        }
        current = identifier;
        return true;
    }
    bool enableInputSource(const std::string& identifier) override {
        calls.push_back("enable " + identifier);
        // Only installed sources can be enabled. Enabling one twice succeeds again without a
        // duplicate, and enabling doesn't select, so the caller needs a separate selectInputSource
        // call.
        if (refuseEnable ||
            std::find(installed.begin(), installed.end(), identifier) == installed.end()) {
            return false;
        }
        enabled.insert(identifier);
        return true;
    }

    std::vector<std::string> installed;
    std::set<std::string> enabled;
    // Empty until a test sets it or a selection succeeds.
    std::optional<std::string> current;
    bool refuseEnable = false;
    bool refuseSelect = false;
    std::vector<std::string> calls;
};

// Logs the order of clipboard operations and keeps the last text apart from that log. Clearing is
// recorded but leaves `text` alone, so check `calls` to learn whether a clear came before or after
// the write.
class RecordingClipboard final : public OnboardingClipboard {
  public:
    void clear() override { calls.push_back("clear"); }
    void setText(const std::string& text) override {
        calls.push_back("setText");
        this->text = text;
    }
    std::vector<std::string> calls;
    std::string text;
};

// Inline variables give all test sources that include this header one shared object each.
inline const voice::AudioDeviceInfo kHalvex{1, "Halvex2ch_UID", "Halvex 2ch"};
inline const voice::AudioDeviceInfo kMicrophone{3, "BuiltIn_UID", "Built-in Microphone"};

// The delivery of a session whose audio was fully played into our own device.
inline voice::VoiceAudioDeliveryDiagnostic deliveredSession(std::int64_t generation) {
    voice::VoiceAudioDeliveryDiagnostic delivery;
    delivery.generation = generation;
    delivery.source = "bluetooth_remote";
    delivery.route = voice::VoiceAudioDeliveryRoute::virtualAudioDirect;
    delivery.sessionEnded = true;
    delivery.receivedBatches = 4;
    delivery.receivedSamples = 6400;
    // Selected and actual device agree, and the output was running and bound when the session
    // began.
    delivery.outputAtStart.selectedDeviceKind = voice::VirtualAudioDeviceDiagnosticKind::halvex2ch;
    delivery.outputAtStart.actualDeviceKind = voice::VirtualAudioDeviceDiagnosticKind::halvex2ch;
    delivery.outputAtStart.engineRunning = true;
    delivery.outputAtStart.playerPlaying = true;
    delivery.outputAtStart.boundToSelectedDevice = true;
    return delivery;
}
inline voice::VirtualAudioOutputDiagnosticSnapshot playedObservation(std::int64_t samples) {
    voice::VirtualAudioOutputDiagnosticSnapshot observation;
    observation.selectedDeviceKind = voice::VirtualAudioDeviceDiagnosticKind::halvex2ch;
    observation.actualDeviceKind = voice::VirtualAudioDeviceDiagnosticKind::halvex2ch;
    observation.engineRunning = true;
    observation.playerPlaying = true;
    observation.boundToSelectedDevice = true;
    // Scheduled and played counts are equal, so no audio is left waiting. A test for lost or
    // unfinished playback lowers the played side.
    observation.counters.scheduledSamples = samples;
    observation.counters.playedSamples = samples;
    observation.counters.scheduledBuffers = 4;
    observation.counters.playedBuffers = 4;
    return observation;
}

// Everything a controller needs, in memory, with its clock at a fixed virtual time.
class OnboardingFixture : public ::testing::Test {
  protected:
    // The language is fixed: the reader returns English and the writer discards changes, so
    // expected texts don't depend on the machine running the test.
    OnboardingFixture()
        : settings(defaults, scheduler),
          localization(foundation::LanguageSetting{[] { return foundation::AppLanguage::english; },
                                                   [](foundation::AppLanguage) {}}),
          applications(scheduler),
          model(settings) {
        // All three permissions start granted, so a case about a missing one must publish its own
        // state, before make() if the controller should start with it.
        permissions.publish({desktop::PermissionState::granted, desktop::PermissionState::granted,
                             desktop::PermissionState::granted});
    }

    // The ports point into the fixture and the hooks capture it, so the result must not outlive
    // the test. Both hooks write to the model's log, which keeps a single sequence for desktop and
    // model operations.
    OnboardingDesktop desktop() {
        OnboardingDesktop ports{permissions};
        ports.inputSources = &inputSources;
        ports.applications = &applications;
        ports.openSettingsPane = [this](const std::string& anchor) {
            model.calls.push_back("openSettingsPane " + anchor);
        };
        ports.enableAccessibility = [this] { model.calls.push_back("enableAccessibility"); };
        ports.clipboard = &clipboard;
        return ports;
    }

    OnboardingController& make(OnboardingOptions options = {}) {
        // A second make() destroys the old controller and builds a new one over the same settings
        // and model, much like a restart of the app. References returned earlier are then invalid.
        controller.emplace(model, settings, localization, desktop(), scheduler, logger,
                           std::move(options), [this] {
                               // Tokens are derived from a counter, so they repeat from run to
                               // run: the first comes from "1", the second from "2". The counter
                               // isn't reset by another make(), so a new controller gets different
                               // tokens.
                               return core::Uuid::nameBased("6ba7b810-9dad-11d1-80b4-00c04fd430c8",
                                                            std::to_string(++tokenCount));
                           });
        controller->handleAppear();
        // Work queued during the appearance is finished here, so the caller receives a settled
        // controller.
        scheduler.runUntilIdle();
        return *controller;
    }

    // The stored text of a key, empty when absent or not text.
    std::string stored(std::string_view key) const {
        const auto value = defaults.object(key);
        if (!value) {
            return {};
        }
        if (const auto* text = std::get_if<std::string>(&*value)) {
            return *text;
        }
        // Numbers and flags are returned as text so that tests can compare all of them with
        // strings: a stored 2 gives "2", a stored true gives "true".
        if (const auto* number = std::get_if<std::int64_t>(&*value)) {
            return std::to_string(*number);
        }
        if (const auto* flag = std::get_if<bool>(&*value)) {
            return *flag ? "true" : "false";
        }
        // A value of another type gives a mark of its own, which keeps it apart from the empty
        // result of an absent key.
        return "?";
    }
    // Renders the whole first-use journal from the settings on each call; newEvents() cuts off
    // what was already seen.
    std::vector<std::string> journal() const {
        std::vector<std::string> lines;
        for (const auto& event : settings.firstUseEvents()) {
            lines.push_back(event.logDescription());
        }
        return lines;
    }
    // The log lines and journal entries written since the last call.
    std::vector<std::string> newLines() {
        // Taken once into a local so that both iterators belong to the same container. With 5
        // lines seen and 7 now present, the last 2 are returned and the position moves to 7. The
        // first call also returns what make() logged, so call it once beforehand to drop the
        // startup lines.
        const auto all = logger.messages();
        std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(seenLines_),
                                       all.end());
        seenLines_ = all.size();
        return lines;
    }
    std::vector<std::string> newEvents() {
        const auto all = journal();
        // The stored position is an index into the journal, so the journal must not become shorter
        // between calls, or the start would lie past the end.
        std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(seenEvents_),
                                       all.end());
        seenEvents_ = all.size();
        return lines;
    }
    // Covers the model's log with the desktop hooks, but not the separate logs of the input
    // sources and the clipboard. Don't clear model.calls by hand after using this, as the position
    // would then point beyond the end.
    std::vector<std::string> newCalls() {
        std::vector<std::string> calls(
            model.calls.begin() + static_cast<std::ptrdiff_t>(seenCalls_), model.calls.end());
        seenCalls_ = model.calls.size();
        return calls;
    }
    // Call this after a scripted step and before checking results, so that work the step queued
    // has run.
    void settle() { scheduler.runUntilIdle(); }

    // The declaration order is also the construction order: scheduler and defaults precede the
    // settings that use them, and the settings precede the model. Destruction runs the other way.
    core::ManualScheduler scheduler;
    foundation::MemoryUserDefaults defaults;
    foundation::AppSettings settings;
    foundation::LocalizationStore localization;
    fake::FakePermissionSource permissions;
    MemoryInputSources inputSources;
    fake::FakeApplicationCatalog applications;
    RecordingClipboard clipboard;
    core::MemoryLogger logger;
    ScriptedModel model;
    // Empty until make() is called. It stands after the objects it is given, so it is destroyed
    // while they still exist.
    std::optional<OnboardingController> controller;
    int tokenCount = 0;

  private:
    // Each log has its own position, so reading new calls doesn't use up new lines or events.
    std::size_t seenLines_ = 0;
    std::size_t seenEvents_ = 0;
    std::size_t seenCalls_ = 0;
};

}  // namespace farvox::onboarding::testing
