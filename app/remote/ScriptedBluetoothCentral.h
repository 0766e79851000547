#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/remote/BluetoothCentral.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Scheduler.h"

namespace farvox::remote {

class ScriptedBluetoothWorld;

// An in-memory remote for tests and benchmarks: its GATT table, how it answers connections,
// discoveries, subscriptions and reads, and a record of everything written to it. Callbacks are
// posted on the world's scheduler, never made inside the call that caused them.
class ScriptedPeripheral final : public BluetoothPeripheral,
                                 public std::enable_shared_from_this<ScriptedPeripheral> {
  public:
    enum class ConnectAnswer { succeed, fail, hang };
    struct Service {
        core::Uuid uuid;
        std::vector<GattCharacteristic> characteristics;
    };
    struct Write {
        core::Uuid characteristic;
        Bytes value;
        GattWriteType type;
        friend bool operator==(const Write&, const Write&) = default;
    };

    ScriptedPeripheral(ScriptedBluetoothWorld& world, core::Uuid identifier,
                       std::optional<std::string> name);

    // BluetoothPeripheral
    core::Uuid identifier() const override { return identifier_; }
    std::optional<std::string> name() const override { return name_; }
    PeripheralConnectionState connectionState() const override { return connectionState_; }
    void setDelegate(std::weak_ptr<BluetoothPeripheralDelegate> delegate) override;
    void discoverServices(const std::vector<core::Uuid>& services) override;
    void discoverCharacteristics(const std::vector<core::Uuid>& characteristics,
                                 const core::Uuid& service) override;
    void setNotifyValue(bool enabled, const GattCharacteristic& characteristic) override;
    void readValue(const GattCharacteristic& characteristic) override;
    void writeValue(const Bytes& value, const GattCharacteristic& characteristic,
                    GattWriteType type) override;

    // Script.
    std::vector<Service> services;
    bool knownToSystem = true;       // found by identifier
    bool connectedToSystem = false;  // listed among the system's connected peripherals
    ConnectAnswer connectAnswer = ConnectAnswer::succeed;
    OptionalError connectError;
    OptionalError serviceDiscoveryError;
    std::map<core::Uuid, OptionalError> characteristicDiscoveryErrors;  // by service
    std::map<core::Uuid, OptionalError> notifyErrors;                   // by characteristic
    std::set<core::Uuid> notifyRefused;  // answered "not notifying" without an error
    std::map<core::Uuid, Bytes> values;  // answers to reads
    std::map<core::Uuid, OptionalError> readErrors;
    // Called synchronously for every write (to script the remote's answers).
    std::function<void(const Write&)> onWrite;

    // The remote notifies a value; delivered only while that characteristic notifies.
    void notify(const core::Uuid& characteristic, const Bytes& value);
    // As above, whether or not the characteristic notifies (a misbehaving stack).
    void notifyUnconditionally(const core::Uuid& characteristic, const Bytes& value);

    // Record.
    const std::vector<Write>& writes() const { return writes_; }
    void clearWrites() { writes_.clear(); }
    const std::vector<std::string>& calls() const { return calls_; }
    bool isNotifying(const core::Uuid& characteristic) const {
        return notifying_.contains(characteristic);
    }
    bool hasDelegate() const { return !delegate_.expired(); }

  private:
    friend class ScriptedBluetoothWorld;
    friend class ScriptedCentral;
    std::optional<GattCharacteristic> find(const core::Uuid& characteristic) const;
    void post(std::function<void(BluetoothPeripheralDelegate&)> call);

    ScriptedBluetoothWorld& world_;
    core::Uuid identifier_;
    std::optional<std::string> name_;
    PeripheralConnectionState connectionState_ = PeripheralConnectionState::disconnected;
    std::weak_ptr<BluetoothPeripheralDelegate> delegate_;
    std::set<core::Uuid> notifying_;
    std::vector<Write> writes_;
    std::vector<std::string> calls_;
};

class ScriptedCentral;

// The radio of the scripted peripherals: their adapter state and the centrals made on it.
class ScriptedBluetoothWorld final : public BluetoothCentralFactory {
  public:
    explicit ScriptedBluetoothWorld(core::Scheduler& scheduler,
                                    CentralManagerState state = CentralManagerState::poweredOn);
    ~ScriptedBluetoothWorld() override;

    std::unique_ptr<BluetoothCentral> makeCentral(BluetoothCentralDelegate& delegate) override;

    // The adapter changes state; every live central reports it.
    void setState(CentralManagerState state);
    CentralManagerState state() const { return state_; }

    std::shared_ptr<ScriptedPeripheral> addPeripheral(core::Uuid identifier,
                                                      std::optional<std::string> name);
    // A scanning central sees the peripheral advertise (once per scan).
    void advertise(const std::shared_ptr<ScriptedPeripheral>& peripheral,
                   AdvertisementData advertisement, int rssi = -50);
    // The link drops (remote out of range, switched off): the central that connected it is told.
    void dropConnection(const std::shared_ptr<ScriptedPeripheral>& peripheral,
                        OptionalError error = std::nullopt);
    // The remote vanishes from the system: connection dropped, no longer known or connected.
    void remove(const std::shared_ptr<ScriptedPeripheral>& peripheral);

    std::size_t centralsMade() const { return centralsMade_; }
    std::size_t liveCentralCount() const { return centrals_.size(); }
    bool isScanning() const;
    // "scan", "stop_scan", "connect <name>", "cancel <name>", in call order.
    const std::vector<std::string>& centralCalls() const { return centralCalls_; }

    core::Scheduler& scheduler() { return scheduler_; }

  private:
    friend class ScriptedCentral;
    friend class ScriptedPeripheral;
    void post(std::function<void()> task);

    core::Scheduler& scheduler_;
    CentralManagerState state_;
    std::vector<std::shared_ptr<ScriptedPeripheral>> peripherals_;
    std::set<ScriptedCentral*> centrals_;
    std::size_t centralsMade_ = 0;
    std::vector<std::string> centralCalls_;
    core::LivenessGuard guard_;
};

}  // namespace farvox::remote
