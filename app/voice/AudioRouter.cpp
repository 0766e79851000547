/*
 * Keeps the voice output bound to the selected device while something needs it, and lets it go,
 * after a drain, when nothing does. Device listing and the start-up binding run on a preparation
 * queue and post their results to the main queue, where the published state changes. Hardware
 * notices are gathered into one delayed recovery that binds the output again or releases it; sleep
 * and session events release and resume it. Work that finishes later carries a generation number
 * and is dropped if a newer request, a cancel or a stop has advanced the counter meanwhile.
 */
#include "app/voice/AudioRouter.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "app/voice/OwnVirtualAudioDevice.h"

namespace farvox::voice {

using desktop::AudioChange;
using desktop::AudioDefaultRole;
using desktop::AudioScope;
using foundation::LocalizedMessage;

namespace {

LocalizedMessage message(std::string key, std::vector<std::string> arguments = {}) {
    return {std::move(key), std::move(arguments)};
}

TestToneStatus readiness(bool ready) {
    return ready ? TestToneStatus::ready : TestToneStatus::unavailable;
}

// The number a failed watch is logged with: the sound system's selector for that property.
std::uint32_t changeSelector(AudioChange change) {
    switch (change) {
        case AudioChange::devices:
            return 0x64657623;  // 'dev#'
        case AudioChange::defaultInput:
            return 0x64496e20;  // 'dIn '
        case AudioChange::defaultOutput:
            return 0x644f7574;  // 'dOut'
        case AudioChange::defaultSystemOutput:
            return 0x734f7574;  // 'sOut'
    }
    // Reached only for a value outside the enumerators, since the switch covers them without a
    // default.
    return 0;
}

std::string changeNames(const std::vector<AudioChange>& changes) {
    std::string text;
    for (const auto change : changes) {
        if (!text.empty()) {
            text += ",";
        }
        text += desktop::audioChangeName(change);
    }
    return text;
}

std::string deviceText(const std::optional<AudioDeviceInfo>& device) {
    return device ? describeAudioDevice(*device) : "none";
}

}  // namespace

std::vector<std::int16_t> makeTestTone(double sampleRate) {
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!(sampleRate > 0)) {
        return {};
    }
    // As many samples as the rate has per second, so the tone lasts one second: 48000 samples at
    // 48000 Hz.
    const auto count = static_cast<std::size_t>(std::llround(sampleRate));
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double value =
            std::sin(static_cast<double>(i) * 2764.601535159018 / sampleRate) * 4915.05;
        // The sine is scaled to at most 4915.05 either way, so the rounded value stays within 4915
        // and fits 16 bits.
        samples[i] = static_cast<std::int16_t>(std::lround(value));
    }
    return samples;
}

AudioRouter::AudioRouter(AudioRouterHost& host, foundation::AppSettings& settings,
                         VirtualAudioOutput& output, desktop::AudioDeviceCatalog& catalog,
                         desktop::AudioChangeNotices& notices, core::Scheduler& mainQueue,
                         core::Scheduler& preparationQueue, core::Logger& logger)
    : host_(host),
      settings_(settings),
      output_(output),
      catalog_(catalog),
      notices_(notices),
      mainQueue_(mainQueue),
      preparationQueue_(preparationQueue),
      logger_(logger) {
    // The handler only posts to the main queue through dispatchAudioHardwareChange(), so a
    // configuration change of the output takes the same delayed recovery as a hardware notice.
    output_.setOnConfigurationChange(
        guard_.wrap([this] { dispatchAudioHardwareChange("engine_configuration_change", ""); }));
}

AudioRouter::~AudioRouter() {
    // The sources of new calls are shut off first, the output's handler and then the notices;
    // revoking the guard comes last and deals with callbacks that are already queued.
    output_.setOnConfigurationChange(nullptr);
    // A non-empty list is the sign that the watch is running; installAudioRouteMonitor() has
    // already stopped the notices itself when no property could be watched.
    if (!observedChanges_.empty()) {
        notices_.stop();
    }
    guard_.revoke();
}

// --- Published state.

void AudioRouter::setAudioDevices(std::vector<AudioDeviceInfo> devices) {
    // Notified before the assignment, which moves the list away. The other setters keep the same
    // order, so during notify() the member still holds the previous value.
    audioDevicesChanged.notify(devices);
    audioDevices_ = std::move(devices);
}

void AudioRouter::setAudioStatus(AudioOutputStatus status) {
    audioStatusChanged.notify(status.message());
    audioStatus_ = std::move(status);
}

void AudioRouter::setOwnDeviceStatus(LocalizedMessage status) {
    ownDeviceStatusChanged.notify(status);
    ownDeviceStatus_ = std::move(status);
}

void AudioRouter::setTestToneStatus(TestToneStatus status) {
    testToneStatusChanged.notify(message(status));
    testToneStatus_ = status;
}

void AudioRouter::setAudioOutputReady(bool ready) {
    isAudioOutputReadyChanged.notify(ready);
    isAudioOutputReady_ = ready;
}

void AudioRouter::setPlayingTestTone(bool playing) {
    isPlayingTestToneChanged.notify(playing);
    isPlayingTestTone_ = playing;
}

// --- Log fields.

std::string AudioRouter::stateField() const {
    return "state={" + output_.stateDescription() + "}";
}

std::string AudioRouter::requirementFields() const {
    return std::string("system_suspended=") + core::logBool(suspension_.isSuspended()) +
           " bluetooth_voice=" + core::logBool(host_.isBluetoothVoiceActive()) +
           " mobile_voice=" + core::logBool(host_.hasActiveMobileVoiceSource()) +
           " test_tone=" + core::logBool(isPlayingTestTone_);
}

std::string AudioRouter::outputsDescription(std::vector<AudioDeviceInfo>& devices) {
    // Held over both reads, so the listing and the default route in one log line belong together.
    // The functions called here take the same lock again, which its recursion allows.
    const std::lock_guard lock(audioDeviceLock());
    devices = listAudioDevices(catalog_, AudioScope::output);
    return describeAudioOutputs(describeAudioDevices(devices), describeDefaultAudioRoute(catalog_));
}

bool AudioRouter::configureOutput(const std::string& selectedUID, std::uint64_t& configuration) {
    const bool configured = output_.configure(selectedUID);
    // Counted after the output has been configured, and counted for failures too. The number lets
    // a start-up that turns out stale see whether its own configuration is still the latest one.
    configuration = ++outputConfigurations_;
    return configured;
}

// --- Start-up and stop.

void AudioRouter::scheduleAudioStartup() {
    // The generation and the selected UID are captured here, before the work is queued. A
    // selection made afterwards does not reach this start-up, which binds the device that was
    // selected when it was scheduled.
    const auto generation = ++audioStartupGeneration_;
    const auto selectedUID = settings_.selectedAudioDeviceUID();
    audioStartupPending_ = true;
    logger_.log("AUDIO STARTUP scheduled id=" + std::to_string(generation));
    preparationQueue_.post(guard_.wrap([this, generation, selectedUID] {
        prepareAudioOutputForStartup(generation, selectedUID);
    }));
}

// Runs on the preparation queue and leaves the published state alone: the list, the output's
// status and its readiness are gathered in a StartupResult that performAudioStartup() publishes on
// the main queue.
void AudioRouter::prepareAudioOutputForStartup(std::uint64_t generation,
                                               const std::string& selectedUID) {
    StartupResult result;
    result.generation = generation;
    const auto outputs = outputsDescription(result.devices);
    logger_.log("AUDIO DEVICES startup id=" + std::to_string(generation) + " " + outputs);
    logger_.log("AUDIO REBIND begin reason=startup " + stateField());
    result.configured = configureOutput(selectedUID, result.configuration);
    result.status = output_.status();
    result.ready = output_.isPlaybackReady();
    result.readiness = readiness(result.ready);
    result.state = output_.stateDescription();
    mainQueue_.post(
        guard_.wrap([this, result = std::move(result)] { performAudioStartup(result); }));
}

void AudioRouter::performAudioStartup(const StartupResult& result) {
    // Stale when the host has stopped or when stop() or a newer start-up has advanced the
    // generation while the result was on its way.
    if (!host_.isStarted() || result.generation != audioStartupGeneration_) {
        // Undo this start-up's configuration on the queue that made it, unless a newer
        // configuration (a newer start-up queued behind it, or a rebind) has replaced it since.
        const auto configuration = result.configuration;
        preparationQueue_.post(guard_.wrap([this, configuration] {
            // If start-up 1 made configuration 1 and start-up 2 has since made configuration 2,
            // the undo of the first finds 2 and leaves the output alone. If the count is still 1,
            // it stops playback.
            if (outputConfigurations_.load() == configuration) {
                output_.stopPlayback();
            }
        }));
        return;
    }
    // Cleared before the list is applied, because applyAudioDeviceList() does not count a pending
    // start-up as idle. The setters after it then publish what the output itself reported.
    audioStartupPending_ = false;
    applyAudioDeviceList(result.devices);
    setAudioStatus(result.status);
    setAudioOutputReady(result.ready);
    setTestToneStatus(result.readiness);
    installAudioRouteMonitor();
    // Lifecycle events that arrive during start-up update the suspension but are otherwise
    // deferred, so a suspension that began meanwhile is acted on here.
    if (suspension_.isSuspended()) {
        logger_.log("SYSTEM AUDIO startup_release reasons=" + suspension_.reasonsDescription() +
                    " state={" + result.state + "}");
        releaseVirtualAudio("startup_system_suspended");
    }
    host_.startBluetoothBridges();
    logger_.log(std::string("AUDIO REBIND finished reason=startup success=") +
                core::logBool(result.configured) + " status=" + result.status.message().key +
                " state={" + result.state + "}");
}

// Advancing the generations makes start-ups, refreshes, recoveries and drain completions that are
// already queued stale when they arrive. The test tone's own counter is advanced by
// cancelTestTone() if a tone is playing.
void AudioRouter::stop() {
    ++audioStartupGeneration_;
    ++audioDeviceRefreshGeneration_;
    ++audioRecoveryGeneration_;
    ++virtualAudioReleaseGeneration_;
    const bool startupWasPending = std::exchange(audioStartupPending_, false);
    pendingVirtualAudioRelease_.reset();
    managedDefaultInputTransition_.reset();
    audioRecoveryTask_.cancel();
    pendingRecoveryEventCount_ = 0;
    stopAudioRouteMonitor();
    cancelTestTone(TestToneStatus::stopped, "app_stop");
    // With a start-up pending, the preparation queue may still have to configure the output, so
    // the stop is queued there behind that work. Stopping at once could be followed by the
    // configuration, which would leave the output bound.
    if (startupWasPending) {
        preparationQueue_.post(guard_.wrap([this] { output_.stopPlayback(); }));
    } else {
        output_.stopPlayback();
    }
}

// --- Devices.

void AudioRouter::requestAudioDeviceRefresh() {
    // The latest request wins: if requests 1, 2 and 3 are made before the first result arrives,
    // each one lists the devices, but only the result of 3 is applied.
    const auto generation = ++audioDeviceRefreshGeneration_;
    logger_.log("AUDIO DEVICES refresh_requested id=" + std::to_string(generation));
    preparationQueue_.post(guard_.wrap([this, generation] {
        std::vector<AudioDeviceInfo> devices;
        auto outputs = outputsDescription(devices);
        mainQueue_.post(guard_.wrap([this, generation, devices = std::move(devices),
                                     outputs = std::move(outputs)]() mutable {
            finishAudioDeviceRefresh(generation, std::move(devices), outputs);
        }));
    }));
}

void AudioRouter::finishAudioDeviceRefresh(std::uint64_t generation,
                                           std::vector<AudioDeviceInfo> devices,
                                           const std::string& outputsText) {
    // Checked on the main queue, where the counter is advanced, so no newer request can slip in
    // between this test and the update.
    if (!host_.isStarted() || generation != audioDeviceRefreshGeneration_) {
        return;
    }
    applyAudioDeviceList(std::move(devices));
    logger_.log("AUDIO DEVICES refreshed id=" + std::to_string(generation) + " " + outputsText);
}

void AudioRouter::applyAudioDeviceList(std::vector<AudioDeviceInfo> devices) {
    // Looked up before the list is moved into the member; afterwards the argument no longer holds
    // the devices.
    const bool found = findOwnVirtualAudioDevice(devices).has_value();
    setAudioDevices(std::move(devices));
    setOwnDeviceStatus(message(
        found ? "audio.compatibility.device_detected" : "audio.compatibility.device_not_detected",
        {std::string(kOwnVirtualAudioDeviceName)}));
    // While idle the status lines follow the list; a bound output reports for itself, and a
    // vanished device reaches it through the recovery.
    const bool idle = !output_.holdsPlayback() && !pendingVirtualAudioRelease_ &&
                      !isPlayingTestTone_ && !audioStartupPending_;
    // The argument lets the list replace the tone's status only where isReadiness() accepts the
    // current one; otherwise that status is kept.
    if (idle) {
        publishReleasedStatus(isReadiness(testToneStatus_));
    }
}

// Derives the status from the selection and the current list. A selected UID that is listed gives
// playing with the device's name, one that is not listed gives selectedUnavailable, and an empty
// selection gives a default-constructed status. An audio status that does not follow the device
// list is left as it is.
void AudioRouter::publishReleasedStatus(bool includingTestTone) {
    const auto& selectedUID = settings_.selectedAudioDeviceUID();
    const auto selected =
        std::find_if(audioDevices_.begin(), audioDevices_.end(),
                     [&](const auto& device) { return device.uid == selectedUID; });
    const bool listed = !selectedUID.empty() && selected != audioDevices_.end();
    if (audioStatus_.followsDeviceList()) {
        using Kind = AudioOutputStatus::Kind;
        AudioOutputStatus status;
        if (listed) {
            status = {Kind::playing, selected->name};
        } else if (!selectedUID.empty()) {
            status = {Kind::selectedUnavailable, {}};
        }
        // Compared first, so a refresh that changes nothing notifies no observer.
        if (status != audioStatus_) {
            setAudioStatus(std::move(status));
        }
    }
    // A listed device is bound again for the tone, so the tone is ready while it is listed.
    const auto tone = readiness(listed);
    if (includingTestTone && tone != testToneStatus_) {
        setTestToneStatus(tone);
    }
}

void AudioRouter::selectOwnVirtualAudioDevice() {
    const auto device = findOwnVirtualAudioDevice(audioDevices_);
    if (!device) {
        setOwnDeviceStatus(message("audio.compatibility.device_missing",
                                   {std::string(kOwnVirtualAudioDeviceName)}));
        return;
    }
    // Stored before the rebind or release below, because both read the selected UID from the
    // settings.
    settings_.setSelectedAudioDeviceUID(device->uid);
    // Stopped before the requirement is tested, so the choice between rebind and release is made
    // on the state after the recording has ended. performAudioRecovery() uses the same order.
    host_.stopLongRecording("audio_reconfigure");
    if (isVirtualAudioRequired()) {
        rebindAudioOutput("doubao_device_selected");
    } else {
        releaseVirtualAudio("doubao_device_selected");
    }
    setOwnDeviceStatus(message("audio.compatibility.device_selected", {device->name}));
}

// --- Routing.

bool AudioRouter::isVirtualAudioRequired() const {
    // Suspension takes away only the claim of ready bridges. Suspended with two ready bridges and
    // nothing else, the output is not required; an active voice source or a test tone keeps it
    // required even then.
    return host_.isBluetoothVoiceActive() || host_.hasActiveMobileVoiceSource() ||
           isPlayingTestTone_ ||
           (!suspension_.isSuspended() && host_.readyBluetoothBridgeCount() > 0);
}

// Answers from the list applied last, not from the catalog, so a device that has just come or gone
// counts only after the next refresh is applied.
bool AudioRouter::isSelectedAudioDeviceAvailable() const {
    const auto& selected = settings_.selectedAudioDeviceUID();
    if (selected.empty()) {
        return false;
    }
    for (const auto& device : audioDevices_) {
        if (device.uid == selected) {
            return true;
        }
    }
    return false;
}

// The first half of a release: it moves the system's default input off the virtual device and
// starts a drain, so that queued voice is played out. completeVirtualAudioRelease() does the rest
// when the drain ends. If the output holds nothing and no buffers are queued, there is nothing to
// drain and the released state is published at once.
void AudioRouter::releaseVirtualAudio(const std::string& reason) {
    if (isVirtualAudioRequired()) {
        logger_.log("AUDIO RELEASE skipped reason=" + reason + " still_required=true " +
                    requirementFields());
        return;
    }
    // One release at a time: a second request joins the one that is draining, which keeps its
    // first reason and generation.
    if (pendingVirtualAudioRelease_) {
        return;
    }
    releaseDefaultInputFromVirtualDevice(reason);
    const auto pendingBuffers = output_.pendingVoiceBufferCount();
    if (!output_.holdsPlayback() && pendingBuffers <= 0) {
        setAudioOutputReady(false);
        publishReleasedStatus(true);
        return;
    }
    // The generation and the pending record are set before drain() is called, so a completion
    // finds them in place however soon it comes.
    const auto generation = ++virtualAudioReleaseGeneration_;
    pendingVirtualAudioRelease_ = PendingRelease{generation, reason};
    logger_.log("AUDIO RELEASE requested reason=" + reason +
                " generation=" + std::to_string(generation) +
                " system_suspended=" + core::logBool(suspension_.isSuspended()) +
                " pending_buffers=" + std::to_string(pendingBuffers) + " " + stateField());
    output_.drain(guard_.wrap(
        [this, generation, reason] { completeVirtualAudioRelease(generation, reason); }));
}

void AudioRouter::completeVirtualAudioRelease(std::uint64_t generation, const std::string& reason) {
    // A cancel, a rebind or a stop has advanced the counter since this drain began, so its
    // completion no longer applies.
    if (generation != virtualAudioReleaseGeneration_) {
        return;
    }
    pendingVirtualAudioRelease_.reset();
    // Asked again because voice, a tone or a ready bridge may have come up during the drain;
    // playback then stays as it is. The pending record is already cleared, so a later release can
    // start.
    if (isVirtualAudioRequired()) {
        logger_.log("AUDIO RELEASE cancelled reason=" + reason + " generation=" +
                    std::to_string(generation) + " cause=required_again " + requirementFields());
        return;
    }
    output_.stopPlayback();
    setAudioOutputReady(false);
    publishReleasedStatus(true);
    logger_.log(
        "AUDIO RELEASE completed reason=" + reason + " generation=" + std::to_string(generation) +
        " system_suspended=" + core::logBool(suspension_.isSuspended()) +
        " ready_bridges=" + std::to_string(host_.readyBluetoothBridgeCount()) + " " + stateField());
}

void AudioRouter::cancelVirtualAudioRelease(const std::string& trigger, const std::string& cause) {
    if (!pendingVirtualAudioRelease_) {
        return;
    }
    // Advanced before cancelDrain(), whose completion still arrives. If release 4 was pending, the
    // counter becomes 5 here, and the completion carrying 4 returns without stopping playback.
    const auto current = ++virtualAudioReleaseGeneration_;
    const auto pending = *std::exchange(pendingVirtualAudioRelease_, std::nullopt);
    // The dropped drain's completion still comes (at once); its generation is stale by now.
    output_.cancelDrain();
    logger_.log("AUDIO RELEASE cancelled reason=" + pending.reason +
                " generation=" + std::to_string(pending.generation) + " current_generation=" +
                std::to_string(current) + " cause=" + cause + " trigger=" + trigger +
                " system_suspended=" + core::logBool(suspension_.isSuspended()) +
                " ready_bridges=" + std::to_string(host_.readyBluetoothBridgeCount()) +
                " bluetooth_voice=" + core::logBool(host_.isBluetoothVoiceActive()) +
                " mobile_voice=" + core::logBool(host_.hasActiveMobileVoiceSource()) +
                " test_tone=" + core::logBool(isPlayingTestTone_));
}

// Binds the output to the currently selected device and publishes the outcome. The result says
// whether the configuration succeeded; whether the output can play is asked separately and
// published as readiness.
bool AudioRouter::rebindAudioOutput(const std::string& reason) {
    cancelVirtualAudioRelease("rebind_" + reason, "required_again");
    // Advanced even if no release was pending, so a drain completion from before the rebind cannot
    // stop the newly bound output.
    ++virtualAudioReleaseGeneration_;
    logger_.log("AUDIO REBIND begin reason=" + reason + " " + stateField());
    // Cancelled before the configuration, because it restarts the player of the output as it is
    // bound now. The cancelled status it publishes is followed by the readiness set further down.
    cancelTestTone(TestToneStatus::cancelledDeviceChanged, "device_reconfigure");
    std::uint64_t configuration = 0;
    const bool configured = configureOutput(settings_.selectedAudioDeviceUID(), configuration);
    setAudioStatus(output_.status());
    const bool ready = output_.isPlaybackReady();
    setAudioOutputReady(ready);
    setTestToneStatus(readiness(ready));
    logger_.log("AUDIO REBIND finished reason=" + reason + " success=" + core::logBool(configured) +
                " status=" + audioStatus_.message().key +
                " ready=" + core::logBool(isAudioOutputReady_) + " selected_available=" +
                core::logBool(isSelectedAudioDeviceAvailable()) + " " + stateField());
    // After a failed configuration the default input stays on the fallback, and the remembered
    // transition waits for a later rebind that succeeds.
    if (configured) {
        restoreDefaultInputToVirtualDevice(reason);
    }
    return configured;
}

// A ready output is left untouched. Otherwise the answer is that of the rebind, true for a
// successful configuration, so playTestTone() asks for readiness again before it plays.
bool AudioRouter::checkAudioHealth(const std::string& reason) {
    const bool ready = output_.isPlaybackReady();
    setAudioOutputReady(ready);
    if (ready) {
        logger_.log("AUDIO HEALTH ready reason=" + reason + " " + stateField());
        return true;
    }
    logger_.log("AUDIO HEALTH stale reason=" + reason + " " + stateField());
    return rebindAudioOutput(reason);
}

// Moves the system's default input to a fallback if it is the selected virtual device now, and
// remembers both UIDs so that restoreDefaultInputToVirtualDevice() can undo the move. Any other
// default input is left alone.
void AudioRouter::releaseDefaultInputFromVirtualDevice(const std::string& reason) {
    // A move that has not been undone keeps its record; a second one would overwrite the pair of
    // UIDs the restore compares with.
    if (managedDefaultInputTransition_) {
        return;
    }
    const auto selectedUID = settings_.selectedAudioDeviceUID();
    if (selectedUID.empty()) {
        return;
    }
    std::optional<AudioDeviceInfo> current;
    std::optional<AudioDeviceInfo> fallback;
    {
        // One hold covers reading the current default and choosing its replacement, so both come
        // from the same state of the device list.
        const std::lock_guard lock(audioDeviceLock());
        current = defaultAudioDevice(catalog_, AudioDefaultRole::input);
        if (current && current->uid == selectedUID) {
            fallback = chooseFallbackInputDevice(catalog_, selectedUID);
        }
    }
    if (!current || current->uid != selectedUID) {
        return;
    }
    if (!fallback) {
        logger_.log("AUDIO DEFAULT_INPUT fallback_failed reason=" + reason + " no_candidate");
        return;
    }
    int status = 0;
    {
        const std::lock_guard lock(audioDeviceLock());
        status = catalog_.setDefaultInput(fallback->id);
    }
    const auto target = "target={" + describeAudioDevice(*fallback) + "}";
    if (status != 0) {
        logger_.log("AUDIO DEFAULT_INPUT fallback_failed reason=" + reason + " " + target + " " +
                    core::errorLogFields("os_status", status));
        return;
    }
    // Recorded only after the system accepted the change, so the restore cannot try to undo a move
    // that did not happen.
    managedDefaultInputTransition_ = ManagedDefaultInputTransition{selectedUID, fallback->uid};
    logger_.log("AUDIO DEFAULT_INPUT fallback_applied reason=" + reason + " " + target);
}

void AudioRouter::restoreDefaultInputToVirtualDevice(const std::string& reason) {
    if (!managedDefaultInputTransition_) {
        return;
    }
    const auto transition = *managedDefaultInputTransition_;
    std::optional<AudioDeviceInfo> current;
    {
        const std::lock_guard lock(audioDeviceLock());
        current = defaultAudioDevice(catalog_, AudioDefaultRole::input);
    }
    // Restores only what this class changed. If the input was moved from V to M, it goes back to V
    // while V is still selected and M is still the default. If the default has become H meanwhile,
    // that choice stands and the record is dropped.
    if (settings_.selectedAudioDeviceUID() != transition.virtualUID || !current ||
        current->uid != transition.fallbackUID) {
        managedDefaultInputTransition_.reset();
        logger_.log("AUDIO DEFAULT_INPUT restore_skipped reason=" + reason + " current={" +
                    deviceText(current) + "}");
        return;
    }
    std::optional<AudioDeviceInfo> virtualInput;
    {
        const std::lock_guard lock(audioDeviceLock());
        // The transition remembers UIDs, while setDefaultInput() takes a device number, so the
        // number is looked up in the current list of inputs.
        for (const auto& device : listAudioDevices(catalog_, AudioScope::input)) {
            if (device.uid == transition.virtualUID) {
                virtualInput = device;
                break;
            }
        }
    }
    // The record is kept here, and also when the system refuses the change below, so the next
    // successful rebind tries the restore again.
    if (!virtualInput) {
        logger_.log("AUDIO DEFAULT_INPUT restore_failed reason=" + reason + " virtual_unavailable");
        return;
    }
    int status = 0;
    {
        const std::lock_guard lock(audioDeviceLock());
        status = catalog_.setDefaultInput(virtualInput->id);
    }
    const auto target = "target={" + describeAudioDevice(*virtualInput) + "}";
    if (status != 0) {
        logger_.log("AUDIO DEFAULT_INPUT restore_failed reason=" + reason + " " + target + " " +
                    core::errorLogFields("os_status", status));
        return;
    }
    managedDefaultInputTransition_.reset();
    logger_.log("AUDIO DEFAULT_INPUT restore_applied reason=" + reason + " " + target);
}

// --- The watch on the audio setup and the recovery.

void AudioRouter::installAudioRouteMonitor() {
    // Already watching; a second start-up does not register the notices again.
    if (!observedChanges_.empty()) {
        return;
    }
    const auto watches = notices_.start([this, token = guard_.token()](const auto& batch) {
        // This callback is not wrapped by the guard, so it tests a token of the guard itself
        // before it touches the router.
        if (!token.alive()) {
            return;
        }
        const auto names = batch.empty() ? std::string("none") : changeNames(batch);
        dispatchAudioHardwareChange("hardware_change", "properties=" + names);
    });
    for (const auto& watch : watches) {
        // A property that cannot be watched is logged and left out, and the watch goes on with the
        // others.
        if (watch.error == 0) {
            observedChanges_.push_back(watch.change);
        } else {
            logger_.log("AUDIO RECOVERY listener_failed selector=" +
                        std::to_string(changeSelector(watch.change)) + " " +
                        core::errorLogFields("os_status", watch.error));
        }
    }
    // Nothing could be watched, so the notices are stopped. The empty list lets a later call try
    // again and spares the destructor a second stop.
    if (observedChanges_.empty()) {
        notices_.stop();
        return;
    }
    logger_.log("AUDIO ROUTE_MONITOR started properties=" + changeNames(observedChanges_));
}

void AudioRouter::stopAudioRouteMonitor() {
    if (!observedChanges_.empty()) {
        notices_.stop();
        logger_.log("AUDIO ROUTE_MONITOR stopped properties=" + changeNames(observedChanges_));
    }
    observedChanges_.clear();
}

void AudioRouter::dispatchAudioHardwareChange(const std::string& reason,
                                              const std::string& detail) {
    mainQueue_.post(
        guard_.wrap([this, reason, detail] { handleAudioHardwareChange(reason, detail); }));
}

// Decides whether a change needs a recovery. A change that is ignored still asks for a device
// refresh, so the published list keeps up.
void AudioRouter::handleAudioHardwareChange(const std::string& reason, const std::string& detail) {
    if (!host_.isStarted()) {
        return;
    }
    const auto ignored = "AUDIO RECOVERY ignored reason=" + reason + " detail=" + detail + " ";
    if (settings_.selectedAudioDeviceUID().empty()) {
        // Nothing to recover, but the list the settings show still follows the sound server.
        requestAudioDeviceRefresh();
        logger_.log(ignored + "no_selected_device");
        return;
    }
    // The whole text is compared, so this holds only for a batch with that single property. A
    // batch that names default_input together with another property goes on to the tests below.
    if (detail == "properties=default_input") {
        requestAudioDeviceRefresh();
        logger_.log(ignored + "explicit_output_unchanged");
        return;
    }
    // A change of the system output alone matters only if it has left our output unable to play;
    // in that case it goes on to the recovery.
    if (detail == "properties=default_system_output" && output_.isPlaybackReady()) {
        requestAudioDeviceRefresh();
        logger_.log(ignored + "explicit_output_healthy=true " + stateField());
        return;
    }
    if (!isVirtualAudioRequired()) {
        requestAudioDeviceRefresh();
        logger_.log(ignored + "virtual_audio_inactive");
        return;
    }
    // Each event restarts the delay. Three events that each come within kRecoveryDelay of the one
    // before lead to a single recovery, which logs coalesced_events=3; the generation makes an
    // earlier task stale even if it is already queued.
    ++pendingRecoveryEventCount_;
    const auto generation = ++audioRecoveryGeneration_;
    audioRecoveryTask_ = core::ScheduledTask(
        mainQueue_,
        mainQueue_.postAfter(kRecoveryDelay, guard_.wrap([this, generation, reason, detail] {
            performAudioRecovery(generation, reason, detail);
        })));
}

void AudioRouter::performAudioRecovery(std::uint64_t generation, const std::string& reason,
                                       const std::string& detail) {
    if (!host_.isStarted() || generation != audioRecoveryGeneration_) {
        return;
    }
    const auto coalesced = std::exchange(pendingRecoveryEventCount_, 0);
    logger_.log("AUDIO RECOVERY begin id=" + std::to_string(generation) + " reason=" + reason +
                " detail=" + detail + " coalesced_events=" + std::to_string(coalesced) + " " +
                stateField());
    // The refresh only queues the listing, so the new list is applied after this function has
    // returned. The rebind does not wait for it, since it takes the selected UID from the
    // settings.
    requestAudioDeviceRefresh();
    host_.stopLongRecording("audio_reconfigure");
    if (isVirtualAudioRequired()) {
        rebindAudioOutput("recovery_" + reason);
    } else {
        releaseVirtualAudio("recovery_" + reason);
    }
    logger_.log("AUDIO RECOVERY completed id=" + std::to_string(generation) + " reason=" + reason +
                " " + stateField());
    audioRecoveryTask_ = core::ScheduledTask();
}

// --- Sleep, wake and the session.

void AudioRouter::handleSystemAudioLifecycleEvent(SystemAudioLifecycleEvent event) {
    // Applied before the tests below, so the suspension stays up to date even if the host is not
    // started or a start-up is pending; performAudioStartup() reads it afterwards.
    const bool changed = suspension_.apply(event);
    const std::string raw(rawValue(event));
    logger_.log("SYSTEM AUDIO event=" + raw + " changed=" + core::logBool(changed) +
                " suspended=" + core::logBool(suspension_.isSuspended()) + " reasons=" +
                suspension_.reasonsDescription() + " started=" + core::logBool(host_.isStarted()) +
                " ready_bridges=" + std::to_string(host_.readyBluetoothBridgeCount()) +
                " bluetooth_voice=" + core::logBool(host_.isBluetoothVoiceActive()) +
                " mobile_voice=" + core::logBool(host_.hasActiveMobileVoiceSource()) +
                " test_tone=" + core::logBool(isPlayingTestTone_) +
                " audio_ready=" + core::logBool(isAudioOutputReady_));
    if (!changed || !host_.isStarted()) {
        return;
    }
    if (audioStartupPending_) {
        logger_.log(
            "SYSTEM AUDIO lifecycle_deferred event=" + raw +
            " cause=audio_startup_pending suspended=" + core::logBool(suspension_.isSuspended()));
        return;
    }
    const bool suspending = event == SystemAudioLifecycleEvent::screenDidSleep ||
                            event == SystemAudioLifecycleEvent::sessionDidResignActive ||
                            event == SystemAudioLifecycleEvent::systemWillSleep;
    if (suspending) {
        // Active voice or a playing tone is not cut off by a suspension. For a tone, the release
        // comes when finishTestTone() runs; by then the ready bridges no longer count, as the
        // suspension is already recorded.
        if (!host_.isBluetoothVoiceActive() && !host_.hasActiveMobileVoiceSource() &&
            !isPlayingTestTone_) {
            releaseVirtualAudio("system_" + raw);
        } else {
            logger_.log("SYSTEM AUDIO suspend_deferred event=" + raw +
                        " bluetooth_voice=" + core::logBool(host_.isBluetoothVoiceActive()) +
                        " mobile_voice=" + core::logBool(host_.hasActiveMobileVoiceSource()) +
                        " test_tone=" + core::logBool(isPlayingTestTone_));
        }
        return;
    }
    // Reasons add up: if the screen slept and the session was left, the screen's waking removes
    // one reason and the output waits for the other.
    if (suspension_.isSuspended()) {
        logger_.log("SYSTEM AUDIO resume_deferred event=" + raw +
                    " remaining_reasons=" + suspension_.reasonsDescription());
        return;
    }
    resumeSystemAudio("system_" + raw);
    // Asked again because resumeSystemAudio() has called the host and notified observers in
    // between. The Bluetooth recovery follows a system wake only, not a screen wake or a return to
    // the session.
    if (host_.isStarted() && event == SystemAudioLifecycleEvent::systemDidWake) {
        host_.recoverBluetoothAfterWake();
    }
}

void AudioRouter::resumeSystemAudio(const std::string& reason) {
    const bool selected = !settings_.selectedAudioDeviceUID().empty();
    if (!isVirtualAudioRequired()) {
        logger_.log("SYSTEM AUDIO resume_skipped reason=" + reason + " required=false" +
                    " ready_bridges=" + std::to_string(host_.readyBluetoothBridgeCount()) +
                    " selected=" + core::logBool(selected));
        return;
    }
    // A release that is still draining is withdrawn first; the output may then still be bound and
    // ready, and the test below spares it a rebind.
    cancelVirtualAudioRelease("resume_" + reason, "required_again");
    if (!selected) {
        logger_.log("SYSTEM AUDIO resume_skipped reason=" + reason + " selected=false");
        return;
    }
    setAudioOutputReady(output_.isPlaybackReady());
    if (isAudioOutputReady_) {
        logger_.log("SYSTEM AUDIO resume_skipped reason=" + reason + " already_ready=true " +
                    stateField());
        return;
    }
    const bool configured = rebindAudioOutput(reason);
    logger_.log("SYSTEM AUDIO resume_completed reason=" + reason +
                " configured=" + core::logBool(configured) + " selected_available=" +
                core::logBool(isSelectedAudioDeviceAvailable()) + " " + stateField());
}

// --- The test tone.

bool AudioRouter::isTestToneAvailable() const {
    // The output's readiness is not part of this: after a release the device is unbound but
    // listed, and playTestTone() binds it again.
    return isSelectedAudioDeviceAvailable() && !host_.isStreaming() && !isPlayingTestTone_;
}

void AudioRouter::playTestTone() {
    if (!isTestToneAvailable()) {
        // Streaming is reported ahead of the other causes, so a tone refused during a voice stream
        // says so even if the device is missing as well.
        if (host_.isStreaming()) {
            setTestToneStatus(TestToneStatus::blockedVoiceActive);
            logger_.log("AUDIO TEST_TONE rejected_streaming");
        } else {
            setTestToneStatus(isPlayingTestTone_ ? TestToneStatus::alreadyPlaying
                                                 : TestToneStatus::unavailable);
        }
        return;
    }
    const auto fail = [this](const std::string& reason) {
        setTestToneStatus(TestToneStatus::deviceNotReady);
        releaseVirtualAudio(reason);
    };
    // Must come before the tone starts: until isPlayingTestTone_ is set, the completion of a
    // pending release could find the output not required and stop it.
    cancelVirtualAudioRelease("test_tone_start", "required_again");
    if (!checkAudioHealth("test_tone")) {
        fail("test_tone_configure_failed");
        return;
    }
    // A new number for this tone, so the completion of an earlier one cannot end it.
    const auto generation = ++testToneGeneration_;
    const auto tone = makeTestTone(VirtualAudioOutput::kSampleRate);
    if (!output_.isPlaybackReady() ||
        !output_.playOutsideAccounting(
            tone, guard_.wrap([this, generation] { finishTestTone(generation, true); }))) {
        fail("test_tone_start_failed");
        return;
    }
    // Set only once the output has accepted the samples. From here on the tone itself keeps the
    // output required, so the failure paths above can still release it.
    setPlayingTestTone(true);
    setTestToneStatus(TestToneStatus::playing);
    logger_.log("AUDIO TEST_TONE played");
}

void AudioRouter::finishTestTone(std::int64_t generation, bool completed) {
    if (generation != testToneGeneration_ || !isPlayingTestTone_) {
        return;
    }
    // Cleared before the release below, which would otherwise be skipped because a playing tone
    // counts as a requirement.
    setPlayingTestTone(false);
    setTestToneStatus(completed ? TestToneStatus::completed : TestToneStatus::cancelled);
    logger_.log(std::string("AUDIO TEST_TONE ") + (completed ? "finished" : "cut_short"));
    releaseVirtualAudio("test_tone_finished");
}

void AudioRouter::cancelTestTone(TestToneStatus status, const std::string& reason) {
    if (!isPlayingTestTone_) {
        return;
    }
    // The counter and the flag change before the player is restarted, so if the restart sets off
    // the tone's completion, finishTestTone() ignores it and this status is not replaced by
    // completed.
    ++testToneGeneration_;
    setPlayingTestTone(false);
    output_.restartPlayer();
    setTestToneStatus(status);
    logger_.log("AUDIO TEST_TONE cancelled reason=" + reason);
}

}  // namespace farvox::voice
