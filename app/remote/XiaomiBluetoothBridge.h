#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/remote/AtvvAudioDecoding.h"
#include "app/remote/AtvvProtocol.h"
#include "app/remote/BatteryAndModelReader.h"
#include "app/remote/BluetoothBridgeState.h"
#include "app/remote/BluetoothCentral.h"
#include "app/remote/BluetoothRemoteConnection.h"
#include "app/remote/VoiceProtocolSession.h"
#include "app/remote/XiaomiBluetoothBridgeDelegate.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"

namespace farvox::remote {

// The link to one Bluetooth LE voice remote: finds and connects it through its own central,
// keeps it connected with back-off, speaks the remote's voice protocol and hands decoded audio
// to its delegate. Single-threaded: everything runs on the scheduler's (main) queue.
//
// The link is a facade over its parts: the connection (BluetoothRemoteConnection), the voice
// channel that runs on it (VoiceProtocolSession) and the battery and model reader
// (BatteryAndModelReader); it wires them together and routes the remote's callbacks.
class XiaomiBluetoothBridge final : private BluetoothRemoteConnection::Client {
  public:
    static constexpr double kConnectTimeoutSeconds =
        BluetoothRemoteConnection::kConnectTimeoutSeconds;
    static constexpr double kInitializationTimeoutSeconds =
        BluetoothRemoteConnection::kInitializationTimeoutSeconds;
    static constexpr double kRestartDelaySeconds = BluetoothRemoteConnection::kRestartDelaySeconds;
    static constexpr double kCancelledOpenWindowSeconds =
        VoiceProtocolSession::kCancelledOpenWindowSeconds;
    static constexpr double kAfterStopWindowSeconds = VoiceProtocolSession::kAfterStopWindowSeconds;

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

    void start() { connection_.start(); }
    void stop() { connection_.stop(); }
    void restart() { connection_.restart(); }
    void recoverAfterWake() { connection_.recoverAfterWake(); }

    bool openMicrophone() { return session_.openMicrophone(); }
    bool closeMicrophone() { return session_.closeMicrophone(); }
    bool extendMicrophone() { return session_.extendMicrophone(); }

    const BluetoothBridgeState& state() const { return connection_.state(); }
    const PeripheralPtr& peripheral() const { return connection_.peripheral(); }
    const std::optional<core::Uuid>& targetIdentifier() const {
        return connection_.targetIdentifier();
    }

    // Read-only views for diagnostics and tests.
    const BluetoothLifecyclePhase& lifecycle() const { return connection_.lifecycle(); }
    const BluetoothReconnectPolicy& reconnectPolicy() const {
        return connection_.reconnectPolicy();
    }
    const ATVVCapabilities& capabilities() const { return session_.capabilities(); }
    const IMAADPCMDecoder& decoder() const { return session_.decoder(); }
    const std::optional<PendingAudioSync>& pendingSync() const { return session_.pendingSync(); }
    std::size_t pendingAudioByteCount() const { return session_.pendingAudioByteCount(); }
    bool isStreaming() const { return session_.isStreaming(); }
    bool isMicrophoneOpened() const { return session_.isMicrophoneOpened(); }
    std::uint8_t sessionID() const { return session_.sessionID(); }
    std::uint64_t generationCounter() const { return connection_.generationCounter(); }
    bool hasCentral() const { return connection_.hasCentral(); }
    bool hasPendingReconnect() const { return connection_.hasPendingReconnect(); }

  private:
    // BluetoothRemoteConnection::Client
    void connectionWillStop() override;
    void connectionDidEndUse() override;
    void connectionDidFail() override;
    void connectionDidReleasePeripheral() override;
    void connectionDidDiscoverCharacteristics(
        BluetoothPeripheral& peripheral, const core::Uuid& service,
        const std::optional<std::vector<GattCharacteristic>>& characteristics,
        const OptionalError& error) override;
    void connectionDidUpdateNotificationState(BluetoothPeripheral& peripheral,
                                              const GattCharacteristic& characteristic,
                                              bool isNotifying,
                                              const OptionalError& error) override;
    void connectionDidUpdateValue(BluetoothPeripheral& peripheral,
                                  const GattCharacteristic& characteristic,
                                  const std::optional<Bytes>& value,
                                  const OptionalError& error) override;

    BridgeDelegateHandle delegate_;
    BluetoothRemoteConnection connection_;
    VoiceProtocolSession session_;
    BatteryAndModelReader reader_;
};

}  // namespace farvox::remote
