/*
 * Connects the model's audio-routing interface to the router that does the work. Calls go down to
 * the router, its questions go up through the relay to the attached host, and its two change
 * signals come back as `changed` in a later task of the main queue. A start-up's callback waits in
 * the relay until the router asks for the Bluetooth bridges.
 */
#include "app/model/AudioRouterAdapter.h"

#include <utility>

namespace farvox::model {

// A waiting start-up callback stands in for the host once: after scheduleAudioStartup the first
// call here runs the callback and the second reaches the host. With neither, the call does
// nothing.
void AudioRouterAdapter::HostRelay::startBluetoothBridges() {
    // The member is emptied before the callback runs, so a callback that schedules another
    // start-up does not have its new entry wiped.
    if (auto pending = std::exchange(whenConfigured, nullptr)) {
        pending();
    } else if (host != nullptr) {
        host->startBluetoothBridges();
    }
}

AudioRouterAdapter::AudioRouterAdapter(foundation::AppSettings& settings,
                                       voice::VirtualAudioOutput& output,
                                       desktop::AudioDeviceCatalog& catalog,
                                       desktop::AudioChangeNotices& notices,
                                       core::Scheduler& mainQueue,
                                       core::Scheduler& preparationQueue, core::Logger& logger)
    : router_(relay_, settings, output, catalog, notices, mainQueue, preparationQueue, logger),
      mainQueue_(mainQueue) {
    // The router's signals fire before it stores the new value; the model hears of the change
    // once the value can be read back.
    const auto announce = [this] { mainQueue_.post(guard_.wrap([this] { changed.notify(); })); };
    // Both subscriptions drop the signal's value, because listeners read it back through
    // audioStatus or isAudioOutputReady.
    statusSubscription_ = router_.audioStatusChanged.connect(
        [announce](const foundation::LocalizedMessage&) { announce(); });
    readySubscription_ =
        router_.isAudioOutputReadyChanged.connect([announce](bool) { announce(); });
}

// Announcements already posted still hold `this`; revoking the guard keeps them from running on a
// destroyed adapter.
AudioRouterAdapter::~AudioRouterAdapter() {
    guard_.revoke();
}

// The callback is stored before the router starts, so it is in place whenever the router asks for
// the bridges. A second call replaces a callback still waiting, which then never runs.
void AudioRouterAdapter::scheduleAudioStartup(std::function<void()> whenConfigured) {
    relay_.whenConfigured = std::move(whenConfigured);
    router_.scheduleAudioStartup();
}

bool AudioRouterAdapter::checkAudioHealth(const std::string& reason) {
    return router_.checkAudioHealth(reason);
}

bool AudioRouterAdapter::rebindAudioOutput(const std::string& reason) {
    return router_.rebindAudioOutput(reason);
}

void AudioRouterAdapter::releaseVirtualAudio(const std::string& reason) {
    router_.releaseVirtualAudio(reason);
}

void AudioRouterAdapter::cancelVirtualAudioRelease(const std::string& trigger,
                                                   const std::string& cause) {
    router_.cancelVirtualAudioRelease(trigger, cause);
}

void AudioRouterAdapter::dispatchAudioHardwareChange(const std::string& reason) {
    router_.dispatchAudioHardwareChange(reason, "");
}

void AudioRouterAdapter::cancelTestTone(voice::TestToneStatus status, const std::string& reason) {
    router_.cancelTestTone(status, reason);
}

void AudioRouterAdapter::handleSystemAudioLifecycleEvent(voice::SystemAudioLifecycleEvent event) {
    router_.handleSystemAudioLifecycleEvent(event);
}

bool AudioRouterAdapter::isVirtualAudioRequired() const {
    return router_.isVirtualAudioRequired();
}

bool AudioRouterAdapter::isSystemAudioSuspended() const {
    return router_.systemAudioSuspensionState().isSuspended();
}

std::string AudioRouterAdapter::suspensionReasonsDescription() const {
    return router_.systemAudioSuspensionState().reasonsDescription();
}

bool AudioRouterAdapter::isAudioOutputReady() const {
    return router_.isAudioOutputReady();
}

foundation::LocalizedMessage AudioRouterAdapter::audioStatus() const {
    return router_.audioStatus();
}

void AudioRouterAdapter::stopForShutdown() {
    // The output itself stops in stopOutputForShutdown, once the sources have stopped; nothing
    // on the main queue runs in between, so no start-up result can land there.
    relay_.whenConfigured = nullptr;
    router_.stopAudioRouteMonitor();
    router_.cancelTestTone(voice::TestToneStatus::stopped, "app_stop");
}

// Must follow stopForShutdown, which has by then dropped the waiting callback and stopped the
// route monitor.
void AudioRouterAdapter::stopOutputForShutdown() {
    router_.stop();
}

}  // namespace farvox::model
