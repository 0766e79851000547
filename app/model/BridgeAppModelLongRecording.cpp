/*
 * Turns a long recording from the Bluetooth remote on and off, and runs a separate test that keeps
 * a remote's microphone open past its own stops. Both ask a bridge to open the microphone, then
 * wait for the stream under a timer. A generation counter for each makes callbacks from an earlier
 * attempt do nothing. In the test, the first audio of a segment starts the periodic extend, a
 * physical stop leads to a reopen request, and finishRC003Extension ends it from whichever state
 * it is in.
 */
#include <string>

#include "app/model/BridgeAppModel.h"

namespace farvox::model {

using remote::XiaomiBluetoothBridge;

namespace {

// Long recording: how long the remote has to start streaming after the open request.
constexpr double kLongRecordingOpenSeconds = 5.0;
// The extension test: MIC_EXTEND period, reopen wait and the whole test's limit.
constexpr double kExtensionPeriodSeconds = 8.0;
constexpr double kExtensionReopenSeconds = 5.0;
// Being an int, it is logged as 120 by std::to_string, where a double would give 120.000000.
constexpr int kExtensionDeadlineSeconds = 120;

}  // namespace

// False covers three cases alike: an action that is not handled here, the feature being switched
// off, and a start that was rejected. handleMobileRemoteCommand counts the press only on true.
bool BridgeAppModel::performInternalAction(foundation::ButtonAction action) {
    if (action != foundation::ButtonAction::toggleLongRecording) {
        return false;
    }
    if (!settings_.experimentalContinuousRecordingEnabled()) {
        log("LONG RECORDING ignored feature_enabled=false");
        return false;
    }
    return toggleLongRecording();
}

// True after a start means only that the open request was accepted; the stream may still fail to
// come, which the open timeout handles.
bool BridgeAppModel::toggleLongRecording() {
    // Tested before the start conditions, because during a running stream bluetoothVoiceActive_
    // would reject the very press that should stop it.
    if (longRecordingRequested_) {
        stopLongRecording("button_toggle");
        return true;
    }
    const bool mobileVoice = mobileVoiceLifecycle_.activeSource.has_value();
    if (!isConnected_.value() || bluetoothVoiceActive_ || mobileVoice) {
        log(std::string("LONG RECORDING rejected connected=") +
            core::logBool(isConnected_.value()) +
            " audio_ready=" + core::logBool(audioRouting_.isAudioOutputReady()) +
            " bluetooth_voice=" + core::logBool(bluetoothVoiceActive_) +
            " mobile_voice=" + core::logBool(mobileVoice));
        return false;
    }
    if (!audioRouting_.checkAudioHealth("long_recording_start")) {
        // The other three values can be written as literals: the check above has already returned
        // for a lost connection and for either kind of voice.
        log("LONG RECORDING rejected connected=true audio_ready=false bluetooth_voice=false "
            "mobile_voice=false");
        return false;
    }
    // The number and the flag are set before openMicrophone(), so anything that runs during the
    // call already sees this attempt as requested.
    const std::uint64_t generation = ++longRecordingGeneration_;
    longRecordingRequested_ = true;
    auto* bridge = selectedBluetoothBridge();
    if (bridge != nullptr && bridge->openMicrophone()) {
        scheduleLongRecordingOpenTimeout(generation);
        log("LONG RECORDING opening generation=" + std::to_string(generation));
        return true;
    }
    longRecordingRequested_ = false;
    // Raised a second time so that nothing tied to the failed attempt still matches. From 4, the
    // attempt runs as 5 and its failure leaves 6.
    ++longRecordingGeneration_;
    longRecordingOpenTimer_.cancel();
    longRecordingCloseTimer_.cancel();
    log("LONG RECORDING finished reason=open_rejected");
    return false;
}

void BridgeAppModel::scheduleLongRecordingOpenTimeout(std::uint64_t generation) {
    longRecordingOpenTimer_ = core::ScheduledTask(
        mainQueue_, mainQueue_.postAfter(
                        core::seconds(kLongRecordingOpenSeconds), guard_.wrap([this, generation] {
                            longRecordingOpenTimer_ = {};
                            // There is nothing to time out if the request was withdrawn, a newer
                            // attempt has taken over, or the stream has already started.
                            if (!longRecordingRequested_ ||
                                generation != longRecordingGeneration_ || bluetoothVoiceActive_) {
                                return;
                            }
                            stopLongRecording("open_timeout");
                        })));
}

// Looks the remembered pointer up among the bridges the model holds. It is only compared, not
// dereferenced, so a bridge that has since been destroyed gives null here instead of a dangling
// pointer.
XiaomiBluetoothBridge* BridgeAppModel::rc003VoiceExtensionBridge() const {
    const auto* wanted = rc003VoiceExtensionBridge_;
    if (wanted == nullptr) {
        return nullptr;
    }
    for (const auto& [id, bridge] : bluetoothBridges_) {
        if (bridge.get() == wanted) {
            return bridge.get();
        }
    }
    if (discoveryBluetoothBridge_.get() == wanted) {
        return discoveryBluetoothBridge_.get();
    }
    // A bridge may be retired while the test runs; finding it here still lets finishRC003Extension
    // close its microphone.
    for (const auto& bridge : retiredBridges_) {
        if (bridge.get() == wanted) {
            return bridge.get();
        }
    }
    return nullptr;
}

bool BridgeAppModel::isAwaitedRC003Reopen(const XiaomiBluetoothBridge& bridge) const {
    return deps_.rc003VoiceExtensionTestEnabled && rc003VoiceExtensionActive_ &&
           rc003VoiceExtensionAwaitingReopen_ && rc003VoiceExtensionBridge_ == &bridge;
}

// Does not start the extend timer: that waits until noteRC003ExtensionAudio sees the first audio.
void BridgeAppModel::startRC003Extension(XiaomiBluetoothBridge& bridge) {
    rc003VoiceExtensionActive_ = true;
    rc003VoiceExtensionAwaitingReopen_ = false;
    rc003VoiceExtensionDidReceiveAudio_ = false;
    rc003VoiceExtensionBridge_ = &bridge;
    ++rc003VoiceExtensionGeneration_;
    // The deadline covers the whole test, across physical stops and reopens.
    rc003VoiceExtensionDeadlineTimer_ = core::ScheduledTask(
        mainQueue_,
        mainQueue_.postAfter(core::seconds(kExtensionDeadlineSeconds), guard_.wrap([this] {
            rc003VoiceExtensionDeadlineTimer_ = {};
            // No generation is compared, because each physical stop raises it and the deadline has
            // to outlast those stops. finishRC003Extension cancels this timer instead.
            if (rc003VoiceExtensionActive_) {
                finishRC003Extension("safe_timeout");
            }
        })));
    log("RC003 EXTENSION test_started max_duration_s=" + std::to_string(kExtensionDeadlineSeconds));
}

// Prepares for the next segment of the same test. With both flags down, the next audio batch
// counts as the first again and rearms the extend timer; the deadline keeps running from the start
// of the test.
void BridgeAppModel::continueRC003ExtensionSegment() {
    rc003VoiceExtensionAwaitingReopen_ = false;
    rc003VoiceExtensionDidReceiveAudio_ = false;
    rc003VoiceExtensionOpenTimer_.cancel();
    log("RC003 EXTENSION physical_segment_reopened trace=" +
        std::to_string(bluetoothVoiceTrace_.activeTraceID.value_or(0)));
}

void BridgeAppModel::noteRC003ExtensionAudio(const XiaomiBluetoothBridge& bridge,
                                             std::size_t sampleCount) {
    // Only the first batch of a segment from the tested bridge gets past this, so later batches
    // neither log nor touch the timer.
    if (!deps_.rc003VoiceExtensionTestEnabled || !rc003VoiceExtensionActive_ ||
        rc003VoiceExtensionBridge_ != &bridge || rc003VoiceExtensionAwaitingReopen_ ||
        rc003VoiceExtensionDidReceiveAudio_) {
        return;
    }
    // Must be set before the call below, which returns without arming a timer while it is false.
    rc003VoiceExtensionDidReceiveAudio_ = true;
    scheduleRC003ExtensionTimer();
    log("RC003 EXTENSION AUDIO_READY session_segment=" +
        std::to_string(bluetoothVoiceTrace_.activeTraceID.value_or(0)) +
        " samples=" + std::to_string(sampleCount));
}

// Holds at most one tick at a time. With first audio at 0 s, extends go out at about 8, 16 and 24
// s until a stop or the deadline.
void BridgeAppModel::scheduleRC003ExtensionTimer() {
    if (rc003VoiceExtensionTimer_.isArmed() || !rc003VoiceExtensionActive_ ||
        rc003VoiceExtensionAwaitingReopen_ || !rc003VoiceExtensionDidReceiveAudio_ ||
        rc003VoiceExtensionBridge() == nullptr) {
        return;
    }
    const std::uint64_t generation = rc003VoiceExtensionGeneration_;
    rc003VoiceExtensionTimer_ =
        core::ScheduledTask(mainQueue_, mainQueue_.postAfter(core::seconds(kExtensionPeriodSeconds),
                                                             guard_.wrap([this, generation] {
                                                                 // Repeats until cancelled: the
                                                                 // next tick first.
                                                                 rc003VoiceExtensionTimer_ = {};
                                                                 // The handle is already empty, so the isArmed()
                                                                 // check lets the next tick through. If the send
                                                                 // below fails, finishRC003Extension cancels that
                                                                 // tick.
                                                                 scheduleRC003ExtensionTimer();
                                                                 sendRC003MicExtend(generation);
                                                             })));
}

void BridgeAppModel::sendRC003MicExtend(std::uint64_t generation) {
    auto* bridge = rc003VoiceExtensionBridge();
    if (bridge == nullptr || !rc003VoiceExtensionActive_ || rc003VoiceExtensionAwaitingReopen_ ||
        generation != rc003VoiceExtensionGeneration_ || !rc003VoiceExtensionDidReceiveAudio_) {
        return;
    }
    if (bridge->extendMicrophone()) {
        log("RC003 EXTENSION MIC_EXTEND sent");
        return;
    }
    log("RC003 EXTENSION MIC_EXTEND failed");
    finishRC003Extension("extend_rejected");
}

// True means the test has taken over the stop, even if the reopen was refused; false leaves it to
// the caller. The voice session and key are not touched while a reopen is pending, so the segments
// share one session.
bool BridgeAppModel::handleRC003ExtensionPhysicalStop(XiaomiBluetoothBridge& bridge) {
    if (!deps_.rc003VoiceExtensionTestEnabled || !rc003VoiceExtensionActive_ ||
        rc003VoiceExtensionBridge_ != &bridge) {
        return false;
    }
    // Cleared before a possible finishRC003Extension below, which then cleans up at once instead
    // of asking a stopped stream to close.
    bluetoothVoiceActive_ = false;
    loggedBluetoothVoiceAudioDeviceIdentifier_.reset();
    rc003VoiceExtensionAwaitingReopen_ = true;
    rc003VoiceExtensionDidReceiveAudio_ = false;
    rc003VoiceExtensionTimer_.cancel();
    // Makes an extend tick of the old segment stale, and gives the reopen timeout a number of its
    // own.
    const std::uint64_t generation = ++rc003VoiceExtensionGeneration_;
    const bool requested = bridge.openMicrophone();
    if (requested) {
        rc003VoiceExtensionOpenTimer_ = core::ScheduledTask(
            mainQueue_, mainQueue_.postAfter(core::seconds(kExtensionReopenSeconds),
                                             guard_.wrap([this, generation] {
                                                 rc003VoiceExtensionOpenTimer_ = {};
                                                 if (rc003VoiceExtensionActive_ &&
                                                     rc003VoiceExtensionAwaitingReopen_ &&
                                                     generation == rc003VoiceExtensionGeneration_) {
                                                     finishRC003Extension("reopen_timeout");
                                                 }
                                             })));
    } else {
        finishRC003Extension("reopen_rejected");
    }
    // After a refused reopen the logged generation is one above the captured one, because
    // finishRC003Extension raised it again.
    log(std::string("RC003 EXTENSION physical_stop reopen_requested=") + core::logBool(requested) +
        " generation=" + std::to_string(rc003VoiceExtensionGeneration_));
    return true;
}

void BridgeAppModel::finishRC003Extension(const std::string& reason) {
    if (!rc003VoiceExtensionActive_ && !rc003VoiceExtensionAwaitingReopen_) {
        return;
    }
    // Looked up now, since the remembered pointer is cleared further down.
    auto* bridge = rc003VoiceExtensionBridge();
    const bool streaming = bluetoothVoiceActive_;
    // Cleared before closeMicrophone(), so that the stop it brings makes
    // handleRC003ExtensionPhysicalStop return false instead of reopening.
    rc003VoiceExtensionActive_ = false;
    rc003VoiceExtensionAwaitingReopen_ = false;
    rc003VoiceExtensionDidReceiveAudio_ = false;
    ++rc003VoiceExtensionGeneration_;
    rc003VoiceExtensionTimer_.cancel();
    rc003VoiceExtensionOpenTimer_.cancel();
    rc003VoiceExtensionDeadlineTimer_.cancel();
    rc003VoiceExtensionBridge_ = nullptr;
    if (streaming) {
        // The remote's stop then ends the session as an ordinary stream end.
        if (bridge != nullptr) {
            bridge->closeMicrophone();
        }
        log("RC003 EXTENSION stopping reason=" + reason + " close_requested=true");
        return;
    }
    // With no stream running, no stop will follow to clean up, so the key and the session are
    // released here. bluetoothVoiceActive_ must be false by then, or endVoiceSession returns
    // early.
    activeBluetoothVoiceDeviceIdentifier_.reset();
    bluetoothVoiceActive_ = false;
    voiceFnTapSession().voiceEnded();
    if (!setVoiceKeyHeld(false, false, Owner::bluetooth)) {
        forceReleaseVoiceKey();
    }
    endVoiceSession(true);
    log("RC003 EXTENSION finished reason=" + reason);
}

}  // namespace farvox::model
