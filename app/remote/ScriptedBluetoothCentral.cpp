/*
 * Plays a Bluetooth stack in memory, with outcomes set beforehand in the fields of each
 * peripheral. The world owns the shared state: the radio state, the list of peripherals, the set
 * of live centrals and the log of their calls. A request to a central or peripheral is recorded or
 * changes state at once, while the delegate hears of the outcome through a task posted to the
 * scheduler. Events from outside, such as an advertisement, a lost connection or a new radio
 * state, enter through the world, which passes them to its centrals.
 */
#include "app/remote/ScriptedBluetoothCentral.h"

#include <algorithm>

namespace farvox::remote {

// Registers itself with the world on construction and removes itself on destruction, so the world
// must outlive it. `connected_` also holds peripherals that are still connecting.
class ScriptedCentral final : public BluetoothCentral {
  public:
    ScriptedCentral(ScriptedBluetoothWorld& world, BluetoothCentralDelegate& delegate)
        : world_(world), delegate_(&delegate) {
        world_.centrals_.insert(this);
        // A new central reports its state soon after it is made.
        postToDelegate(
            [](BluetoothCentralDelegate& d, ScriptedCentral& c) { d.centralDidUpdateState(c); });
    }
    ~ScriptedCentral() override { world_.centrals_.erase(this); }

    // Read straight from the world, so a new state is visible here before the delegate has been
    // told of it.
    CentralManagerState state() const override { return world_.state_; }
    void setDelegate(BluetoothCentralDelegate* delegate) override { delegate_ = delegate; }

    // Results follow the order in which peripherals were added, not the order of the identifiers;
    // identifiers that match nothing are left out.
    std::vector<PeripheralPtr> retrievePeripherals(
        const std::vector<core::Uuid>& identifiers) override {
        std::vector<PeripheralPtr> found;
        for (const auto& p : world_.peripherals_) {
            if (p->knownToSystem && std::find(identifiers.begin(), identifiers.end(),
                                              p->identifier()) != identifiers.end()) {
                found.push_back(p);
            }
        }
        return found;
    }

    std::vector<PeripheralPtr> retrieveConnectedPeripherals(
        const std::vector<core::Uuid>& services) override {
        std::vector<PeripheralPtr> found;
        for (const auto& p : world_.peripherals_) {
            if (!p->connectedToSystem) {
                continue;
            }
            for (const auto& s : p->services) {
                if (std::find(services.begin(), services.end(), s.uuid) != services.end()) {
                    found.push_back(p);
                    // One matching service is enough; going on would list the peripheral once per
                    // match.
                    break;
                }
            }
        }
        return found;
    }

    void scanForPeripherals() override {
        world_.centralCalls_.push_back("scan");
        scanning_ = true;
        // A new scan may report peripherals again that an earlier one already reported.
        seen_.clear();
    }
    void stopScan() override {
        // Logged only while a scan is running, so a second stop in a row adds no entry.
        if (scanning_) {
            world_.centralCalls_.push_back("stop_scan");
        }
        scanning_ = false;
    }

    void connect(const PeripheralPtr& peripheral) override {
        // The cast is unchecked: the peripheral must be a scripted one.
        auto p = std::static_pointer_cast<ScriptedPeripheral>(peripheral);
        world_.centralCalls_.push_back("connect " + p->name().value_or("unknown"));
        p->connectionState_ = PeripheralConnectionState::connecting;
        // Entered before the answer arrives, so that a drop or a power-off in the meantime finds
        // the pending connection.
        connected_.insert(p.get());
        switch (p->connectAnswer) {
            case ScriptedPeripheral::ConnectAnswer::succeed:
                postToDelegate([p](BluetoothCentralDelegate& d, ScriptedCentral& c) {
                    // A cancel, drop or power-off may have come between the request and this task.
                    // After connect and an immediate cancel, the state is disconnected here and
                    // the delegate hears just the disconnect.
                    if (p->connectionState_ == PeripheralConnectionState::connecting) {
                        p->connectionState_ = PeripheralConnectionState::connected;
                        d.centralDidConnect(c, p);
                    }
                });
                break;
            case ScriptedPeripheral::ConnectAnswer::fail:
                // The state stays connecting until this task runs; it is not changed at the time
                // of the request.
                postToDelegate([p](BluetoothCentralDelegate& d, ScriptedCentral& c) {
                    p->connectionState_ = PeripheralConnectionState::disconnected;
                    c.connected_.erase(p.get());
                    d.centralDidFailToConnect(c, p, p->connectError);
                });
                break;
            // No answer is posted: the peripheral stays connecting until a cancel, a drop or a
            // change of the radio state ends it.
            case ScriptedPeripheral::ConnectAnswer::hang:
                break;
        }
    }

    void cancelPeripheralConnection(const PeripheralPtr& peripheral) override {
        auto p = std::static_pointer_cast<ScriptedPeripheral>(peripheral);
        world_.centralCalls_.push_back("cancel " + p->name().value_or("unknown"));
        // The call is logged even so, but a peripheral that is already disconnected gets no
        // disconnect report.
        if (p->connectionState_ == PeripheralConnectionState::disconnected) {
            return;
        }
        // State and subscriptions go at once, before the report is delivered, so a value sent
        // through `notify` right after this is already discarded.
        p->connectionState_ = PeripheralConnectionState::disconnected;
        p->notifying_.clear();
        connected_.erase(p.get());
        postToDelegate([p](BluetoothCentralDelegate& d, ScriptedCentral& c) {
            d.centralDidDisconnect(c, p, std::nullopt);
        });
    }

    void seeAdvertisement(const std::shared_ptr<ScriptedPeripheral>& p,
                          const AdvertisementData& advertisement, int rssi) {
        // A peripheral is reported once per scan: of two advertisements with -40 and -70, the
        // delegate sees the one with -40.
        if (!scanning_ || world_.state_ != CentralManagerState::poweredOn ||
            seen_.contains(p.get())) {
            return;
        }
        seen_.insert(p.get());
        postToDelegate([p, advertisement, rssi](BluetoothCentralDelegate& d, ScriptedCentral& c) {
            d.centralDidDiscover(c, p, advertisement, rssi);
        });
    }

    bool dropIfConnected(const std::shared_ptr<ScriptedPeripheral>& p, OptionalError error) {
        // The erase doubles as the membership test: a central that neither holds nor awaits this
        // connection reports nothing.
        if (!connected_.erase(p.get())) {
            return false;
        }
        // Must be read before the state is overwritten, since it decides between a failed connect
        // and a disconnect.
        const bool wasConnecting = p->connectionState_ == PeripheralConnectionState::connecting;
        p->connectionState_ = PeripheralConnectionState::disconnected;
        p->notifying_.clear();
        postToDelegate([p, error, wasConnecting](BluetoothCentralDelegate& d, ScriptedCentral& c) {
            if (wasConnecting) {
                d.centralDidFailToConnect(c, p, error);
            } else {
                d.centralDidDisconnect(c, p, error);
            }
        });
        return true;
    }

    void reportState() {
        // Anything but powered on ends the scan and the connections. The delegate gets the state
        // update alone, with no disconnect per peripheral, and has to draw that conclusion itself.
        if (world_.state_ != CentralManagerState::poweredOn) {
            scanning_ = false;
            for (ScriptedPeripheral* p : connected_) {
                p->connectionState_ = PeripheralConnectionState::disconnected;
                p->notifying_.clear();
            }
            connected_.clear();
        }
        postToDelegate(
            [](BluetoothCentralDelegate& d, ScriptedCentral& c) { d.centralDidUpdateState(c); });
    }

    bool isScanning() const { return scanning_; }

  private:
    // The delegate is looked up when the task runs, so after `setDelegate` pending reports go to
    // the new one. The guard keeps the task from using a destroyed central.
    void postToDelegate(std::function<void(BluetoothCentralDelegate&, ScriptedCentral&)> call) {
        world_.post(guard_.wrap([this, call = std::move(call)] {
            // The central may have lost its delegate since (or been destroyed: then this does
            // not run).
            if (!delegate_) {
                return;
            }
            call(*delegate_, *this);
        }));
    }

    ScriptedBluetoothWorld& world_;
    BluetoothCentralDelegate* delegate_;
    bool scanning_ = false;
    // Plain pointers used as identities; they are not dereferenced and keep nothing alive.
    std::set<ScriptedPeripheral*> seen_;
    std::set<ScriptedPeripheral*> connected_;
    core::LivenessGuard guard_;
};

// MARK: - Peripheral

ScriptedPeripheral::ScriptedPeripheral(ScriptedBluetoothWorld& world, core::Uuid identifier,
                                       std::optional<std::string> name)
    : world_(world), identifier_(identifier), name_(std::move(name)) {}

// Held weakly: the caller must keep the delegate alive, or events posted to it are dropped.
void ScriptedPeripheral::setDelegate(std::weak_ptr<BluetoothPeripheralDelegate> delegate) {
    delegate_ = std::move(delegate);
}

void ScriptedPeripheral::post(std::function<void(BluetoothPeripheralDelegate&)> call) {
    // Delivered to the delegate of the moment the event happened, as long as it lives.
    std::weak_ptr<BluetoothPeripheralDelegate> target = delegate_;
    // The target is fixed at posting, unlike a central's delegate: replacing the delegate does not
    // redirect events already on their way.
    world_.post([target, call = std::move(call)] {
        if (auto delegate = target.lock()) {
            call(*delegate);
        }
    });
}

// Returns a copy of the first match in the order of `services`, whichever service it belongs to.
std::optional<GattCharacteristic> ScriptedPeripheral::find(const core::Uuid& uuid) const {
    for (const auto& s : services) {
        for (const auto& c : s.characteristics) {
            if (c.uuid == uuid) {
                return c;
            }
        }
    }
    return std::nullopt;
}

void ScriptedPeripheral::discoverServices(const std::vector<core::Uuid>& wanted) {
    calls_.push_back("discover_services");
    // A scripted error takes precedence over the services, and the delegate then gets no list at
    // all.
    if (serviceDiscoveryError) {
        const BluetoothError error = *serviceDiscoveryError;
        post([this, error](BluetoothPeripheralDelegate& d) {
            d.peripheralDidDiscoverServices(*this, std::nullopt, error);
        });
        return;
    }
    std::vector<core::Uuid> found;
    for (const auto& s : services) {
        // An empty request asks for everything. The list is built now, so later changes to
        // `services` do not alter this answer.
        if (wanted.empty() || std::find(wanted.begin(), wanted.end(), s.uuid) != wanted.end()) {
            found.push_back(s.uuid);
        }
    }
    post([this, found](BluetoothPeripheralDelegate& d) {
        d.peripheralDidDiscoverServices(*this, found, std::nullopt);
    });
}

void ScriptedPeripheral::discoverCharacteristics(const std::vector<core::Uuid>& wanted,
                                                 const core::Uuid& service) {
    calls_.push_back("discover_characteristics " + gattUuidText(service));
    // An entry that holds no error counts as success, as if there were no entry.
    if (auto it = characteristicDiscoveryErrors.find(service);
        it != characteristicDiscoveryErrors.end() && it->second) {
        const BluetoothError error = *it->second;
        post([this, service, error](BluetoothPeripheralDelegate& d) {
            d.peripheralDidDiscoverCharacteristics(*this, service, std::nullopt, error);
        });
        return;
    }
    // An unknown service is not an error: the answer is an empty list.
    std::vector<GattCharacteristic> found;
    for (const auto& s : services) {
        if (s.uuid != service) {
            continue;
        }
        for (const auto& c : s.characteristics) {
            if (wanted.empty() || std::find(wanted.begin(), wanted.end(), c.uuid) != wanted.end()) {
                found.push_back(c);
            }
        }
    }
    post([this, service, found](BluetoothPeripheralDelegate& d) {
        d.peripheralDidDiscoverCharacteristics(*this, service, found, std::nullopt);
    });
}

void ScriptedPeripheral::setNotifyValue(bool enabled, const GattCharacteristic& characteristic) {
    calls_.push_back(std::string(enabled ? "notify_on " : "notify_off ") +
                     gattUuidText(characteristic.uuid));
    OptionalError error;
    if (auto it = notifyErrors.find(characteristic.uuid); it != notifyErrors.end()) {
        error = it->second;
    }
    // The answer is true just for an enable that meets neither an error nor a refusal. A refusal
    // reports false without an error.
    bool answer = enabled && !error && !notifyRefused.contains(characteristic.uuid);
    if (answer) {
        notifying_.insert(characteristic.uuid);
    } else if (!error) {
        notifying_.erase(characteristic.uuid);
    }
    post([this, characteristic, answer, error](BluetoothPeripheralDelegate& d) {
        d.peripheralDidUpdateNotificationState(*this, characteristic, answer, error);
    });
}

void ScriptedPeripheral::readValue(const GattCharacteristic& characteristic) {
    calls_.push_back("read " + gattUuidText(characteristic.uuid));
    OptionalError error;
    if (auto it = readErrors.find(characteristic.uuid); it != readErrors.end()) {
        error = it->second;
    }
    // Without an error and without a scripted value, the delegate receives neither. The value is
    // taken now, not at delivery.
    std::optional<Bytes> value;
    if (!error) {
        if (auto it = values.find(characteristic.uuid); it != values.end()) {
            value = it->second;
        }
    }
    post([this, characteristic, value, error](BluetoothPeripheralDelegate& d) {
        d.peripheralDidUpdateValue(*this, characteristic, value, error);
    });
}

void ScriptedPeripheral::writeValue(const Bytes& value, const GattCharacteristic& characteristic,
                                    GattWriteType type) {
    // Stored first, so that the hook already finds the write in the record. The hook runs inside
    // this call rather than through the scheduler, and no delegate report follows.
    writes_.push_back({characteristic.uuid, value, type});
    if (onWrite) {
        onWrite(writes_.back());
    }
}

void ScriptedPeripheral::notify(const core::Uuid& characteristic, const Bytes& value) {
    // The subscription is checked when the value is sent; switching it off afterwards does not
    // recall a value already posted.
    if (!notifying_.contains(characteristic)) {
        return;
    }
    notifyUnconditionally(characteristic, value);
}

// Skips the subscription check. A UUID that no service lists gets a stand-alone characteristic
// carrying that UUID, so the delegate is called all the same.
void ScriptedPeripheral::notifyUnconditionally(const core::Uuid& uuid, const Bytes& value) {
    const GattCharacteristic characteristic =
        find(uuid).value_or(GattCharacteristic{core::Uuid{}, uuid, 0});
    post([this, characteristic, value](BluetoothPeripheralDelegate& d) {
        d.peripheralDidUpdateValue(*this, characteristic, value, std::nullopt);
    });
}

// MARK: - World

ScriptedBluetoothWorld::ScriptedBluetoothWorld(core::Scheduler& scheduler,
                                               CentralManagerState state)
    : scheduler_(scheduler), state_(state) {}

ScriptedBluetoothWorld::~ScriptedBluetoothWorld() = default;

// The world adds its own guard to that of a central, so a task still pending when the world is
// destroyed does not run.
void ScriptedBluetoothWorld::post(std::function<void()> task) {
    scheduler_.post(guard_.wrap(std::move(task)));
}

// The caller owns the central; the world keeps a plain pointer that the central's destructor
// removes. The count of centrals made does not go down again.
std::unique_ptr<BluetoothCentral> ScriptedBluetoothWorld::makeCentral(
    BluetoothCentralDelegate& delegate) {
    ++centralsMade_;
    return std::make_unique<ScriptedCentral>(*this, delegate);
}

void ScriptedBluetoothWorld::setState(CentralManagerState state) {
    // Set before the loop, because `reportState` reads it to decide whether connections are lost.
    state_ = state;
    // Loops over a copy of the set, so the loop does not depend on the set staying unchanged.
    for (ScriptedCentral* central :
         std::vector<ScriptedCentral*>(centrals_.begin(), centrals_.end())) {
        central->reportState();
    }
}

std::shared_ptr<ScriptedPeripheral> ScriptedBluetoothWorld::addPeripheral(
    core::Uuid identifier, std::optional<std::string> name) {
    // The world and the caller share ownership. Adding tells the centrals nothing; a scan reports
    // the peripheral once it is advertised.
    auto peripheral = std::make_shared<ScriptedPeripheral>(*this, identifier, std::move(name));
    peripherals_.push_back(peripheral);
    return peripheral;
}

void ScriptedBluetoothWorld::advertise(const std::shared_ptr<ScriptedPeripheral>& peripheral,
                                       AdvertisementData advertisement, int rssi) {
    // Each central applies its own filter, so one that is not scanning ignores this.
    for (ScriptedCentral* central : centrals_) {
        central->seeAdvertisement(peripheral, advertisement, rssi);
    }
}

void ScriptedBluetoothWorld::dropConnection(const std::shared_ptr<ScriptedPeripheral>& peripheral,
                                            OptionalError error) {
    for (ScriptedCentral* central : centrals_) {
        central->dropIfConnected(peripheral, error);
    }
    // Covers a peripheral that no central holds. It has to follow the loop, where a central still
    // needs to see whether the connection was pending.
    peripheral->connectionState_ = PeripheralConnectionState::disconnected;
    peripheral->notifying_.clear();
}

void ScriptedBluetoothWorld::remove(const std::shared_ptr<ScriptedPeripheral>& peripheral) {
    // Dropped before the list lets go of it: centrals hold plain pointers to connected
    // peripherals, and the erase below may release an owner. The delegate gets this error with the
    // report.
    dropConnection(peripheral, BluetoothError{"org.bluez.Error", 0, "Device removed"});
    peripheral->knownToSystem = false;
    peripheral->connectedToSystem = false;
    std::erase(peripherals_, peripheral);
}

bool ScriptedBluetoothWorld::isScanning() const {
    // One scanning central is enough; with no centrals the answer is false.
    return std::any_of(centrals_.begin(), centrals_.end(),
                       [](const ScriptedCentral* c) { return c->isScanning(); });
}

}  // namespace farvox::remote
