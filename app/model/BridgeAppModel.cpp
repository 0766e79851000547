/*
 * Ties the central model to its surroundings and builds its voice helpers on demand. The
 * constructor subscribes to the audio routing, the published values and the history switch, then
 * registers the model with the button mapping and the remote transports; the destructor takes back
 * the registrations that hold a plain pointer to the model. Reports from the Bluetooth links pass
 * through a delegate that falls silent once detached. The input-source monitor, the destination
 * coordinator and the tap session are each made at first use, and the tap session reaches the
 * coordinator through its accessor.
 */
#include "app/model/BridgeAppModel.h"

#include <utility>

#include "app/remote/VoiceFnTapScheduledTask.h"
#include "platform/core/RawValueTable.h"

namespace farvox::model {

// Forwards the links' reports to the model while it lives; the links hold it weakly.
class BridgeAppModel::BridgeDelegate final : public remote::XiaomiBluetoothBridgeDelegate {
  public:
    explicit BridgeDelegate(BridgeAppModel* model) : model_(model) {}
    // A link that is using the delegate can keep it alive past the model, since ownership is
    // shared. Clearing the pointer turns every later report into a no-op, which is why each method
    // tests it first.
    void detach() { model_ = nullptr; }

    void bluetoothBridgeStateDidChange(remote::XiaomiBluetoothBridge& bridge,
                                       const remote::BluetoothBridgeState& state) override {
        if (model_ != nullptr) {
            model_->bluetoothBridgeStateDidChange(bridge, state);
        }
    }
    void bluetoothBridgeDidStartVoiceStream(remote::XiaomiBluetoothBridge& bridge) override {
        if (model_ != nullptr) {
            model_->bluetoothBridgeDidStartVoiceStream(bridge);
        }
    }
    void bluetoothBridgeDidEndVoiceStream(remote::XiaomiBluetoothBridge& bridge) override {
        if (model_ != nullptr) {
            model_->bluetoothBridgeDidEndVoiceStream(bridge);
        }
    }
    void bluetoothBridgeDidReceiveAudio(remote::XiaomiBluetoothBridge& bridge,
                                        remote::AudioSamples samples) override {
        if (model_ != nullptr) {
            // The model's method takes its samples by value, so moving them lets the buffer be
            // handed over instead of copied.
            model_->bluetoothBridgeDidReceiveAudio(bridge, std::move(samples));
        }
    }
    void bluetoothBridgeDidUpdateBatteryLevel(remote::XiaomiBluetoothBridge& bridge,
                                              std::optional<int> level) override {
        if (model_ != nullptr) {
            model_->bluetoothBridgeDidUpdateBatteryLevel(bridge, level);
        }
    }
    void bluetoothBridgeDidUpdatePowerState(
        remote::XiaomiBluetoothBridge& bridge,
        std::optional<foundation::RemotePowerState> state) override {
        if (model_ != nullptr) {
            model_->bluetoothBridgeDidUpdatePowerState(bridge, state);
        }
    }
    void bluetoothBridgeDidIdentifyModel(remote::XiaomiBluetoothBridge& bridge,
                                         foundation::XiaomiRemoteModel model) override {
        if (model_ != nullptr) {
            model_->bluetoothBridgeDidIdentifyModel(bridge, model);
        }
    }

  private:
    BridgeAppModel* model_;
};

// The argument is moved into `deps_` first, and the references are then bound from `deps_`, not
// from the moved-from argument. This relies on `deps_` being declared ahead of them. The delegate
// only stores `this` here, so it may be made before the constructor body runs.
BridgeAppModel::BridgeAppModel(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      settings_(deps_.settings),
      privateFeature_(deps_.privateFeature),
      macroFeature_(deps_.macroFeature),
      loginItemService_(deps_.loginItemService),
      logger_(deps_.logger),
      mainQueue_(deps_.mainQueue),
      audioOutput_(deps_.audioOutput),
      audioRouting_(deps_.audioRouting),
      bridgeDelegate_(std::make_shared<BridgeDelegate>(this)) {
    audioOutput_.setOnConfigurationChange(guard_.wrap(
        [this] { audioRouting_.dispatchAudioHardwareChange("engine_configuration_change"); }));
    // The model keeps no copy of the audio status: audioStatus() asks the routing each time, so a
    // routing change has to be passed on for listeners to read it again.
    audioRoutingSubscription_ = audioRouting_.changed.connect([this] { statusChanged.notify(); });
    // The status menu of a phone or web user tells these.
    const auto notifyStatus = [this](const auto&) { statusChanged.notify(); };
    mobileStatusSubscriptions_.push_back(
        isPhoneRemoteConnectionEnabled_.changes().connect(notifyStatus));
    mobileStatusSubscriptions_.push_back(isPhoneRemoteConnected_.changes().connect(notifyStatus));
    mobileStatusSubscriptions_.push_back(webRemoteStateChanged.connect(notifyStatus));
    historySignalSubscriptions_.push_back(transcriptRecords_.changes().connect(
        [this](const auto& records) { transcriptRecordsChanged.notify(records); }));
    historySignalSubscriptions_.push_back(recordingAssets_.changes().connect(
        [this](const auto& assets) { recordingAssetsChanged.notify(assets); }));
    historySignalSubscriptions_.push_back(unreadableApplications_.changes().connect(
        [this](const auto& names) { unreadableApplicationsChanged.notify(names); }));
    historySignalSubscriptions_.push_back(recordingPlaybackError_.changes().connect(
        [this](const auto& failure) { recordingPlaybackErrorChanged.notify(failure); }));
    // The history switch: the handler hears the current value at once, then each change to
    // another value.
    transcriptHistoryToggleSubscription_ = settings_.localTranscriptHistoryEnabledChanges().connect(
        [this, last = settings_.localTranscriptHistoryEnabled()](const bool& enabled) mutable {
            // `last` lives in the closure and starts at the value read on subscribing. Starting
            // from true, the reports true, false, false lead to one handler call, with false.
            if (enabled == last) {
                return;
            }
            // Updated before the handler runs, so a repeated report of the same value arriving
            // during that call is filtered too.
            last = enabled;
            handleTranscriptHistorySettingChange(enabled);
        });
    // The subscription ignores a value equal to the initial one, so the starting state has to be
    // applied by this direct call.
    handleTranscriptHistorySettingChange(settings_.localTranscriptHistoryEnabled());
    deps_.buttonMapping.setHost(this);
    installRemoteTransportCallbacks();
}

// These three hold the model by address and are cut off before any member is destroyed. The cast
// is valid because the constructor puts a BridgeDelegate into the base-typed pointer.
BridgeAppModel::~BridgeAppModel() {
    deps_.buttonMapping.setHost(nullptr);
    static_cast<BridgeDelegate&>(*bridgeDelegate_).detach();
    audioOutput_.setOnConfigurationChange({});
}

foundation::LocalizedMessage BridgeAppModel::audioStatus() const {
    return audioRouting_.audioStatus();
}

void BridgeAppModel::onMain(std::function<void()> task) {
    mainQueue_.post(guard_.wrap(std::move(task)));
}

// Without a snapshot the answer is false, so a permission not yet read counts as not granted, as
// does any state other than granted. accessibilityGranted follows the same rule.
bool BridgeAppModel::inputMonitoringGranted() const {
    const auto snapshot = deps_.permissions.latest();
    return snapshot && snapshot->inputMonitoring == desktop::PermissionState::granted;
}

bool BridgeAppModel::accessibilityGranted() const {
    const auto snapshot = deps_.permissions.latest();
    return snapshot && snapshot->accessibility == desktop::PermissionState::granted;
}

void BridgeAppModel::handleSystemAudioLifecycleEvent(voice::SystemAudioLifecycleEvent event) {
    audioRouting_.handleSystemAudioLifecycleEvent(event);
}

voice::PreferredInputSourceMonitor& BridgeAppModel::preferredInputSourceMonitor() {
    if (!preferredInputSourceMonitor_) {
        // A copy, so that replacing the voice tool reader leaves the operations in `deps_` as they
        // were given.
        auto operations = deps_.inputSourceOperations;
        // The token is tested before the settings are touched through `this`; once the model has
        // gone, the reader returns a default-constructed tool.
        operations.voiceTool = [this, token = guard_.token()] {
            return token ? settings_.onboardingVoiceTool() : foundation::OnboardingVoiceTool{};
        };
        preferredInputSourceMonitor_ =
            std::make_unique<voice::PreferredInputSourceMonitor>(std::move(operations), logger_);
    }
    return *preferredInputSourceMonitor_;
}

voice::VoiceInputDestinationCoordinator& BridgeAppModel::voiceInputDestinationCoordinator() {
    if (!voiceInputDestinationCoordinator_) {
        voiceInputDestinationCoordinator_ =
            std::make_unique<voice::VoiceInputDestinationCoordinator>(
                0.05, 5.0, remote::mainQueueStepScheduler(mainQueue_), deps_.destinationReader,
                guard_.wrap([this](voice::VoiceInputDestinationState state) {
                    updateVoiceInputDestinationStatus(state);
                }),
                logger_, deps_.applicationAliases);
    }
    return *voiceInputDestinationCoordinator_;
}

voice::VoiceFnTapSessionController& BridgeAppModel::voiceFnTapSession() {
    if (!voiceFnTapSession_) {
        const auto token = guard_.token();
        // The operations are filled in by position, so their order here must match the member
        // order of the struct.
        voice::VoiceFnTapSessionController::Operations operations{
            remote::mainQueueStepScheduler(mainQueue_),
            [this, token](std::function<void(voice::VoiceInputDestinationWaitResult)> completion) {
                // With the model gone there is no coordinator to ask, so the session gets an
                // immediate wait instead of one that depends on a later completion.
                if (!token) {
                    return voice::VoiceInputDestinationWait::immediate();
                }
                return voiceInputDestinationCoordinator().request(std::move(completion));
            },
            [this](bool pressed) { return postVoiceFnTapKey(pressed); },
            guard_.wrap(
                [this](std::span<const std::int16_t> samples) { writeVoiceFnTapAudio(samples); }),
            [this, token](std::function<void()> completion) {
                if (!token) {
                    // Nothing is left to drain once the model has gone, but the completion still
                    // runs so that the caller is not left waiting for it.
                    completion();
                    return;
                }
                drainVoiceFnTapAudio(std::move(completion));
            },
            guard_.wrap(
                [this](voice::VoiceFnTapFailure failure) { handleVoiceFnTapFailure(failure); }),
        };
        // At most five seconds of the remote's voice wait for the dictation tool, counted at the
        // rate the virtual microphone plays them.
        constexpr std::size_t kMaximumPreRollSeconds = 5;
        // The pre-roll limit is a number of samples, not seconds: at a rate of 48,000 per second,
        // for example, it would be 5 × 48,000 = 240,000. The operations are moved in, so the local
        // must not be used afterwards.
        voiceFnTapSession_ = std::make_unique<voice::VoiceFnTapSessionController>(
            0.15, 0.12, kMaximumPreRollSeconds * voice::VirtualAudioOutput::kSampleRate,
            std::move(operations));
    }
    return *voiceFnTapSession_;
}

}  // namespace farvox::model
