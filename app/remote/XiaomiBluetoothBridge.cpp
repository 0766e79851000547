/*
 * Finds a voice remote over Bluetooth LE, keeps a link to it and turns its notifications into
 * delegate calls for bridge state, battery, power, model and decoded audio. An attempt runs from
 * startCentral through connectTo, discovery, subscription and requestCapabilities to
 * handleCapabilitiesResponse, which makes the link ready; handleControl and handleAudio then carry
 * the voice traffic. lifecycle_ pairs the phase with a generation number, and timers and
 * peripheral callbacks are checked against it so that those of an earlier attempt are ignored.
 * Failures go through scheduleReconnect and resetLink, which wait before a new central is made.
 * Delegate calls are synchronous and may re-enter the bridge.
 */
#include "app/remote/XiaomiBluetoothBridge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string_view>

#include "platform/core/Text.h"

namespace farvox::remote {

using Phase = BluetoothLifecyclePhase::Kind;

namespace {

// Entries must be trimmed and case-folded already, because isKnownRemoteName folds only the name
// it is given and then compares whole strings. An entry with a capital letter would not match.
constexpr std::array<std::string_view, 7> kKnownRemoteNames{
    "mi rc",
    "xiaomi bluetooth remote 2",
    "xiaomi bluetooth remote 2 pro",
    "小米蓝牙语音遥控器",
    "小米蓝牙遥控器2",
    "小米蓝牙遥控器2 pro",
    "arn9",
};

// Changes only the bytes 'a' to 'z', so multi-byte UTF-8 characters pass through untouched and the
// result does not depend on the locale.
std::string asciiUpper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// Yields the same two leading fields when there is no error, so a log line can append the result
// unconditionally.
std::string errorFields(const OptionalError& error) {
    if (!error) {
        return "error_domain=none error_code=0";
    }
    return core::errorLogFields(error->domain, error->code, "error");
}

const char* boolText(bool value) {
    return value ? "true" : "false";
}

// Gives a value from 0.0 up to but not including 1.0. The generator is seeded once per thread and
// then reused; scheduleReconnect falls back to it when no randomUnit was injected.
double systemRandomUnit() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

// Clamps a negative delay to zero, so -0.5 becomes an immediate post.
core::Duration delayDuration(double seconds) {
    return core::seconds(std::max(0.0, seconds));
}

}  // namespace

// A missing name, invalid UTF-8 or a name of white space alone is not known. Otherwise the match
// is exact after trimming and folding: " MI RC " becomes "mi rc" and matches, while "MI RC 5" does
// not.
bool isKnownRemoteName(const std::optional<std::string>& name) {
    if (!name || !core::isValidUtf8(*name)) {
        return false;
    }
    const std::string folded = core::foldCase(core::trimWhiteSpace(*name));
    if (folded.empty()) {
        return false;
    }
    return std::find(kKnownRemoteNames.begin(), kKnownRemoteNames.end(), folded) !=
           kKnownRemoteNames.end();
}

// Stands between a peripheral and the bridge for one connection attempt, so that callbacks of an
// old attempt carry an old generation.
class XiaomiBluetoothBridge::PeripheralDelegateProxy final : public BluetoothPeripheralDelegate {
  public:
    PeripheralDelegateProxy(std::uint64_t generation, XiaomiBluetoothBridge* owner)
        : generation_(generation), owner_(owner) {}
    // After this call the callbacks below do nothing. It matters because the proxy is shared with
    // the peripheral and could outlive the bridge's interest in it.
    void detach() { owner_ = nullptr; }

    void peripheralDidDiscoverServices(BluetoothPeripheral& peripheral,
                                       const std::optional<std::vector<core::Uuid>>& services,
                                       const OptionalError& error) override {
        if (owner_) {
            owner_->handleDidDiscoverServices(peripheral, generation_, services, error);
        }
    }
    void peripheralDidDiscoverCharacteristics(
        BluetoothPeripheral& peripheral, const core::Uuid& service,
        const std::optional<std::vector<GattCharacteristic>>& characteristics,
        const OptionalError& error) override {
        if (owner_) {
            owner_->handleDidDiscoverCharacteristics(peripheral, generation_, service,
                                                     characteristics, error);
        }
    }
    void peripheralDidUpdateNotificationState(BluetoothPeripheral& peripheral,
                                              const GattCharacteristic& characteristic,
                                              bool isNotifying,
                                              const OptionalError& error) override {
        if (owner_) {
            owner_->handleNotificationStateUpdate(peripheral, generation_, characteristic,
                                                  isNotifying, error);
        }
    }
    void peripheralDidUpdateValue(BluetoothPeripheral& peripheral,
                                  const GattCharacteristic& characteristic,
                                  const std::optional<Bytes>& value,
                                  const OptionalError& error) override {
        if (owner_) {
            owner_->handleValueUpdate(peripheral, generation_, characteristic, value, error);
        }
    }

  private:
    std::uint64_t generation_;
    XiaomiBluetoothBridge* owner_;
};

XiaomiBluetoothBridge::XiaomiBluetoothBridge(Dependencies dependencies,
                                             std::weak_ptr<XiaomiBluetoothBridgeDelegate> delegate,
                                             std::optional<core::Uuid> targetIdentifier,
                                             ExcludedIdentifiers excludedIdentifiers)
    : dependencies_(std::move(dependencies)),
      delegate_(std::move(delegate)),
      targetIdentifier_(targetIdentifier),
      excludedIdentifiers_(std::move(excludedIdentifiers)) {}

// Cuts the paths by which the proxy, the peripheral and the central could call back into the
// destroyed object. It neither disconnects the link nor notifies the delegate; stop() does that.
XiaomiBluetoothBridge::~XiaomiBluetoothBridge() {
    if (peripheralDelegateProxy_) {
        peripheralDelegateProxy_->detach();
    }
    if (peripheral_) {
        peripheral_->setDelegate({});
    }
    if (central_) {
        central_->setDelegate(nullptr);
    }
}

template <typename Call>
void XiaomiBluetoothBridge::notifyDelegate(Call&& call) {
    // The lock keeps the delegate alive for the length of the call. A delegate that has already
    // gone is skipped silently.
    if (auto delegate = delegate_.lock()) {
        call(*delegate);
    }
}

// MARK: - Operations

void XiaomiBluetoothBridge::start() {
    shouldRun_ = true;
    reconnectWorkItem_.cancel();
    reconnectPolicy_ = {};
    startCentral();
}

void XiaomiBluetoothBridge::stop() {
    // Cleared first, because the disconnect callback reads it to choose between a final stop and a
    // reconnect, and pending timeouts check it before acting.
    shouldRun_ = false;
    reconnectWorkItem_.cancel();
    reconnectPolicy_ = {};
    if (central_) {
        central_->stopScan();
    }
    // Must come before the disconnect, while the peripheral and its transmit characteristic can
    // still take the close command.
    closeMicrophone();
    // With a live link the teardown is finished by centralDidDisconnect, which sees shouldRun_
    // false and drops the central. Without one no such callback is to be expected, so the link is
    // reset here.
    if (peripheralIsLive()) {
        requestedReconnectDelay_.reset();
        lifecycle_ = {Phase::disconnecting, currentGeneration()};
        central_->cancelPeripheralConnection(peripheral_);
    } else {
        resetLink(0, true);
    }
    resetStream();
    updateState(BluetoothBridgeState::stopped());
}

void XiaomiBluetoothBridge::restart() {
    if (!shouldRun_) {
        return;
    }
    reconnectWorkItem_.cancel();
    reconnectPolicy_ = {};
    if (central_) {
        central_->stopScan();
    }
    if (peripheralIsLive()) {
        // Left for centralDidDisconnect to pick up. Because a delay is already set, a requested
        // restart does not go through scheduleReconnect and is not treated as a failure.
        requestedReconnectDelay_ = kRestartDelaySeconds;
        lifecycle_ = {Phase::disconnecting, currentGeneration()};
        updateState(BluetoothBridgeState::reconnecting());
        central_->cancelPeripheralConnection(peripheral_);
    } else {
        resetLink(kRestartDelaySeconds, false);
    }
}

// A wake takes the same path as restart(): whatever link seems to exist is dropped and rebuilt
// after the restart delay, instead of being trusted to have survived. A stopped bridge stays
// stopped.
void XiaomiBluetoothBridge::recoverAfterWake() {
    if (!shouldRun_) {
        log("BLE WAKE recovery_skipped reason=bridge_stopped");
        return;
    }
    const std::string centralState =
        central_ ? std::to_string(static_cast<int>(central_->state())) : "none";
    log("BLE WAKE recovery_requested state=" + state_.description() +
        " lifecycle=" + lifecycle_.description() + " central_state=" + centralState +
        " generation=" + std::to_string(generationCounter_));
    restart();
}

// MARK: - Lifecycle

void XiaomiBluetoothBridge::updateState(BluetoothBridgeState state) {
    // Setting an equal state is not reported, so callers may repeat a state freely.
    if (state == state_) {
        return;
    }
    state_ = std::move(state);
    // The delegate gets a copy because it may call back into the bridge and change state_ while
    // the notification is still running.
    const BluetoothBridgeState copy = state_;
    notifyDelegate([&](auto& d) { d.bluetoothBridgeStateDidChange(*this, copy); });
}

// The stopped phase carries no generation of its own, so the last number handed out stands in for
// it. This lets resetLink arm a reconnect timer after the central has been dropped.
std::uint64_t XiaomiBluetoothBridge::currentGeneration() const {
    return lifecycle_.kind == Phase::stopped ? generationCounter_ : lifecycle_.generation;
}

// Anything other than disconnected counts as live, so a connection still being made is cancelled
// too and not merely forgotten.
bool XiaomiBluetoothBridge::peripheralIsLive() const {
    return central_ && peripheral_ &&
           peripheral_->connectionState() != PeripheralConnectionState::disconnected;
}

void XiaomiBluetoothBridge::startCentral() {
    // An existing central blocks a second one, which is why recreateCentral drops the old one
    // before calling this.
    if (!shouldRun_ || central_) {
        return;
    }
    // A new number for each central makes timers and peripheral callbacks of earlier ones fail
    // their checks. With the counter at 4, the new attempt is 5 and a timer armed with 4 does
    // nothing.
    const std::uint64_t g = ++generationCounter_;
    lifecycle_ = {Phase::scanning, g};
    central_ = dependencies_.centrals.makeCentral(*this);
    centralGeneration_ = g;
    // The state is read here as well as in centralDidUpdateState, since a callback made from
    // inside makeCentral arrives before central_ is set and is rejected there.
    if (central_->state() == CentralManagerState::poweredOn) {
        beginConnecting(central_.get(), g);
    }
}

// Asked again just before connectTo, because the delegate and the exclusion callback run in
// between and could have stopped the bridge, replaced the central or started a connection.
bool XiaomiBluetoothBridge::stillChoosing(BluetoothCentral* central,
                                          std::uint64_t generation) const {
    return shouldRun_ && central_.get() == central && !peripheral_ &&
           lifecycle_.is(Phase::scanning, generation);
}

void XiaomiBluetoothBridge::beginConnecting(BluetoothCentral* central, std::uint64_t g) {
    if (!shouldRun_ || !central || central_.get() != central ||
        !lifecycle_.is(Phase::scanning, g) || central->state() != CentralManagerState::poweredOn) {
        return;
    }
    // Starts from a clean slate: no characteristic, subscription or capability of an earlier link
    // may count towards this one.
    clearPeripheralState();
    // The quick route: a peripheral the system already knows by identifier is connected to without
    // scanning. When the reconnect policy disallows it, the target is looked for by scanning,
    // where centralDidDiscover still accepts that identifier alone.
    if (reconnectPolicy_.allowsCachedTargetRetrieval && targetIdentifier_) {
        const auto known = central->retrievePeripherals({*targetIdentifier_});
        if (!known.empty()) {
            if (stillChoosing(central, g)) {
                connectTo(known.front(), g, "target_identifier", true);
            }
            return;
        }
    }
    // Without a target, a remote that already has a system connection is tried first. It must have
    // a known name here, as the voice service is already a condition of the query. The first match
    // that is not excluded wins.
    if (!targetIdentifier_) {
        const auto connected = central->retrieveConnectedPeripherals({atvv::serviceUuid()});
        const auto excluded =
            excludedIdentifiers_ ? excludedIdentifiers_() : std::set<core::Uuid>{};
        for (const auto& candidate : connected) {
            if (isKnownRemoteName(candidate->name()) &&
                !excluded.contains(candidate->identifier())) {
                if (stillChoosing(central, g)) {
                    connectTo(candidate, g, "connected_peripheral", false);
                }
                return;
            }
        }
    }
    updateState(BluetoothBridgeState::scanning());
    central->scanForPeripherals();
    log("BLE SCANNING");
}

void XiaomiBluetoothBridge::connectTo(const PeripheralPtr& peripheral, std::uint64_t g,
                                      const char* source, bool usesCachedTarget) {
    central_->stopScan();
    peripheral_ = peripheral;
    // Remembered so that a failed attempt can tell the reconnect policy whether the cached
    // identifier was used.
    currentAttemptUsesCachedTarget_ = usesCachedTarget;
    if (peripheralDelegateProxy_) {
        peripheralDelegateProxy_->detach();
    }
    // The proxy is bound to generation g, which comes back with each of its callbacks and is
    // compared in passesPeripheralGate.
    peripheralDelegateProxy_ = std::make_shared<PeripheralDelegateProxy>(g, this);
    peripheral->setDelegate(peripheralDelegateProxy_);
    // Phase and timeout are in place before connect() is called, so a connect or failure callback
    // that comes at once finds the phase it requires.
    lifecycle_ = {Phase::connecting, g};
    updateState(BluetoothBridgeState::connecting());
    scheduleTimeout(g, kConnectTimeoutSeconds, connectionTimeoutWorkItem_,
                    &XiaomiBluetoothBridge::handleConnectTimeout);
    central_->connect(peripheral);
    log(std::string("BLE CONNECTING source=") + source +
        " name=" + peripheral->name().value_or("unknown"));
}

void XiaomiBluetoothBridge::centralDidDiscover(BluetoothCentral& central,
                                               const PeripheralPtr& peripheral,
                                               const AdvertisementData& advertisement, int) {
    if (&central != central_.get()) {
        return;
    }
    const bool advertisesVoiceService =
        std::find(advertisement.serviceUuids.begin(), advertisement.serviceUuids.end(),
                  atvv::serviceUuid()) != advertisement.serviceUuids.end();
    // One scan can report several devices. Once the first has been taken, peripheral_ is set and
    // the phase has moved on, so later reports are dropped.
    if (!centralGeneration_ || !lifecycle_.is(Phase::scanning, *centralGeneration_) ||
        peripheral_) {
        return;
    }
    const std::uint64_t g = *centralGeneration_;
    // Exclusion is tested before the target, so an excluded identifier is refused even when it is
    // the target.
    if (excludedIdentifiers_ && excludedIdentifiers_().contains(peripheral->identifier())) {
        return;
    }
    if (targetIdentifier_ && peripheral->identifier() != *targetIdentifier_) {
        return;
    }
    // Any one of three signs is enough: the advertised voice service, a known peripheral name, or
    // a known name in the advertisement. A remote that does not advertise its service can thus
    // still be found by name.
    if (!advertisesVoiceService && !isKnownRemoteName(peripheral->name()) &&
        !isKnownRemoteName(advertisement.localName)) {
        return;
    }
    if (stillChoosing(&central, g)) {
        connectTo(peripheral, g, "scan", false);
    }
}

void XiaomiBluetoothBridge::centralDidConnect(BluetoothCentral& central,
                                              const PeripheralPtr& peripheral) {
    if (&central != central_.get()) {
        return;
    }
    // A connection that completes after stop() is cancelled at once, so that the remote is not
    // left connected.
    if (!shouldRun_) {
        central.cancelPeripheralConnection(peripheral);
        return;
    }
    // A late success, for example after the connect timeout has reset the link, no longer matches
    // the peripheral or the phase and is ignored.
    if (peripheral != peripheral_ || !centralGeneration_ ||
        !lifecycle_.is(Phase::connecting, *centralGeneration_)) {
        return;
    }
    const std::uint64_t g = *centralGeneration_;
    connectionTimeoutWorkItem_.cancel();
    lifecycle_ = {Phase::discovering, g};
    updateState(BluetoothBridgeState::discovering());
    // This one timer covers both discovery and the wait for capabilities.
    // handleCapabilitiesResponse cancels it when the link is ready, and clearPeripheralState when
    // the link is given up.
    scheduleTimeout(g, kInitializationTimeoutSeconds, initializationTimeoutWorkItem_,
                    &XiaomiBluetoothBridge::handleInitializationTimeout);
    peripheral->discoverServices(
        {atvv::serviceUuid(), atvv::batteryServiceUuid(), atvv::deviceInformationServiceUuid()});
    log("BLE CONNECTED name=" + peripheral->name().value_or("unknown"));
}

// Replaces whatever the slot held, so a slot has at most one pending timeout. The generation
// travels with the task, and the handler checks it again when it runs.
void XiaomiBluetoothBridge::scheduleTimeout(std::uint64_t g, double seconds,
                                            core::ScheduledTask& slot,
                                            void (XiaomiBluetoothBridge::*handler)(std::uint64_t)) {
    slot.cancel();
    auto& scheduler = dependencies_.scheduler;
    slot = core::ScheduledTask(
        scheduler,
        scheduler.postAfter(core::seconds(seconds), [this, g, handler] { (this->*handler)(g); }));
}

// Does not wait for the cancelled connection to be confirmed. resetLink forgets the peripheral
// straight away, so a late disconnect callback fails the identity check in centralDidDisconnect.
void XiaomiBluetoothBridge::handleConnectTimeout(std::uint64_t g) {
    if (!shouldRun_ || !lifecycle_.is(Phase::connecting, g)) {
        return;
    }
    log("BLE CONNECT TIMEOUT");
    updateState(BluetoothBridgeState::reconnecting());
    if (peripheralIsLive()) {
        central_->cancelPeripheralConnection(peripheral_);
    }
    // The delay has to be computed before resetLink, which clears currentAttemptUsesCachedTarget_
    // along with the rest of the peripheral state.
    const double delay = scheduleReconnect(currentAttemptUsesCachedTarget_);
    resetLink(delay, false);
}

void XiaomiBluetoothBridge::handleInitializationTimeout(std::uint64_t g) {
    if (!shouldRun_ ||
        !(lifecycle_.is(Phase::discovering, g) || lifecycle_.is(Phase::awaitingCapabilities, g))) {
        return;
    }
    failConnection("connection.error.voice_service_timeout");
}

// Reports the failed state with its message and then retries, so the delegate sees failed followed
// by reconnecting. Unlike fail(), it sends no microphone close command.
void XiaomiBluetoothBridge::failConnection(const std::string& key,
                                           std::vector<std::string> arguments) {
    updateState(BluetoothBridgeState::failed({key, std::move(arguments)}));
    resetDecoding();
    disconnectAndRetry();
}

void XiaomiBluetoothBridge::disconnectAndRetry() {
    // The delegate may have answered the failed state by stopping the bridge; in that case there
    // is nothing to retry.
    if (!shouldRun_) {
        return;
    }
    reconnectWorkItem_.cancel();
    updateState(BluetoothBridgeState::reconnecting());
    // Passes true whatever the source of the attempt, so a link that failed during setup is
    // counted against the cached identifier too.
    const double delay = scheduleReconnect(true);
    if (peripheralIsLive()) {
        // Stored so that centralDidDisconnect reuses this delay. Without it the same failure would
        // go through scheduleReconnect twice.
        requestedReconnectDelay_ = delay;
        lifecycle_ = {Phase::disconnecting, currentGeneration()};
        central_->cancelPeripheralConnection(peripheral_);
    } else {
        resetLink(delay, false);
    }
}

// Despite the name, it posts nothing: it advances the reconnect policy, logs the outcome and
// returns the delay in seconds, which the caller gives to resetLink or stores. A delay of 1.25 is
// logged as delay_ms=1250. Call it once per failure.
double XiaomiBluetoothBridge::scheduleReconnect(bool usedCachedTarget) {
    const double u = dependencies_.randomUnit ? dependencies_.randomUnit() : systemRandomUnit();
    const double delay = reconnectPolicy_.nextDelay(usedCachedTarget, u).seconds;
    log("BLE RECONNECT scheduled failure_count=" +
        std::to_string(reconnectPolicy_.consecutiveFailureCount) + " delay_ms=" +
        std::to_string(std::llround(delay * 1000.0)) + " cached_identifier_bypassed=" +
        boolText(targetIdentifier_.has_value() && !reconnectPolicy_.allowsCachedTargetRetrieval));
    return delay;
}

// Forgets the peripheral, then either waits for a reconnect or drops the central for good. The old
// central is kept during the wait, so power changes are still seen, and a power-on report can end
// the wait early.
void XiaomiBluetoothBridge::resetLink(double delaySeconds, bool stopping) {
    const std::uint64_t g = currentGeneration();
    if (central_) {
        central_->stopScan();
    }
    requestedReconnectDelay_.reset();
    clearPeripheralState();
    // Both conditions matter: stop() passes stopping, and shouldRun_ also covers a delegate that
    // stopped the bridge while the peripheral state was being cleared.
    if (shouldRun_ && !stopping) {
        updateState(BluetoothBridgeState::reconnecting());
        lifecycle_ = {Phase::waitingReconnect, g};
        auto& scheduler = dependencies_.scheduler;
        reconnectWorkItem_ = core::ScheduledTask(
            scheduler, scheduler.postAfter(delayDuration(delaySeconds),
                                           [this, g] { handleReconnectTimer(g); }));
    } else {
        dropCentral();
    }
}

void XiaomiBluetoothBridge::handleReconnectTimer(std::uint64_t g) {
    // A timer that outlived its wait does nothing, for example after Bluetooth was switched off
    // and the phase became waitingBluetoothPower.
    if (!shouldRun_ || !lifecycle_.is(Phase::waitingReconnect, g)) {
        return;
    }
    // The task has run: forget it without cancelling.
    reconnectWorkItem_ = core::ScheduledTask();
    recreateCentral();
}

void XiaomiBluetoothBridge::dropCentral() {
    if (central_) {
        // The delegate is removed before the central is released, so that it cannot call back
        // during or after its release.
        central_->setDelegate(nullptr);
        central_.reset();
    }
    centralGeneration_.reset();
    lifecycle_ = BluetoothLifecyclePhase::stopped();
}

// Each reconnect uses a new central and therefore a new generation, which separates it from
// callbacks still on their way from the old one.
void XiaomiBluetoothBridge::recreateCentral() {
    if (central_) {
        central_->stopScan();
    }
    dropCentral();
    startCentral();
}

void XiaomiBluetoothBridge::giveUpCentral() {
    clearPeripheralState();
    if (central_) {
        central_->stopScan();
    }
    dropCentral();
}

// Returns all that belongs to one link to its initial value, timeouts included. It also clears
// requestedReconnectDelay_, so callers must read that delay first. The phase is left to the
// caller.
void XiaomiBluetoothBridge::clearPeripheralState() {
    if (peripheralDelegateProxy_) {
        peripheralDelegateProxy_->detach();
        peripheralDelegateProxy_.reset();
    }
    if (peripheral_) {
        peripheral_->setDelegate({});
        peripheral_.reset();
    }
    requestedReconnectDelay_.reset();
    transmitCharacteristic_.reset();
    audioCharacteristic_.reset();
    controlCharacteristic_.reset();
    batteryCharacteristic_.reset();
    batteryStatusCharacteristic_.reset();
    subscribedUUIDs_.clear();
    connectionTimeoutWorkItem_.cancel();
    initializationTimeoutWorkItem_.cancel();
    capabilitiesRequested_ = false;
    capabilitiesConfirmed_ = false;
    capabilities_ = {};
    currentAttemptUsesCachedTarget_ = false;
    // Comes last because it may notify the delegate that the stream ended; by then the peripheral
    // is gone, so a microphone request made from that callback is refused.
    resetStream();
}

void XiaomiBluetoothBridge::centralDidFailToConnect(BluetoothCentral& central,
                                                    const PeripheralPtr& peripheral,
                                                    const OptionalError& error) {
    if (&central != central_.get() || peripheral != peripheral_ || !centralGeneration_) {
        return;
    }
    const std::uint64_t g = *centralGeneration_;
    // The disconnecting phase is accepted as well, since an attempt cancelled by stop() or
    // restart() may end as a failed connection instead of a disconnect.
    if (!lifecycle_.is(Phase::connecting, g) && !lifecycle_.is(Phase::disconnecting, g)) {
        return;
    }
    log("BLE CONNECT FAILED " + errorFields(error));
    double delay = 0;
    if (shouldRun_) {
        // A delay already chosen by restart() or disconnectAndRetry() wins; otherwise this is a
        // new failure and goes to the reconnect policy.
        delay = requestedReconnectDelay_ ? *requestedReconnectDelay_
                                         : scheduleReconnect(currentAttemptUsesCachedTarget_);
    }
    const bool stopping = !shouldRun_;
    resetLink(delay, stopping);
    if (stopping) {
        updateState(BluetoothBridgeState::stopped());
    }
}

void XiaomiBluetoothBridge::centralDidDisconnect(BluetoothCentral& central,
                                                 const PeripheralPtr& peripheral,
                                                 const OptionalError& error) {
    if (&central != central_.get() || peripheral != peripheral_ || !centralGeneration_) {
        return;
    }
    const std::uint64_t g = *centralGeneration_;
    const Phase phase = lifecycle_.kind;
    // In these phases the remote connected or was connecting but never became ready, so losing it
    // is reported to the policy like a failed cached attempt. After ready the flag is false,
    // because handleCapabilitiesResponse cleared it.
    const bool earlyPhase = phase == Phase::connecting || phase == Phase::discovering ||
                            phase == Phase::awaitingCapabilities;
    // In the waiting and scanning phases the link has already been dealt with, so a disconnect
    // there must not arm another reconnect.
    if (lifecycle_.generation != g ||
        !(earlyPhase || phase == Phase::ready || phase == Phase::disconnecting)) {
        return;
    }
    log("BLE DISCONNECTED phase=" + lifecycle_.description() + " " + errorFields(error));
    double delay = 0;
    if (shouldRun_) {
        delay = requestedReconnectDelay_
                    ? *requestedReconnectDelay_
                    : scheduleReconnect(earlyPhase ? true : currentAttemptUsesCachedTarget_);
    }
    const bool stopping = !shouldRun_;
    resetLink(delay, stopping);
    if (stopping) {
        updateState(BluetoothBridgeState::stopped());
    }
}

void XiaomiBluetoothBridge::centralDidUpdateState(BluetoothCentral& central) {
    if (&central != central_.get() || !centralGeneration_) {
        return;
    }
    // Read once at the start: applyCentralPowerState may release the central, after which the
    // reference must not be used.
    const CentralManagerState centralState = central.state();
    log("BLE CENTRAL state=" + std::to_string(static_cast<int>(centralState)) + " lifecycle=" +
        lifecycle_.description() + " generation=" + std::to_string(*centralGeneration_));
    auto unavailable = [this](const char* key) {
        updateState(BluetoothBridgeState::bluetoothUnavailable({key, {}}));
    };
    switch (centralState) {
        case CentralManagerState::unknown:
            unavailable("bluetooth.status.initializing");
            break;
        case CentralManagerState::resetting:
            // The phase changes before the peripheral is cleared and the status reported, so a
            // delegate reacting to either finds the bridge already waiting for power.
            applyCentralPowerState(centralState);
            clearPeripheralState();
            unavailable("bluetooth.status.resetting");
            break;
        case CentralManagerState::unsupported:
            applyCentralPowerState(centralState);
            unavailable("bluetooth.status.unsupported");
            break;
        case CentralManagerState::unauthorized:
            applyCentralPowerState(centralState);
            resetStream();
            unavailable("bluetooth.status.permission_denied");
            break;
        case CentralManagerState::poweredOff:
            applyCentralPowerState(centralState);
            clearPeripheralState();
            unavailable("bluetooth.status.off");
            break;
        // No status is set here. The delegate hears of the next step from beginConnecting or
        // connectTo, as scanning or connecting.
        case CentralManagerState::poweredOn:
            applyCentralPowerState(centralState);
            break;
        default:
            unavailable("bluetooth.status.unavailable");
            break;
    }
}

// Requires centralGeneration_ to be set, which centralDidUpdateState has checked. It moves the
// phase to suit the power state and may release the central.
void XiaomiBluetoothBridge::applyCentralPowerState(CentralManagerState centralState) {
    const std::uint64_t g = *centralGeneration_;
    switch (centralState) {
        case CentralManagerState::poweredOff:
        case CentralManagerState::resetting:
            reconnectWorkItem_.cancel();
            // While the bridge should run, the central is kept, as its power-on report is what
            // starts the next attempt. A stopped bridge has no use for it.
            if (shouldRun_) {
                lifecycle_ = {Phase::waitingBluetoothPower, g};
            } else {
                giveUpCentral();
            }
            return;
        // Waiting does not help in these states, so the central is dropped and no reconnect is
        // armed. A later start() or restart() can make a new one.
        case CentralManagerState::unauthorized:
        case CentralManagerState::unsupported:
            reconnectWorkItem_.cancel();
            giveUpCentral();
            return;
        case CentralManagerState::poweredOn:
            if (!shouldRun_) {
                reconnectWorkItem_.cancel();
                giveUpCentral();
            } else if (lifecycle_.is(Phase::scanning, g)) {
                beginConnecting(central_.get(), g);
            } else if (lifecycle_.is(Phase::waitingReconnect, g) ||
                       lifecycle_.is(Phase::waitingBluetoothPower, g)) {
                reconnectWorkItem_.cancel();
                recreateCentral();
            }
            return;
        default:
            return;
    }
}

// MARK: - Peripheral callbacks

bool XiaomiBluetoothBridge::passesPeripheralGate(BluetoothPeripheral& peripheral,
                                                 std::uint64_t generation) const {
    // Identity and generation are both needed: the same peripheral object may be used again by a
    // later attempt, and then only the generation tells the callbacks apart.
    return shouldRun_ && peripheral_.get() == &peripheral && lifecycle_.kind != Phase::stopped &&
           lifecycle_.generation == generation;
}

void XiaomiBluetoothBridge::handleDidDiscoverServices(
    BluetoothPeripheral& peripheral, std::uint64_t g,
    const std::optional<std::vector<core::Uuid>>& services, const OptionalError& error) {
    if (!passesPeripheralGate(peripheral, g) || !lifecycle_.is(Phase::discovering, g)) {
        return;
    }
    if (error) {
        updateState(BluetoothBridgeState::failed(
            {"connection.error.voice_service_discovery_failed", {error->description}}));
        disconnectAndRetry();
        return;
    }
    auto has = [&](const core::Uuid& uuid) {
        // A missing service list counts as containing nothing, which leads to the
        // voice_service_missing failure below.
        return services && std::find(services->begin(), services->end(), uuid) != services->end();
    };
    if (!has(atvv::serviceUuid())) {
        updateState(BluetoothBridgeState::failed({"connection.error.voice_service_missing", {}}));
        disconnectAndRetry();
        return;
    }
    // The voice service is required, whereas battery and device information are optional and their
    // absence does not fail the link. The answers come separately and in no assumed order.
    peripheral.discoverCharacteristics(
        {atvv::transmitUuid(), atvv::audioUuid(), atvv::controlUuid()}, atvv::serviceUuid());
    if (has(atvv::batteryServiceUuid())) {
        peripheral.discoverCharacteristics(
            {atvv::batteryLevelUuid(), atvv::batteryLevelStatusUuid()}, atvv::batteryServiceUuid());
    }
    if (has(atvv::deviceInformationServiceUuid())) {
        peripheral.discoverCharacteristics({atvv::modelNumberUuid()},
                                           atvv::deviceInformationServiceUuid());
    }
}

void XiaomiBluetoothBridge::handleDidDiscoverCharacteristics(
    BluetoothPeripheral& peripheral, std::uint64_t g, const core::Uuid& service,
    const std::optional<std::vector<GattCharacteristic>>& characteristics,
    const OptionalError& error) {
    if (!passesPeripheralGate(peripheral, g)) {
        return;
    }
    // Battery and model answers may arrive before or after the voice channel is ready, so three
    // phases are accepted for them. Voice characteristics are accepted during discovery alone.
    const bool connectedPhase = lifecycle_.is(Phase::discovering, g) ||
                                lifecycle_.is(Phase::awaitingCapabilities, g) ||
                                lifecycle_.is(Phase::ready, g);
    auto find = [&](const core::Uuid& uuid) -> std::optional<GattCharacteristic> {
        if (!characteristics) {
            return std::nullopt;
        }
        for (const auto& c : *characteristics) {
            if (c.uuid == uuid) {
                return c;
            }
        }
        return std::nullopt;
    };

    if (service == atvv::batteryServiceUuid()) {
        if (!connectedPhase) {
            return;
        }
        if (error || !characteristics) {
            if (error) {
                log("BLE BATTERY characteristic_discovery_failed " + errorFields(error));
            }
            // An empty value tells the delegate that the level is unknown, so it does not go on
            // showing one from an earlier link. The power state below is treated the same way.
            notifyDelegate([&](auto& d) { d.bluetoothBridgeDidUpdateBatteryLevel(*this, {}); });
            notifyDelegate([&](auto& d) { d.bluetoothBridgeDidUpdatePowerState(*this, {}); });
            return;
        }
        const auto subscribeIfPossible = [&](const GattCharacteristic& c) {
            // The read fetches the present value, as a notification comes only when the value
            // changes. Both arrive through handleValueUpdate.
            peripheral.readValue(c);
            if (c.properties & (kPropertyNotify | kPropertyIndicate)) {
                peripheral.setNotifyValue(true, c);
            }
        };
        if (auto level = find(atvv::batteryLevelUuid())) {
            batteryCharacteristic_ = level;
            subscribeIfPossible(*level);
        } else {
            notifyDelegate([&](auto& d) { d.bluetoothBridgeDidUpdateBatteryLevel(*this, {}); });
        }
        if (auto status = find(atvv::batteryLevelStatusUuid())) {
            batteryStatusCharacteristic_ = status;
            subscribeIfPossible(*status);
        } else {
            notifyDelegate([&](auto& d) { d.bluetoothBridgeDidUpdatePowerState(*this, {}); });
        }
        return;
    }

    if (service == atvv::deviceInformationServiceUuid()) {
        if (!connectedPhase) {
            return;
        }
        if (error) {
            log("BLE MODEL characteristic_discovery_failed " + errorFields(error));
            return;
        }
        if (auto model = find(atvv::modelNumberUuid())) {
            peripheral.readValue(*model);
        }
        return;
    }

    if (service != atvv::serviceUuid() || !lifecycle_.is(Phase::discovering, g)) {
        return;
    }
    if (error) {
        updateState(BluetoothBridgeState::failed(
            {"connection.error.voice_channel_discovery_failed", {error->description}}));
        disconnectAndRetry();
        return;
    }
    if (auto tx = find(atvv::transmitUuid())) {
        transmitCharacteristic_ = tx;
    }
    if (auto audio = find(atvv::audioUuid())) {
        audioCharacteristic_ = audio;
        peripheral.setNotifyValue(true, *audio);
    }
    if (auto control = find(atvv::controlUuid())) {
        controlCharacteristic_ = control;
        peripheral.setNotifyValue(true, *control);
    }
    // All three characteristics are needed to go on. This call to requestCapabilities normally
    // returns without effect, because the subscriptions asked for above are not yet confirmed;
    // handleNotificationStateUpdate calls it again for each confirmation.
    if (transmitCharacteristic_ && audioCharacteristic_ && controlCharacteristic_) {
        requestCapabilities();
    } else {
        updateState(
            BluetoothBridgeState::failed({"connection.error.voice_channel_incomplete", {}}));
        disconnectAndRetry();
    }
}

void XiaomiBluetoothBridge::handleNotificationStateUpdate(BluetoothPeripheral& peripheral,
                                                          std::uint64_t g,
                                                          const GattCharacteristic& characteristic,
                                                          bool isNotifying,
                                                          const OptionalError& error) {
    if (!passesPeripheralGate(peripheral, g) ||
        !(lifecycle_.is(Phase::discovering, g) || lifecycle_.is(Phase::awaitingCapabilities, g) ||
          lifecycle_.is(Phase::ready, g))) {
        return;
    }
    const core::Uuid& uuid = characteristic.uuid;
    // A failed battery subscription is logged and nothing more, since voice works without it. The
    // same failure on a voice characteristic drops the link.
    if (uuid == atvv::batteryLevelUuid() || uuid == atvv::batteryLevelStatusUuid()) {
        if (error) {
            log("BLE BATTERY notification_failed uuid=" + gattUuidText(uuid) + " " +
                errorFields(error));
        }
        return;
    }
    if (error) {
        updateState(BluetoothBridgeState::failed(
            {"connection.error.voice_channel_subscription_failed", {error->description}}));
        disconnectAndRetry();
        return;
    }
    if (uuid != atvv::audioUuid() && uuid != atvv::controlUuid()) {
        return;
    }
    if (isNotifying) {
        subscribedUUIDs_.insert(uuid);
        // Confirmations can come in either order. The first finds the other UUID missing and does
        // nothing; the second sends the request.
        requestCapabilities();
    } else {
        // A voice subscription that goes inactive, even on a ready link, means audio or control
        // messages would stop arriving, so the link is rebuilt.
        subscribedUUIDs_.erase(uuid);
        failConnection("connection.error.voice_channel_subscription_inactive");
    }
}

void XiaomiBluetoothBridge::handleValueUpdate(BluetoothPeripheral& peripheral, std::uint64_t g,
                                              const GattCharacteristic& characteristic,
                                              const std::optional<Bytes>& value,
                                              const OptionalError& error) {
    if (!passesPeripheralGate(peripheral, g)) {
        return;
    }
    const core::Uuid& uuid = characteristic.uuid;
    if (error) {
        // A failed read clears the battery or power value at the delegate. It does not end the
        // link, and errors on the voice characteristics are dropped without a log line.
        if (uuid == atvv::batteryLevelUuid()) {
            log("BLE BATTERY read_failed " + errorFields(error));
            notifyDelegate([&](auto& d) { d.bluetoothBridgeDidUpdateBatteryLevel(*this, {}); });
        } else if (uuid == atvv::batteryLevelStatusUuid()) {
            log("BLE POWER read_failed " + errorFields(error));
            notifyDelegate([&](auto& d) { d.bluetoothBridgeDidUpdatePowerState(*this, {}); });
        } else if (uuid == atvv::modelNumberUuid()) {
            log("BLE MODEL read_failed " + errorFields(error));
        }
        return;
    }
    if (!value) {
        return;
    }
    if (uuid == atvv::batteryLevelUuid()) {
        std::optional<int> level;
        // The level is the first byte taken as a number, so 0x57 is reported as 87. An empty value
        // is reported as unknown and not as 0.
        if (!value->empty()) {
            level = value->front();
        }
        log("BLE BATTERY level=" + (level ? std::to_string(*level) : std::string("unknown")));
        notifyDelegate([&](auto& d) { d.bluetoothBridgeDidUpdateBatteryLevel(*this, level); });
    } else if (uuid == atvv::batteryLevelStatusUuid()) {
        const auto power = foundation::remotePowerState(
            std::string_view(reinterpret_cast<const char*>(value->data()), value->size()));
        const std::string text =
            power ? std::string(foundation::remotePowerStateLogName(*power)) : "unavailable";
        log("BLE POWER state=" + text);
        notifyDelegate([&](auto& d) { d.bluetoothBridgeDidUpdatePowerState(*this, power); });
    } else if (uuid == atvv::modelNumberUuid()) {
        handleModelNumber(*value);
    } else if (uuid == atvv::controlUuid()) {
        // Control messages are let in before ready because the capabilities response, which makes
        // the link ready, is itself one of them. Audio has to wait for ready.
        if (lifecycle_.is(Phase::awaitingCapabilities, g) || lifecycle_.is(Phase::ready, g)) {
            handleControl(*value);
        }
    } else if (uuid == atvv::audioUuid()) {
        if (lifecycle_.is(Phase::ready, g)) {
            handleAudio(*value);
        }
    }
}

void XiaomiBluetoothBridge::handleModelNumber(const Bytes& value) {
    const std::string text(value.begin(), value.end());
    if (!core::isValidUtf8(text)) {
        log("BLE MODEL unreadable");
        return;
    }
    // Trimmed and upper-cased for the search and the log line, so " arn9 " is found as "ARN9".
    const std::string normalized = asciiUpper(core::trimWhiteSpace(text));
    if (normalized.find("ARN9") != std::string::npos) {
        // The nibble order must match the remote, or its audio decodes to noise. It is set before
        // the model lookup, so it applies even when that lookup finds nothing.
        decoder_.setLowNibbleFirst(true);
        log("BLE MODEL ARN9 adpcm=low-nibble-first");
    }
    const auto model = foundation::xiaomiRemoteModel(text);
    if (!model) {
        log("BLE MODEL unrecognized modelNumber=" + normalized);
        return;
    }
    log("BLE MODEL identified=" + std::string(foundation::rawValue(*model)));
    notifyDelegate([&](auto& d) { d.bluetoothBridgeDidIdentifyModel(*this, *model); });
}

// MARK: - Voice protocol

std::string XiaomiBluetoothBridge::peripheralName(const char* fallback) const {
    if (peripheral_) {
        if (auto name = peripheral_->name()) {
            return *name;
        }
    }
    return fallback;
}

double XiaomiBluetoothBridge::secondsSince(core::MonotonicTime time) const {
    return core::toSeconds(dependencies_.scheduler.clock().monotonicNow() - time);
}

// True means that the command was handed to the peripheral, not that the remote received it. False
// means that there is no peripheral or no transmit characteristic.
bool XiaomiBluetoothBridge::writeCommand(const Bytes& command) {
    if (!peripheral_ || !transmitCharacteristic_) {
        return false;
    }
    // Prefers a write without response where the characteristic offers it, and otherwise uses an
    // acknowledged write.
    const GattWriteType type = (transmitCharacteristic_->properties & kPropertyWriteWithoutResponse)
                                   ? GattWriteType::withoutResponse
                                   : GattWriteType::withResponse;
    peripheral_->writeValue(command, *transmitCharacteristic_, type);
    return true;
}

// Can be called at any time: it acts once per link, when all three characteristics are known and
// both voice subscriptions are confirmed.
void XiaomiBluetoothBridge::requestCapabilities() {
    if (lifecycle_.kind != Phase::discovering || !transmitCharacteristic_ ||
        !audioCharacteristic_ || !controlCharacteristic_ ||
        !subscribedUUIDs_.contains(atvv::audioUuid()) ||
        !subscribedUUIDs_.contains(atvv::controlUuid()) || !peripheral_ || capabilitiesRequested_) {
        return;
    }
    capabilitiesRequested_ = true;
    // The result is not needed, as the guard above has already checked the two things that
    // writeCommand can refuse on.
    writeCommand(atvvGetCapsCommand());
    lifecycle_ = {Phase::awaitingCapabilities, lifecycle_.generation};
    updateState(BluetoothBridgeState::discovering());
    log("ATVV CAPABILITIES requested name=" + peripheralName("MI RC"));
}

// The first byte selects the message. Stop, start and sync need a ready link; a capabilities
// response checks the phase in its own handler, and unknown messages are ignored.
void XiaomiBluetoothBridge::handleControl(const Bytes& value) {
    if (value.empty()) {
        return;
    }
    const bool ready = lifecycle_.kind == Phase::ready;
    switch (value[0]) {
        case atvv::kAudioStop:
            if (ready) {
                endStream();
            }
            return;
        case atvv::kAudioStart: {
            if (!ready || !capabilitiesConfirmed_ || capabilities_.sampleRate != 16000) {
                log("ATVV STREAM_START ignored_not_ready");
                return;
            }
            std::uint8_t streamID = 0;
            // A longer start message overrides the negotiated values. For payload bytes 3, 2, 5
            // after the opcode, interaction becomes 3, codec 2 gives 16000 Hz and the session is
            // 5. With fewer than three bytes in all, the negotiated codec stands and the session
            // is 0.
            if (value.size() >= 3) {
                capabilities_.interaction = value[1];
                capabilities_.selectedCodec = value[2];
                capabilities_.sampleRate = value[2] == 2 ? 16000 : 8000;
                if (value[2] != 2) {
                    fail("connection.error.unsupported_8khz_codec");
                    return;
                }
                if (value.size() >= 4) {
                    streamID = value[3];
                }
            }
            // The host closed the microphone before this stream began, so the start is answered
            // with a close for its session. The mark is kept, so a repeated start within the
            // window is refused as well.
            if (cancelledMicrophoneOpenAt_ &&
                secondsSince(*cancelledMicrophoneOpenAt_) < kCancelledOpenWindowSeconds) {
                writeCommand(atvvMicCloseCommand(capabilities_, streamID));
                log("ATVV STREAM_START ignored_cancelled session=" + std::to_string(streamID));
                return;
            }
            cancelledMicrophoneOpenAt_.reset();
            // Set before beginStream, so that a delegate told of the stream already finds the
            // right session for close and extend commands.
            sessionID_ = streamID;
            beginStream();
            return;
        }
        // The remote asks the host to open the microphone. openMicrophone makes the checks, so a
        // request during a stream or before ready is refused there.
        case atvv::kStartSearch: {
            const bool written = openMicrophone();
            log(written ? "ATVV MIC_OPEN remote_request" : "ATVV MIC_OPEN remote_request_ignored");
            return;
        }
        case atvv::kAudioSync:
            if (!ready || value.size() < 7) {
                return;
            }
            // Bytes 4 and 5 form a signed 16-bit number, high byte first: 0x01 0x02 gives 258 and
            // 0xFF 0x38 gives -200. The cast to unsigned and then to signed keeps the sign. The
            // value waits here until decodeFrame is given the next frame.
            pendingSync_ = PendingAudioSync{
                static_cast<std::int16_t>(static_cast<std::uint16_t>((value[4] << 8) | value[5])),
                value[6]};
            if (accumulator_.pendingByteCount() > 0) {
                log("ATVV FRAME discarded session=" + std::to_string(sessionID_) +
                    " reason=sync partial_frame_bytes=" +
                    std::to_string(accumulator_.pendingByteCount()));
            }
            // The sync applies from a frame boundary, so leftover bytes must go; otherwise the
            // next frame would be joined from data on both sides of it.
            accumulator_.reset();
            return;
        case atvv::kCapabilitiesResponse:
            handleCapabilitiesResponse(value);
            return;
        default:
            return;
    }
}

void XiaomiBluetoothBridge::handleCapabilitiesResponse(const Bytes& value) {
    // A repeated or late response must not replace the capabilities of a link that is already
    // ready.
    if (!centralGeneration_ || !lifecycle_.is(Phase::awaitingCapabilities, *centralGeneration_)) {
        log("ATVV CAPS ignored_stale_phase");
        return;
    }
    const auto parsed = parseATVVCapabilities(value);
    if (!parsed) {
        failConnection("connection.error.invalid_voice_response");
        return;
    }
    capabilities_ = *parsed;
    log("ATVV CAPS version=" + std::to_string(capabilities_.version) +
        " codec=" + std::to_string(capabilities_.selectedCodec) +
        " frame=" + std::to_string(capabilities_.frameSize));
    if (capabilities_.sampleRate != 16000) {
        // Capabilities were read correctly but offer another rate than 16000 Hz, the one
        // handleAudio accepts. The link is dropped and retried like any other failure.
        fail("connection.error.unsupported_16khz_codec");
        return;
    }
    capabilitiesConfirmed_ = true;
    initializationTimeoutWorkItem_.cancel();
    // The failure count starts again only here, not on connecting, so a remote that connects but
    // never answers keeps advancing the reconnect policy.
    reconnectPolicy_ = {};
    // From now on a lost link says nothing against the cached identifier, so a later disconnect is
    // not reported as a failure of it.
    currentAttemptUsesCachedTarget_ = false;
    lifecycle_ = {Phase::ready, lifecycle_.generation};
    if (peripheral_) {
        const std::string name = peripheralName("MI RC");
        updateState(BluetoothBridgeState::ready(name));
        log("BLE READY name=" + name);
    }
}

void XiaomiBluetoothBridge::handleAudio(const Bytes& value) {
    if (!capabilitiesConfirmed_ || capabilities_.sampleRate != 16000) {
        log("ATVV AUDIO ignored_not_ready");
        return;
    }
    // Audio arriving soon after a cancelled open belongs to the stream nobody wants. Once the
    // window has passed the mark is cleared and audio counts again.
    if (cancelledMicrophoneOpenAt_) {
        if (secondsSince(*cancelledMicrophoneOpenAt_) < kCancelledOpenWindowSeconds) {
            log("ATVV AUDIO ignored_cancelled_open");
            return;
        }
        cancelledMicrophoneOpenAt_.reset();
    }
    if (!streaming_) {
        // Packets still on their way when a stream ends would otherwise be taken for a new one.
        // Within the window they are dropped; beginStream clears lastStopAt_, so the check ends
        // with the next stream.
        if (lastStopAt_ && secondsSince(*lastStopAt_) < kAfterStopWindowSeconds) {
            const long long delayMs =
                std::max(0LL, std::llround(secondsSince(*lastStopAt_) * 1000));
            log("ATVV AUDIO ignored_after_stop session=" + std::to_string(sessionID_) +
                " delay_ms=" + std::to_string(delayMs) + " bytes=" + std::to_string(value.size()));
            return;
        }
        // Audio can overtake the start message, as the two use separate characteristics. The
        // stream begins now, under the previous session number; when the start message follows, it
        // sets the session and restarts decoding without a second start notification.
        beginStream();
        log("ATVV STREAM implicit_audio_race");
        // The delegate may have stopped the bridge or refused the stream and reset it.
        if (!streaming_ || lifecycle_.kind != Phase::ready) {
            return;
        }
    }
    // A notification need not hold a whole number of frames: the completed ones are returned, and
    // the rest stays in the accumulator for the next call.
    const auto frames = accumulator_.append(value, capabilities_.frameSize);
    for (const auto& frame : frames) {
        // Read for each frame, so a gain change takes effect during a stream. Without a callback
        // the gain is 0 dB.
        const double gain = dependencies_.voiceGainDecibels ? dependencies_.voiceGainDecibels() : 0;
        AudioSamples block = decodeFrame(decoder_, pendingSync_, frame, gain);
        notifyDelegate([&](auto& d) { d.bluetoothBridgeDidReceiveAudio(*this, std::move(block)); });
        if (!streaming_) {
            break;  // the delegate ended the link from inside the callback
        }
    }
}

// Asks the remote to start sending; true means the request was written. The stream itself begins
// with the remote's start message or its first audio. A second request is refused while one is
// open or streaming.
bool XiaomiBluetoothBridge::openMicrophone() {
    if (lifecycle_.kind != Phase::ready || !capabilitiesConfirmed_ ||
        capabilities_.sampleRate != 16000 || microphoneOpened_ || streaming_) {
        log("ATVV MIC_OPEN host_request_rejected");
        return false;
    }
    if (!writeCommand(atvvMicOpenCommand(capabilities_))) {
        log("ATVV MIC_OPEN host_request_write_failed");
        return false;
    }
    // A new request overrides an earlier cancellation; otherwise the stream now wanted would be
    // refused as a leftover of the old one.
    cancelledMicrophoneOpenAt_.reset();
    microphoneOpened_ = true;
    log("ATVV MIC_OPEN host_request");
    return true;
}

// Returns true when there is nothing to close. During a stream it sends the command but leaves
// streaming_ set: the remote's stop message, or a reset of the link, ends the stream.
bool XiaomiBluetoothBridge::closeMicrophone() {
    if (!microphoneOpened_ && !streaming_) {
        return true;
    }
    std::optional<core::MonotonicTime> cancellation;
    // Only an open that has not yet produced a stream can be followed by an unwanted start, so the
    // mark is set in that case alone. When a stream is running, any older mark is cleared instead.
    if (microphoneOpened_ && !streaming_) {
        cancellation = dependencies_.scheduler.clock().monotonicNow();
    }
    const bool written = writeCommand(atvvMicCloseCommand(capabilities_, sessionID_));
    // Cleared even when the write failed, so the microphone counts as closed whatever the return
    // value.
    microphoneOpened_ = false;
    cancelledMicrophoneOpenAt_ = cancellation;
    log("ATVV MIC_CLOSE request session=" + std::to_string(sessionID_) +
        " written=" + boolText(written));
    return written;
}

bool XiaomiBluetoothBridge::extendMicrophone() {
    // The command is built and written last, after the stream and the protocol version have been
    // checked. Both refusals and failed writes end in the rejected line below.
    if (microphoneOpened_ && streaming_ && capabilities_.usesVersion1Commands() &&
        writeCommand(atvvMicExtendCommand(sessionID_))) {
        log("ATVV MIC_EXTEND request session=" + std::to_string(sessionID_));
        return true;
    }
    log("ATVV MIC_EXTEND rejected session=" + std::to_string(sessionID_));
    return false;
}

// The three parts belong together: leftover bytes, a waiting sync and the decoder's running state
// all describe a position in one stream and would spoil the next.
void XiaomiBluetoothBridge::resetDecoding() {
    accumulator_.reset();
    pendingSync_.reset();
    decoder_.reset();
}

void XiaomiBluetoothBridge::beginStream() {
    const std::size_t pending = accumulator_.pendingByteCount();
    if (pending > 0) {
        log("ATVV FRAME discarded session=" + std::to_string(sessionID_) +
            " reason=stream_start streaming_before=" + boolText(streaming_) +
            " partial_frame_bytes=" + std::to_string(pending));
    }
    resetDecoding();
    lastStopAt_.reset();
    // A start message during a stream resets decoding but is not announced again, so the delegate
    // gets one start for each end.
    if (streaming_) {
        return;
    }
    // Set before the notification, so a delegate that stops the bridge from inside it finds a
    // stream to end. handleAudio checks the flag again afterwards.
    streaming_ = true;
    notifyDelegate([&](auto& d) { d.bluetoothBridgeDidStartVoiceStream(*this); });
    log("ATVV STREAM START session=" + std::to_string(sessionID_));
}

// The regular end, on the remote's stop message or from fail(). A second call does nothing, so the
// delegate is told once.
void XiaomiBluetoothBridge::endStream() {
    if (!streaming_) {
        return;
    }
    // Both flags are cleared before the delegate hears of the end, so it may call openMicrophone
    // from that callback without being refused.
    streaming_ = false;
    microphoneOpened_ = false;
    const std::size_t pending = accumulator_.pendingByteCount();
    accumulator_.reset();
    pendingSync_.reset();
    // Starts the window in which handleAudio drops late packets. resetStream does not set it.
    lastStopAt_ = dependencies_.scheduler.clock().monotonicNow();
    log("ATVV STREAM STOP session=" + std::to_string(sessionID_) +
        " partial_frame_bytes=" + std::to_string(pending));
    notifyDelegate([&](auto& d) { d.bluetoothBridgeDidEndVoiceStream(*this); });
}

// Used when the link or the whole bridge goes away. It also forgets the session and a cancelled
// open, and it is harmless without a stream, as the delegate is told only if one was running.
void XiaomiBluetoothBridge::resetStream() {
    if (streaming_) {
        streaming_ = false;
        notifyDelegate([&](auto& d) { d.bluetoothBridgeDidEndVoiceStream(*this); });
    }
    microphoneOpened_ = false;
    cancelledMicrophoneOpenAt_.reset();
    sessionID_ = 0;
    resetDecoding();
}

// For faults found in the voice protocol while the link is still up. The close command has to go
// out before disconnectAndRetry begins to drop the link, and the stream is ended first so that the
// delegate learns of it at once.
void XiaomiBluetoothBridge::fail(const std::string& key) {
    updateState(BluetoothBridgeState::failed({key, {}}));
    closeMicrophone();
    if (streaming_) {
        endStream();
    } else {
        resetDecoding();
    }
    disconnectAndRetry();
}

}  // namespace farvox::remote
