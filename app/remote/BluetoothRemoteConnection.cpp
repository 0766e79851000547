/*
 * Runs the connection of one voice remote, from choosing a device through service discovery to
 * reconnecting after a failure. An attempt makes a central, picks a peripheral, connects and
 * discovers services; characteristics and values then go to the client, and awaitCapabilities and
 * becomeReady move the phase on. The phase, the timers and the peripheral proxy carry the
 * generation of their attempt, so late callbacks of an earlier one are recognised and dropped. A
 * failed attempt waits in waitingReconnect until a timer replaces the central. shouldRun_ decides
 * whether the end of an attempt leads to a retry or to a stop.
 */
#include "app/remote/BluetoothRemoteConnection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string_view>

#include "app/remote/AtvvProtocol.h"
#include "platform/core/Text.h"

namespace farvox::remote {

using Phase = BluetoothLifecyclePhase::Kind;

namespace {

// Entries must be trimmed and case-folded already, because isKnownRemoteName folds the name it is
// given but not this table.
constexpr std::array<std::string_view, 7> kKnownRemoteNames{
    "mi rc",
    "xiaomi bluetooth remote 2",
    "xiaomi bluetooth remote 2 pro",
    "小米蓝牙语音遥控器",
    "小米蓝牙遥控器2",
    "小米蓝牙遥控器2 pro",
    "arn9",
};

double systemRandomUnit() {
    // Seeded at the first call on a thread and then reused there, so no lock is needed.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

core::Duration delayDuration(double seconds) {
    return core::seconds(std::max(0.0, seconds));
}

}  // namespace

// The whole name must match: " MI RC " folds to "mi rc" and is known, while "MI RC 2" is not. A
// missing, blank or invalid UTF-8 name is unknown.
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

// Stands between a peripheral and the connection for one attempt, so that callbacks of an old
// attempt carry an old generation.
class BluetoothRemoteConnection::PeripheralDelegateProxy final
    : public BluetoothPeripheralDelegate {
  public:
    PeripheralDelegateProxy(std::uint64_t generation, BluetoothRemoteConnection* owner)
        : generation_(generation), owner_(owner) {}
    // The owner is a plain pointer, so this must run before the connection goes away or takes
    // another proxy. A callback that still reaches this proxy then finds null and returns.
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
    BluetoothRemoteConnection* owner_;
};

BluetoothRemoteConnection::BluetoothRemoteConnection(Dependencies dependencies,
                                                     const BridgeDelegateHandle& delegate,
                                                     Client& client,
                                                     std::optional<core::Uuid> targetIdentifier,
                                                     ExcludedIdentifiers excludedIdentifiers)
    : dependencies_(std::move(dependencies)),
      delegate_(delegate),
      client_(client),
      targetIdentifier_(targetIdentifier),
      excludedIdentifiers_(std::move(excludedIdentifiers)) {}

// Detaches directly instead of using clearPeripheralState, so the client is not called during
// destruction. The peripheral is shared and may outlive this object, so it must lose its delegate
// as well.
BluetoothRemoteConnection::~BluetoothRemoteConnection() {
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

// MARK: - Operations

void BluetoothRemoteConnection::start() {
    shouldRun_ = true;
    reconnectWorkItem_.cancel();
    reconnectPolicy_ = {};
    // Does nothing while a central is still there, as after a stop() whose disconnect has not been
    // reported yet. endAttempt then finds shouldRun_ set and schedules the next attempt.
    startCentral();
}

void BluetoothRemoteConnection::stop() {
    // Cleared first, so that timers and callbacks arriving during the shutdown do not begin a new
    // attempt.
    shouldRun_ = false;
    reconnectWorkItem_.cancel();
    reconnectPolicy_ = {};
    if (central_) {
        central_->stopScan();
    }
    client_.connectionWillStop();
    // A live peripheral is released in two steps: the central stays until it reports the end, and
    // endAttempt then tears the link down. Without a live peripheral there is no such report to
    // wait for, so the link is reset at once.
    if (peripheralIsLive()) {
        requestedReconnectDelay_.reset();
        lifecycle_ = {Phase::disconnecting, currentGeneration()};
        central_->cancelPeripheralConnection(peripheral_);
    } else {
        resetLink(0, true);
    }
    client_.connectionDidEndUse();
    // Shown at once, even while the disconnect is pending. When endAttempt sets the same state
    // later, updateState drops it as a repeat.
    updateState(BluetoothBridgeState::stopped());
}

void BluetoothRemoteConnection::restart() {
    if (!shouldRun_) {
        return;
    }
    reconnectWorkItem_.cancel();
    reconnectPolicy_ = {};
    if (central_) {
        central_->stopScan();
    }
    if (peripheralIsLive()) {
        // endAttempt takes this delay instead of asking the back-off, so a restart that was asked
        // for does not count as a failure.
        requestedReconnectDelay_ = kRestartDelaySeconds;
        // Set before the cancel, and with the generation kept, because the callbacks that end the
        // attempt accept this phase and compare its generation with that of the central.
        lifecycle_ = {Phase::disconnecting, currentGeneration()};
        updateState(BluetoothBridgeState::reconnecting());
        central_->cancelPeripheralConnection(peripheral_);
    } else {
        resetLink(kRestartDelaySeconds, false);
    }
}

void BluetoothRemoteConnection::recoverAfterWake() {
    if (!shouldRun_) {
        log("BLE WAKE recovery_skipped reason=bridge_stopped");
        return;
    }
    const std::string centralState =
        central_ ? std::to_string(static_cast<int>(central_->state())) : "none";
    // Logged before restart(), which changes the state and phase printed here.
    log("BLE WAKE recovery_requested state=" + state_.description() +
        " lifecycle=" + lifecycle_.description() + " central_state=" + centralState +
        " generation=" + std::to_string(generationCounter_));
    restart();
}

// MARK: - For the voice channel

void BluetoothRemoteConnection::updateState(BluetoothBridgeState state) {
    // A state equal to the current one is not reported again, so callers may set it repeatedly.
    if (state == state_) {
        return;
    }
    state_ = std::move(state);
    // The delegate gets a copy, which stays the same if it causes another state change from inside
    // the callback.
    const BluetoothBridgeState copy = state_;
    delegate_.notify([&](auto& d, auto& bridge) { d.bluetoothBridgeStateDidChange(bridge, copy); });
}

void BluetoothRemoteConnection::failConnection(const std::string& key,
                                               std::vector<std::string> arguments) {
    // The failed state goes out before the retry, which replaces it with reconnecting. If the
    // connection should no longer run, disconnectAndRetry returns at once and the failed state
    // stays.
    updateState(BluetoothBridgeState::failed({key, std::move(arguments)}));
    client_.connectionDidFail();
    disconnectAndRetry();
}

void BluetoothRemoteConnection::disconnectAndRetry() {
    if (!shouldRun_) {
        return;
    }
    reconnectWorkItem_.cancel();
    updateState(BluetoothBridgeState::reconnecting());
    // The failure is counted here, before the disconnect. endAttempt later finds the requested
    // delay and does not count it a second time. Passing true also turns off retrieval by stored
    // identifier for the coming attempts.
    const double delay = scheduleReconnect(true);
    if (peripheralIsLive()) {
        requestedReconnectDelay_ = delay;
        lifecycle_ = {Phase::disconnecting, currentGeneration()};
        central_->cancelPeripheralConnection(peripheral_);
    } else {
        resetLink(delay, false);
    }
}

void BluetoothRemoteConnection::awaitCapabilities() {
    // Keeps the generation and leaves the initialization timeout running, so one time limit covers
    // discovery and the wait for capabilities.
    lifecycle_ = {Phase::awaitingCapabilities, lifecycle_.generation};
    updateState(BluetoothBridgeState::discovering());
}

void BluetoothRemoteConnection::becomeReady() {
    initializationTimeoutWorkItem_.cancel();
    // Reaching ready ends a series of failures: the next loss starts again from the 3 s base, with
    // retrieval by identifier allowed.
    reconnectPolicy_ = {};
    // A later disconnect from the ready phase is thereby not blamed on the stored identifier.
    currentAttemptUsesCachedTarget_ = false;
    lifecycle_ = {Phase::ready, lifecycle_.generation};
    if (peripheral_) {
        const std::string name = peripheralName("MI RC");
        updateState(BluetoothBridgeState::ready(name));
        log("BLE READY name=" + name);
    }
}

// The phase must also belong to the present central; without a central the answer is false.
bool BluetoothRemoteConnection::isInCurrentPhase(Phase kind) const {
    return centralGeneration_ && lifecycle_.is(kind, *centralGeneration_);
}

// Tests the kind of phase without its generation. Peripheral callbacks check the generation
// through passesPeripheralGate.
bool BluetoothRemoteConnection::isConnected() const {
    return lifecycle_.kind == Phase::discovering ||
           lifecycle_.kind == Phase::awaitingCapabilities || lifecycle_.kind == Phase::ready;
}

std::string BluetoothRemoteConnection::peripheralName(const char* fallback) const {
    if (peripheral_) {
        if (auto name = peripheral_->name()) {
            return *name;
        }
    }
    return fallback;
}

// MARK: - Lifecycle

std::uint64_t BluetoothRemoteConnection::currentGeneration() const {
    // A stopped phase holds generation 0, so the counter is used instead: once generation 4 has
    // stopped, this gives 4.
    return lifecycle_.kind == Phase::stopped ? generationCounter_ : lifecycle_.generation;
}

// Connecting and disconnecting count as live too, because the central still reports how such a
// connection ends.
bool BluetoothRemoteConnection::peripheralIsLive() const {
    return central_ && peripheral_ &&
           peripheral_->connectionState() != PeripheralConnectionState::disconnected;
}

void BluetoothRemoteConnection::startCentral() {
    // One central at a time: dropCentral has to run before another can be made.
    if (!shouldRun_ || central_) {
        return;
    }
    const std::uint64_t g = ++generationCounter_;
    lifecycle_ = {Phase::scanning, g};
    // Callbacks do not arrive inside the call that causes them, so none can find the new central
    // before its generation is stored below.
    central_ = dependencies_.centrals.makeCentral(*this);
    centralGeneration_ = g;
    // A central that is not powered on yet continues from centralDidUpdateState instead.
    if (central_->state() == CentralManagerState::poweredOn) {
        beginConnecting(central_.get(), g);
    }
}

bool BluetoothRemoteConnection::stillChoosing(BluetoothCentral* central,
                                              std::uint64_t generation) const {
    // Asked again right before connecting, because calls made since the first check may have
    // changed the link. The pointer rules out a replaced central, the generation a replaced
    // attempt, and an empty peripheral_ a second choice.
    return shouldRun_ && central_.get() == central && !peripheral_ &&
           lifecycle_.is(Phase::scanning, generation);
}

void BluetoothRemoteConnection::beginConnecting(BluetoothCentral* central, std::uint64_t g) {
    // The pointer is compared before the central is asked for its state, so a central that has
    // been replaced is not touched.
    if (!shouldRun_ || !central || central_.get() != central ||
        !lifecycle_.is(Phase::scanning, g) || central->state() != CentralManagerState::poweredOn) {
        return;
    }
    // Leftovers of an earlier attempt must go first, since stillChoosing requires peripheral_ to
    // be empty.
    clearPeripheralState();
    // Once the policy has turned this off after a failure, the target is looked for by scan, where
    // centralDidDiscover compares identifiers.
    if (reconnectPolicy_.allowsCachedTargetRetrieval && targetIdentifier_) {
        const auto known = central->retrievePeripherals({*targetIdentifier_});
        if (!known.empty()) {
            // A known target ends the choice even if this test fails: the link has then moved on,
            // and a scan would belong to an outdated attempt.
            if (stillChoosing(central, g)) {
                connectTo(known.front(), g, "target_identifier", true);
            }
            return;
        }
    }
    // With a target set, a connected remote is not picked here, as it could be a different device.
    if (!targetIdentifier_ && connectToConnectedRemote(central, g)) {
        return;
    }
    updateState(BluetoothBridgeState::scanning());
    central->scanForPeripherals();
    log("BLE SCANNING");
}

// Without a target: a known remote the system has already connected, unless excluded. True
// when one was found (connected to, if still choosing).
bool BluetoothRemoteConnection::connectToConnectedRemote(BluetoothCentral* central,
                                                         std::uint64_t g) {
    const auto connected = central->retrieveConnectedPeripherals({atvv::serviceUuid()});
    const auto excluded = excludedIdentifiers_ ? excludedIdentifiers_() : std::set<core::Uuid>{};
    for (const auto& candidate : connected) {
        // Stricter than the scan: offering the voice service is not enough here, the name must be
        // known as well.
        if (isKnownRemoteName(candidate->name()) && !excluded.contains(candidate->identifier())) {
            if (stillChoosing(central, g)) {
                connectTo(candidate, g, "connected_peripheral", false);
            }
            return true;
        }
    }
    return false;
}

void BluetoothRemoteConnection::connectTo(const PeripheralPtr& peripheral, std::uint64_t g,
                                          const char* source, bool usesCachedTarget) {
    central_->stopScan();
    peripheral_ = peripheral;
    currentAttemptUsesCachedTarget_ = usesCachedTarget;
    // The old proxy is cut off before its pointer is replaced, so that its callbacks cannot reach
    // this attempt.
    if (peripheralDelegateProxy_) {
        peripheralDelegateProxy_->detach();
    }
    peripheralDelegateProxy_ = std::make_shared<PeripheralDelegateProxy>(g, this);
    // The peripheral holds its delegate weakly; peripheralDelegateProxy_ is what keeps the proxy
    // alive.
    peripheral->setDelegate(peripheralDelegateProxy_);
    // Phase and timeout are in place before connect() is called, so the result finds the phase it
    // is checked against.
    lifecycle_ = {Phase::connecting, g};
    updateState(BluetoothBridgeState::connecting());
    scheduleTimeout(g, kConnectTimeoutSeconds, connectionTimeoutWorkItem_,
                    &BluetoothRemoteConnection::handleConnectTimeout);
    central_->connect(peripheral);
    log(std::string("BLE CONNECTING source=") + source +
        " name=" + peripheral->name().value_or("unknown"));
}

void BluetoothRemoteConnection::scheduleTimeout(
    std::uint64_t g, double seconds, core::ScheduledTask& slot,
    void (BluetoothRemoteConnection::*handler)(std::uint64_t)) {
    // The earlier task is cancelled first, so a slot stands for one pending timeout. The
    // generation is captured now, and the handlers compare it with the phase when they run, which
    // makes an outdated timeout harmless.
    slot.cancel();
    auto& scheduler = dependencies_.scheduler;
    slot = core::ScheduledTask(
        scheduler,
        scheduler.postAfter(core::seconds(seconds), [this, g, handler] { (this->*handler)(g); }));
}

void BluetoothRemoteConnection::handleConnectTimeout(std::uint64_t g) {
    if (!shouldRun_ || !lifecycle_.is(Phase::connecting, g)) {
        return;
    }
    log("BLE CONNECT TIMEOUT");
    updateState(BluetoothBridgeState::reconnecting());
    // The cancel is sent without waiting for its callback. resetLink below clears peripheral_, so
    // a late report no longer matches and the failure is counted once.
    if (peripheralIsLive()) {
        central_->cancelPeripheralConnection(peripheral_);
    }
    // Must come before resetLink, which clears currentAttemptUsesCachedTarget_.
    const double delay = scheduleReconnect(currentAttemptUsesCachedTarget_);
    resetLink(delay, false);
}

void BluetoothRemoteConnection::handleInitializationTimeout(std::uint64_t g) {
    // The timeout spans two phases, so either is accepted; in the ready or disconnecting phase it
    // does nothing.
    if (!shouldRun_ ||
        !(lifecycle_.is(Phase::discovering, g) || lifecycle_.is(Phase::awaitingCapabilities, g))) {
        return;
    }
    failConnection("connection.error.voice_service_timeout");
}

// Posts no task: it counts one failure, logs it and returns the delay, which the caller hands to
// resetLink or keeps as the requested delay. It must therefore run once per failed attempt.
double BluetoothRemoteConnection::scheduleReconnect(bool usedCachedTarget) {
    const double u = dependencies_.randomUnit ? dependencies_.randomUnit() : systemRandomUnit();
    const double delay = reconnectPolicy_.nextDelay(usedCachedTarget, u).seconds;
    const bool bypassed =
        targetIdentifier_.has_value() && !reconnectPolicy_.allowsCachedTargetRetrieval;
    // For a first failure with u = 0.5 the factor is 1.0, so this prints failure_count=1 and
    // delay_ms=3000.
    log("BLE RECONNECT scheduled failure_count=" +
        std::to_string(reconnectPolicy_.consecutiveFailureCount) +
        " delay_ms=" + std::to_string(std::llround(delay * 1000.0)) +
        " cached_identifier_bypassed=" + (bypassed ? "true" : "false"));
    return delay;
}

// Ends the attempt without waiting for a callback. When a retry follows, the central is kept
// during the wait so that changes of Bluetooth power still arrive; when stopping, it is dropped at
// once.
void BluetoothRemoteConnection::resetLink(double delaySeconds, bool stopping) {
    const std::uint64_t g = currentGeneration();
    if (central_) {
        central_->stopScan();
    }
    requestedReconnectDelay_.reset();
    clearPeripheralState();
    if (shouldRun_ && !stopping) {
        updateState(BluetoothBridgeState::reconnecting());
        lifecycle_ = {Phase::waitingReconnect, g};
        auto& scheduler = dependencies_.scheduler;
        // The generation goes into both the phase and the task, and the timer acts when the two
        // still agree.
        reconnectWorkItem_ = core::ScheduledTask(
            scheduler, scheduler.postAfter(delayDuration(delaySeconds),
                                           [this, g] { handleReconnectTimer(g); }));
    } else {
        dropCentral();
    }
}

// After a failed or ended connection: the next attempt is scheduled (after the delay asked for,
// or the back-off), or, when stopping, the link stops.
void BluetoothRemoteConnection::endAttempt(bool usedCachedTarget) {
    double delay = 0;
    if (shouldRun_) {
        // Read before resetLink, which clears the requested delay.
        delay = requestedReconnectDelay_ ? *requestedReconnectDelay_
                                         : scheduleReconnect(usedCachedTarget);
    }
    // Fixed before resetLink, which calls out to the client, so that the reset and the state
    // reported after it follow the same decision.
    const bool stopping = !shouldRun_;
    resetLink(delay, stopping);
    if (stopping) {
        updateState(BluetoothBridgeState::stopped());
    }
}

void BluetoothRemoteConnection::handleReconnectTimer(std::uint64_t g) {
    // If Bluetooth was switched off in the meantime, the phase is waitingBluetoothPower and the
    // timer leaves the restart to the next power report.
    if (!shouldRun_ || !lifecycle_.is(Phase::waitingReconnect, g)) {
        return;
    }
    // The task has run: forget it without cancelling.
    reconnectWorkItem_ = core::ScheduledTask();
    recreateCentral();
}

void BluetoothRemoteConnection::dropCentral() {
    if (central_) {
        // The delegate is removed first so that the central reports nothing while it goes away.
        // This can run inside a callback of that same central, so code up the call chain must not
        // use its reference afterwards.
        central_->setDelegate(nullptr);
        central_.reset();
    }
    // Cleared together with the central, so the callbacks that check it return until startCentral
    // sets both again.
    centralGeneration_.reset();
    lifecycle_ = BluetoothLifecyclePhase::stopped();
}

void BluetoothRemoteConnection::recreateCentral() {
    if (central_) {
        central_->stopScan();
    }
    // startCentral does nothing while a central exists, hence the drop first. The new central gets
    // the next generation, and whatever still carries the old one no longer matches.
    dropCentral();
    startCentral();
}

// Schedules no retry and leaves shouldRun_ and the visible state alone. A later start() or
// restart() can bring the link up again.
void BluetoothRemoteConnection::giveUpCentral() {
    clearPeripheralState();
    if (central_) {
        central_->stopScan();
    }
    dropCentral();
}

// Forgets the peripheral without disconnecting it, so a caller that wants the connection ended
// must cancel it first. It also clears the requested delay, both timeouts and the cached-target
// flag; callers that need those read them before.
void BluetoothRemoteConnection::clearPeripheralState() {
    if (peripheralDelegateProxy_) {
        peripheralDelegateProxy_->detach();
        peripheralDelegateProxy_.reset();
    }
    if (peripheral_) {
        peripheral_->setDelegate({});
        peripheral_.reset();
    }
    requestedReconnectDelay_.reset();
    connectionTimeoutWorkItem_.cancel();
    initializationTimeoutWorkItem_.cancel();
    currentAttemptUsesCachedTarget_ = false;
    // Sent even when there was no peripheral, so the client must accept repeated calls.
    client_.connectionDidReleasePeripheral();
}

// MARK: - Central callbacks

void BluetoothRemoteConnection::centralDidDiscover(BluetoothCentral& central,
                                                   const PeripheralPtr& peripheral,
                                                   const AdvertisementData& advertisement, int) {
    if (&central != central_.get()) {
        return;
    }
    const bool advertisesVoiceService =
        std::find(advertisement.serviceUuids.begin(), advertisement.serviceUuids.end(),
                  atvv::serviceUuid()) != advertisement.serviceUuids.end();
    // Reports can still arrive after a choice was made; the phase and peripheral_ show that the
    // scan has done its work.
    if (!centralGeneration_ || !lifecycle_.is(Phase::scanning, *centralGeneration_) ||
        peripheral_) {
        return;
    }
    const std::uint64_t g = *centralGeneration_;
    // The set is asked for at this point of a report, so a change to it takes effect from the next
    // one. In a scan it also outranks the target.
    if (excludedIdentifiers_ && excludedIdentifiers_().contains(peripheral->identifier())) {
        return;
    }
    if (targetIdentifier_ && peripheral->identifier() != *targetIdentifier_) {
        return;
    }
    // One of three signs is enough: the advertised voice service, a known peripheral name or a
    // known advertised name. A remote with an unfamiliar name passes if it advertises the service.
    if (!advertisesVoiceService && !isKnownRemoteName(peripheral->name()) &&
        !isKnownRemoteName(advertisement.localName)) {
        return;
    }
    if (stillChoosing(&central, g)) {
        connectTo(peripheral, g, "scan", false);
    }
}

void BluetoothRemoteConnection::centralDidConnect(BluetoothCentral& central,
                                                  const PeripheralPtr& peripheral) {
    if (&central != central_.get()) {
        return;
    }
    // The connection was completed after stop(), so it is cancelled again; the disconnect that
    // follows ends the attempt.
    if (!shouldRun_) {
        central.cancelPeripheralConnection(peripheral);
        return;
    }
    if (peripheral != peripheral_ || !centralGeneration_ ||
        !lifecycle_.is(Phase::connecting, *centralGeneration_)) {
        return;
    }
    const std::uint64_t g = *centralGeneration_;
    connectionTimeoutWorkItem_.cancel();
    lifecycle_ = {Phase::discovering, g};
    updateState(BluetoothBridgeState::discovering());
    // Started before discovery is requested, so a remote that does not answer cannot hold the link
    // in this phase.
    scheduleTimeout(g, kInitializationTimeoutSeconds, initializationTimeoutWorkItem_,
                    &BluetoothRemoteConnection::handleInitializationTimeout);
    peripheral->discoverServices(
        {atvv::serviceUuid(), atvv::batteryServiceUuid(), atvv::deviceInformationServiceUuid()});
    log("BLE CONNECTED name=" + peripheral->name().value_or("unknown"));
}

void BluetoothRemoteConnection::centralDidFailToConnect(BluetoothCentral& central,
                                                        const PeripheralPtr& peripheral,
                                                        const OptionalError& error) {
    if (&central != central_.get() || peripheral != peripheral_ || !centralGeneration_) {
        return;
    }
    const std::uint64_t g = *centralGeneration_;
    // Disconnecting is accepted as well, because cancelling a pending connection is reported here
    // and not as a disconnect.
    if (!lifecycle_.is(Phase::connecting, g) && !lifecycle_.is(Phase::disconnecting, g)) {
        return;
    }
    log("BLE CONNECT FAILED " + bluetoothErrorLogFields(error));
    endAttempt(currentAttemptUsesCachedTarget_);
}

void BluetoothRemoteConnection::centralDidDisconnect(BluetoothCentral& central,
                                                     const PeripheralPtr& peripheral,
                                                     const OptionalError& error) {
    if (&central != central_.get() || peripheral != peripheral_ || !centralGeneration_) {
        return;
    }
    const std::uint64_t g = *centralGeneration_;
    const Phase phase = lifecycle_.kind;
    // A loss in these phases means the connection did not become ready.
    const bool earlyPhase = phase == Phase::connecting || phase == Phase::discovering ||
                            phase == Phase::awaitingCapabilities;
    if (lifecycle_.generation != g ||
        !(earlyPhase || phase == Phase::ready || phase == Phase::disconnecting)) {
        return;
    }
    log("BLE DISCONNECTED phase=" + lifecycle_.description() + " " +
        bluetoothErrorLogFields(error));
    // An early loss turns off retrieval by identifier whatever the source of the peripheral was.
    // From ready the flag is false, as becomeReady cleared it, so the next attempt may use the
    // stored identifier.
    endAttempt(earlyPhase ? true : currentAttemptUsesCachedTarget_);
}

void BluetoothRemoteConnection::centralDidUpdateState(BluetoothCentral& central) {
    if (&central != central_.get() || !centralGeneration_) {
        return;
    }
    const CentralManagerState centralState = central.state();
    log("BLE CENTRAL state=" + std::to_string(static_cast<int>(centralState)) + " lifecycle=" +
        lifecycle_.description() + " generation=" + std::to_string(*centralGeneration_));
    auto unavailable = [this](const char* key) {
        updateState(BluetoothBridgeState::bluetoothUnavailable({key, {}}));
    };
    // Works on the copied state, because applyCentralPowerState may destroy the central; the
    // reference must not be used after that call.
    switch (centralState) {
        case CentralManagerState::unknown:
            unavailable("bluetooth.status.initializing");
            break;
        case CentralManagerState::resetting:
            applyCentralPowerState(centralState);
            // Drops the peripheral while the central, if still running, is kept to report when
            // power returns.
            clearPeripheralState();
            unavailable("bluetooth.status.resetting");
            break;
        case CentralManagerState::unsupported:
            applyCentralPowerState(centralState);
            unavailable("bluetooth.status.unsupported");
            break;
        case CentralManagerState::unauthorized:
            applyCentralPowerState(centralState);
            client_.connectionDidEndUse();
            unavailable("bluetooth.status.permission_denied");
            break;
        case CentralManagerState::poweredOff:
            applyCentralPowerState(centralState);
            clearPeripheralState();
            unavailable("bluetooth.status.off");
            break;
        case CentralManagerState::poweredOn:
            applyCentralPowerState(centralState);
            break;
        default:
            unavailable("bluetooth.status.unavailable");
            break;
    }
}

void BluetoothRemoteConnection::applyCentralPowerState(CentralManagerState centralState) {
    // Requires a stored generation, which centralDidUpdateState has checked.
    const std::uint64_t g = *centralGeneration_;
    switch (centralState) {
        case CentralManagerState::poweredOff:
        case CentralManagerState::resetting:
            reconnectWorkItem_.cancel();
            if (shouldRun_) {
                // The central is kept, and its next poweredOn report starts a new attempt from
                // this phase.
                lifecycle_ = {Phase::waitingBluetoothPower, g};
            } else {
                giveUpCentral();
            }
            return;
        case CentralManagerState::unauthorized:
        case CentralManagerState::unsupported:
            reconnectWorkItem_.cancel();
            // These states do not lead to a timed retry.
            giveUpCentral();
            return;
        case CentralManagerState::poweredOn:
            if (!shouldRun_) {
                reconnectWorkItem_.cancel();
                giveUpCentral();
            } else if (lifecycle_.is(Phase::scanning, g)) {
                // The usual start for a central that was not powered on when it was made.
                beginConnecting(central_.get(), g);
            } else if (lifecycle_.is(Phase::waitingReconnect, g) ||
                       lifecycle_.is(Phase::waitingBluetoothPower, g)) {
                // With power back, the new attempt starts now instead of waiting for the timer.
                reconnectWorkItem_.cancel();
                recreateCentral();
            }
            return;
        default:
            return;
    }
}

// MARK: - Peripheral callbacks

bool BluetoothRemoteConnection::passesPeripheralGate(BluetoothPeripheral& peripheral,
                                                     std::uint64_t generation) const {
    // The disconnecting phase still passes during a retry or restart; handlers that need an active
    // link add their own phase check.
    return shouldRun_ && peripheral_.get() == &peripheral && lifecycle_.kind != Phase::stopped &&
           lifecycle_.generation == generation;
}

void BluetoothRemoteConnection::handleDidDiscoverServices(
    BluetoothPeripheral& peripheral, std::uint64_t g,
    const std::optional<std::vector<core::Uuid>>& services, const OptionalError& error) {
    if (!passesPeripheralGate(peripheral, g) || !lifecycle_.is(Phase::discovering, g)) {
        return;
    }
    if (error) {
        // Goes to the delegate before disconnectAndRetry replaces it with reconnecting.
        updateState(BluetoothBridgeState::failed(
            {"connection.error.voice_service_discovery_failed", {error->description}}));
        disconnectAndRetry();
        return;
    }
    auto has = [&](const core::Uuid& uuid) {
        // A missing list counts as one without the service.
        return services && std::find(services->begin(), services->end(), uuid) != services->end();
    };
    // The voice service is required. The battery and device information services are optional, and
    // their absence just skips the requests below.
    if (!has(atvv::serviceUuid())) {
        updateState(BluetoothBridgeState::failed({"connection.error.voice_service_missing", {}}));
        disconnectAndRetry();
        return;
    }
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

void BluetoothRemoteConnection::handleDidDiscoverCharacteristics(
    BluetoothPeripheral& peripheral, std::uint64_t g, const core::Uuid& service,
    const std::optional<std::vector<GattCharacteristic>>& characteristics,
    const OptionalError& error) {
    // Not limited to the discovering phase, since battery or model results may arrive after the
    // voice service has moved the link on.
    if (passesPeripheralGate(peripheral, g)) {
        client_.connectionDidDiscoverCharacteristics(peripheral, service, characteristics, error);
    }
}

void BluetoothRemoteConnection::handleNotificationStateUpdate(
    BluetoothPeripheral& peripheral, std::uint64_t g, const GattCharacteristic& characteristic,
    bool isNotifying, const OptionalError& error) {
    // The second test keeps subscription changes that arrive during a disconnect away from the
    // client.
    if (passesPeripheralGate(peripheral, g) && isConnected()) {
        client_.connectionDidUpdateNotificationState(peripheral, characteristic, isNotifying,
                                                     error);
    }
}

void BluetoothRemoteConnection::handleValueUpdate(BluetoothPeripheral& peripheral, std::uint64_t g,
                                                  const GattCharacteristic& characteristic,
                                                  const std::optional<Bytes>& value,
                                                  const OptionalError& error) {
    // Values are also passed on while a retry or restart disconnects, so the client must accept
    // them until the peripheral is released.
    if (passesPeripheralGate(peripheral, g)) {
        client_.connectionDidUpdateValue(peripheral, characteristic, value, error);
    }
}

}  // namespace farvox::remote
