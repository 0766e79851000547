#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/foundation/AppLogger.h"
#include "app/remote/AtvvAudioDecoding.h"
#include "app/remote/BluetoothCentral.h"
#include "app/remote/XiaomiBluetoothBridgeDelegate.h"

namespace farvox::remote {

// Battery and model of a connected remote: reads and follows the battery level and power state
// (battery service) and reads the model number (device information service), telling the
// delegate what it learns. The model decides the nibble order of the link's audio decoder.
// Failures here are logged and never fail the connection.
class BatteryAndModelReader {
  public:
    BatteryAndModelReader(core::Logger& logger, const BridgeDelegateHandle& delegate,
                          IMAADPCMDecoder& decoder);
    BatteryAndModelReader(const BatteryAndModelReader&) = delete;
    BatteryAndModelReader& operator=(const BatteryAndModelReader&) = delete;

    // Whether `service` is one this reader handles.
    static bool handlesService(const core::Uuid& service);
    // Whether `characteristic` is one this reader reads.
    static bool handlesCharacteristic(const core::Uuid& characteristic);
    // Whether this reader subscribes to `characteristic` (battery level and power state).
    static bool followsCharacteristic(const core::Uuid& characteristic);

    // The characteristics of the battery or device information service, as discovered.
    void handleCharacteristics(
        BluetoothPeripheral& peripheral, const core::Uuid& service,
        const std::optional<std::vector<GattCharacteristic>>& characteristics,
        const OptionalError& error);
    // A subscription to the battery level or power state changed (or failed).
    void handleNotificationState(const GattCharacteristic& characteristic,
                                 const OptionalError& error);
    // A value read or notified (or the error of a read).
    void handleValue(const core::Uuid& characteristic, const std::optional<Bytes>& value,
                     const OptionalError& error);
    // The peripheral is gone.
    void forgetPeripheral();

  private:
    void handleBatteryCharacteristics(
        BluetoothPeripheral& peripheral,
        const std::optional<std::vector<GattCharacteristic>>& characteristics,
        const OptionalError& error);
    void handleReadError(const core::Uuid& characteristic, const OptionalError& error);
    void handleBatteryLevel(const Bytes& value);
    void handlePowerState(const Bytes& value);
    void handleModelNumber(const Bytes& value);
    void log(const std::string& line) { logger_.log(line); }

    core::Logger& logger_;
    const BridgeDelegateHandle& delegate_;
    IMAADPCMDecoder& decoder_;
    std::optional<GattCharacteristic> batteryCharacteristic_;
    std::optional<GattCharacteristic> batteryStatusCharacteristic_;
};

}  // namespace farvox::remote
