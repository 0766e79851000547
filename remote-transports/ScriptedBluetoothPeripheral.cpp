/*
 * Plays a Bluetooth adapter in memory. Calls from the owner change the recorded services,
 * advertisement and notifications at once, while handler calls go through the scheduler as
 * separate tasks. The factory holds the script: the initial state and the room are copied at
 * construction, the two errors are read at each call. Peripherals keep a reference to their
 * factory and use it in their destructor, so the factory must outlive them.
 */
#include "remote-transports/ScriptedBluetoothPeripheral.h"

#include <utility>

#include "remote-transports/WatchBluetoothProtocol.h"

namespace farvox::transports {

ScriptedBluetoothPeripheral::ScriptedBluetoothPeripheral(
    core::Scheduler& scheduler, Handlers handlers, ScriptedBluetoothPeripheralFactory& factory)
    : scheduler_(scheduler),
      handlers_(std::move(handlers)),
      factory_(factory),
      state_(factory.initialState),
      room_(factory.room) {
    // The newest peripheral becomes the current one, even while an older one is still alive.
    factory_.current_ = this;
    // Posted because the caller does not hold the peripheral yet. The task reads state_ when it
    // runs, so a setState made before then shows up here too.
    post([this] {
        if (handlers_.onStateUpdate) {
            handlers_.onStateUpdate(state_);
        }
    });
}

ScriptedBluetoothPeripheral::~ScriptedBluetoothPeripheral() {
    // When a replacement was made before this one is destroyed, current_ already points to the
    // replacement and must stay.
    if (factory_.current_ == this) {
        factory_.current_ = nullptr;
    }
}

std::string ScriptedBluetoothPeripheral::writeCharacteristic() {
    return std::string(WatchBluetoothProtocol::writeCharacteristicUUID);
}

std::string ScriptedBluetoothPeripheral::notifyCharacteristic() {
    return std::string(WatchBluetoothProtocol::notifyCharacteristicUUID);
}

void ScriptedBluetoothPeripheral::post(core::Task task) {
    // The tasks capture a bare this; the guard's wrapper keeps them from running after
    // destruction.
    scheduler_.post(guard_.wrap(std::move(task)));
}

void ScriptedBluetoothPeripheral::addService(BluetoothServiceDescription service) {
    // Copied before the service is moved into the list, because the posted task still needs it.
    const std::string uuid = service.uuid;
    const auto error = factory_.serviceError;
    if (!error) {
        services_.push_back(std::move(service));
    }
    post([this, uuid, error] {
        if (handlers_.onServiceAdded) {
            handlers_.onServiceAdded(uuid, error);
        }
    });
}

void ScriptedBluetoothPeripheral::removeAllServices() {
    services_.clear();
    ++removeAllServicesCount_;
}

void ScriptedBluetoothPeripheral::startAdvertising(std::string localName,
                                                   std::vector<std::string> serviceUUIDs) {
    // Read now and captured, so changing the script later does not alter this result. On an error
    // the previous advertisement stays as it was.
    const auto error = factory_.advertisingError;
    if (!error) {
        advertising_ = true;
        advertisedName_ = std::move(localName);
        advertisedServices_ = std::move(serviceUUIDs);
    }
    post([this, error] {
        if (handlers_.onAdvertisingStarted) {
            handlers_.onAdvertisingStarted(error);
        }
    });
}

void ScriptedBluetoothPeripheral::stopAdvertising() {
    advertising_ = false;
}

bool ScriptedBluetoothPeripheral::updateValue(std::string_view value, const std::string&) {
    if (room_) {
        // With room for 2, two calls succeed and leave 1, then 0; the third returns false and
        // records nothing until makeRoom adds room. An unset room_ skips the check.
        if (*room_ == 0) {
            return false;
        }
        --*room_;
    }
    notifications_.emplace_back(value);
    return true;
}

void ScriptedBluetoothPeripheral::setState(BluetoothPeripheralState state) {
    state_ = state;
    // Returning to poweredOn restores nothing: the owner has to add its service and advertise
    // again.
    if (state != BluetoothPeripheralState::poweredOn) {
        services_.clear();
        advertising_ = false;
    }
    post([this, state] {
        if (handlers_.onStateUpdate) {
            handlers_.onStateUpdate(state);
        }
    });
}

void ScriptedBluetoothPeripheral::write(const BluetoothCentralId& central,
                                        std::optional<std::string> value,
                                        const std::string& characteristicUUID) {
    writeBatch({{central, characteristicUUID, std::move(value)}});
}

void ScriptedBluetoothPeripheral::writeBatch(std::vector<BluetoothWriteRequest> requests) {
    post([this, requests = std::move(requests)]() mutable {
        if (handlers_.onWrites) {
            handlers_.onWrites(std::move(requests));
        }
    });
}

void ScriptedBluetoothPeripheral::subscribe(const BluetoothCentralId& central,
                                            const std::string& characteristicUUID) {
    post([this, central, characteristicUUID] {
        if (handlers_.onSubscribe) {
            handlers_.onSubscribe(central, characteristicUUID);
        }
    });
}

void ScriptedBluetoothPeripheral::unsubscribe(const BluetoothCentralId& central,
                                              const std::string& characteristicUUID) {
    post([this, central, characteristicUUID] {
        if (handlers_.onUnsubscribe) {
            handlers_.onUnsubscribe(central, characteristicUUID);
        }
    });
}

void ScriptedBluetoothPeripheral::makeRoom(std::optional<std::size_t> count) {
    if (!count) {
        room_.reset();
    } else if (room_) {
        *room_ += *count;
    }
    post([this] {
        if (handlers_.onReadyToUpdateSubscribers) {
            handlers_.onReadyToUpdateSubscribers();
        }
    });
}

std::vector<std::string> ScriptedBluetoothPeripheral::takeNotifications() {
    // taken_ is the number already handed out: with 5 notifications and taken_ at 3, this returns
    // the last two. The list only grows, so the index stays valid.
    std::vector<std::string> out(notifications_.begin() + static_cast<std::ptrdiff_t>(taken_),
                                 notifications_.end());
    taken_ = notifications_.size();
    return out;
}

std::unique_ptr<BluetoothPeripheral> ScriptedBluetoothPeripheralFactory::makePeripheral(
    BluetoothPeripheral::Handlers handlers) {
    ++made_;
    return std::make_unique<ScriptedBluetoothPeripheral>(scheduler_, std::move(handlers), *this);
}

}  // namespace farvox::transports
