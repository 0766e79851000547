#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the watch server needs of a Bluetooth LE peripheral role: the adapter's state, one GATT
// service offered to centrals, an advertisement, the centrals' writes (each with the central
// that wrote it), their subscriptions to a notifying characteristic, and notifications that the
// peripheral may refuse while its transmit queue is full (a ready notice follows when there is
// room again). The real backend is BlueZ over D-Bus (BluezBluetoothPeripheral.h); the scripted
// one (ScriptedBluetoothPeripheral.h) is driven by tests.

namespace farvox::transports {

// The adapter's state; the integer values are those of the log ("WATCH BLE state=5").
enum class BluetoothPeripheralState : std::uint8_t {
    unknown = 0,
    resetting = 1,
    unsupported = 2,
    unauthorized = 3,
    poweredOff = 4,
    poweredOn = 5,
};

// Who wrote or subscribed: a stable text per central (BlueZ: the device's object path). Empty
// when the platform cannot tell.
using BluetoothCentralId = std::string;

// GATT characteristic property bits.
namespace gatt_property {
inline constexpr std::uint8_t read = 0x02;
inline constexpr std::uint8_t writeWithoutResponse = 0x04;
inline constexpr std::uint8_t write = 0x08;
inline constexpr std::uint8_t notify = 0x10;
}  // namespace gatt_property

struct BluetoothCharacteristicDescription {
    std::string uuid;
    std::uint8_t properties = 0;
    // Attribute permissions; neither needs an encrypted link.
    bool readable = false;
    bool writeable = false;
    friend bool operator==(const BluetoothCharacteristicDescription&,
                           const BluetoothCharacteristicDescription&) = default;
};

struct BluetoothServiceDescription {
    std::string uuid;
    bool primary = true;
    // In the order the service lists them.
    std::vector<BluetoothCharacteristicDescription> characteristics;
    friend bool operator==(const BluetoothServiceDescription&,
                           const BluetoothServiceDescription&) = default;
};

struct BluetoothWriteRequest {
    BluetoothCentralId central;
    std::string characteristicUUID;
    // None when the request carried no value.
    std::optional<std::string> value;
    friend bool operator==(const BluetoothWriteRequest&, const BluetoothWriteRequest&) = default;
};

class BluetoothPeripheral {
  public:
    // Called on the scheduler the backend was given, never inside the call that caused them,
    // and never once the peripheral is destroyed. UUIDs are compared without regard to case.
    struct Handlers {
        // The first state follows soon after the peripheral is made; then every change.
        std::function<void(BluetoothPeripheralState)> onStateUpdate;
        // addService finished: the service's UUID and an error text, or none.
        std::function<void(const std::string& serviceUUID, std::optional<std::string> error)>
            onServiceAdded;
        // startAdvertising finished.
        std::function<void(std::optional<std::string> error)> onAdvertisingStarted;
        // One or more writes that arrived together; every one is answered with success.
        std::function<void(std::vector<BluetoothWriteRequest>)> onWrites;
        std::function<void(const BluetoothCentralId&, const std::string& characteristicUUID)>
            onSubscribe;
        std::function<void(const BluetoothCentralId&, const std::string& characteristicUUID)>
            onUnsubscribe;
        // A refused update may now be offered again.
        std::function<void()> onReadyToUpdateSubscribers;
    };

    virtual ~BluetoothPeripheral() = default;
    virtual BluetoothPeripheralState state() const = 0;
    // Offers the service to centrals; onServiceAdded tells how it went.
    virtual void addService(BluetoothServiceDescription service) = 0;
    virtual void removeAllServices() = 0;
    // Advertises the name and the service UUIDs; onAdvertisingStarted tells how it went.
    virtual void startAdvertising(std::string localName, std::vector<std::string> serviceUUIDs) = 0;
    virtual void stopAdvertising() = 0;
    // Sends `value` as a notification of the characteristic to its subscribed centrals; false
    // when the transmit queue is full (nothing was sent).
    virtual bool updateValue(std::string_view value, const std::string& characteristicUUID) = 0;
};

class BluetoothPeripheralFactory {
  public:
    virtual ~BluetoothPeripheralFactory() = default;
    virtual std::unique_ptr<BluetoothPeripheral> makePeripheral(
        BluetoothPeripheral::Handlers handlers) = 0;
};

}  // namespace farvox::transports
