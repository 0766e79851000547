/*
 * Starts and stops the model and reapplies the HID mapping after permission changes or an update.
 * The started_ flag makes a repeated start harmless and keeps permission changes and delayed
 * recovery from acting on a stopped model. Shutdown runs in a fixed order: features and recordings
 * first, then audio, Bluetooth bridges and remote transports, and finally the voice key, HID
 * monitors and audio output.
 */
#include "app/model/BridgeAppModel.h"
#include "platform/core/RawValueTable.h"

#include <utility>

namespace farvox::model {

namespace {}  // namespace

void BridgeAppModel::start() {
    if (started_) {
        return;
    }
    started_ = true;
    // The Bluetooth bridges start from the callback handed to audio startup, not directly here.
    audioRouting_.scheduleAudioStartup(guard_.wrap([this] { startBluetoothBridges(); }));
    refreshVoiceTrigger(true);
    log("APP START version=" +
        (deps_.version.empty() ? std::string("development") : deps_.version) +
        " rc003_test=" + core::logBool(deps_.rc003VoiceExtensionTestEnabled));
}

void BridgeAppModel::stop() {
    // 1–5 run whether or not the model was started.
    privateFeature_.stop();
    macroFeature_.stop();
    preferredInputSourceMonitor().stop(false);
    transcriptCaptureCoordinator().cancel("external");
    auto& recording = recordingAssetCoordinator();
    if (recording.isRecording()) {
        recording.finishSession(mainQueue_.clock().now(), "app_stop");
    }
    stopRecordingPlayback();
    if (!started_) {
        return;
    }
    started_ = false;
    // 7–13.
    deps_.buttonMapping.cancelHIDMappingRecovery("app_stop");
    completedUpdateHIDRecoveryWorkItem_.cancel();
    audioRouting_.stopForShutdown();
    stopLongRecording("app_stop");
    finishRC003Extension("app_stop");
    // 14–16.
    auto& destination = voiceInputDestinationCoordinator();
    // A waiting request is finished as cancelled, so it is not left without a result.
    if (destination.pendingRequest()) {
        destination.finish(voice::VoiceInputDestinationWaitResult::cancelled(
            voice::VoiceInputDestinationCancellation::superseded));
    }
    voiceFnTapSession().reset();
    // Bridges are stopped while the model still owns them; the containers are emptied only after
    // the active, discovery and retired ones have been stopped.
    for (auto& [id, bridge] : bluetoothBridges_) {
        bridge->stop();
    }
    if (discoveryBluetoothBridge_) {
        discoveryBluetoothBridge_->stop();
    }
    for (auto& bridge : retiredBridges_) {
        bridge->stop();
    }
    bluetoothBridges_.clear();
    bluetoothBridgeStates_.clear();
    discoveryBluetoothBridge_.reset();
    retiredBridges_.clear();
    activeBluetoothVoiceDeviceIdentifier_.reset();
    // 17–18.
    stopRemoteTransports();
    // 19–22.
    bluetoothVoiceActive_ = false;
    ++mobileVoiceLifecycle_.stopGeneration;
    mobileVoiceLifecycle_.activeSource.reset();
    mobileVoiceLifecycle_.stoppingSource.reset();
    // Must be read before the reset on the next line, because it decides whether the stored reply
    // is sent.
    const bool restartPending = mobileVoiceLifecycle_.pendingRestartSource.has_value();
    mobileVoiceLifecycle_.pendingRestartSource.reset();
    // The exchange empties the member before the reply is called, so the reply cannot be sent
    // twice. Without a pending restart it is dropped unsent.
    if (auto reply = std::exchange(pendingMobileVoiceRestartCompletion_, {});
        reply && restartPending) {
        reply(transports::RemoteVoiceStartResult::unavailable);
    }
    voiceSessionUsageSource_.reset();
    forceReleaseVoiceKey();
    // 23–27.
    deps_.buttonMapping.stopHIDMonitors();
    audioRouting_.stopOutputForShutdown();
    deps_.voiceFunctionMapper.restore();
    log("APP STOP");
}

void BridgeAppModel::handlePermissionChange() {
    const bool input = inputMonitoringGranted();
    const bool accessibility = accessibilityGranted();
    if (!started_) {
        return;
    }
    // With custom mapping off, the voice key in function mode and tap mode off, permissions matter
    // only while the voice key still has owners.
    const bool matters = settings_.customMappingEnabled() ||
                         settings_.voiceKeyMode() != foundation::VoiceKeyMode::function ||
                         settings_.voiceFnTapModeEnabled();
    if (matters && !appliedHIDPermissionSnapshot_) {
        return;
    }
    if (!matters && (!appliedHIDPermissionSnapshot_ || voiceKeyLatch_.owners.empty())) {
        return;
    }
    // Both returns above rule out an empty snapshot, which makes this dereference valid.
    const auto old = *appliedHIDPermissionSnapshot_;
    if (old.inputMonitoringGranted == input && old.accessibilityGranted == accessibility) {
        return;
    }
    log(std::string("HID PERMISSIONS changed input=") + core::logBool(old.inputMonitoringGranted) +
        "->" + core::logBool(input) + " accessibility=" + core::logBool(old.accessibilityGranted) +
        "->" + core::logBool(accessibility) + " recovery=apply_settings");
    refreshVoiceTrigger(true);
}

void BridgeAppModel::scheduleHIDRecoveryAfterUpdate(double delaySeconds) {
    if (!started_ || !settings_.customMappingEnabled()) {
        return;
    }
    // A newer request replaces one still waiting, so two calls in quick succession lead to one
    // recovery.
    completedUpdateHIDRecoveryWorkItem_.cancel();
    deps_.buttonMapping.stopHIDMonitors();
    // The cast cuts off fractions: 1.5 seconds is logged as 1500.
    log("HID UPDATE RECOVERY scheduled delay_ms=" +
        std::to_string(static_cast<std::int64_t>(delaySeconds * 1000)));
    completedUpdateHIDRecoveryWorkItem_ = core::ScheduledTask(
        mainQueue_, mainQueue_.postAfter(core::seconds(delaySeconds), guard_.wrap([this] {
            // Checked again because the model may have stopped, or custom mapping been switched
            // off, during the delay.
            if (!started_ || !settings_.customMappingEnabled()) {
                return;
            }
            completedUpdateHIDRecoveryWorkItem_ = {};
            refreshVoiceTrigger(true);
            log("HID UPDATE RECOVERY applied");
        })));
}

}  // namespace farvox::model
