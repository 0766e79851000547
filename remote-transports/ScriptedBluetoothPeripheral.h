#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/LivenessGuard.h"
#include "platform/core/Scheduler.h"
#include "remote-transports/BluetoothPeripheral.h"

namespace farvox::transports {

class ScriptedBluetoothPeripheralFactory;

// An in-memory peripheral for tests, fuzzers and benchmarks: the test plays the adapter and the
// centrals (state changes, writes, subscriptions, room in the transmit queue) and reads back the
// service offered, the advertisement and every notification sent. Every handler is posted on
// the scheduler; nothing is delivered once the peripheral is destroyed.
class ScriptedBluetoothPeripheral final : public BluetoothPeripheral {
  public:
    ScriptedBluetoothPeripheral(core::Scheduler& scheduler, Handlers handlers,
                                ScriptedBluetoothPeripheralFactory& factory);
    ~ScriptedBluetoothPeripheral() override;

    // BluetoothPeripheral
    BluetoothPeripheralState state() const override { return state_; }
    void addService(BluetoothServiceDescription service) override;
    void removeAllServices() override;
    void startAdvertising(std::string localName, std::vector<std::string> serviceUUIDs) override;
    void stopAdvertising() override;
    bool updateValue(std::string_view value, const std::string& characteristicUUID) override;

    // The adapter and the centrals. Leaving the powered-on state takes the service and the
    // advertisement with it.
    void setState(BluetoothPeripheralState state);
    void write(const BluetoothCentralId& central, std::optional<std::string> value,
               const std::string& characteristicUUID = writeCharacteristic());
    void writeBatch(std::vector<BluetoothWriteRequest> requests);
    void subscribe(const BluetoothCentralId& central,
                   const std::string& characteristicUUID = notifyCharacteristic());
    void unsubscribe(const BluetoothCentralId& central,
                     const std::string& characteristicUUID = notifyCharacteristic());
    // Takes `count` more notifications (unlimited when none) and posts the ready notice.
    void makeRoom(std::optional<std::size_t> count = std::nullopt);

    const std::vector<BluetoothServiceDescription>& services() const { return services_; }
    bool isAdvertising() const { return advertising_; }
    const std::string& advertisedName() const { return advertisedName_; }
    const std::vector<std::string>& advertisedServices() const { return advertisedServices_; }
    // Every notification sent, oldest first, and those since the last takeNotifications().
    const std::vector<std::string>& notifications() const { return notifications_; }
    std::vector<std::string> takeNotifications();
    int removeAllServicesCount() const { return removeAllServicesCount_; }

    static std::string writeCharacteristic();
    static std::string notifyCharacteristic();

  private:
    void post(core::Task task);

    core::Scheduler& scheduler_;
    Handlers handlers_;
    ScriptedBluetoothPeripheralFactory& factory_;
    BluetoothPeripheralState state_;
    std::vector<BluetoothServiceDescription> services_;
    bool advertising_ = false;
    std::string advertisedName_;
    std::vector<std::string> advertisedServices_;
    std::vector<std::string> notifications_;
    std::size_t taken_ = 0;
    std::optional<std::size_t> room_;
    int removeAllServicesCount_ = 0;
    core::LivenessGuard guard_;
};

class ScriptedBluetoothPeripheralFactory final : public BluetoothPeripheralFactory {
  public:
    explicit ScriptedBluetoothPeripheralFactory(core::Scheduler& scheduler)
        : scheduler_(scheduler) {}
    std::unique_ptr<BluetoothPeripheral> makePeripheral(
        BluetoothPeripheral::Handlers handlers) override;

    // Script for every peripheral made from now on.
    BluetoothPeripheralState initialState = BluetoothPeripheralState::poweredOn;
    std::optional<std::string> serviceError;
    std::optional<std::string> advertisingError;
    // How many notifications a new peripheral takes before it refuses (unlimited when none).
    std::optional<std::size_t> room;

    // The peripheral alive now, if any.
    ScriptedBluetoothPeripheral* current() const { return current_; }
    int madeCount() const { return made_; }

  private:
    friend class ScriptedBluetoothPeripheral;
    core::Scheduler& scheduler_;
    ScriptedBluetoothPeripheral* current_ = nullptr;
    int made_ = 0;
};

}  // namespace farvox::transports
