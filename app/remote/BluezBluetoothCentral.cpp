/*
 * Drives Bluetooth Low Energy remotes through BlueZ's D-Bus objects behind the central and
 * peripheral interfaces. One manager per factory watches the object tree and turns its signals
 * into state changes, sightings, lost links and values, which it hands to the centrals and
 * peripherals concerned; these post callbacks to their delegates on the main queue. Requests
 * travel the other way as asynchronous D-Bus calls, and those whose outcome matters report when
 * the reply arrives. Peripherals are shared by device path between centrals, and the central that
 * last began connecting one owns it. A client connects first, then discovers services and
 * characteristics, and only then subscribes, reads or writes.
 */
#include "app/remote/BluezBluetoothCentral.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QStringList>
#include <algorithm>
#include <map>
#include <set>

#include "platform/core/LivenessGuard.h"
#include "platform/qt/BluezObjectTree.h"
#include "platform/qt/DBusVariants.h"

namespace farvox::remote {

using qtplatform::BluezObjectTree;
using qtplatform::dbusBytes;
using qtplatform::dbusStringList;
using qtplatform::unwrapDBusVariant;
using qtplatform::bluez::kAdapter;
using qtplatform::bluez::kDevice;
using qtplatform::bluez::kGattCharacteristic;
using qtplatform::bluez::kGattService;
using qtplatform::bluez::kService;

namespace {

// Fixed namespace of our device identifiers.
const core::Uuid& identifierNamespace() {
    // The parse result is dereferenced unchecked, so the literal must stay a valid UUID. A
    // different value would change every identifier derived from it, and an identifier kept from
    // before would match no device.
    static const core::Uuid uuid = *core::Uuid::parse("5B0E8D5C-2F7A-4E3B-9A61-0C7D4F1E2A90");
    return uuid;
}

// Accepts a property whether or not it is still wrapped in a D-Bus variant; text that does not
// parse gives nullopt, which callers treat as no match.
std::optional<core::Uuid> toUuid(const QVariant& value) {
    return core::Uuid::parse(unwrapDBusVariant(value).toString().toStdString());
}

// D-Bus errors are told apart by name and carry no number, so the name goes in the first field and
// the code is 0.
BluetoothError toError(const QDBusError& error) {
    return {error.name().toStdString(), 0, error.message().toStdString()};
}

// Folds BlueZ's flag words into a bit mask: "read" and "notify" give kPropertyRead |
// kPropertyNotify. Words not listed here add no bit.
std::uint32_t propertiesFromFlags(const QStringList& flags) {
    std::uint32_t properties = 0;
    for (const auto& flag : flags) {
        if (flag == u"read") {
            properties |= kPropertyRead;
        } else if (flag == u"write-without-response") {
            properties |= kPropertyWriteWithoutResponse;
        } else if (flag == u"write") {
            properties |= kPropertyWrite;
        } else if (flag == u"notify") {
            properties |= kPropertyNotify;
        } else if (flag == u"indicate") {
            properties |= kPropertyIndicate;
        }
    }
    return properties;
}

}  // namespace

class BluezCentral;
class BluezPeripheral;

// What every central of a factory shares: BlueZ's objects (one tree), the adapter in use and
// its state, the peripherals handed out and the discovery session.
class BluezManager final {
  public:
    // Members are initialised in the order they are declared, so bus_ copies the connection before
    // tree_ moves it away. Declaring tree_ ahead of bus_ would leave bus_ copying a moved-from
    // object.
    BluezManager(core::Scheduler& mainQueue, QDBusConnection bus)
        : mainQueue_(mainQueue), bus_(bus), tree_(std::move(bus)) {
        QObject::connect(&tree_, &BluezObjectTree::loaded, &tree_,
                         [this] { chooseAdapterAndUpdateState(); });
        QObject::connect(&tree_, &BluezObjectTree::loadFailed, &tree_,
                         [this](const QString& errorName) {
                             // Only a refusal by the bus policy counts as missing permission.
                             // Other load failures, such as BlueZ not running, look like Bluetooth
                             // being off.
                             setState(errorName == u"org.freedesktop.DBus.Error.AccessDenied"
                                          ? CentralManagerState::unauthorized
                                          : CentralManagerState::poweredOff);
                         });
        QObject::connect(&tree_, &BluezObjectTree::serviceLost, &tree_,
                         [this] { onServiceLost(); });
        QObject::connect(&tree_, &BluezObjectTree::interfacesAdded, &tree_,
                         [this](const QString& path, const QStringList& interfaces) {
                             onInterfacesAdded(path, interfaces);
                         });
        QObject::connect(&tree_, &BluezObjectTree::interfacesRemoved, &tree_,
                         [this](const QString& path, const QStringList& interfaces) {
                             onInterfacesRemoved(path, interfaces);
                         });
        QObject::connect(
            &tree_, &BluezObjectTree::propertiesChanged, &tree_,
            [this](const QString& path, const QString& interface, const QVariantMap& changed) {
                onPropertiesChanged(path, interface, changed);
            });
    }

    QDBusConnection& bus() { return bus_; }
    const BluezObjectTree& objects() const { return tree_; }
    CentralManagerState state() const { return state_; }
    const QString& adapterPath() const { return adapterPath_; }

    // Runs `task` on the main queue while the manager lives.
    void post(std::function<void()> task) { mainQueue_.post(guard_.wrap(std::move(task))); }

    std::vector<QString> devicePaths() const { return tree_.pathsBelow(adapterPath_, kDevice); }

    // Combines the addresses of the adapter in use and the device, so the same remote has another
    // identifier on another adapter. It is nullopt when either object is missing from the tree.
    std::optional<core::Uuid> identifierOf(const QString& devicePath) const {
        const auto* adapter = tree_.properties(adapterPath_, kAdapter);
        const auto* device = tree_.properties(devicePath, kDevice);
        if (!adapter || !device) {
            return std::nullopt;
        }
        return BluezBluetoothCentralFactory::deviceIdentifier(
            adapter->value(QStringLiteral("Address")).toString().toStdString(),
            device->value(QStringLiteral("Address")).toString().toStdString());
    }

    std::shared_ptr<BluezPeripheral> peripheralFor(const QString& devicePath);
    // Gives nullptr both for a path never handed out and for a peripheral nobody holds any more;
    // the expired entry stays in the map until peripheralFor replaces it.
    std::shared_ptr<BluezPeripheral> existingPeripheral(const QString& devicePath) const {
        const auto found = peripherals_.find(devicePath);
        return found == peripherals_.end() ? nullptr : found->second.lock();
    }

    // Centrals are kept as raw pointers: a central adds itself in its constructor and must remove
    // itself in its destructor, or setState and reportDevice would call a dead object.
    void addCentral(BluezCentral* central) { centrals_.insert(central); }
    void removeCentral(BluezCentral* central) { centrals_.erase(central); }

    void retainDiscovery();
    void releaseDiscovery();

  private:
    void onServiceLost();
    void onInterfacesAdded(const QString& path, const QStringList& interfaces);
    void onInterfacesRemoved(const QString& path, const QStringList& interfaces);
    void onPropertiesChanged(const QString& path, const QString& interface,
                             const QVariantMap& changed);
    void deviceChanged(const QString& path, const QVariantMap& changed);
    void chooseAdapterAndUpdateState();
    void setState(CentralManagerState state);
    void reportDevice(const QString& devicePath);

    core::Scheduler& mainQueue_;
    QDBusConnection bus_;
    BluezObjectTree tree_;
    // Empty while no adapter is chosen; discovery calls are then counted but not sent.
    QString adapterPath_;
    // Stays unknown until the tree has loaded, failed to load or lost the service.
    CentralManagerState state_ = CentralManagerState::unknown;
    std::set<BluezCentral*> centrals_;
    // Weak, so that the map does not keep peripherals alive: whoever holds the shared pointer
    // decides how long one lives.
    std::map<QString, std::weak_ptr<BluezPeripheral>> peripherals_;
    // Number of scanning centrals, each counted once. BlueZ is told to start when it leaves 0 and
    // to stop when it returns to 0.
    int discoveryUsers_ = 0;
    // Declared last and so destroyed first, before the members that queued tasks would touch.
    core::LivenessGuard guard_;
};

// One device as this program uses it. state_ describes our own use and not the system's link: a
// remote can be connected in BlueZ while it is disconnected here. The manager is held by reference
// and must outlive the peripheral.
class BluezPeripheral final : public BluetoothPeripheral,
                              public std::enable_shared_from_this<BluezPeripheral> {
  public:
    BluezPeripheral(BluezManager& manager, QString path, core::Uuid identifier)
        : manager_(manager), path_(std::move(path)), identifier_(identifier) {}

    core::Uuid identifier() const override { return identifier_; }
    // Read from the tree at each call, so a name that BlueZ learns later shows up without any
    // update here.
    std::optional<std::string> name() const override {
        const auto* device = manager_.objects().properties(path_, kDevice);
        if (!device || !device->contains(QStringLiteral("Name"))) {
            return std::nullopt;
        }
        return device->value(QStringLiteral("Name")).toString().toStdString();
    }
    PeripheralConnectionState connectionState() const override { return state_; }
    void setDelegate(std::weak_ptr<BluetoothPeripheralDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }

    void discoverServices(const std::vector<core::Uuid>& services) override {
        // Kept because the answer may come later, from servicesResolved. A second call before then
        // replaces the list, and both calls get a single answer.
        wantedServices_ = services;
        const auto* device = manager_.objects().properties(path_, kDevice);
        if (device && device->value(QStringLiteral("ServicesResolved")).toBool()) {
            answerServices();
        } else {
            servicesPending_ = true;  // answered when BlueZ has resolved them
        }
    }

    void discoverCharacteristics(const std::vector<core::Uuid>& wanted,
                                 const core::Uuid& service) override {
        // Answers from the tree without asking the remote, so the services must have been resolved
        // before. Characteristics of two services with the same UUID are merged into one answer,
        // and an unknown service gives an empty list without an error.
        std::vector<GattCharacteristic> found;
        for (const auto& servicePath : manager_.objects().pathsBelow(path_, kGattService)) {
            if (toUuid(manager_.objects()
                           .properties(servicePath, kGattService)
                           ->value(QStringLiteral("UUID"))) != service) {
                continue;
            }
            for (const auto& path :
                 manager_.objects().pathsBelow(servicePath, kGattCharacteristic)) {
                if (auto c = characteristicAt(path);
                    c && (wanted.empty() ||
                          std::find(wanted.begin(), wanted.end(), c->uuid) != wanted.end())) {
                    found.push_back(*c);
                }
            }
        }
        post([self = shared_from_this(), service, found](BluetoothPeripheralDelegate& d) {
            d.peripheralDidDiscoverCharacteristics(*self, service, found, std::nullopt);
        });
    }

    void setNotifyValue(bool enabled, const GattCharacteristic& characteristic) override {
        // The path is looked up afresh because GattCharacteristic carries none. When nothing
        // matches, the failure is posted like a BlueZ error, so the client gets its answer the
        // same way in both cases.
        const QString path = pathOf(characteristic);
        if (path.isEmpty()) {
            postNotificationState(
                characteristic, false,
                BluetoothError{"org.bluez.Error.DoesNotExist", 0, "No such characteristic"});
            return;
        }
        const auto message = QDBusMessage::createMethodCall(
            kService, path, kGattCharacteristic,
            enabled ? QStringLiteral("StartNotify") : QStringLiteral("StopNotify"));
        // Capturing this is sound only because call() locks a weak pointer to the peripheral
        // before it runs the handler.
        call(message, [this, characteristic, enabled, path](const QDBusMessage& reply) {
            if (reply.type() == QDBusMessage::ErrorMessage) {
                postNotificationState(characteristic, false, toError(QDBusError(reply)));
                return;
            }
            // notifying_ changes only once BlueZ has confirmed. From here
            // characteristicValueChanged lets values of this path through, or stops doing so, and
            // endConnection knows what to switch off.
            if (enabled) {
                notifying_.insert(path);
            } else {
                notifying_.erase(path);
            }
            postNotificationState(characteristic, enabled, std::nullopt);
        });
    }

    void readValue(const GattCharacteristic& characteristic) override {
        const QString path = pathOf(characteristic);
        if (path.isEmpty()) {
            return;
        }
        auto message = QDBusMessage::createMethodCall(kService, path, kGattCharacteristic,
                                                      QStringLiteral("ReadValue"));
        // ReadValue takes a dictionary of options; it must be sent even when empty, or the call
        // does not match the method's signature.
        message << QVariantMap{};
        call(message, [this, characteristic](const QDBusMessage& reply) {
            if (reply.type() == QDBusMessage::ErrorMessage) {
                const BluetoothError error = toError(QDBusError(reply));
                post([self = shared_from_this(), characteristic,
                      error](BluetoothPeripheralDelegate& d) {
                    d.peripheralDidUpdateValue(*self, characteristic, std::nullopt, error);
                });
                return;
            }
            // A successful reply without arguments becomes an empty value, so the delegate can
            // tell it from a failure, which has no value and an error.
            const Bytes value =
                reply.arguments().isEmpty() ? Bytes{} : dbusBytes(reply.arguments().front());
            deliverValue(characteristic, value);
        });
    }

    void writeValue(const Bytes& value, const GattCharacteristic& characteristic,
                    GattWriteType type) override {
        const QString path = pathOf(characteristic);
        if (path.isEmpty()) {
            return;
        }
        auto message = QDBusMessage::createMethodCall(kService, path, kGattCharacteristic,
                                                      QStringLiteral("WriteValue"));
        // BlueZ calls a write without response a "command" and one with response a "request".
        const QVariantMap options{{QStringLiteral("type"), type == GattWriteType::withoutResponse
                                                               ? QStringLiteral("command")
                                                               : QStringLiteral("request")}};
        // The bytes are copied into a QByteArray, which D-Bus sends as a byte array, so the
        // caller's buffer need not outlive this call.
        message << QByteArray(reinterpret_cast<const char*>(value.data()),
                              static_cast<qsizetype>(value.size()))
                << options;
        // Confirmations are not awaited.
        manager_.bus().asyncCall(message);
    }

    // From the central.
    void beginConnecting(BluezCentral* owner);
    void endConnection(bool abortPending);
    // Resets local state only: it sends nothing to BlueZ and tells nobody. It also clears owner_,
    // so a caller that has to report the loss must fetch the owner first, as deviceChanged and
    // onInterfacesRemoved do.
    void markDisconnected() {
        state_ = PeripheralConnectionState::disconnected;
        notifying_.clear();
        servicesPending_ = false;
        owner_ = nullptr;
    }
    BluezCentral* owner() const { return owner_; }
    const QString& path() const { return path_; }

    // From the manager.
    void servicesResolved() {
        // BlueZ may resolve services when nobody has asked; only an outstanding discoverServices
        // is answered, and the flag is cleared so that it is answered once.
        if (servicesPending_) {
            servicesPending_ = false;
            answerServices();
        }
    }
    void characteristicValueChanged(const QString& path, const Bytes& value) {
        // BlueZ announces Value changes to everyone listening on the bus, including those caused
        // by another program's subscription. Only characteristics this peripheral subscribed to
        // reach the delegate.
        if (!notifying_.contains(path)) {
            return;
        }
        if (auto c = characteristicAt(path)) {
            deliverValue(*c, value);
        }
    }

  private:
    template <typename Handler>
    void call(const QDBusMessage& message, Handler handler) {
        // The watcher has no parent and deletes itself after the reply. If the peripheral is gone
        // by then, the reply is dropped and the handler, which uses a raw this, never runs.
        auto* watcher = new QDBusPendingCallWatcher(manager_.bus().asyncCall(message));
        std::weak_ptr<BluezPeripheral> weak = weak_from_this();
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                         [weak, handler](QDBusPendingCallWatcher* w) {
                             w->deleteLater();
                             if (auto self = weak.lock()) {
                                 handler(w->reply());
                             }
                         });
    }

    void post(std::function<void(BluetoothPeripheralDelegate&)> callback) {
        // The delegate is taken now and not when the task runs. After setDelegate, callbacks
        // already queued still go to the earlier delegate, or nowhere if it has died, so a new
        // delegate does not receive answers meant for the old one.
        std::weak_ptr<BluetoothPeripheralDelegate> target = delegate_;
        manager_.post([target, callback = std::move(callback)] {
            if (auto delegate = target.lock()) {
                callback(*delegate);
            }
        });
    }

    void postNotificationState(const GattCharacteristic& c, bool notifying, OptionalError error) {
        // The callback holds a strong pointer, so the peripheral passed by reference exists until
        // the delegate has returned, even if everyone else has let it go.
        post([self = shared_from_this(), c, notifying, error](BluetoothPeripheralDelegate& d) {
            d.peripheralDidUpdateNotificationState(*self, c, notifying, error);
        });
    }

    void deliverValue(const GattCharacteristic& c, const Bytes& value) {
        post([self = shared_from_this(), c, value](BluetoothPeripheralDelegate& d) {
            d.peripheralDidUpdateValue(*self, c, value, std::nullopt);
        });
    }

    // Reports the resolved services that were asked for, or all of them when the wanted list is
    // empty. With A wanted and A and B on the device, the answer is A; with neither present it is
    // an empty list and no error.
    void answerServices() {
        std::vector<core::Uuid> found;
        for (const auto& path : manager_.objects().pathsBelow(path_, kGattService)) {
            const auto uuid = toUuid(
                manager_.objects().properties(path, kGattService)->value(QStringLiteral("UUID")));
            if (uuid && (wantedServices_.empty() ||
                         std::find(wantedServices_.begin(), wantedServices_.end(), *uuid) !=
                             wantedServices_.end())) {
                found.push_back(*uuid);
            }
        }
        post([self = shared_from_this(), found](BluetoothPeripheralDelegate& d) {
            d.peripheralDidDiscoverServices(*self, found, std::nullopt);
        });
    }

    // Builds the value clients work with from three parts: the characteristic's UUID, its
    // service's UUID and its flags. If either object or UUID is missing, as when BlueZ is removing
    // the service, there is no characteristic.
    std::optional<GattCharacteristic> characteristicAt(const QString& path) const {
        const auto* props = manager_.objects().properties(path, kGattCharacteristic);
        if (!props) {
            return std::nullopt;
        }
        const auto uuid = toUuid(props->value(QStringLiteral("UUID")));
        // BlueZ gives the service as a D-Bus object path, a type of its own, so it is extracted as
        // QDBusObjectPath and not read as text.
        const QString servicePath = unwrapDBusVariant(props->value(QStringLiteral("Service")))
                                        .value<QDBusObjectPath>()
                                        .path();
        const auto* service = manager_.objects().properties(servicePath, kGattService);
        if (!uuid || !service) {
            return std::nullopt;
        }
        const auto serviceUuid = toUuid(service->value(QStringLiteral("UUID")));
        if (!serviceUuid) {
            return std::nullopt;
        }
        return GattCharacteristic{*serviceUuid, *uuid,
                                  propertiesFromFlags(dbusStringList(props->value("Flags")))};
    }

    // The reverse of characteristicAt, by comparing each characteristic below the device. The
    // first equal one wins, and an empty path means none was found.
    QString pathOf(const GattCharacteristic& characteristic) const {
        for (const auto& path : manager_.objects().pathsBelow(path_, kGattCharacteristic)) {
            if (characteristicAt(path) == characteristic) {
                return path;
            }
        }
        return {};
    }

    BluezManager& manager_;
    QString path_;
    core::Uuid identifier_;
    std::weak_ptr<BluetoothPeripheralDelegate> delegate_;
    PeripheralConnectionState state_ = PeripheralConnectionState::disconnected;
    // Not owned. The central's destructor ends the connections it still owns, which clears this
    // pointer before the central is gone.
    BluezCentral* owner_ = nullptr;
    // True from sending Connect until its reply; endConnection uses it to decide whether there is
    // an attempt to abort.
    bool connectCallPending_ = false;
    bool servicesPending_ = false;
    std::vector<core::Uuid> wantedServices_;
    // Object paths whose StartNotify has succeeded.
    std::set<QString> notifying_;
};

// One user of the shared manager. Scan, sightings and delegate are its own, while the Bluetooth
// state and the peripherals are common to all centrals of the factory.
class BluezCentral final : public BluetoothCentral {
  public:
    BluezCentral(std::shared_ptr<BluezManager> manager, BluetoothCentralDelegate& delegate)
        : manager_(std::move(manager)), delegate_(&delegate) {
        manager_->addCentral(this);
        // Posted at once so that the delegate learns the present state; if Bluetooth is already
        // on, no later change would tell it.
        reportState();
    }
    ~BluezCentral() override {
        // Gives back this central's share of discovery; otherwise the count would never return to
        // 0 and BlueZ would go on searching.
        stopScan();
        for (const auto& weak : connected_) {
            // A newer central may have taken the peripheral over, and its connection must not be
            // ended here. The check also covers a peripheral listed twice: the first endConnection
            // clears the owner, so the second entry is skipped.
            if (auto p = weak.lock(); p && p->owner() == this) {
                p->endConnection(true);
            }
        }
        manager_->removeCentral(this);
    }

    CentralManagerState state() const override { return manager_->state(); }
    void setDelegate(BluetoothCentralDelegate* delegate) override { delegate_ = delegate; }

    std::vector<PeripheralPtr> retrievePeripherals(
        const std::vector<core::Uuid>& identifiers) override {
        std::vector<PeripheralPtr> found;
        // An identifier cannot be turned back into an address, so the known devices are searched
        // for matches. The result follows the tree's order and not that of the request, and
        // identifiers without a device are left out.
        for (const auto& path : manager_->devicePaths()) {
            const auto id = manager_->identifierOf(path);
            if (id && std::find(identifiers.begin(), identifiers.end(), *id) != identifiers.end()) {
                found.push_back(manager_->peripheralFor(path));
            }
        }
        return found;
    }

    std::vector<PeripheralPtr> retrieveConnectedPeripherals(
        const std::vector<core::Uuid>& services) override {
        std::vector<PeripheralPtr> found;
        for (const auto& path : manager_->devicePaths()) {
            const auto* device = manager_->objects().properties(path, kDevice);
            // BlueZ's own flag is asked, so a remote the system connected for its buttons is found
            // although no central has connected it.
            if (!device->value(QStringLiteral("Connected")).toBool()) {
                continue;
            }
            for (const auto& text : dbusStringList(device->value(QStringLiteral("UUIDs")))) {
                const auto uuid = core::Uuid::parse(text.toStdString());
                if (uuid && std::find(services.begin(), services.end(), *uuid) != services.end()) {
                    found.push_back(manager_->peripheralFor(path));
                    // One matching service is enough; without the break a device with two of them
                    // would be listed twice. Unlike in discoverServices, an empty list matches no
                    // device.
                    break;
                }
            }
        }
        return found;
    }

    void scanForPeripherals() override {
        // Calling again during a scan reports devices anew but takes no second share of discovery,
        // because stopScan gives back only one.
        seen_.clear();
        if (!scanning_) {
            scanning_ = true;
            manager_->retainDiscovery();
        }
        // Devices BlueZ already lists are reported when they were heard recently (BlueZ keeps
        // an RSSI only for those); the rest are reported when they are heard during the scan.
        for (const auto& path : manager_->devicePaths()) {
            const auto* device = manager_->objects().properties(path, kDevice);
            if (device && device->contains(QStringLiteral("RSSI"))) {
                deviceSeen(path);
            }
        }
    }
    void stopScan() override {
        if (scanning_) {
            scanning_ = false;
            manager_->releaseDiscovery();
        }
    }

    void connect(const PeripheralPtr& peripheral) override {
        // The cast is unchecked: the peripheral must come from a central of this kind.
        auto p = std::static_pointer_cast<BluezPeripheral>(peripheral);
        connected_.push_back(p);
        p->beginConnecting(this);
    }

    void cancelPeripheralConnection(const PeripheralPtr& peripheral) override {
        auto p = std::static_pointer_cast<BluezPeripheral>(peripheral);
        // Only the owner can cancel, and only what is connecting or connected; otherwise the call
        // has no effect and posts no callback.
        if (p->owner() != this || p->connectionState() == PeripheralConnectionState::disconnected) {
            return;
        }
        p->endConnection(true);
        // endConnection is silent, so the disconnect is reported here. This also holds for an
        // attempt still pending: its late reply finds another owner and reports nothing.
        postToDelegate([p](BluetoothCentralDelegate& d, BluezCentral& c) {
            d.centralDidDisconnect(c, p, std::nullopt);
        });
    }

    // From the manager and the peripherals.
    void reportState() {
        if (manager_->state() != CentralManagerState::poweredOn && scanning_) {
            // BlueZ ends discovery with the adapter; give back our share so that the next scan
            // starts discovery again.
            scanning_ = false;
            manager_->releaseDiscovery();
        }
        // The callback carries no state. The delegate reads it from the central when the task
        // runs, so after two quick changes it may see the later state twice.
        postToDelegate(
            [](BluetoothCentralDelegate& d, BluezCentral& c) { d.centralDidUpdateState(c); });
    }
    void deviceSeen(const QString& path) {
        // A device is reported once per scan. If its RSSI changes from -60 to -58, the first
        // signal is passed on and the second stops here.
        if (!scanning_ || seen_.contains(path)) {
            return;
        }
        const auto* device = manager_->objects().properties(path, kDevice);
        // peripheralFor dereferences the identifier, so it has to exist. The path is marked as
        // seen only after this check, which lets a later signal report a device that was not
        // complete yet.
        if (!device || !manager_->identifierOf(path)) {
            return;
        }
        seen_.insert(path);
        AdvertisementData advertisement;
        if (device->contains(QStringLiteral("Name"))) {
            advertisement.localName =
                device->value(QStringLiteral("Name")).toString().toStdString();
        }
        for (const auto& text : dbusStringList(device->value(QStringLiteral("UUIDs")))) {
            if (auto uuid = core::Uuid::parse(text.toStdString())) {
                advertisement.serviceUuids.push_back(*uuid);
            }
        }
        const int rssi = device->value(QStringLiteral("RSSI"), 0).toInt();
        // The callback keeps the new peripheral alive until the delegate can take it; the
        // manager's map holds it only weakly.
        auto p = manager_->peripheralFor(path);
        postToDelegate([p, advertisement, rssi](BluetoothCentralDelegate& d, BluezCentral& c) {
            d.centralDidDiscover(c, p, advertisement, rssi);
        });
    }
    void connectSucceeded(const std::shared_ptr<BluezPeripheral>& p) {
        postToDelegate(
            [p](BluetoothCentralDelegate& d, BluezCentral& c) { d.centralDidConnect(c, p); });
    }
    void connectFailed(const std::shared_ptr<BluezPeripheral>& p, const BluetoothError& error) {
        postToDelegate([p, error](BluetoothCentralDelegate& d, BluezCentral& c) {
            d.centralDidFailToConnect(c, p, error);
        });
    }
    void connectionLost(const std::shared_ptr<BluezPeripheral>& p, OptionalError error) {
        postToDelegate([p, error](BluetoothCentralDelegate& d, BluezCentral& c) {
            d.centralDidDisconnect(c, p, error);
        });
    }

  private:
    // Unlike a peripheral's callbacks, these use the delegate set when the task runs:
    // setDelegate(nullptr) also silences what is already queued.
    void postToDelegate(std::function<void(BluetoothCentralDelegate&, BluezCentral&)> call) {
        // The central may have been destroyed, or lost its delegate, since.
        manager_->post([this, alive = guard_.token(), call = std::move(call)] {
            if (alive && delegate_) {
                call(*delegate_, *this);
            }
        });
    }

    std::shared_ptr<BluezManager> manager_;
    BluetoothCentralDelegate* delegate_;
    bool scanning_ = false;
    std::set<QString> seen_;
    // Peripherals this central began to connect, for the destructor to end. Entries are never
    // removed, so some may be expired, repeated or owned by another central by then.
    std::vector<std::weak_ptr<BluezPeripheral>> connected_;
    core::LivenessGuard guard_;
};

// MARK: - Peripheral connection

void BluezPeripheral::beginConnecting(BluezCentral* owner) {
    // Takes the peripheral over from any earlier owner, without telling it.
    owner_ = owner;
    state_ = PeripheralConnectionState::connecting;
    const auto* device = manager_.objects().properties(path_, kDevice);
    if (device && device->value(QStringLiteral("Connected")).toBool()) {
        // Already connected to the system (its buttons use the same link): nothing to set up.
        state_ = PeripheralConnectionState::connected;
        owner->connectSucceeded(shared_from_this());
        return;
    }
    connectCallPending_ = true;
    const auto message =
        QDBusMessage::createMethodCall(kService, path_, kDevice, QStringLiteral("Connect"));
    call(message, [this, owner](const QDBusMessage& reply) {
        connectCallPending_ = false;
        // The owner is compared before it is used, since the central that asked may be gone by the
        // time the reply comes.
        if (owner_ != owner || state_ != PeripheralConnectionState::connecting) {
            return;  // cancelled meanwhile
        }
        // The link can come up between the look at the tree and the call; BlueZ then answers
        // AlreadyConnected, which is the result wanted.
        if (reply.type() == QDBusMessage::ErrorMessage &&
            reply.errorName() != u"org.bluez.Error.AlreadyConnected") {
            const BluetoothError error = toError(QDBusError(reply));
            markDisconnected();
            owner->connectFailed(shared_from_this(), error);
            return;
        }
        state_ = PeripheralConnectionState::connected;
        owner->connectSucceeded(shared_from_this());
    });
}

void BluezPeripheral::endConnection(bool abortPending) {
    // Our own use ends: notifications off; the system's link stays for the remote's buttons.
    for (const auto& path : notifying_) {
        manager_.bus().asyncCall(QDBusMessage::createMethodCall(kService, path, kGattCharacteristic,
                                                                QStringLiteral("StopNotify")));
    }
    // Disconnect is sent only to abort our own unanswered Connect. Once that has been answered,
    // the link is left alone.
    if (abortPending && connectCallPending_) {
        manager_.bus().asyncCall(
            QDBusMessage::createMethodCall(kService, path_, kDevice, QStringLiteral("Disconnect")));
        connectCallPending_ = false;
    }
    // Must come last: it empties notifying_, which the loop above needs.
    markDisconnected();
}

// MARK: - Manager

std::shared_ptr<BluezPeripheral> BluezManager::peripheralFor(const QString& devicePath) {
    // Everyone asking for the same path gets the same object while someone holds it, so state,
    // owner and subscriptions exist once per device.
    if (auto existing = existingPeripheral(devicePath)) {
        return existing;
    }
    // Dereferences identifierOf, so the adapter and the device must both be in the tree when this
    // is called.
    auto peripheral =
        std::make_shared<BluezPeripheral>(*this, devicePath, *identifierOf(devicePath));
    peripherals_[devicePath] = peripheral;
    return peripheral;
}

void BluezManager::retainDiscovery() {
    // The user is counted even when nothing is sent. Without an adapter, the count makes
    // chooseAdapterAndUpdateState start discovery once one appears.
    if (discoveryUsers_++ > 0 || adapterPath_.isEmpty()) {
        return;
    }
    // Sent before StartDiscovery so that the search begins with the filter in place: Low Energy
    // only, without repeated reports of unchanged advertisement data.
    auto filter = QDBusMessage::createMethodCall(kService, adapterPath_, kAdapter,
                                                 QStringLiteral("SetDiscoveryFilter"));
    filter << QVariantMap{{QStringLiteral("Transport"), QStringLiteral("le")},
                          {QStringLiteral("DuplicateData"), false}};
    bus_.asyncCall(filter);
    bus_.asyncCall(QDBusMessage::createMethodCall(kService, adapterPath_, kAdapter,
                                                  QStringLiteral("StartDiscovery")));
}

void BluezManager::releaseDiscovery() {
    // At 0 it returns before decrementing, so the count cannot go negative. From 2 it drops to 1
    // and discovery goes on for the other user; from 1 it drops to 0 and StopDiscovery is sent.
    if (discoveryUsers_ == 0 || --discoveryUsers_ > 0 || adapterPath_.isEmpty()) {
        return;
    }
    bus_.asyncCall(QDBusMessage::createMethodCall(kService, adapterPath_, kAdapter,
                                                  QStringLiteral("StopDiscovery")));
}

void BluezManager::chooseAdapterAndUpdateState() {
    // The adapter in use is kept as long as it exists, even when another is plugged in:
    // identifiers and device paths depend on it.
    if (adapterPath_.isEmpty() || !tree_.properties(adapterPath_, kAdapter)) {
        adapterPath_ = tree_.firstPathWith(kAdapter);
        if (!adapterPath_.isEmpty() && discoveryUsers_ > 0) {
            // retainDiscovery sends only when the count is 0, so it is zeroed for the call and
            // then restored. With two users it goes from 2 to 0, to 1 as discovery starts on the
            // new adapter, and back to 2.
            const int users = discoveryUsers_;
            discoveryUsers_ = 0;
            retainDiscovery();
            discoveryUsers_ = users;
        }
    }
    const auto* adapter =
        adapterPath_.isEmpty() ? nullptr : tree_.properties(adapterPath_, kAdapter);
    // No adapter counts as Bluetooth off: plugging one in brings the links back.
    setState(adapter && adapter->value(QStringLiteral("Powered")).toBool()
                 ? CentralManagerState::poweredOn
                 : CentralManagerState::poweredOff);
}

void BluezManager::setState(CentralManagerState state) {
    // Adapter signals arrive for many properties, so most leave the state as it was; centrals hear
    // only of real changes.
    if (state == state_) {
        return;
    }
    state_ = state;
    // Connections end with the adapter. They are marked before the centrals report, and no
    // separate disconnect is posted: the state change stands for all of them.
    if (state_ != CentralManagerState::poweredOn) {
        for (auto& [path, weak] : peripherals_) {
            if (auto p = weak.lock()) {
                p->markDisconnected();
            }
        }
    }
    // Iterates over a copy, so a central added or removed during the loop cannot invalidate the
    // iteration.
    for (auto* central : std::vector<BluezCentral*>(centrals_.begin(), centrals_.end())) {
        central->reportState();
    }
}

void BluezManager::onServiceLost() {
    // bluetoothd went away (restarted or crashed) and took its objects, connections and
    // discovery with it: the links wait as for a resetting adapter.
    adapterPath_.clear();
    // The adapter path has to be empty by now: the centrals give back their discovery shares
    // during this call, and releaseDiscovery then sends no StopDiscovery to a service that is
    // gone.
    setState(CentralManagerState::resetting);
}

void BluezManager::reportDevice(const QString& devicePath) {
    // Devices of other adapters are ignored, because their identifiers would be derived from the
    // wrong adapter's address.
    if (state_ != CentralManagerState::poweredOn ||
        !BluezObjectTree::isBelow(devicePath, adapterPath_)) {
        return;
    }
    for (auto* central : std::vector<BluezCentral*>(centrals_.begin(), centrals_.end())) {
        central->deviceSeen(devicePath);
    }
}

void BluezManager::onInterfacesAdded(const QString& path, const QStringList& added) {
    if (added.contains(kAdapter)) {
        chooseAdapterAndUpdateState();
    }
    if (added.contains(kDevice)) {
        reportDevice(path);
    }
}

void BluezManager::onInterfacesRemoved(const QString& path, const QStringList& removed) {
    if (removed.contains(kDevice)) {
        if (auto p = existingPeripheral(path)) {
            // An attempt still connecting is covered as well as a finished connection; both are
            // reported as lost, with an error because the device itself has gone.
            if (auto* owner = p->owner();
                owner && p->connectionState() != PeripheralConnectionState::disconnected) {
                p->markDisconnected();
                owner->connectionLost(
                    p, BluetoothError{"org.bluez.Error", 0, "The device was removed"});
            }
        }
    }
    if (removed.contains(kAdapter)) {
        chooseAdapterAndUpdateState();
    }
}

void BluezManager::onPropertiesChanged(const QString& path, const QString& interface,
                                       const QVariantMap& changed) {
    if (interface == kAdapter) {
        chooseAdapterAndUpdateState();
    } else if (interface == kDevice) {
        deviceChanged(path, changed);
    } else if (interface == kGattCharacteristic && changed.contains(QStringLiteral("Value"))) {
        for (const auto& [devicePath, weak] : peripherals_) {
            // A characteristic's path begins with its device's path, as in
            // .../dev_X/service1/char2. Device paths do not nest, so the search ends at the first
            // match, even if that peripheral has expired and the value is dropped.
            if (BluezObjectTree::isBelow(path, devicePath)) {
                if (auto p = weak.lock()) {
                    p->characteristicValueChanged(
                        path, dbusBytes(changed.value(QStringLiteral("Value"))));
                }
                break;
            }
        }
    }
}

void BluezManager::deviceChanged(const QString& path, const QVariantMap& changed) {
    auto peripheral = existingPeripheral(path);
    // Acts only on a finished connection. While still connecting, the reply to Connect decides the
    // outcome, so one attempt is not reported twice.
    if (changed.contains(QStringLiteral("Connected")) &&
        !unwrapDBusVariant(changed.value(QStringLiteral("Connected"))).toBool() && peripheral &&
        peripheral->connectionState() == PeripheralConnectionState::connected) {
        if (auto* owner = peripheral->owner()) {
            peripheral->markDisconnected();
            owner->connectionLost(peripheral, std::nullopt);
        }
    }
    // Comes after the disconnect check, which clears a pending discovery, so a link lost in the
    // same signal does not get its services answered.
    if (changed.contains(QStringLiteral("ServicesResolved")) &&
        unwrapDBusVariant(changed.value(QStringLiteral("ServicesResolved"))).toBool() &&
        peripheral) {
        peripheral->servicesResolved();
    }
    // These are the properties a sighting is built from. This is how a device listed without an
    // RSSI gets reported once it is heard during a scan.
    if (changed.contains(QStringLiteral("RSSI")) || changed.contains(QStringLiteral("Name")) ||
        changed.contains(QStringLiteral("UUIDs"))) {
        reportDevice(path);
    }
}

// MARK: - Factory

BluezBluetoothCentralFactory::BluezBluetoothCentralFactory(core::Scheduler& mainQueue,
                                                           QDBusConnection bus)
    : manager_(std::make_shared<BluezManager>(mainQueue, std::move(bus))) {}

// Centrals share the manager, so one that outlives the factory keeps working, and the manager goes
// with the last of them.
BluezBluetoothCentralFactory::~BluezBluetoothCentralFactory() = default;

std::unique_ptr<BluetoothCentral> BluezBluetoothCentralFactory::makeCentral(
    BluetoothCentralDelegate& delegate) {
    return std::make_unique<BluezCentral>(manager_, delegate);
}

core::Uuid BluezBluetoothCentralFactory::deviceIdentifier(std::string_view adapterAddress,
                                                          std::string_view deviceAddress) {
    // Joins the two addresses in upper case, adapter first: "a1" and "b2" give "A1/B2", as do "A1"
    // and "B2". A name-based UUID depends only on namespace and name, so a device keeps its
    // identifier across runs without anything being stored.
    std::string name;
    for (const char c : adapterAddress) {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char can hold.
        name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    name.push_back('/');
    for (const char c : deviceAddress) {
        name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return core::Uuid::nameBased(identifierNamespace(), name);
}

}  // namespace farvox::remote
