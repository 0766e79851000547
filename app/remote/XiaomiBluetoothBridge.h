#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/remote/AtvvAudioDecoding.h"
#include "app/remote/AtvvProtocol.h"
#include "app/remote/BluetoothBridgeState.h"
#include "app/remote/BluetoothCentral.h"
#include "app/remote/XiaomiBluetoothBridgeDelegate.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"

namespace farvox::remote {

// Names of remotes taken even when they do not advertise the voice service (compared trimmed and
// lower-cased).
bool isKnownRemoteName(const std::optional<std::string>& name);

// The link to one Bluetooth LE voice remote: finds and connects it through its own central,
// keeps it connected with back-off, speaks the remote's voice protocol and hands decoded audio
// to its delegate. Single-threaded: everything runs on the scheduler's (main) queue.
class XiaomiBluetoothBridge final : private BluetoothCentralDelegate {
  public:
    static constexpr double kConnectTimeoutSeconds = 8.0;
    static constexpr double kInitializationTimeoutSeconds = 8.0;
    static constexpr double kRestartDelaySeconds = 0.1;
    static constexpr double kCancelledOpenWindowSeconds = 2.0;
    static constexpr double kAfterStopWindowSeconds = 0.3;

    struct Dependencies {
        core::Scheduler& scheduler;
        BluetoothCentralFactory& centrals;
        core::Logger& logger;
        // The user's voice gain in decibels, read once per decoded frame.
        std::function<double()> voiceGainDecibels;
        // A number drawn uniformly from [0, 1] for the back-off jitter (empty: a generator
        // seeded from the system's random source).
        std::function<double()> randomUnit;
    };
    using ExcludedIdentifiers = std::function<std::set<core::Uuid>()>;

    // A link for the remote `targetIdentifier`, or, without one, the link that looks for a new
    // remote and never takes one of `excludedIdentifiers` (evaluated each time it is needed).
    XiaomiBluetoothBridge(Dependencies dependencies,
                          std::weak_ptr<XiaomiBluetoothBridgeDelegate> delegate,
                          std::optional<core::Uuid> targetIdentifier,
                          ExcludedIdentifiers excludedIdentifiers = {});
    ~XiaomiBluetoothBridge() override;
    XiaomiBluetoothBridge(const XiaomiBluetoothBridge&) = delete;
    XiaomiBluetoothBridge& operator=(const XiaomiBluetoothBridge&) = delete;

    void start();
    void stop();
    void restart();
    void recoverAfterWake();

    bool openMicrophone();
    bool closeMicrophone();
    bool extendMicrophone();

    const BluetoothBridgeState& state() const { return state_; }
    const PeripheralPtr& peripheral() const { return peripheral_; }
    const std::optional<core::Uuid>& targetIdentifier() const { return targetIdentifier_; }

    // Read-only views for diagnostics and tests.
    const BluetoothLifecyclePhase& lifecycle() const { return lifecycle_; }
    const BluetoothReconnectPolicy& reconnectPolicy() const { return reconnectPolicy_; }
    const ATVVCapabilities& capabilities() const { return capabilities_; }
    const IMAADPCMDecoder& decoder() const { return decoder_; }
    const std::optional<PendingAudioSync>& pendingSync() const { return pendingSync_; }
    std::size_t pendingAudioByteCount() const { return accumulator_.pendingByteCount(); }
    bool isStreaming() const { return streaming_; }
    bool isMicrophoneOpened() const { return microphoneOpened_; }
    std::uint8_t sessionID() const { return sessionID_; }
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

    // Connection lifecycle.
    void updateState(BluetoothBridgeState state);
    void startCentral();
    void beginConnecting(BluetoothCentral* central, std::uint64_t generation);
    bool stillChoosing(BluetoothCentral* central, std::uint64_t generation) const;
    void connectTo(const PeripheralPtr& peripheral, std::uint64_t generation, const char* source,
                   bool usesCachedTarget);
    void scheduleTimeout(std::uint64_t generation, double seconds, core::ScheduledTask& slot,
                         void (XiaomiBluetoothBridge::*handler)(std::uint64_t));
    void handleConnectTimeout(std::uint64_t generation);
    void handleInitializationTimeout(std::uint64_t generation);
    void failConnection(const std::string& key, std::vector<std::string> arguments = {});
    void disconnectAndRetry();
    double scheduleReconnect(bool usedCachedTarget);
    void resetLink(double delaySeconds, bool stopping);
    void handleReconnectTimer(std::uint64_t generation);
    void recreateCentral();
    void dropCentral();
    void giveUpCentral();
    void clearPeripheralState();
    void applyCentralPowerState(CentralManagerState centralState);
    std::uint64_t currentGeneration() const;
    bool peripheralIsLive() const;

    // Voice protocol.
    void requestCapabilities();
    void handleControl(const Bytes& value);
    void handleCapabilitiesResponse(const Bytes& value);
    void handleAudio(const Bytes& value);
    void handleModelNumber(const Bytes& value);
    bool writeCommand(const Bytes& command);
    void beginStream();
    void endStream();
    void resetStream();
    void resetDecoding();
    void fail(const std::string& key);
    std::string peripheralName(const char* fallback) const;
    double secondsSince(core::MonotonicTime time) const;

    template <typename Call>
    void notifyDelegate(Call&& call);
    void log(const std::string& line) { dependencies_.logger.log(line); }

    Dependencies dependencies_;
    std::weak_ptr<XiaomiBluetoothBridgeDelegate> delegate_;
    std::optional<core::Uuid> targetIdentifier_;
    ExcludedIdentifiers excludedIdentifiers_;

    std::unique_ptr<BluetoothCentral> central_;
    std::optional<std::uint64_t> centralGeneration_;
    PeripheralPtr peripheral_;
    std::shared_ptr<PeripheralDelegateProxy> peripheralDelegateProxy_;
    std::optional<GattCharacteristic> transmitCharacteristic_;
    std::optional<GattCharacteristic> audioCharacteristic_;
    std::optional<GattCharacteristic> controlCharacteristic_;
    std::optional<GattCharacteristic> batteryCharacteristic_;
    std::optional<GattCharacteristic> batteryStatusCharacteristic_;
    std::set<core::Uuid> subscribedUUIDs_;
    core::ScheduledTask reconnectWorkItem_;
    core::ScheduledTask connectionTimeoutWorkItem_;
    core::ScheduledTask initializationTimeoutWorkItem_;
    bool capabilitiesRequested_ = false;
    bool capabilitiesConfirmed_ = false;
    std::optional<double> requestedReconnectDelay_;
    BluetoothReconnectPolicy reconnectPolicy_;
    bool currentAttemptUsesCachedTarget_ = false;
    std::uint64_t generationCounter_ = 0;
    BluetoothLifecyclePhase lifecycle_ = BluetoothLifecyclePhase::stopped();
    bool shouldRun_ = false;
    ATVVCapabilities capabilities_;
    IMAADPCMDecoder decoder_;
    FrameAccumulator accumulator_;
    std::optional<PendingAudioSync> pendingSync_;
    bool streaming_ = false;
    bool microphoneOpened_ = false;
    std::optional<core::MonotonicTime> cancelledMicrophoneOpenAt_;
    std::uint8_t sessionID_ = 0;
    std::optional<core::MonotonicTime> lastStopAt_;
    BluetoothBridgeState state_ = BluetoothBridgeState::stopped();
};

}  // namespace farvox::remote
