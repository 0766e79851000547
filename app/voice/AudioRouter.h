#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/AppSettings.h"
#include "app/foundation/LocalizedMessage.h"
#include "app/voice/AudioDevices.h"
#include "app/voice/AudioStatus.h"
#include "app/voice/SystemAudioLifecycle.h"
#include "app/voice/VirtualAudioOutput.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Signal.h"
#include "platform/desktop/AudioChangeNotices.h"
#include "platform/desktop/AudioDeviceCatalog.h"

namespace farvox::voice {

// What the audio routing asks of the application's model: the state of its voice sources and
// Bluetooth remotes, and the three things it has the model do. Called on the main queue only.
class AudioRouterHost {
  public:
    virtual ~AudioRouterHost() = default;

    // Between the model's start and its stop.
    virtual bool isStarted() const = 0;
    // A Bluetooth remote's voice stream is running.
    virtual bool isBluetoothVoiceActive() const = 0;
    // A phone, watch or web voice session has an active source.
    virtual bool hasActiveMobileVoiceSource() const = 0;
    // A voice session is streaming (any source).
    virtual bool isStreaming() const = 0;
    // How many Bluetooth remotes last reported themselves ready.
    virtual std::int64_t readyBluetoothBridgeCount() const = 0;

    // Ends long-recording mode when it is on (the reason reaches the model's log line).
    virtual void stopLongRecording(const std::string& reason) = 0;
    // Starts a Bluetooth bridge for every configured remote without one, and the discovery
    // bridge (the end of the audio start-up).
    virtual void startBluetoothBridges() = 0;
    // After the machine woke: the ready remotes recover and missing bridges start.
    virtual void recoverBluetoothAfterWake() = 0;
};

// Keeps the virtual audio output bound to the selected device while something needs it and lets
// it go otherwise: the start-up, device list refreshes, release and rebind, the move of the
// system's default input off the virtual device while nothing plays into it, the watch on the
// audio setup with its coalesced recovery, the system's sleep and session changes, and the test
// tone.
//
// The virtual audio is required while a Bluetooth voice stream, a mobile voice session or the
// test tone needs it, or while a Bluetooth remote is ready and the system audio is not
// suspended.
//
// Threads: every operation runs on `mainQueue`. The start-up and the refreshes list devices (and
// the start-up configures the output) on `preparationQueue`, which must be serial and must have
// run the tasks it was given before the router is destroyed. Change notices and the output's
// configuration changes arrive on their own threads and are handed to `mainQueue`.
//
// The router sets the output's configuration-change handler; the owner does not replace it.
class AudioRouter {
  public:
    static constexpr core::Duration kRecoveryDelay = core::seconds(1);

    AudioRouter(AudioRouterHost& host, foundation::AppSettings& settings,
                VirtualAudioOutput& output, desktop::AudioDeviceCatalog& catalog,
                desktop::AudioChangeNotices& notices, core::Scheduler& mainQueue,
                core::Scheduler& preparationQueue, core::Logger& logger);
    ~AudioRouter();
    AudioRouter(const AudioRouter&) = delete;
    AudioRouter& operator=(const AudioRouter&) = delete;

    // --- Start and stop (the model's start and stop call these once each).
    // Lists the devices and configures the output in the background; then publishes the
    // result, watches the audio setup and has the host start its Bluetooth bridges.
    void scheduleAudioStartup();
    // The routing's part of the model's stop (the host already answers isStarted() false):
    // every pending result becomes stale, the watch and the recovery stop, the test tone is
    // cancelled (stopped, "app_stop") and the output stops. The default input is
    // left where it is.
    void stop();

    // --- Devices.
    void requestAudioDeviceRefresh();
    // Selects the product's own virtual device, when listed, and binds or releases it.
    void selectOwnVirtualAudioDevice();

    // --- Routing.
    bool isVirtualAudioRequired() const;
    bool isSelectedAudioDeviceAvailable() const;
    // Lets the output go once it has played what is queued (the output's drain bounds the wait)
    // unless the virtual audio is required; first moves the default input off the virtual device.
    void releaseVirtualAudio(const std::string& reason);
    // Drops a pending release; its drain completion, when it comes, does nothing.
    void cancelVirtualAudioRelease(const std::string& trigger, const std::string& cause);
    // Configures the output again on the selected device; true when it plays there.
    bool rebindAudioOutput(const std::string& reason);
    // Rebinds a stale output; true when the output is ready.
    bool checkAudioHealth(const std::string& reason);

    // --- The watch on the audio setup; changes are coalesced into one recovery 1.0 s after the
    // last. Any thread.
    void dispatchAudioHardwareChange(const std::string& reason, const std::string& detail);
    void stopAudioRouteMonitor();

    // --- Sleep, wake and the session.
    void handleSystemAudioLifecycleEvent(SystemAudioLifecycleEvent event);
    const SystemAudioSuspensionState& systemAudioSuspensionState() const { return suspension_; }

    // --- The test tone: one second of 440 Hz into the selected device.
    bool isTestToneAvailable() const;
    void playTestTone();
    void cancelTestTone(TestToneStatus status, const std::string& reason);

    // --- Published state; each signal fires with the new value before it is stored.
    const std::vector<AudioDeviceInfo>& audioDevices() const { return audioDevices_; }
    foundation::LocalizedMessage audioStatus() const { return audioStatus_.message(); }
    // Whether the product's own virtual device is present or selected.
    const foundation::LocalizedMessage& ownDeviceStatus() const { return ownDeviceStatus_; }
    foundation::LocalizedMessage testToneStatus() const { return message(testToneStatus_); }
    bool isAudioOutputReady() const { return isAudioOutputReady_; }
    bool isPlayingTestTone() const { return isPlayingTestTone_; }

    core::Signal<const std::vector<AudioDeviceInfo>&> audioDevicesChanged;
    core::Signal<const foundation::LocalizedMessage&> audioStatusChanged;
    core::Signal<const foundation::LocalizedMessage&> ownDeviceStatusChanged;
    core::Signal<const foundation::LocalizedMessage&> testToneStatusChanged;
    core::Signal<bool> isAudioOutputReadyChanged;
    core::Signal<bool> isPlayingTestToneChanged;

  private:
    struct StartupResult {
        std::uint64_t generation = 0;
        std::vector<AudioDeviceInfo> devices;
        AudioOutputStatus status;
        bool ready = false;
        TestToneStatus readiness = TestToneStatus::noneSelected;
        std::string state;
        bool configured = false;
        std::uint64_t configuration = 0;
    };
    struct PendingRelease {
        std::uint64_t generation = 0;
        std::string reason;
    };
    // The default input this router moved off the virtual device, and where to.
    struct ManagedDefaultInputTransition {
        std::string virtualUID;
        std::string fallbackUID;
    };

    void prepareAudioOutputForStartup(std::uint64_t generation, const std::string& selectedUID);
    void performAudioStartup(const StartupResult& result);
    void finishAudioDeviceRefresh(std::uint64_t generation, std::vector<AudioDeviceInfo> devices,
                                  const std::string& outputsText);
    void applyAudioDeviceList(std::vector<AudioDeviceInfo> devices);
    // The statuses as the device list tells them while the output is let go.
    void publishReleasedStatus(bool includingTestTone);
    void completeVirtualAudioRelease(std::uint64_t generation, const std::string& reason);
    void releaseDefaultInputFromVirtualDevice(const std::string& reason);
    void restoreDefaultInputToVirtualDevice(const std::string& reason);
    void installAudioRouteMonitor();
    void handleAudioHardwareChange(const std::string& reason, const std::string& detail);
    void performAudioRecovery(std::uint64_t generation, const std::string& reason,
                              const std::string& detail);
    void resumeSystemAudio(const std::string& reason);
    void finishTestTone(std::int64_t generation, bool completed);
    // Configures the output and notes that it did, so that a stale start-up's stop can tell
    // whether a newer configuration came after its own.
    bool configureOutput(const std::string& selectedUID, std::uint64_t& configuration);

    std::string outputsDescription(std::vector<AudioDeviceInfo>& devices);
    std::string stateField() const;
    std::string requirementFields() const;

    void setAudioDevices(std::vector<AudioDeviceInfo> devices);
    void setAudioStatus(AudioOutputStatus status);
    void setOwnDeviceStatus(foundation::LocalizedMessage status);
    void setTestToneStatus(TestToneStatus status);
    void setAudioOutputReady(bool ready);
    void setPlayingTestTone(bool playing);

    AudioRouterHost& host_;
    foundation::AppSettings& settings_;
    VirtualAudioOutput& output_;
    desktop::AudioDeviceCatalog& catalog_;
    desktop::AudioChangeNotices& notices_;
    core::Scheduler& mainQueue_;
    core::Scheduler& preparationQueue_;
    core::Logger& logger_;

    std::uint64_t audioStartupGeneration_ = 0;
    std::uint64_t audioDeviceRefreshGeneration_ = 0;
    bool audioStartupPending_ = false;
    std::vector<desktop::AudioChange> observedChanges_;
    core::ScheduledTask audioRecoveryTask_;
    std::uint64_t audioRecoveryGeneration_ = 0;
    std::int64_t pendingRecoveryEventCount_ = 0;
    std::uint64_t virtualAudioReleaseGeneration_ = 0;
    std::optional<PendingRelease> pendingVirtualAudioRelease_;
    SystemAudioSuspensionState suspension_;
    std::optional<ManagedDefaultInputTransition> managedDefaultInputTransition_;
    std::int64_t testToneGeneration_ = 0;
    // Counts the output's configurations made here (start-up or rebind), on either queue.
    std::atomic<std::uint64_t> outputConfigurations_{0};

    std::vector<AudioDeviceInfo> audioDevices_;
    AudioOutputStatus audioStatus_;
    foundation::LocalizedMessage ownDeviceStatus_{"audio.compatibility.checking", {}};
    TestToneStatus testToneStatus_ = TestToneStatus::noneSelected;
    bool isAudioOutputReady_ = false;
    bool isPlayingTestTone_ = false;

    core::LivenessGuard guard_;
};

// One second of 440 Hz at 0.15 of full scale at `sampleRate` (round(sampleRate) samples); none
// for a rate of 0 or less.
std::vector<std::int16_t> makeTestTone(double sampleRate);

}  // namespace farvox::voice
