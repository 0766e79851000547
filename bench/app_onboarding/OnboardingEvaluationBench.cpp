// One evaluation of what the onboarding page asks on every update: the capabilities, the step's
// gate and its failure reason, on the audio step of a physical-remote user.
#include <benchmark/benchmark.h>

#include "app/foundation/AppSettings.h"
#include "app/foundation/LocalizationStore.h"
#include "app/foundation/UserDefaults.h"
#include "app/onboarding/OnboardingController.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/fake/FakePermissionSource.h"

namespace {

using namespace farvox;

// A model that answers with fixed values and ignores every request.
class QuietModel final : public onboarding::OnboardingModelPort {
  public:
    // The answers describe a started, connected model with its output ready and no voice stream,
    // and they stay the same for the whole run, so each pass evaluates the same state.
    bool started() const override { return true; }
    bool isConnected() const override { return true; }
    foundation::LocalizedMessage connectionStatus() const override { return {}; }
    foundation::LocalizedMessage hidStatus() const override { return {}; }
    foundation::LocalizedMessage audioStatus() const override { return {}; }
    std::set<foundation::RemoteButton> activeRemoteButtons() const override { return {}; }
    // The empty braces make an empty optional here: no button press has been observed.
    std::optional<foundation::RemoteButton> lastRemoteButtonPress() const override { return {}; }
    std::optional<onboarding::OnboardingMobileButtonObservation> lastMobileRemoteButtonObservation()
        const override {
        return {};
    }
    bool isAudioOutputReady() const override { return true; }
    // The list is built anew on each call, so an evaluation that asks for the devices pays for
    // building it. The UID of the third entry is the one the benchmark selects in the settings.
    std::vector<voice::AudioDeviceInfo> audioDevices() const override {
        return {{1, "BuiltIn_UID", "Built-in Output"},
                {2, "BlackHole2ch_UID", "BlackHole 2ch"},
                {3, "Halvex2ch_UID", "Halvex 2ch"}};
    }
    bool isStreaming() const override { return false; }
    std::optional<foundation::UsageEventSource> activeVoiceSource() const override { return {}; }
    bool hasReceivedCurrentVoiceSamples() const override { return false; }
    // Empty braces give a default-made diagnostic, with no delivery described in it.
    voice::VoiceAudioDeliveryDiagnostic voiceAudioDeliveryDiagnostic() const override { return {}; }
    voice::VirtualAudioOutputDiagnosticSnapshot audioOutputDiagnosticSnapshot(
        std::int64_t) const override {
        return {};
    }
    bool isPhoneRemoteConnected() const override { return false; }
    bool isPhoneRemoteAwaitingApproval() const override { return false; }
    std::optional<std::string> phoneRemoteInvitationURL() const override { return {}; }
    onboarding::OnboardingWebRemoteState webRemoteState() const override { return {}; }
    bool isVirtualAudioRequired() const override { return false; }
    bool hasDiscoveryBridge() const override { return true; }
    void setVoiceKeyMode(foundation::VoiceKeyMode) override {}
    void setVoiceFnTapModeEnabled(bool) override {}
    void refreshVoiceTrigger(bool) override {}
    void startMissingBluetoothBridges() override {}
    void restartDiscoveryBridge() override {}
    void startDiscoveryBridge() override {}
    void enablePhoneRemote() override {}
    void disablePhoneRemote() override {}
    void setMobileButtonsObservedOnly(bool) override {}
    void enableWebRemote() override {}
    // An enumeration has no empty answer to fall back on, so one value is named: the relay counts
    // as configured.
    foundation::WebRelayAvailability webRemoteRelayAvailability() const override {
        return foundation::WebRelayAvailability::configured;
    }
    void stopWebRemoteClient() override {}
    void requestAudioDeviceRefresh() override {}
    void stopLongRecording(const std::string&) override {}
    void rebindAudioOutput(const std::string&) override {}
    void releaseVirtualAudio(const std::string&) override {}
    // The completion callback is dropped without being called, so a caller that waits for the
    // setup's result gets none from this model.
    void setUpVirtualMicrophone(
        bool, std::function<void(const voice::VirtualMicrophoneSetup&)>) override {}
};

// Everything up to the loop is untimed preparation. The scheduler and the stored defaults live in
// memory, so a run neither reads nor changes the user's own settings.
void BM_CapabilitiesGateAndFailureReason(benchmark::State& state) {
    core::ManualScheduler scheduler;
    foundation::MemoryUserDefaults defaults;
    foundation::AppSettings settings(defaults, scheduler);
    settings.setOnboardingVoiceTool(foundation::OnboardingVoiceTool::other);
    settings.setOnboardingRemoteAvailability(foundation::OnboardingRemoteAvailability::hasRemote);
    settings.setOnboardingControlMethod(foundation::OnboardingControlMethod::physicalRemote);
    // Has to equal a UID from QuietModel::audioDevices(); with another string the selected device
    // would be absent from the list.
    settings.setSelectedAudioDeviceUID("Halvex2ch_UID");
    // The stored step puts the controller on the audio step from its creation, so the benchmark
    // does not walk through the earlier ones.
    settings.setOnboardingStep(foundation::OnboardingStep::audio);
    // The language comes from a pair of functions: the first reads it and answers English each
    // time, the second would store a change and does nothing.
    foundation::LocalizationStore localization(foundation::LanguageSetting{
        [] { return foundation::AppLanguage::english; }, [](foundation::AppLanguage) {}});
    fake::FakePermissionSource permissions;
    core::MemoryLogger logger;
    QuietModel model;
    // Declared after the objects it is given, so it is destroyed before them when the function
    // ends.
    onboarding::OnboardingController controller(model, settings, localization,
                                                onboarding::OnboardingDesktop{permissions},
                                                scheduler, logger);
    // The page's appearance and the work it queues are finished before timing starts. The
    // scheduler is not run again inside the loop, so the passes measure the evaluation alone.
    controller.handleAppear();
    scheduler.runUntilIdle();
    for (auto _ : state) {
        // One pass is all three questions together, so the reported time is their sum.
        // DoNotOptimize keeps the compiler from dropping results that nothing else reads.
        benchmark::DoNotOptimize(controller.capabilities());
        benchmark::DoNotOptimize(controller.canContinue());
        benchmark::DoNotOptimize(controller.currentFailureReason());
    }
}
BENCHMARK(BM_CapabilitiesGateAndFailureReason);

}  // namespace

BENCHMARK_MAIN();
