/*
 * Keeps a map of links to known remotes plus one discovery link, and turns what those links report
 * into the model's published state and voice sessions. Links are built from the saved profiles and
 * keyed by Bluetooth identifier; a discovery link that becomes ready or starts a stream moves into
 * the map and a fresh one takes its place. State reports are stored per link, and the connection
 * status, the ready count and the voice teardown are derived from them. A voice stream runs from
 * start through audio batches to end, and the active device identifier set at the start decides
 * whose batches and end are accepted.
 */
#include <algorithm>

#include "app/model/BridgeAppModel.h"
#include "platform/core/RawValueTable.h"

namespace farvox::model {

using remote::BluetoothBridgeState;
using remote::XiaomiBluetoothBridge;

namespace {

bool isReady(const BluetoothBridgeState& state) {
    return state.kind == BluetoothBridgeState::Kind::ready;
}

// Recording and summarising the tail diagnostics both use this monotonic time base, so the age of
// the last audio does not jump when the wall clock is changed.
double uptimeSeconds(const core::Clock& clock) {
    return core::toSeconds(clock.monotonicNow().sinceBoot);
}

// Each field starts with a space, so the result can be appended straight to a log line. With the
// prefix tail and 120 samples, the second field reads tail_samples=120.
std::string windowFields(const std::string& prefix, const SampleWindowStatistics& window) {
    return " " + prefix + "_ms=" + std::to_string(window.milliseconds) + " " + prefix +
           "_samples=" + std::to_string(window.samples) + " " + prefix +
           "_nonzero=" + std::to_string(window.nonZero) + " " + prefix +
           "_peak=" + std::to_string(window.peak) + " " + prefix +
           "_rms=" + std::to_string(window.rms);
}

}  // namespace

// Builds a link without starting it. A target ties it to one remote; without a target it serves as
// the discovery link, and skip then supplies the identifiers it has to pass over.
std::unique_ptr<XiaomiBluetoothBridge> BridgeAppModel::makeBridge(
    std::optional<core::Uuid> target, XiaomiBluetoothBridge::ExcludedIdentifiers skip) {
    // The gain is handed over as a callback that reads settings_ when called, so a changed gain
    // takes effect without rebuilding the link. It captures this, so the link must not call it
    // once the model is gone.
    XiaomiBluetoothBridge::Dependencies dependencies{
        mainQueue_, deps_.bluetoothCentrals, logger_, [this] { return settings_.gainDB(); }, {}};
    return std::make_unique<XiaomiBluetoothBridge>(std::move(dependencies), bridgeDelegate_, target,
                                                   std::move(skip));
}

void BridgeAppModel::startBridge(XiaomiBluetoothBridge& bridge) {
    // The link's start arms it to run, drops a pending reconnect and resets its back-off.
    bridge.start();
}

void BridgeAppModel::startMissingBluetoothBridges() {
    if (!started_) {
        return;
    }
    // Both places must be empty before links are created, because a lone discovery link is still
    // something to restart.
    if (bluetoothBridges_.empty() && !discoveryBluetoothBridge_) {
        log("BLE RECONNECT starting_missing_bridges");
        startBridgesForRemoteProfiles();
        return;
    }
    // When the selected remote has a link, only that link is restarted; the other links and the
    // discovery link are left as they are.
    if (auto* selected = selectedBluetoothBridge()) {
        selected->restart();
        return;
    }
    for (auto& [id, bridge] : bluetoothBridges_) {
        bridge->restart();
    }
    if (discoveryBluetoothBridge_) {
        discoveryBluetoothBridge_->restart();
    }
}

// Identifiers go through a set first, so two profiles that share one identifier produce a single
// link. Links already in the map are kept, so a repeated call adds just the missing ones.
void BridgeAppModel::startBridgesForRemoteProfiles() {
    std::set<core::Uuid> identifiers;
    for (const auto& profile : settings_.remoteDeviceProfiles()) {
        if (profile.bluetoothIdentifier) {
            identifiers.insert(*profile.bluetoothIdentifier);
        }
    }
    for (const auto& id : identifiers) {
        if (bluetoothBridges_.contains(id)) {
            continue;
        }
        // The link is stored before it is started, so a report raised during the start can already
        // be traced to its map entry.
        auto& bridge = *(bluetoothBridges_[id] = makeBridge(id, {}));
        startBridge(bridge);
    }
    // Comes last so that the map already holds the known remotes when the discovery link asks what
    // to skip.
    startDiscoveryBridge();
}

// Keeps at most one discovery link: a call while one exists, or before the model has started, does
// nothing.
void BridgeAppModel::startDiscoveryBridge() {
    if (!started_ || discoveryBluetoothBridge_) {
        return;
    }
    // The excluded set is built at each call instead of being captured here, so remotes claimed
    // later are skipped too. The token is tested before the map is read; once it is no longer
    // valid, the callback returns an empty set.
    discoveryBluetoothBridge_ = makeBridge(std::nullopt, [this, token = guard_.token()] {
        std::set<core::Uuid> known;
        if (token) {
            for (const auto& [id, bridge] : bluetoothBridges_) {
                known.insert(id);
            }
        }
        return known;
    });
    startBridge(*discoveryBluetoothBridge_);
}

// Returns a borrowed pointer, null when nothing is selected, when the profile has no Bluetooth
// identifier or when no link is registered under it. The discovery link is not found here until it
// has been claimed into the map.
XiaomiBluetoothBridge* BridgeAppModel::selectedBluetoothBridge() const {
    const auto profile = settings_.selectedRemoteDeviceProfile();
    if (!profile || !profile->bluetoothIdentifier) {
        return nullptr;
    }
    const auto found = bluetoothBridges_.find(*profile->bluetoothIdentifier);
    return found == bluetoothBridges_.end() ? nullptr : found->second.get();
}

// Counts the last reported states, not the links, so a link that has not reported yet counts as
// not ready.
std::int64_t BridgeAppModel::readyBluetoothBridgeCount() const {
    return std::count_if(bluetoothBridgeStates_.begin(), bluetoothBridgeStates_.end(),
                         [](const auto& entry) { return isReady(entry.second); });
}

void BridgeAppModel::startBluetoothBridges() {
    if (started_) {
        startBridgesForRemoteProfiles();
    }
}

// Narrows the work to the selected link when there is one, as startMissingBluetoothBridges does,
// but recovers the discovery link in either case.
void BridgeAppModel::recoverBluetoothAfterWake() {
    // These pointers are borrowed for this call only; bluetoothBridges_ keeps ownership.
    std::vector<XiaomiBluetoothBridge*> targets;
    if (auto* selected = selectedBluetoothBridge()) {
        targets.push_back(selected);
    } else {
        for (auto& [id, bridge] : bluetoothBridges_) {
            targets.push_back(bridge.get());
        }
    }
    log("BLE WAKE recovery_begin target_bridges=" + std::to_string(targets.size()) +
        " discovery=" + core::logBool(discoveryBluetoothBridge_ != nullptr) +
        " ready_bridges=" + std::to_string(readyBluetoothBridgeCount()));
    // With no link of either kind there is nothing to recover, so links are created from the
    // profiles instead.
    if (targets.empty() && !discoveryBluetoothBridge_) {
        startBridgesForRemoteProfiles();
        log("BLE WAKE recovery_started_missing_bridges");
        return;
    }
    for (auto* bridge : targets) {
        bridge->recoverAfterWake();
    }
    if (discoveryBluetoothBridge_) {
        discoveryBluetoothBridge_->recoverAfterWake();
    }
}

// The identifier of the peripheral takes precedence over the link's target. The result is empty
// when the link has neither.
std::optional<core::Uuid> BridgeAppModel::streamIdentifier(
    const XiaomiBluetoothBridge& bridge) const {
    if (bridge.peripheral()) {
        return bridge.peripheral()->identifier();
    }
    return bridge.targetIdentifier();
}

std::optional<core::Uuid> BridgeAppModel::bluetoothIdentifier(
    const XiaomiBluetoothBridge& bridge) const {
    if (auto id = streamIdentifier(bridge)) {
        return id;
    }
    // Last resort for a link that reports no identifier itself: the map is keyed by identifier, so
    // the entry has to be found by comparing addresses.
    for (const auto& [id, registered] : bluetoothBridges_) {
        if (registered.get() == &bridge) {
            return id;
        }
    }
    return std::nullopt;
}

std::optional<core::Uuid> BridgeAppModel::remoteProfileID(const XiaomiBluetoothBridge& bridge) {
    const auto id = bluetoothIdentifier(bridge);
    if (!id) {
        return std::nullopt;
    }
    // An existing profile ID is preferred; settings_.remoteProfileID is asked only when there is
    // none.
    if (auto existing = settings_.existingRemoteProfileID(*id)) {
        return existing;
    }
    return settings_.remoteProfileID(*id);
}

// For a link already in the map this only resolves the profile ID. For the discovery link it also
// transfers ownership into the map. The link object itself stays where it is in memory, so the
// caller's reference and the pointer key in bluetoothBridgeStates_ remain valid.
std::optional<core::Uuid> BridgeAppModel::claimRemoteProfile(XiaomiBluetoothBridge& bridge) {
    const auto id = bluetoothIdentifier(bridge);
    if (!id) {
        return std::nullopt;
    }
    const auto profileID = remoteProfileID(bridge);
    if (discoveryBluetoothBridge_.get() == &bridge) {
        // Indexing creates an empty slot for a new identifier. A filled slot means that another
        // link already stands for this remote and has to be retired first.
        auto& slot = bluetoothBridges_[*id];
        if (slot) {
            // The link this one replaces goes quiet; it is let go with the model's stop.
            slot->stop();
            retiredBridges_.push_back(std::move(slot));
        }
        // The move leaves the discovery pointer null, without which startDiscoveryBridge would
        // return at once. Filling the slot first also means that the new discovery link's skip set
        // already contains this remote.
        slot = std::move(discoveryBluetoothBridge_);
        startDiscoveryBridge();
    }
    return profileID;
}

// Yields unknown both for an absent ID and for an ID that no saved profile carries.
foundation::XiaomiRemoteModel BridgeAppModel::profileModel(
    const std::optional<core::Uuid>& profileID) const {
    if (!profileID) {
        return foundation::XiaomiRemoteModel::unknown;
    }
    for (const auto& profile : settings_.remoteDeviceProfiles()) {
        if (profile.id == *profileID) {
            return profile.model;
        }
    }
    return foundation::XiaomiRemoteModel::unknown;
}

// Recomputes the connected profiles, the overall connected flag and the status message from the
// current links, states and profiles. Run it after any change to the states, the map or the
// selected profile, since none of the three values follows by itself.
void BridgeAppModel::refreshConnectionStatus() {
    std::set<core::Uuid> connected;
    const auto& profiles = settings_.remoteDeviceProfiles();
    for (const auto& [id, bridge] : bluetoothBridges_) {
        const auto profile = std::find_if(profiles.begin(), profiles.end(), [&](const auto& p) {
            return p.bluetoothIdentifier == id;
        });
        const auto state = bluetoothBridgeStates_.find(bridge.get());
        // A link enters the set only if a profile carries its identifier and its last state is
        // ready.
        if (profile != profiles.end() && state != bluetoothBridgeStates_.end() &&
            isReady(state->second)) {
            connected.insert(profile->id);
        }
    }
    if (connected != connectedRemoteProfileIDs_.value()) {
        publish(connectedRemoteProfileIDs_, std::move(connected));
    }
    // This looks at the stored states without regard to profiles, so it can be true while the set
    // of connected profiles is empty, for example when a ready link has no profile.
    const bool anyReady = readyBluetoothBridgeCount() > 0;
    if (anyReady != isConnected_.value()) {
        publish(isConnected_, anyReady);
    }
    foundation::LocalizedMessage status{"connection.status.searching", {}};
    const auto* selected = selectedBluetoothBridge();
    // With no selected link the end iterator stands in, so the test below covers both that case
    // and a selected link that has not reported yet.
    const auto selectedState =
        selected != nullptr ? bluetoothBridgeStates_.find(selected) : bluetoothBridgeStates_.end();
    if (selectedState != bluetoothBridgeStates_.end()) {
        status = selectedState->second.localizedStatus();
    } else if (anyReady) {
        // The selected link has no state to show, so the first ready link found supplies the
        // message.
        for (const auto& [bridge, state] : bluetoothBridgeStates_) {
            if (isReady(state)) {
                status = state.localizedStatus();
                break;
            }
        }
    } else if (!bluetoothBridgeStates_.empty()) {
        // Nothing is ready, so the first stored state is shown; the searching message remains only
        // when no link has reported at all.
        status = bluetoothBridgeStates_.begin()->second.localizedStatus();
    }
    publishStatus(connectionStatus_, std::move(status));
}

// Stores the new state, undoes or sets up what depends on readiness, and then adjusts audio to
// whether any link is still ready.
void BridgeAppModel::bluetoothBridgeStateDidChange(XiaomiBluetoothBridge& bridge,
                                                   const BluetoothBridgeState& state) {
    // The old state must be read before it is overwritten below. Not ready followed by ready gives
    // becameReady true; a second ready report in a row gives false.
    const auto previous = bluetoothBridgeStates_.find(&bridge);
    const bool wasReady = previous != bluetoothBridgeStates_.end() && isReady(previous->second);
    const bool becameReady = isReady(state) && !wasReady;
    // From here on readyBluetoothBridgeCount includes this report, so the loss of the last ready
    // link is seen as zero just below.
    bluetoothBridgeStates_[&bridge] = state;

    if (!isReady(state)) {
        // Recovery goes on while another remote is still ready.
        if (readyBluetoothBridgeCount() == 0) {
            deps_.buttonMapping.cancelHIDMappingRecovery("bluetooth_not_ready");
        }
        const auto id = bluetoothIdentifier(bridge);
        if (id) {
            if (const auto profile = settings_.existingRemoteProfileID(*id)) {
                if (remoteBatteryLevels_.value().contains(*profile)) {
                    // The published map is changed by editing a copy and publishing it whole. The
                    // test above avoids a publish when there is no entry to remove.
                    auto levels = remoteBatteryLevels_.value();
                    levels.erase(*profile);
                    publish(remoteBatteryLevels_, std::move(levels));
                }
                if (remotePowerStates_.value().contains(*profile)) {
                    auto states = remotePowerStates_.value();
                    states.erase(*profile);
                    publish(remotePowerStates_, std::move(states));
                }
            }
        }
        // Two absent identifiers never match: a link that knows no remote streams nothing.
        if (id && activeBluetoothVoiceDeviceIdentifier_ == id) {
            if (deps_.rc003VoiceExtensionTestEnabled && rc003VoiceExtensionActive_ &&
                rc003VoiceExtensionBridge_ == &bridge) {
                finishRC003Extension("bluetooth_not_ready");
            }
            bluetoothVoiceActive_ = false;
            activeBluetoothVoiceDeviceIdentifier_.reset();
            // The forced release is the fallback when the ordinary one is refused, so that the
            // voice key is not left held after the link is lost.
            if (!setVoiceKeyHeld(false, false, Owner::bluetooth)) {
                forceReleaseVoiceKey();
            }
            endVoiceSession(false);
        }
        // Only the long-recording remote ceasing to be ready ends long recording.
        if (longRecordingRequested_ && wasReady && selectedBluetoothBridge() == &bridge) {
            // The request, its generation and both timers are changed together, as in the stream
            // end handler; keep the two places in step.
            longRecordingRequested_ = false;
            ++longRecordingGeneration_;
            longRecordingOpenTimer_.cancel();
            longRecordingCloseTimer_.cancel();
            log("LONG RECORDING finished reason=bluetooth_not_ready");
        }
    } else {
        // A ready discovery link must be in the map before refreshConnectionStatus runs, because
        // the connected profiles are collected from the map alone.
        claimRemoteProfile(bridge);
        voiceFnTapSession().setSuspended(false);
        // Limited to the change into ready, so repeated ready reports do not refresh the trigger
        // or schedule another mapping recovery.
        if (becameReady) {
            refreshVoiceTrigger(true);
            deps_.buttonMapping.scheduleHIDMappingRecovery();
        }
    }
    refreshConnectionStatus();
    // Must follow refreshConnectionStatus, which publishes the flag tested here.
    if (!isConnected_.value()) {
        auto& session = voiceFnTapSession();
        session.setSuspended(true);
        // Virtual audio is released from the callback given to stop, not directly here. The
        // callback captures this and is therefore wrapped by guard_.
        session.stop(true, false, guard_.wrap([this] {
            audioRouting_.releaseVirtualAudio("bluetooth_not_ready");
        }));
        return;
    }
    voiceFnTapSession().setSuspended(false);
    // While virtual audio is required, a pending release is called off before the health check, so
    // that it does not take the output away again.
    if (audioRouting_.isVirtualAudioRequired()) {
        audioRouting_.cancelVirtualAudioRelease("bluetooth_ready", "required_again");
        audioRouting_.checkAudioHealth("bluetooth_ready");
        return;
    }
    // This only records the state. The rebind itself is attempted when a voice stream starts and
    // the output is still not ready.
    if (!audioRouting_.isAudioOutputReady()) {
        log(std::string("AUDIO REBIND deferred reason=bluetooth_ready system_suspended=") +
            core::logBool(audioRouting_.isSystemAudioSuspended()) +
            " reasons=" + audioRouting_.suspensionReasonsDescription());
    }
}

void BridgeAppModel::bluetoothBridgeDidUpdateBatteryLevel(XiaomiBluetoothBridge& bridge,
                                                          std::optional<int> level) {
    const auto profile = remoteProfileID(bridge);
    if (!profile) {
        return;
    }
    auto levels = remoteBatteryLevels_.value();
    if (level) {
        // Out-of-range reports are limited to a percentage: 130 is stored as 100 and -5 as 0.
        levels[*profile] = std::clamp(*level, 0, 100);
    } else {
        // An absent level removes the entry, so an outdated reading does not stay on display.
        levels.erase(*profile);
    }
    if (levels != remoteBatteryLevels_.value()) {
        publish(remoteBatteryLevels_, std::move(levels));
    }
}

void BridgeAppModel::bluetoothBridgeDidUpdatePowerState(
    XiaomiBluetoothBridge& bridge, std::optional<foundation::RemotePowerState> state) {
    const auto profile = remoteProfileID(bridge);
    if (!profile) {
        return;
    }
    // Same pattern as the battery level: edit a copy, drop the entry for an absent state, and
    // publish only if the copy differs.
    auto states = remotePowerStates_.value();
    if (state) {
        states[*profile] = *state;
    } else {
        states.erase(*profile);
    }
    if (states != remotePowerStates_.value()) {
        publish(remotePowerStates_, std::move(states));
    }
}

void BridgeAppModel::bluetoothBridgeDidIdentifyModel(XiaomiBluetoothBridge& bridge,
                                                     foundation::XiaomiRemoteModel model) {
    if (const auto profile = remoteProfileID(bridge)) {
        settings_.updateRemoteModel(model, *profile);
    }
}

// Runs the stream through a chain of checks before any voice state is set. Rejections after the
// identifier check close the microphone, and only the voice key rejection has voice state to roll
// back.
void BridgeAppModel::bluetoothBridgeDidStartVoiceStream(XiaomiBluetoothBridge& bridge) {
    const auto id = streamIdentifier(bridge);
    if (!id) {
        return;
    }
    // Asked before the calls below change any state; the answer is used only at the very end.
    const bool awaitedReopen = isAwaitedRC003Reopen(bridge);
    const auto profileID = claimRemoteProfile(bridge);
    if (profileID) {
        // Starting a stream selects the remote's profile even if a later check turns the stream
        // down.
        settings_.selectRemoteProfile(*profileID);
        refreshConnectionStatus();
    }
    // A second remote is refused while another one is streaming. The same identifier passes, so a
    // remote may start again without an end in between.
    if (activeBluetoothVoiceDeviceIdentifier_ && activeBluetoothVoiceDeviceIdentifier_ != id) {
        bridge.closeMicrophone();
        log("ATVV STREAM rejected_busy");
        return;
    }
    const auto mode = settings_.voiceKeyMode();
    if (mode != foundation::VoiceKeyMode::function || settings_.voiceFnTapModeEnabled()) {
        refreshVoiceTrigger(false);
    }
    // The settings are read again instead of reusing mode, so a change made during the refresh
    // would count. Outside plain function mode the voice key must be neutralized before the stream
    // is accepted.
    const bool plainFn = settings_.voiceKeyMode() == foundation::VoiceKeyMode::function &&
                         !settings_.voiceFnTapModeEnabled();
    if (!plainFn && !deps_.voiceFunctionMapper.isVoiceKeyNeutralized()) {
        bridge.closeMicrophone();
        log("ATVV STREAM rejected reason=voice_key_not_neutralized mode=" +
            std::string(core::rawValue(settings_.voiceKeyMode())));
        return;
    }
    if (!audioRouting_.checkAudioHealth("bluetooth_voice_start")) {
        bridge.closeMicrophone();
        log("ATVV STREAM rejected_audio_output");
        return;
    }
    // From here batches and an end from this remote are matched. Pressing the voice key is the
    // last step that can refuse the stream, and its failure clears the flag and the identifier
    // again.
    activeBluetoothVoiceDeviceIdentifier_ = id;
    // Cleared so that the first batch of this stream logs its route, even if the same remote was
    // logged before.
    loggedBluetoothVoiceAudioDeviceIdentifier_.reset();
    bluetoothVoiceActive_ = true;
    if (!setVoiceKeyHeld(true, false, Owner::bluetooth)) {
        bridge.closeMicrophone();
        bluetoothVoiceActive_ = false;
        activeBluetoothVoiceDeviceIdentifier_.reset();
        log("ATVV STREAM rejected reason=voice_key mode=" +
            std::string(core::rawValue(settings_.voiceKeyMode())));
        return;
    }
    auto& trace = bluetoothVoiceTrace_;
    trace.model = profileModel(profileID);
    // The counter is raised before use, so counting from zero the first trace is 1; the log lines
    // print 0 when no trace is active.
    trace.activeTraceID = ++trace.counter;
    trace.startedAt = mainQueue_.clock().monotonicNow();
    trace.decodedBatchCount = 0;
    trace.decodedSampleCount = 0;
    if (hasReceivedCurrentVoiceSamples_.value()) {
        publish(hasReceivedCurrentVoiceSamples_, false);
    }
    trace.enqueueFailureCount = 0;
    trace.route = "none";
    bluetoothVoiceTailDiagnostics_.clear();
    log("ATVV STREAM accepted trace=" + std::to_string(*trace.activeTraceID) +
        " model=" + std::string(core::rawValue(trace.model)));
    audioRouting_.cancelVirtualAudioRelease("bluetooth_voice_start", "required_again");
    if (!audioRouting_.isAudioOutputReady()) {
        // A failed rebind does not reject the stream; the result is only logged.
        const bool configured = audioRouting_.rebindAudioOutput("bluetooth_voice_start");
        log(std::string("SYSTEM AUDIO voice_start_recovery configured=") +
            core::logBool(configured) +
            " suspended=" + core::logBool(audioRouting_.isSystemAudioSuspended()) +
            " reasons=" + audioRouting_.suspensionReasonsDescription());
    }
    if (longRecordingRequested_) {
        longRecordingOpenTimer_.cancel();
        log("LONG RECORDING started");
    }
    if (awaitedReopen) {
        // The extension test's next segment: the running session goes on.
        continueRC003ExtensionSegment();
        return;
    }
    // Reached only by a new stream. A reopened segment has returned above, so it does not begin a
    // second voice session.
    voiceFnTapSession().voiceBegan();
    beginVoiceSession();
    if (deps_.rc003VoiceExtensionTestEnabled) {
        startRC003Extension(bridge);
    }
}

void BridgeAppModel::bluetoothBridgeDidReceiveAudio(XiaomiBluetoothBridge& bridge,
                                                    std::vector<std::int16_t> samples) {
    const auto id = streamIdentifier(bridge);
    // The test for an absent identifier is needed because two empty optionals compare equal, which
    // would let a batch through with no stream active.
    if (!id || id != activeBluetoothVoiceDeviceIdentifier_) {
        return;
    }
    auto& recording = recordingAssetCoordinator();
    // The recording receives the batch whether or not the output accepts it below.
    if (recording.isRecording()) {
        recording.append(samples);
    }
    const std::int64_t generation = voiceAudioDeliveryDiagnostic_.generation;
    auto& diagnostic = voiceAudioDeliveryDiagnostic_;
    bool accepted = false;
    bool viaTap = false;
    // The tap session is offered the samples first; the output is written directly only when it
    // declines, so a batch is not played twice.
    if (voiceFnTapSession().receive(samples)) {
        accepted = true;
        viaTap = true;
    } else {
        accepted = audioOutput_.write(samples, generation);
        // The failure is charged only to a generation of at least 1 that is still current after
        // the write, so it cannot be counted against a newer diagnostic.
        if (!accepted && generation >= 1 && generation == diagnostic.generation) {
            ++diagnostic.enqueueFailures;
            diagnostic.outputAtObservation = audioOutput_.diagnosticSnapshot(generation);
        }
    }
    // Empty batches are left out here but counted in the trace: a batch of 0 samples raises
    // decodedBatchCount by 1 and decodedSampleCount by 0.
    if (!samples.empty() && diagnostic.generation >= 1) {
        diagnostic.route = viaTap ? voice::VoiceAudioDeliveryRoute::virtualAudioViaFnTap
                                  : voice::VoiceAudioDeliveryRoute::virtualAudioDirect;
        ++diagnostic.receivedBatches;
        diagnostic.receivedSamples += static_cast<std::int64_t>(samples.size());
        diagnostic.outputAtObservation = audioOutput_.diagnosticSnapshot(diagnostic.generation);
    }
    auto& trace = bluetoothVoiceTrace_;
    ++trace.decodedBatchCount;
    trace.decodedSampleCount += static_cast<std::int64_t>(samples.size());
    bluetoothVoiceTailDiagnostics_.record(samples, uptimeSeconds(mainQueue_.clock()));
    // Published once per stream, on the first batch that holds samples; the stream start sets the
    // flag back to false.
    if (!samples.empty() && !hasReceivedCurrentVoiceSamples_.value()) {
        publish(hasReceivedCurrentVoiceSamples_, true);
    }
    if (!accepted) {
        ++trace.enqueueFailureCount;
    }
    trace.route = viaTap ? "fn_tap" : "virtual_audio";
    // Limits the routing line to the first accepted batch of a stream, since batches arrive
    // continuously.
    if (loggedBluetoothVoiceAudioDeviceIdentifier_ != id) {
        loggedBluetoothVoiceAudioDeviceIdentifier_ = id;
        log("ATVV AUDIO routed trace=" + std::to_string(trace.activeTraceID.value_or(0)) +
            " model=" +
            std::string(core::rawValue(profileModel(settings_.existingRemoteProfileID(*id)))) +
            " route=" + trace.route + " accepted=" + core::logBool(accepted) +
            " first_batch_samples=" + std::to_string(samples.size()) +
            " pending_buffers=" + std::to_string(audioOutput_.pendingVoiceBufferCount()));
    }
    noteRC003ExtensionAudio(bridge, samples.size());
}

// Ends the stream only for the remote that holds it. The state and the voice key are released
// first, then the figures are logged, and only after that are the trace and the tail diagnostics
// cleared.
void BridgeAppModel::bluetoothBridgeDidEndVoiceStream(XiaomiBluetoothBridge& bridge) {
    const auto id = streamIdentifier(bridge);
    // Two absent identifiers never match: an end without a stream ends nothing.
    if (!id || id != activeBluetoothVoiceDeviceIdentifier_) {
        return;
    }
    // When the extension test claims this stop, the teardown below is skipped and the voice
    // session is not ended here.
    if (handleRC003ExtensionPhysicalStop(bridge)) {
        return;
    }
    activeBluetoothVoiceDeviceIdentifier_.reset();
    loggedBluetoothVoiceAudioDeviceIdentifier_.reset();
    bluetoothVoiceActive_ = false;
    if (!setVoiceKeyHeld(false, false, Owner::bluetooth)) {
        forceReleaseVoiceKey();
    }
    // A request that is still set means the remote ended the recording. Without one, an armed
    // close timer means the close that was being waited for has now arrived.
    if (longRecordingRequested_) {
        longRecordingRequested_ = false;
        ++longRecordingGeneration_;
        longRecordingOpenTimer_.cancel();
        longRecordingCloseTimer_.cancel();
        log("LONG RECORDING finished reason=remote_stop");
    } else if (longRecordingCloseTimer_.isArmed()) {
        longRecordingCloseTimer_.cancel();
        log("LONG RECORDING close_confirmed");
    }
    voiceFnTapSession().voiceEnded();

    auto& trace = bluetoothVoiceTrace_;
    const std::uint64_t traceNumber = trace.activeTraceID.value_or(0);
    std::int64_t durationMilliseconds = 0;
    // Without a start time the duration stays 0. The cast drops fractions, so 1999.6 ms is logged
    // as 1999, and a negative result is raised to 0.
    if (trace.startedAt) {
        const auto elapsed = mainQueue_.clock().monotonicNow() - *trace.startedAt;
        durationMilliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        durationMilliseconds = std::max<std::int64_t>(durationMilliseconds, 0);
    }
    const std::int64_t pending = audioOutput_.pendingVoiceBufferCount();
    // Must be taken before the diagnostics are cleared below.
    const auto tail = bluetoothVoiceTailDiagnostics_.summary(uptimeSeconds(mainQueue_.clock()));
    const std::string model(core::rawValue(trace.model));
    const std::string head = "trace=" + std::to_string(traceNumber) + " model=" + model;
    log("ATVV STREAM summary " + head + " duration_ms=" + std::to_string(durationMilliseconds) +
        " batches=" + std::to_string(trace.decodedBatchCount) +
        " samples=" + std::to_string(trace.decodedSampleCount) +
        " enqueue_failures=" + std::to_string(trace.enqueueFailureCount) + " route=" + trace.route +
        " pending_buffers=" + std::to_string(pending) +
        " flush=false audio_ready=" + core::logBool(audioOutput_.isPlaybackReady()) +
        " audio_state={" + audioOutput_.stateDescription() + "}");
    const bool fnPressed = preferredInputSourceMonitor().functionKeyIsPressed();
    log("ATVV STREAM tail " + head + " route=" + trace.route +
        " fn_pressed_at_stop=" + core::logBool(fnPressed) + " last_audio_age_ms=" +
        (tail.lastAudioAgeMilliseconds ? std::to_string(*tail.lastAudioAgeMilliseconds)
                                       : std::string("none")) +
        windowFields("tail", tail.tail) + windowFields("final_window", tail.finalWindow));
    // The head is passed along so that the later drain line can be matched to this summary by
    // trace number and model.
    audioOutput_.logWhenDrained(head);
    trace.activeTraceID.reset();
    trace.startedAt.reset();
    bluetoothVoiceTailDiagnostics_.clear();
    endVoiceSession(false);
    // With system audio suspended, virtual audio is given up only now that the voice session has
    // ended.
    if (audioRouting_.isSystemAudioSuspended()) {
        audioRouting_.releaseVirtualAudio("system_suspended_after_bluetooth_voice");
    }
}

}  // namespace farvox::model
