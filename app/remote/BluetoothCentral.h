#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Uuid.h"

namespace farvox::remote {

using Bytes = std::vector<std::uint8_t>;

// A 16-bit Bluetooth SIG number on the Bluetooth base UUID (0000xxxx-0000-1000-8000-00805F9B34FB).
core::Uuid bluetoothUuid16(std::uint16_t shortUuid);
// "2A19" for a UUID on the Bluetooth base, else the upper-case canonical text.
std::string gattUuidText(const core::Uuid& uuid);

// The six states of a central, numbered as the log lines print them.
enum class CentralManagerState : int {
    unknown = 0,
    resetting = 1,
    unsupported = 2,
    unauthorized = 3,
    poweredOff = 4,
    poweredOn = 5,
};

enum class PeripheralConnectionState { disconnected, connecting, connected, disconnecting };

// An error of the Bluetooth stack as the link logs and shows it.
struct BluetoothError {
    std::string domain;
    long long code = 0;
    std::string description;
    friend bool operator==(const BluetoothError&, const BluetoothError&) = default;
};
using OptionalError = std::optional<BluetoothError>;

// The error of a log line: "error_domain=<domain> error_code=<code>", or
// "error_domain=none error_code=0" without one.
std::string bluetoothErrorLogFields(const OptionalError& error);

// Characteristic properties (the GATT property bits).
enum CharacteristicProperty : std::uint32_t {
    kPropertyRead = 0x02,
    kPropertyWriteWithoutResponse = 0x04,
    kPropertyWrite = 0x08,
    kPropertyNotify = 0x10,
    kPropertyIndicate = 0x20,
};

struct GattCharacteristic {
    core::Uuid service;
    core::Uuid uuid;
    std::uint32_t properties = 0;
    friend bool operator==(const GattCharacteristic&, const GattCharacteristic&) = default;
};

// The characteristic `uuid` among those a discovery found, if any.
std::optional<GattCharacteristic> findCharacteristic(
    const std::optional<std::vector<GattCharacteristic>>& characteristics, const core::Uuid& uuid);

enum class GattWriteType { withResponse, withoutResponse };

struct AdvertisementData {
    std::optional<std::string> localName;
    std::vector<core::Uuid> serviceUuids;
};

class BluetoothPeripheral;
using PeripheralPtr = std::shared_ptr<BluetoothPeripheral>;

// Callbacks of one peripheral. They always arrive on the main queue, never inside the call that
// caused them.
class BluetoothPeripheralDelegate {
  public:
    virtual ~BluetoothPeripheralDelegate() = default;
    // `services` is empty when discovery failed or gave no list.
    virtual void peripheralDidDiscoverServices(
        BluetoothPeripheral& peripheral, const std::optional<std::vector<core::Uuid>>& services,
        const OptionalError& error) = 0;
    virtual void peripheralDidDiscoverCharacteristics(
        BluetoothPeripheral& peripheral, const core::Uuid& service,
        const std::optional<std::vector<GattCharacteristic>>& characteristics,
        const OptionalError& error) = 0;
    virtual void peripheralDidUpdateNotificationState(BluetoothPeripheral& peripheral,
                                                      const GattCharacteristic& characteristic,
                                                      bool isNotifying,
                                                      const OptionalError& error) = 0;
    // A read answered or a notification arrived.
    virtual void peripheralDidUpdateValue(BluetoothPeripheral& peripheral,
                                          const GattCharacteristic& characteristic,
                                          const std::optional<Bytes>& value,
                                          const OptionalError& error) = 0;
};

// A remote device as the central sees it.
class BluetoothPeripheral {
  public:
    virtual ~BluetoothPeripheral() = default;
    virtual core::Uuid identifier() const = 0;
    virtual std::optional<std::string> name() const = 0;
    virtual PeripheralConnectionState connectionState() const = 0;
    // Held weakly; an empty pointer removes the delegate.
    virtual void setDelegate(std::weak_ptr<BluetoothPeripheralDelegate> delegate) = 0;
    virtual void discoverServices(const std::vector<core::Uuid>& services) = 0;
    virtual void discoverCharacteristics(const std::vector<core::Uuid>& characteristics,
                                         const core::Uuid& service) = 0;
    virtual void setNotifyValue(bool enabled, const GattCharacteristic& characteristic) = 0;
    virtual void readValue(const GattCharacteristic& characteristic) = 0;
    // Fire and forget: confirmations are not reported.
    virtual void writeValue(const Bytes& value, const GattCharacteristic& characteristic,
                            GattWriteType type) = 0;
};

class BluetoothCentral;

// Callbacks of a central, on the main queue, never inside the call that caused them. The central
// may be destroyed from inside any of them.
class BluetoothCentralDelegate {
  public:
    virtual ~BluetoothCentralDelegate() = default;
    virtual void centralDidUpdateState(BluetoothCentral& central) = 0;
    virtual void centralDidDiscover(BluetoothCentral& central, const PeripheralPtr& peripheral,
                                    const AdvertisementData& advertisement, int rssi) = 0;
    virtual void centralDidConnect(BluetoothCentral& central, const PeripheralPtr& peripheral) = 0;
    virtual void centralDidFailToConnect(BluetoothCentral& central, const PeripheralPtr& peripheral,
                                         const OptionalError& error) = 0;
    virtual void centralDidDisconnect(BluetoothCentral& central, const PeripheralPtr& peripheral,
                                      const OptionalError& error) = 0;
};

// One logical central: every voice-remote link owns one and replaces it on every reconnection.
// A new central reports its state through centralDidUpdateState soon after it is made.
class BluetoothCentral {
  public:
    virtual ~BluetoothCentral() = default;
    virtual CentralManagerState state() const = 0;
    // Null removes the delegate: nothing more is reported.
    virtual void setDelegate(BluetoothCentralDelegate* delegate) = 0;
    // Peripherals the system knows by these identifiers.
    virtual std::vector<PeripheralPtr> retrievePeripherals(
        const std::vector<core::Uuid>& identifiers) = 0;
    // Peripherals connected to the system that offer one of these services.
    virtual std::vector<PeripheralPtr> retrieveConnectedPeripherals(
        const std::vector<core::Uuid>& services) = 0;
    // Looks for every peripheral (no service filter), each reported once per scan.
    virtual void scanForPeripherals() = 0;
    virtual void stopScan() = 0;
    virtual void connect(const PeripheralPtr& peripheral) = 0;
    // Ends this application's use of the peripheral; reported through centralDidDisconnect (or
    // centralDidFailToConnect while the connection was still pending).
    virtual void cancelPeripheralConnection(const PeripheralPtr& peripheral) = 0;
};

class BluetoothCentralFactory {
  public:
    virtual ~BluetoothCentralFactory() = default;
    virtual std::unique_ptr<BluetoothCentral> makeCentral(BluetoothCentralDelegate& delegate) = 0;
};

}  // namespace farvox::remote
