#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/foundation/AppLogger.h"
#include "app/remote/BluetoothBridgeState.h"
#include "app/remote/BluetoothCentral.h"
#include "app/remote/XiaomiBluetoothBridgeDelegate.h"
#include "platform/core/Scheduler.h"

namespace farvox::remote {

// Names of remotes taken even when they do not advertise the voice service (compared trimmed and
// lower-cased).
bool isKnownRemoteName(const std::optional<std::string>& name);

// The connection of a voice-remote link: owns the link's central (a new one, of a new
// generation, for every attempt), finds and connects the remote, discovers its services, times
// out connecting and initialising, and reconnects with jittered back-off. It publishes the
// link's state. What runs on the connection (the voice channel, battery and model) learns of it
// through its client. Single-threaded: everything runs on the scheduler's (main) queue.
class BluetoothRemoteConnection final : private BluetoothCentralDelegate {
  public:
    static constexpr double kConnectTimeoutSeconds = 8.0;
    static constexpr double kInitializationTimeoutSeconds = 8.0;
    static constexpr double kRestartDelaySeconds = 0.1;

    // What runs on the connection. Every call is synchronous.
    class Client {
      public:
        virtual ~Client() = default;
        // The link stops while the remote still hears it.
        virtual void connectionWillStop() = 0;
        // The link no longer uses the remote (stopped, or Bluetooth refused): a stream ends.
        virtual void connectionDidEndUse() = 0;
        // An attempt failed and is retried: partial audio is dropped.
        virtual void connectionDidFail() = 0;
        // The peripheral is let go: everything learnt from it is forgotten.
        virtual void connectionDidReleasePeripheral() = 0;
        // Callbacks of the connected peripheral in the current attempt.
        virtual void connectionDidDiscoverCharacteristics(
            BluetoothPeripheral& peripheral, const core::Uuid& service,
            const std::optional<std::vector<GattCharacteristic>>& characteristics,
            const OptionalError& error) = 0;
        virtual void connectionDidUpdateNotificationState(BluetoothPeripheral& peripheral,
                                                          const GattCharacteristic& characteristic,
                                                          bool isNotifying,
                                                          const OptionalError& error) = 0;
        virtual void connectionDidUpdateValue(BluetoothPeripheral& peripheral,
                                              const GattCharacteristic& characteristic,
                                              const std::optional<Bytes>& value,
                                              const OptionalError& error) = 0;
    };

    struct Dependencies {
        core::Scheduler& scheduler;
        BluetoothCentralFactory& centrals;
        core::Logger& logger;
        // A number drawn uniformly from [0, 1] for the back-off jitter (empty: a generator
        // seeded from the system's random source).
        std::function<double()> randomUnit;
    };
    using ExcludedIdentifiers = std::function<std::set<core::Uuid>()>;

    BluetoothRemoteConnection(Dependencies dependencies, const BridgeDelegateHandle& delegate,
                              Client& client, std::optional<core::Uuid> targetIdentifier,
                              ExcludedIdentifiers excludedIdentifiers);
    ~BluetoothRemoteConnection() override;
    BluetoothRemoteConnection(const BluetoothRemoteConnection&) = delete;
    BluetoothRemoteConnection& operator=(const BluetoothRemoteConnection&) = delete;

    void start();
    void stop();
    void restart();
    void recoverAfterWake();

    // For the voice channel of the current attempt.
    void updateState(BluetoothBridgeState state);
    void failConnection(const std::string& key, std::vector<std::string> arguments = {});
    void disconnectAndRetry();
    // The capabilities were asked for.
    void awaitCapabilities();
    // The capabilities were confirmed: the link is ready and the back-off starts over.
    void becomeReady();
    // Whether the connection is in phase `kind` of its current central.
    bool isInCurrentPhase(BluetoothLifecyclePhase::Kind kind) const;
    // Discovering, awaiting capabilities or ready.
    bool isConnected() const;
    std::string peripheralName(const char* fallback) const;

    const BluetoothBridgeState& state() const { return state_; }
    const PeripheralPtr& peripheral() const { return peripheral_; }
    const std::optional<core::Uuid>& targetIdentifier() const { return targetIdentifier_; }
    const BluetoothLifecyclePhase& lifecycle() const { return lifecycle_; }
    const BluetoothReconnectPolicy& reconnectPolicy() const { return reconnectPolicy_; }
    std::uint64_t generationCounter() const { return generationCounter_; }
    bool hasCentral() const { return central_ != nullptr; }
    bool hasPendingReconnect() const { return reconnectWorkItem_.isArmed(); }

  private:
    class PeripheralDelegateProxy;
    friend class PeripheralDelegateProxy;

    // BluetoothCentralDelegate
    void centralDidUpdateState(BluetoothCentral& central) override;
    void centralDidDiscover(BluetoothCentral& central, const PeripheralPtr& peripheral,
                            const AdvertisementData& advertisement, int rssi) override;
    void centralDidConnect(BluetoothCentral& central, const PeripheralPtr& peripheral) override;
    void centralDidFailToConnect(BluetoothCentral& central, const PeripheralPtr& peripheral,
                                 const OptionalError& error) override;
    void centralDidDisconnect(BluetoothCentral& central, const PeripheralPtr& peripheral,
                              const OptionalError& error) override;

    // Peripheral callbacks, with the generation of the attempt they belong to.
    bool passesPeripheralGate(BluetoothPeripheral& peripheral, std::uint64_t generation) const;
    void handleDidDiscoverServices(BluetoothPeripheral& peripheral, std::uint64_t generation,
                                   const std::optional<std::vector<core::Uuid>>& services,
                                   const OptionalError& error);
    void handleDidDiscoverCharacteristics(
        BluetoothPeripheral& peripheral, std::uint64_t generation, const core::Uuid& service,
        const std::optional<std::vector<GattCharacteristic>>& characteristics,
        const OptionalError& error);
    void handleNotificationStateUpdate(BluetoothPeripheral& peripheral, std::uint64_t generation,
                                       const GattCharacteristic& characteristic, bool isNotifying,
                                       const OptionalError& error);
    void handleValueUpdate(BluetoothPeripheral& peripheral, std::uint64_t generation,
                           const GattCharacteristic& characteristic,
                           const std::optional<Bytes>& value, const OptionalError& error);

    void startCentral();
    void beginConnecting(BluetoothCentral* central, std::uint64_t generation);
    bool connectToConnectedRemote(BluetoothCentral* central, std::uint64_t generation);
    bool stillChoosing(BluetoothCentral* central, std::uint64_t generation) const;
    void connectTo(const PeripheralPtr& peripheral, std::uint64_t generation, const char* source,
                   bool usesCachedTarget);
    void scheduleTimeout(std::uint64_t generation, double seconds, core::ScheduledTask& slot,
                         void (BluetoothRemoteConnection::*handler)(std::uint64_t));
    void handleConnectTimeout(std::uint64_t generation);
    void handleInitializationTimeout(std::uint64_t generation);
    double scheduleReconnect(bool usedCachedTarget);
    void resetLink(double delaySeconds, bool stopping);
    void endAttempt(bool usedCachedTarget);
    void handleReconnectTimer(std::uint64_t generation);
    void recreateCentral();
    void dropCentral();
    void giveUpCentral();
    void clearPeripheralState();
    void applyCentralPowerState(CentralManagerState centralState);
    std::uint64_t currentGeneration() const;
    bool peripheralIsLive() const;
    void log(const std::string& line) { dependencies_.logger.log(line); }

    Dependencies dependencies_;
    const BridgeDelegateHandle& delegate_;
    Client& client_;
    std::optional<core::Uuid> targetIdentifier_;
    ExcludedIdentifiers excludedIdentifiers_;

    std::unique_ptr<BluetoothCentral> central_;
    std::optional<std::uint64_t> centralGeneration_;
    PeripheralPtr peripheral_;
    std::shared_ptr<PeripheralDelegateProxy> peripheralDelegateProxy_;
    core::ScheduledTask reconnectWorkItem_;
    core::ScheduledTask connectionTimeoutWorkItem_;
    core::ScheduledTask initializationTimeoutWorkItem_;
    std::optional<double> requestedReconnectDelay_;
    BluetoothReconnectPolicy reconnectPolicy_;
    bool currentAttemptUsesCachedTarget_ = false;
    std::uint64_t generationCounter_ = 0;
    BluetoothLifecyclePhase lifecycle_ = BluetoothLifecyclePhase::stopped();
    bool shouldRun_ = false;
    BluetoothBridgeState state_ = BluetoothBridgeState::stopped();
};

}  // namespace farvox::remote
