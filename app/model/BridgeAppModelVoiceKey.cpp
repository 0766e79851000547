/*
 * Decides how the remote's voice key acts on the computer and posts the matching key presses. The
 * mode is either fn, held directly or worked through a tap session, or a command key.
 * refreshVoiceTrigger is the centre: it compares settings, permissions and hardware mapping, and
 * mode changes and failures lead back to it. The latch records who holds the key and
 * heldVoiceKeyMode_ which key went down, so the two must change together. A tap session has to be
 * idle before another mode's mapping is applied, which is why several steps continue in a
 * completion. Stopping a long recording is handled here as well.
 */
#include "app/automation/KeyLabels.h"
#include "app/automation/KeyTable.h"
#include "app/foundation/LocalizationStore.h"
#include "app/model/BridgeAppModel.h"
#include "platform/core/RawValueTable.h"

namespace farvox::model {

using foundation::VoiceKeyMode;

namespace {

std::string raw(VoiceKeyMode mode) {
    return std::string(core::rawValue(mode));
}

// Everything but fn is a command key: the hardware key is silenced, the model posts a key in its
// place, and the press opens an input-source session of its own.
bool isCommand(VoiceKeyMode mode) {
    return mode != VoiceKeyMode::function;
}

// A voice key status; the dictation key's texts name the key it is.
foundation::LocalizedMessage voiceKeyStatus(std::string key, foundation::AppSettings& settings) {
    const foundation::LocalizationStore localization(settings);
    return {std::move(key), {automation::dictationKeyName(settings.dictationKey(), localization)}};
}

}  // namespace

// Posts one key event and returns false if nothing could be sent. The fn mode uses the user's
// dictation key code as it is; a command mode looks its key up in the key table, and a key without
// an evdev code is not posted.
bool BridgeAppModel::postVoiceKey(VoiceKeyMode mode, bool down) {
    std::optional<std::uint16_t> code;
    if (mode == VoiceKeyMode::function) {
        code = settings_.dictationKey();
    } else {
        code = automation::KeyTable(settings_.dictationKey()).evdevCode(foundation::keyCode(mode));
    }
    if (!code) {
        return false;
    }
    const desktop::KeyEvent event{*code, down};
    return deps_.keyPoster.postKeys({&event, 1});
}

void BridgeAppModel::stopTapSession(std::function<void()> completion) {
    auto& session = voiceFnTapSession();
    session.setEnabled(false);
    // Both values are read before stop, which may change them. Suppression is asked for only if
    // the remote has not ended yet and the session is past idle; an idle session or an ended
    // remote gives false.
    const bool remoteEnded = session.remoteEnded();
    const bool suppress = !remoteEnded && session.phase().kind !=
                                              voice::VoiceFnTapSessionController::Phase::Kind::idle;
    session.stop(remoteEnded, suppress, std::move(completion));
}

// Brings everything into line with the current settings and permissions and can be called again at
// will. allowModeFallback tells whether a failed mapping may change the user's chosen mode; the
// mode changes below pass true.
void BridgeAppModel::refreshVoiceTrigger(bool allowModeFallback) {
    // 1–3: permissions, the forced release and the input-source monitor.
    appliedHIDPermissionSnapshot_ =
        HIDPermissionSnapshot{inputMonitoringGranted(), accessibilityGranted()};
    // Without accessibility later key events are refused, so a key still held is let go now.
    if (!appliedHIDPermissionSnapshot_->accessibilityGranted) {
        forceReleaseVoiceKey();
    }
    if (appliedHIDPermissionSnapshot_->inputMonitoringGranted && started_) {
        preferredInputSourceMonitor().startMonitoring();
    } else {
        // A command key that is still down has an explicit session open, which its release will
        // end; the monitor is told to keep it.
        const bool keepExplicit =
            !voiceKeyLatch_.owners.empty() && heldVoiceKeyMode_ && isCommand(*heldVoiceKeyMode_);
        preferredInputSourceMonitor().stop(keepExplicit);
    }
    // 4: long recording needs the mapping and the feature.
    if (!settings_.customMappingEnabled()) {
        stopLongRecording("mapping_disabled");
    }
    if (!settings_.experimentalContinuousRecordingEnabled()) {
        stopLongRecording("feature_disabled");
    }
    // 5: the tap mode exists only with fn.
    const VoiceKeyMode mode = settings_.voiceKeyMode();
    const bool accessibility = accessibilityGranted();
    // The setting alone is not enough: with a command mode it is taken back, so that the stored
    // value matches what runs.
    const bool tapMode = settings_.voiceFnTapModeEnabled() && mode == VoiceKeyMode::function;
    if (settings_.voiceFnTapModeEnabled() != tapMode) {
        settings_.setVoiceFnTapModeEnabled(tapMode);
    }
    // 6: a tap session still running ends first; the refresh continues once it is idle.
    auto& session = voiceFnTapSession();
    const bool sessionIdle =
        session.phase().kind == voice::VoiceFnTapSessionController::Phase::Kind::idle &&
        !session.functionKeyIsPressed() && !session.suppressAudioUntilRemoteStop();
    // Nothing below has run yet, so the mapping stays as it is until the session has ended. The
    // second pass starts from the top and reads settings and permissions anew, as they may have
    // changed meanwhile.
    if (!tapMode && !sessionIdle) {
        stopTapSession(
            guard_.wrap([this, allowModeFallback] { refreshVoiceTrigger(allowModeFallback); }));
        return;
    }
    // 7–8.
    deps_.buttonMapping.requestMissingPermissions(tapMode, mode);
    // While voice is streaming the mode is kept even if the caller allows a change.
    const bool fallbackAllowed = allowModeFallback && !isStreaming_.value();
    auto& mapper = deps_.voiceFunctionMapper;
    bool powerKeySuppressed = false;
    if (mode == VoiceKeyMode::function && tapMode && accessibility) {
        // Tap mode needs the hardware key silenced, because the session posts the key itself; the
        // session is enabled only once the mapper confirms it.
        powerKeySuppressed = applyVoiceKeyMapping(true);
        if (mapper.isVoiceKeyNeutralized()) {
            session.setEnabled(true);
        } else if (!fallbackAllowed) {
            log(isStreaming_.value()
                    ? "VOICE FN TAP mode_preserved reason=voice_active_mapping_failed"
                    : "VOICE FN TAP mode_preserved reason=voice_start_mapping_failed");
        } else if (mapper.matchedServiceCount() > 0) {
            // A device was found but its key could not be silenced, so tap mode is given up for
            // plain fn, with the hardware key left working.
            settings_.setVoiceFnTapModeEnabled(false);
            stopTapSession();
            powerKeySuppressed = applyVoiceKeyMapping(false);
        } else {
            // No device matched, so nothing is wrong with the mode itself: the setting stays on
            // and recovery is scheduled to try again.
            stopTapSession();
            deps_.buttonMapping.scheduleHIDMappingRecovery();
            log("VOICE FN TAP mode_pending_mapping reason=no_matching_service");
        }
    } else if (mode == VoiceKeyMode::function) {
        // Tap mode can reach this branch only when accessibility is missing, since the branch
        // above takes the other case.
        if (tapMode) {
            settings_.setVoiceFnTapModeEnabled(false);
        }
        stopTapSession();
        powerKeySuppressed = applyVoiceKeyMapping(false);
    } else {
        powerKeySuppressed = applyVoiceKeyMapping(true);
        const bool matched = mapper.matchedServiceCount() > 0;
        if (mapper.isVoiceKeyNeutralized()) {
            // The key is silenced, but without accessibility no replacement can be posted. This
            // status overwrites the enabled one that applyVoiceKeyMapping may just have published.
            if (!accessibility) {
                publish(voiceShortcutStatus_,
                        foundation::LocalizedMessage{"connection.voice_key_mode.command_permission",
                                                     {}});
                log("VOICE KEY mode_pending_permission mode=" + raw(mode));
            }
        } else if (!matched) {
            if (accessibility) {
                publish(voiceShortcutStatus_,
                        foundation::LocalizedMessage{"voice_button.status.waiting", {}});
                log("VOICE KEY mode_pending_mapping reason=no_matching_service mode=" + raw(mode));
            } else {
                publish(voiceShortcutStatus_,
                        foundation::LocalizedMessage{"connection.voice_key_mode.command_permission",
                                                     {}});
                log("VOICE KEY mode_pending_permission_and_mapping mode=" + raw(mode));
            }
        } else if (isStreaming_.value()) {
            publish(voiceShortcutStatus_,
                    foundation::LocalizedMessage{"voice_button.status.waiting", {}});
            log("VOICE KEY mode_preserved reason=voice_active_mapping_failed mode=" + raw(mode));
        } else if (fallbackAllowed) {
            // Last resort for a command mode: a device matched, its key could not be silenced and
            // no voice is running. The setting goes to fn and the mapping is applied again without
            // silencing; mode still holds the old value for the log.
            settings_.setVoiceKeyMode(VoiceKeyMode::function);
            log("VOICE KEY mode_fallback reason=voice_mapping_failed mode=" + raw(mode));
            powerKeySuppressed = applyVoiceKeyMapping(false);
        } else {
            publish(voiceShortcutStatus_,
                    foundation::LocalizedMessage{"voice_button.status.waiting", {}});
            log("VOICE KEY mode_preserved reason=voice_start_mapping_failed mode=" + raw(mode));
        }
    }
    // 9.
    deps_.buttonMapping.applyButtonMapping(powerKeySuppressed);
    if (mapper.matchedServiceCount() > 0) {
        deps_.buttonMapping.completeHIDMappingRecovery();
    }
}

// Applies the mapping and returns whether the power key is suppressed, which the callers pass on
// to applyButtonMapping. With custom mapping off the answer is true whatever the mapper says.
bool BridgeAppModel::applyVoiceKeyMapping(bool neutralizeVoiceKey) {
    auto& mapper = deps_.voiceFunctionMapper;
    const bool applied = mapper.apply(settings_.customMappingEnabled(), neutralizeVoiceKey);
    // During a stream the status belongs to the pressed key, so a mapping applied meanwhile leaves
    // it alone.
    if (!isStreaming_.value()) {
        publish(isVoiceTriggerEnabled_, applied);
        publish(voiceShortcutStatus_,
                applied ? voiceKeyStatus(
                              "voice_button.status." + raw(settings_.voiceKeyMode()) + "_enabled",
                              settings_)
                        : foundation::LocalizedMessage{"voice_button.status.waiting", {}});
    }
    return settings_.customMappingEnabled() ? mapper.isPowerKeySuppressed() : true;
}

// Records one owner's hold or release and posts a key event only when the latch reports an edge.
// True means the request is settled, even if there was nothing to post.
bool BridgeAppModel::setVoiceKeyHeld(bool held, bool includeFunctionKey, Owner owner) {
    // A release uses the mode that went down, not the current setting; otherwise a mode change
    // during the hold would lift the wrong key and leave the first one pressed.
    const VoiceKeyMode mode =
        held ? settings_.voiceKeyMode() : heldVoiceKeyMode_.value_or(settings_.voiceKeyMode());
    // Returns before the latch is touched, so an owner that leaves fn to others is not recorded as
    // holding it.
    if (!includeFunctionKey && mode == VoiceKeyMode::function) {
        return true;
    }
    const auto edge = voiceKeyLatch_.set(held, owner);
    if (edge == foundation::VoiceFunctionKeyLatch::Edge::none) {
        return true;
    }
    const bool down = edge == foundation::VoiceFunctionKeyLatch::Edge::down;
    // The latch has already changed at this point, so if accessibility is missing or the post
    // fails, the change must be undone below.
    if (accessibilityGranted() && postVoiceKey(mode, down)) {
        if (isCommand(mode)) {
            if (down) {
                preferredInputSourceMonitor().beginSession(
                    "voice_session_start",
                    voice::PreferredInputSourceMonitor::Owner::explicitVoice);
                // Set only after the press was posted, so a recorded mode stands for a key that
                // went down.
                heldVoiceKeyMode_ = mode;
            } else {
                preferredInputSourceMonitor().endSession(
                    "voice_session_end", voice::PreferredInputSourceMonitor::Owner::explicitVoice);
                heldVoiceKeyMode_.reset();
            }
        } else {
            heldVoiceKeyMode_ = down ? std::optional(VoiceKeyMode::function) : std::nullopt;
        }
        publish(isVoiceTriggerEnabled_, !down);
        publish(voiceShortcutStatus_, voiceKeyStatus("voice_button.status." + raw(mode) +
                                                         (down ? "_pressed" : "_released"),
                                                     settings_));
        log("VOICE KEY mode=" + raw(mode) + (down ? " DOWN" : " UP"));
        return true;
    }
    // The latch goes back to what it was.
    if (down) {
        // After a failed press the owner is removed, so the next try gives an edge again; after a
        // failed release it is put back, since the key is still down and has to be let go later.
        voiceKeyLatch_.owners.erase(owner);
    } else {
        voiceKeyLatch_.owners.insert(owner);
    }
    log("VOICE KEY " + raw(mode) + (down ? " DOWN" : " UP") + " failed");
    return false;
}

// Lifts the key for all owners at once. False means the key may still be down, and setVoiceKeyMode
// then refuses to change the mode.
bool BridgeAppModel::forceReleaseVoiceKey() {
    if (voiceKeyLatch_.owners.empty()) {
        heldVoiceKeyMode_.reset();
        return true;
    }
    // Owners without a recorded mode leave it unknown which key to lift, so nothing is posted or
    // cleared.
    if (!heldVoiceKeyMode_) {
        return false;
    }
    const VoiceKeyMode mode = *heldVoiceKeyMode_;
    // Without accessibility the key-up is posted all the same and the release counts as forced.
    const bool forced = !accessibilityGranted();
    if (!postVoiceKey(mode, false)) {
        return false;
    }
    // Cleared only after the key-up went out; after a failed post, latch and mode stay and the
    // release can be tried again.
    voiceKeyLatch_.owners.clear();
    heldVoiceKeyMode_.reset();
    if (isCommand(mode)) {
        preferredInputSourceMonitor().endSession(
            "voice_session_end", voice::PreferredInputSourceMonitor::Owner::explicitVoice);
    }
    publish(isVoiceTriggerEnabled_, true);
    publish(voiceShortcutStatus_,
            voiceKeyStatus("voice_button.status." + raw(mode) + "_released", settings_));
    log("VOICE KEY mode=" + raw(mode) + " UP" + (forced ? " forced_after_permission_change" : ""));
    return true;
}

// Refuses a change during a stream or while the old key cannot be released, because both would
// leave the old key's state behind under a new mode.
void BridgeAppModel::setVoiceKeyMode(VoiceKeyMode mode) {
    const VoiceKeyMode old = settings_.voiceKeyMode();
    if (mode == old) {
        return;
    }
    log("VOICE KEY mode_change requested from=" + raw(old) + " to=" + raw(mode));
    if (isStreaming_.value()) {
        log("VOICE KEY mode_change_rejected reason=voice_active requested=" + raw(mode));
        return;
    }
    if (!forceReleaseVoiceKey()) {
        log("VOICE KEY mode_change_rejected reason=release_failed requested=" + raw(mode));
        return;
    }
    preferredInputSourceMonitor().endSession(
        "voice_session_end", voice::PreferredInputSourceMonitor::Owner::explicitVoice);
    // For a command mode the tap session must end first, so the new mode is stored in the
    // completion; until then the settings still show the old one. For fn it is stored at once, and
    // refreshVoiceTrigger deals with a session that is still running.
    if (isCommand(mode)) {
        settings_.setVoiceFnTapModeEnabled(false);
        stopTapSession(guard_.wrap([this, mode, old] { completeVoiceKeyModeChange(mode, old); }));
        return;
    }
    settings_.setVoiceKeyMode(VoiceKeyMode::function);
    refreshVoiceTrigger(true);
    log("VOICE KEY mode_change completed from=" + raw(old) + " to=fn result=applied");
}

// The second half of a change to a command mode, run once the tap session has stopped; from is
// needed just for the log.
void BridgeAppModel::completeVoiceKeyModeChange(VoiceKeyMode to, VoiceKeyMode from) {
    settings_.setVoiceKeyMode(to);
    refreshVoiceTrigger(true);
    log("VOICE KEY mode_change completed from=" + raw(from) + " to=" + raw(to) + " result=applied");
}

// Tap mode goes with fn only, so under a command mode even a request to turn it on stores false.
void BridgeAppModel::setVoiceFnTapModeEnabled(bool enabled) {
    if (settings_.voiceKeyMode() != VoiceKeyMode::function) {
        settings_.setVoiceFnTapModeEnabled(false);
        return;
    }
    if (enabled) {
        applyVoiceFnTapMode();
        return;
    }
    // Stored before the session stops, so the refresh that follows sees tap mode off and sets up
    // plain fn.
    settings_.setVoiceFnTapModeEnabled(false);
    stopTapSession(guard_.wrap([this] { refreshVoiceTrigger(true); }));
}

// Tries the mapping before it stores the setting, so tap mode ends up on when the key was silenced
// or when no device is there yet to try it on.
void BridgeAppModel::applyVoiceFnTapMode() {
    if (!accessibilityGranted()) {
        // Without accessibility the session could not post its taps: the setting goes off, the
        // permission is asked for and the refresh sets up plain fn.
        settings_.setVoiceFnTapModeEnabled(false);
        deps_.buttonMapping.requestMissingPermissions(true, settings_.voiceKeyMode());
        refreshVoiceTrigger(true);
        return;
    }
    auto& mapper = deps_.voiceFunctionMapper;
    bool powerKeySuppressed = applyVoiceKeyMapping(true);
    if (mapper.isVoiceKeyNeutralized()) {
        settings_.setVoiceFnTapModeEnabled(true);
        voiceFnTapSession().setEnabled(true);
    } else {
        stopTapSession();
        if (mapper.matchedServiceCount() == 0) {
            // The wish is kept although the session is stopped; a later refresh that finds the
            // device enables it.
            settings_.setVoiceFnTapModeEnabled(true);
            log("VOICE FN TAP mode_pending_mapping reason=no_matching_service");
            deps_.buttonMapping.applyButtonMapping(powerKeySuppressed);
            deps_.buttonMapping.scheduleHIDMappingRecovery();
            return;
        }
        // A device is there but its key was not silenced, so the mapping is applied again for
        // plain fn and its power key result replaces the first.
        settings_.setVoiceFnTapModeEnabled(false);
        powerKeySuppressed = applyVoiceKeyMapping(false);
    }
    deps_.buttonMapping.applyButtonMapping(powerKeySuppressed);
}

void BridgeAppModel::updateVoiceInputDestinationStatus(
    const voice::VoiceInputDestinationState& state) {
    // Other modes have their own status texts, which this must not overwrite.
    if (!settings_.voiceFnTapModeEnabled()) {
        return;
    }
    using Kind = voice::VoiceInputDestinationState::Kind;
    // Any kind other than ready or waiting shows as unavailable.
    const char* key = state.kind == Kind::ready     ? "voice_button.status.input_ready"
                      : state.kind == Kind::waiting ? "voice_button.status.waiting_for_input"
                                                    : "voice_button.status.input_unavailable";
    publish(voiceShortcutStatus_, foundation::LocalizedMessage{key, {}});
}

bool BridgeAppModel::postVoiceFnTapKey(bool pressed) {
    if (!accessibilityGranted()) {
        return false;
    }
    return postVoiceKey(VoiceKeyMode::function, pressed);
}

void BridgeAppModel::writeVoiceFnTapAudio(std::span<const std::int16_t> samples) {
    // Read before the write, so a failure is charged to the generation the samples were sent
    // under.
    const std::int64_t generation = voiceAudioDeliveryDiagnostic_.generation;
    if (audioOutput_.write(samples, generation)) {
        return;
    }
    // Without a positive generation there is no delivery record to update; the trace counter below
    // still counts the failure.
    if (generation > 0 && generation == voiceAudioDeliveryDiagnostic_.generation) {
        ++voiceAudioDeliveryDiagnostic_.enqueueFailures;
        voiceAudioDeliveryDiagnostic_.outputAtObservation =
            audioOutput_.diagnosticSnapshot(generation);
    }
    ++bluetoothVoiceTrace_.enqueueFailureCount;
}

void BridgeAppModel::drainVoiceFnTapAudio(std::function<void()> completion) {
    // The stop tap waits until the pre-roll and every later block have played (the output's
    // drain bounds the wait), so the tool hears the end of the phrase.
    audioOutput_.drain(std::move(completion));
}

void BridgeAppModel::handleVoiceFnTapFailure(voice::VoiceFnTapFailure failure) {
    log("VOICE FN TAP failed reason=" + std::string(core::rawValue(failure)) +
        " fallback=hardware_fn");
    // Turned off before the refresh, which would otherwise try to enable tap mode again. If the
    // session is not idle by then, the refresh itself waits for it to end.
    settings_.setVoiceFnTapModeEnabled(false);
    stopTapSession();
    refreshVoiceTrigger(true);
}

// Does nothing unless a long recording was requested, so refreshVoiceTrigger can call it on each
// pass.
void BridgeAppModel::stopLongRecording(const std::string& reason) {
    if (!longRecordingRequested_) {
        return;
    }
    longRecordingRequested_ = false;
    // The new number makes the close check below belong to this stop alone; a later change of the
    // generation turns it into a no-op.
    const std::uint64_t generation = ++longRecordingGeneration_;
    longRecordingOpenTimer_.cancel();
    longRecordingCloseTimer_.cancel();
    auto* bridge = selectedBluetoothBridge();
    const bool closeWritten = bridge != nullptr && bridge->closeMicrophone();
    // If voice is still active, the remote gets two seconds to end it; if it has not by then, the
    // bridge is restarted.
    if (bluetoothVoiceActive_) {
        longRecordingCloseTimer_ = core::ScheduledTask(
            mainQueue_, mainQueue_.postAfter(core::seconds(2.0), guard_.wrap([this, generation] {
                // Does nothing if the generation has moved on, a recording was requested again or
                // the voice has ended in the meantime.
                if (generation != longRecordingGeneration_ || longRecordingRequested_ ||
                    !bluetoothVoiceActive_) {
                    return;
                }
                longRecordingCloseTimer_ = {};
                log("LONG RECORDING close_timeout reconnecting=true");
                // The bridge is looked up again, as the selected one may have changed or gone
                // during the wait.
                if (auto* selected = selectedBluetoothBridge()) {
                    selected->restart();
                }
            })));
    }
    log("LONG RECORDING stopping reason=" + reason +
        " close_written=" + (closeWritten ? "true" : "false"));
}

}  // namespace farvox::model
