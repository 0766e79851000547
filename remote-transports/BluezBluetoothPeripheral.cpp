/*
 * Exports a GATT service and an LE advertisement as D-Bus objects, registers them with bluetoothd
 * and turns its calls into handler callbacks. Adapter changes seen by the object tree pass through
 * updateState to setState, and addService is refused until the state is powered on. Calls from
 * bluetoothd enter through ExportedObjects and are answered in handleMessage, from the same fields
 * that managedObjects describes. Values leave through updateValue, by the acquired socket if there
 * is one, else as a property signal. Handlers run from posted tasks or D-Bus reply callbacks, not
 * directly inside the public methods.
 */
#include "remote-transports/BluezBluetoothPeripheral.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "platform/core/LivenessGuard.h"
#include "platform/qt/BluezObjectTree.h"
#include "platform/qt/DBusVariants.h"

namespace farvox::transports {

namespace {

using qtplatform::BluezObjectTree;
using ManagedObjects = QMap<QDBusObjectPath, qtplatform::DBusInterfaceMap>;
namespace bluez = qtplatform::bluez;

const QString kGattManager = QStringLiteral("org.bluez.GattManager1");
const QString kAdvertisingManager = QStringLiteral("org.bluez.LEAdvertisingManager1");
// The advertisement, object manager and properties interfaces are answered by this process; the
// two managers above are called on bluetoothd's adapter object.
const QString kAdvertisement = QStringLiteral("org.bluez.LEAdvertisement1");
const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// The ATT default when bluetoothd names no MTU.
constexpr quint16 kDefaultMtu = 23;

// Tests each bit on its own, so read | notify gives "read" and "notify". Bits outside these four
// add nothing, and no bits give an empty list.
QStringList gattFlags(const BluetoothCharacteristicDescription& characteristic) {
    QStringList flags;
    if ((characteristic.properties & gatt_property::read) != 0) {
        flags << QStringLiteral("read");
    }
    if ((characteristic.properties & gatt_property::writeWithoutResponse) != 0) {
        flags << QStringLiteral("write-without-response");
    }
    if ((characteristic.properties & gatt_property::write) != 0) {
        flags << QStringLiteral("write");
    }
    if ((characteristic.properties & gatt_property::notify) != 0) {
        flags << QStringLiteral("notify");
    }
    return flags;
}

// For example, the name org.bluez.Error.Failed with the message "busy" becomes
// "org.bluez.Error.Failed: busy".
std::string errorText(const QDBusError& error) {
    return (error.name() + QStringLiteral(": ") + error.message()).toStdString();
}

class BluezPeripheral;

// The exported objects: every call below the root lands here and goes to the peripheral.
class ExportedObjects final : public QDBusVirtualObject {
  public:
    explicit ExportedObjects(BluezPeripheral& owner) : owner_(owner) {}
    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  private:
    // The owner has this object as a member, so the reference stays valid for the object's whole
    // life.
    BluezPeripheral& owner_;
};

// Holds one service, one advertisement and at most one notification socket. The fields have no
// lock, so callers, D-Bus callbacks and queued tasks must share one thread.
class BluezPeripheral final : public BluetoothPeripheral {
  public:
    BluezPeripheral(core::Scheduler& queue, QDBusConnection bus, QString root, Handlers handlers)
        : queue_(queue),
          bus_(std::move(bus)),
          root_(std::move(root)),
          handlers_(std::move(handlers)),
          tree_(bus_),
          objects_(*this) {
        // QtDBus can put these nested maps into a reply only once their types are registered;
        // registering them again for a later peripheral changes nothing.
        qDBusRegisterMetaType<qtplatform::DBusInterfaceMap>();
        qDBusRegisterMetaType<ManagedObjects>();
        QObject::connect(&tree_, &BluezObjectTree::loaded, &tree_, [this] { updateState(); });
        QObject::connect(&tree_, &BluezObjectTree::loadFailed, &tree_,
                         [this](const QString& errorName) {
                             setState(errorName == u"org.freedesktop.DBus.Error.AccessDenied"
                                          ? BluetoothPeripheralState::unauthorized
                                          : BluetoothPeripheralState::poweredOff);
                         });
        QObject::connect(&tree_, &BluezObjectTree::serviceLost, &tree_, [this] {
            // bluetoothd took our registrations and subscriptions with it.
            appRegistered_ = false;
            advertisementRegistered_ = false;
            // Closed without posting an unsubscription, unlike dropNotifySocket; the handlers
            // learn of the loss from the resetting state.
            closeNotifySocket();
            notifyingByValue_ = false;
            // With the path empty and the flags down, the clean-up that setState runs on leaving
            // poweredOn sends no unregister calls to the vanished service.
            adapterPath_.clear();
            setState(BluetoothPeripheralState::resetting);
        });
        QObject::connect(&tree_, &BluezObjectTree::interfacesAdded, &tree_,
                         [this](const QString&, const QStringList& interfaces) {
                             if (interfaces.contains(bluez::kAdapter)) {
                                 updateState();
                             }
                         });
        QObject::connect(&tree_, &BluezObjectTree::interfacesRemoved, &tree_,
                         [this](const QString& path, const QStringList& interfaces) {
                             if (interfaces.contains(bluez::kAdapter)) {
                                 updateState();
                             }
                             if (interfaces.contains(bluez::kDevice) && path == acquiredBy_) {
                                 dropNotifySocket();
                             }
                         });
        QObject::connect(
            &tree_, &BluezObjectTree::propertiesChanged, &tree_,
            [this](const QString& path, const QString& interface, const QVariantMap& changed) {
                if (interface == bluez::kAdapter) {
                    // Changes to other adapter properties arrive here too; setState ignores the
                    // call when the state comes out the same.
                    updateState();
                } else if (interface == bluez::kDevice && path == acquiredBy_ &&
                           changed.contains(QStringLiteral("Connected")) &&
                           !qtplatform::unwrapDBusVariant(
                                changed.value(QStringLiteral("Connected")))
                                .toBool()) {
                    // Reached only when Connected is among the changes and false. Without the
                    // contains test a missing key would also read as false, and a mere signal
                    // strength change would end the subscription.
                    dropNotifySocket();
                }
            });
        // SubPath routes calls for the root and everything below it to objects_, so child objects
        // need no registration of their own. A false result, for instance because the path is
        // already taken on this connection, makes addService report an error.
        exported_ = bus_.registerVirtualObject(root_, &objects_, QDBusConnection::SubPath);
    }

    // The unregister calls go out while the objects are still exported, and their replies are not
    // awaited. The tree is taken off the bus last, and only if the export had succeeded.
    ~BluezPeripheral() override {
        stopAdvertising();
        removeAllServices();
        closeNotifySocket();
        if (exported_) {
            bus_.unregisterObject(root_, QDBusConnection::UnregisterTree);
        }
    }

    // MARK: BluetoothPeripheral

    BluetoothPeripheralState state() const override { return state_; }

    // Stores the description and asks bluetoothd to register the object tree. The outcome arrives
    // later through onServiceAdded, where no error text means success; without an export, an
    // adapter or power the error comes without a D-Bus call.
    void addService(BluetoothServiceDescription service) override {
        const std::string uuid = service.uuid;
        if (!exported_ || adapterPath_.isEmpty() || state_ != BluetoothPeripheralState::poweredOn) {
            post([this, uuid, exported = exported_] {
                if (handlers_.onServiceAdded) {
                    handlers_.onServiceAdded(uuid, exported ? "Bluetooth is not powered on"
                                                            : "the objects cannot be exported");
                }
            });
            return;
        }
        // bluetoothd fetches the objects while it handles RegisterApplication, so the service must
        // be in place before the call goes out. The UUID was copied above because this move
        // empties the argument.
        service_ = std::move(service);
        auto call = QDBusMessage::createMethodCall(bluez::kService, adapterPath_, kGattManager,
                                                   QStringLiteral("RegisterApplication"));
        call.setArguments({QVariant::fromValue(QDBusObjectPath(root_)), QVariantMap{}});
        // Set before the answer comes, so a removal in between still sends UnregisterApplication;
        // an error reply takes it back.
        appRegistered_ = true;
        whenAnswered(call, [this, uuid](const QDBusMessage& reply) {
            std::optional<std::string> error;
            if (reply.type() == QDBusMessage::ErrorMessage) {
                error = errorText(QDBusError(reply));
                appRegistered_ = false;
            }
            if (handlers_.onServiceAdded) {
                handlers_.onServiceAdded(uuid, error);
            }
        });
    }

    // The socket is dropped first because dropNotifySocket looks up the characteristic's path in
    // service_, which is gone afterwards. With nothing registered no unregister call is sent.
    void removeAllServices() override {
        dropNotifySocket();
        notifyingByValue_ = false;
        service_.reset();
        if (appRegistered_ && !adapterPath_.isEmpty()) {
            auto call = QDBusMessage::createMethodCall(bluez::kService, adapterPath_, kGattManager,
                                                       QStringLiteral("UnregisterApplication"));
            call.setArguments({QVariant::fromValue(QDBusObjectPath(root_))});
            bus_.asyncCall(call);
        }
        appRegistered_ = false;
    }

    // Stores what the advertisement object shows before registering it, since bluetoothd reads the
    // properties back from there. This checks for an adapter but not for power; a refusal by
    // bluetoothd comes back as the error text.
    void startAdvertising(std::string localName, std::vector<std::string> serviceUUIDs) override {
        localName_ = QString::fromStdString(localName);
        advertisedServices_.clear();
        for (const auto& uuid : serviceUUIDs) {
            advertisedServices_ << QString::fromStdString(uuid).toLower();
        }
        if (adapterPath_.isEmpty()) {
            post([this] {
                if (handlers_.onAdvertisingStarted) {
                    handlers_.onAdvertisingStarted("no Bluetooth adapter");
                }
            });
            return;
        }
        auto call =
            QDBusMessage::createMethodCall(bluez::kService, adapterPath_, kAdvertisingManager,
                                           QStringLiteral("RegisterAdvertisement"));
        call.setArguments(
            {QVariant::fromValue(QDBusObjectPath(advertisementPath())), QVariantMap{}});
        // Raised ahead of the reply so that stopAdvertising can also withdraw a registration still
        // under way.
        advertisementRegistered_ = true;
        whenAnswered(call, [this](const QDBusMessage& reply) {
            std::optional<std::string> error;
            if (reply.type() == QDBusMessage::ErrorMessage) {
                error = errorText(QDBusError(reply));
                advertisementRegistered_ = false;
            }
            if (handlers_.onAdvertisingStarted) {
                handlers_.onAdvertisingStarted(error);
            }
        });
    }

    // Sends a call only if a registration was made and an adapter is known. The stored name and
    // UUIDs stay until the next startAdvertising replaces them.
    void stopAdvertising() override {
        if (advertisementRegistered_ && !adapterPath_.isEmpty()) {
            auto call =
                QDBusMessage::createMethodCall(bluez::kService, adapterPath_, kAdvertisingManager,
                                               QStringLiteral("UnregisterAdvertisement"));
            call.setArguments({QVariant::fromValue(QDBusObjectPath(advertisementPath()))});
            bus_.asyncCall(call);
        }
        advertisementRegistered_ = false;
    }

    // Returns false when the socket did not take the value: a full buffer is followed by a ready
    // notice, while any other error drops the subscriber. Without a socket the result is true even
    // when nobody is subscribed, and the value is then discarded.
    bool updateValue(std::string_view value, const std::string& characteristicUUID) override {
        if (notifySocket_ >= 0) {
            // MSG_NOSIGNAL turns a closed far end into an error code instead of a SIGPIPE that
            // could end the process; MSG_DONTWAIT keeps a slow reader from blocking the event
            // loop.
            const auto sent =
                ::send(notifySocket_, value.data(), value.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent >= 0) {
                return true;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                writable_->setEnabled(true);
            } else {
                dropNotifySocket();
            }
            return false;
        }
        if (notifyingByValue_) {
            const QString path = characteristicPath(characteristicUUID);
            if (!path.isEmpty()) {
                // Kept as well as signalled, so later reads of the Value property return the same
                // bytes.
                notifyValue_ = QByteArray(value.data(), static_cast<qsizetype>(value.size()));
                emitPropertiesChanged(path, bluez::kGattCharacteristic,
                                      {{QStringLiteral("Value"), notifyValue_}});
            }
        }
        return true;
    }

    // MARK: Exported objects

    QString introspect(const QString& path) const {
        // Child paths yield an empty string; bluetoothd finds those objects through
        // GetManagedObjects instead.
        if (path == root_) {
            return QStringLiteral(
                "<interface name=\"org.freedesktop.DBus.ObjectManager\">"
                "<method name=\"GetManagedObjects\"><arg type=\"a{oa{sa{sv}}}\" "
                "direction=\"out\"/></method></interface>");
        }
        return {};
    }

    // Answers one incoming call. A true result means a reply has been sent, while false leaves the
    // call to QtDBus, which answers with an error. The checks narrow step by step: the root's
    // object list, properties of a known object, the advertisement's Release, then the
    // characteristic methods.
    bool handleMessage(const QDBusMessage& message) {
        const QString path = message.path();
        const QString interface = message.interface();
        const QString member = message.member();
        if (path == root_ && interface == kObjectManager && member == u"GetManagedObjects") {
            ManagedObjects objects;
            for (const auto& [objectPath, interfaces] : managedObjects()) {
                objects.insert(QDBusObjectPath(objectPath), interfaces);
            }
            bus_.send(message.createReply(QVariant::fromValue(objects)));
            return true;
        }
        // Rebuilt from the current fields for this call, so the path of a removed service is no
        // longer found.
        const auto objects = managedObjects();
        const auto object = objects.find(path);
        if (object == objects.end()) {
            return false;
        }
        if (interface == kProperties) {
            const QString wanted = message.arguments().value(0).toString();
            // An interface the object lacks gives an empty map: GetAll then answers with no
            // properties, while Get fails. Set also ends in the error reply, so the properties are
            // read-only over D-Bus.
            const auto properties = object->second.value(wanted);
            if (member == u"GetAll") {
                bus_.send(message.createReply(QVariant::fromValue(properties)));
            } else if (member == u"Get" &&
                       properties.contains(message.arguments().value(1).toString())) {
                bus_.send(message.createReply(QVariant::fromValue(
                    QDBusVariant(properties.value(message.arguments().value(1).toString())))));
            } else {
                bus_.send(message.createErrorReply(QStringLiteral("org.bluez.Error.NotSupported"),
                                                   QStringLiteral("no such property")));
            }
            return true;
        }
        if (interface == kAdvertisement && member == u"Release") {
            // bluetoothd has already let go of the advertisement, so stopAdvertising must not
            // unregister it again.
            advertisementRegistered_ = false;
            bus_.send(message.createReply());
            return true;
        }
        if (interface != bluez::kGattCharacteristic || !service_) {
            return false;
        }
        const auto index = characteristicIndex(path);
        if (!index) {
            return false;
        }
        const std::string uuid = service_->characteristics[*index].uuid;
        // WriteValue carries the bytes first and the options second; ReadValue and AcquireNotify
        // carry the options as their first argument.
        const QVariantMap options =
            qtplatform::dbusVariantMap(message.arguments().value(member == u"WriteValue" ? 1 : 0));
        const QString device =
            qtplatform::unwrapDBusVariant(options.value(QStringLiteral("device")))
                .value<QDBusObjectPath>()
                .path();
        if (member == u"WriteValue") {
            // Here bluetoothd asks whether a prepared write may go ahead. The empty reply agrees,
            // and nothing is passed on because this is not yet the write itself.
            if (qtplatform::unwrapDBusVariant(options.value(QStringLiteral("prepare-authorize")))
                    .toBool()) {
                bus_.send(message.createReply());
                return true;
            }
            // A write that starts at offset 20, say, is refused, so handlers are given values that
            // begin at byte 0. A missing offset reads as 0 and is accepted.
            if (qtplatform::unwrapDBusVariant(options.value(QStringLiteral("offset"))).toUInt() !=
                0) {
                bus_.send(message.createErrorReply(QStringLiteral("org.bluez.Error.InvalidOffset"),
                                                   QStringLiteral("long writes are not taken")));
                return true;
            }
            const auto bytes = qtplatform::dbusBytes(message.arguments().value(0));
            // Acknowledged before the handler has seen the request, so a handler cannot turn a
            // write down.
            bus_.send(message.createReply());
            // The request owns its strings because the task may run after the message is gone.
            // Building the value from a range keeps zero bytes inside it.
            BluetoothWriteRequest request{.central = device.toStdString(),
                                          .characteristicUUID = uuid,
                                          .value = std::string(bytes.begin(), bytes.end())};
            post([this, request = std::move(request)]() mutable {
                if (handlers_.onWrites) {
                    handlers_.onWrites({std::move(request)});
                }
            });
            return true;
        }
        if (member == u"ReadValue") {
            bus_.send(message.createReply(QVariant::fromValue(notifyValue_)));
            return true;
        }
        if (member == u"AcquireNotify") {
            acquireNotify(message, device, uuid, options);
            return true;
        }
        if (member == u"StartNotify") {
            bus_.send(message.createReply());
            // A repeated StartNotify is acknowledged but announced once, and StopNotify mirrors
            // this, so neither posts a duplicate notice.
            if (!notifyingByValue_) {
                notifyingByValue_ = true;
                emitPropertiesChanged(path, bluez::kGattCharacteristic,
                                      {{QStringLiteral("Notifying"), true}});
                postSubscription(true, {}, uuid);
            }
            return true;
        }
        if (member == u"StopNotify") {
            bus_.send(message.createReply());
            if (notifyingByValue_) {
                notifyingByValue_ = false;
                emitPropertiesChanged(path, bluez::kGattCharacteristic,
                                      {{QStringLiteral("Notifying"), false}});
                postSubscription(false, {}, uuid);
            }
            return true;
        }
        return false;
    }

  private:
    // The tasks capture this, so they are wrapped by guard_ to tie them to the peripheral's life.
    // Code that reports to a handler from inside a call should go through here.
    void post(core::Task task) { queue_.post(guard_.wrap(std::move(task))); }

    // Calls `then` with the reply of `call` on the event loop, while the peripheral lives.
    void whenAnswered(const QDBusMessage& call, std::function<void(const QDBusMessage&)> then) {
        // Being a child of tree_ frees a watcher whose reply never came. One that is answered uses
        // deleteLater, since it is still emitting its own signal at that point.
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), &tree_);
        QObject::connect(
            watcher, &QDBusPendingCallWatcher::finished, &tree_,
            [alive = guard_.token(), then = std::move(then)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (alive) {
                    then(w->reply());
                }
            });
    }

    // These builders are the one source of the exported paths: managedObjects publishes them and
    // characteristicIndex matches against them. The second characteristic, index 1, sits at
    // service0/char1 below the root.
    QString advertisementPath() const { return root_ + QStringLiteral("/advertisement0"); }
    QString servicePath() const { return root_ + QStringLiteral("/service0"); }
    QString characteristicPath(std::size_t index) const {
        return servicePath() + QStringLiteral("/char") + QString::number(index);
    }
    // Case is ignored, so 2A19 finds 2a19, and the first match wins. An unknown UUID or a missing
    // service gives an empty path, which callers can test for.
    QString characteristicPath(const std::string& uuid) const {
        if (service_) {
            for (std::size_t i = 0; i < service_->characteristics.size(); ++i) {
                if (QString::fromStdString(service_->characteristics[i].uuid)
                        .compare(QString::fromStdString(uuid), Qt::CaseInsensitive) == 0) {
                    return characteristicPath(i);
                }
            }
        }
        return {};
    }
    // The reverse of characteristicPath(index). Whole paths are compared, so char1 is not mistaken
    // for char10; without a service the loop does not start.
    std::optional<std::size_t> characteristicIndex(const QString& path) const {
        for (std::size_t i = 0; service_ && i < service_->characteristics.size(); ++i) {
            if (path == characteristicPath(i)) {
                return i;
            }
        }
        return std::nullopt;
    }

    // Every exported object with its interfaces and their properties.
    std::map<QString, qtplatform::DBusInterfaceMap> managedObjects() const {
        std::map<QString, qtplatform::DBusInterfaceMap> objects;
        if (service_) {
            objects[servicePath()][bluez::kGattService] = {
                {QStringLiteral("UUID"), QString::fromStdString(service_->uuid).toLower()},
                {QStringLiteral("Primary"), service_->primary},
            };
            for (std::size_t i = 0; i < service_->characteristics.size(); ++i) {
                const auto& characteristic = service_->characteristics[i];
                // Service repeats the parent's object path, which is how BlueZ ties a
                // characteristic to its service.
                QVariantMap properties{
                    {QStringLiteral("UUID"), QString::fromStdString(characteristic.uuid).toLower()},
                    {QStringLiteral("Service"),
                     QVariant::fromValue(QDBusObjectPath(servicePath()))},
                    {QStringLiteral("Flags"), gattFlags(characteristic)},
                };
                // A characteristic that cannot notify lacks these entries, so a Get for one of
                // them is answered with the no such property error.
                if ((characteristic.properties & gatt_property::notify) != 0) {
                    properties[QStringLiteral("Notifying")] = notifyingByValue_;
                    // Its presence offers AcquireNotify.
                    properties[QStringLiteral("NotifyAcquired")] = notifySocket_ >= 0;
                    properties[QStringLiteral("Value")] = notifyValue_;
                }
                objects[characteristicPath(i)][bluez::kGattCharacteristic] = properties;
            }
        }
        // Listed whether or not it is registered; RegisterAdvertisement names this path when
        // advertising is to begin.
        objects[advertisementPath()][kAdvertisement] = {
            {QStringLiteral("Type"), QStringLiteral("peripheral")},
            {QStringLiteral("ServiceUUIDs"), advertisedServices_},
            {QStringLiteral("LocalName"), localName_},
        };
        return objects;
    }

    void emitPropertiesChanged(const QString& path, const QString& interface,
                               const QVariantMap& changed) {
        auto signal =
            QDBusMessage::createSignal(path, kProperties, QStringLiteral("PropertiesChanged"));
        // The empty list is the signal's set of invalidated properties: the new values travel in
        // the signal itself, so none has to be fetched again.
        signal.setArguments({interface, changed, QStringList{}});
        bus_.send(signal);
    }

    void postSubscription(bool subscribed, const std::string& central, const std::string& uuid) {
        // The strings are captured by value because the caller's copies may be gone when the task
        // runs.
        post([this, subscribed, central, uuid] {
            const auto& handler = subscribed ? handlers_.onSubscribe : handlers_.onUnsubscribe;
            if (handler) {
                handler(central, uuid);
            }
        });
    }

    // Gives bluetoothd one end of a socket pair and keeps the other for updateValue. One socket
    // serves the whole peripheral, so a further request is refused until the first is closed. The
    // fields and notifiers are set up before the property signal and the subscription notice go
    // out.
    void acquireNotify(const QDBusMessage& message, const QString& device, const std::string& uuid,
                       const QVariantMap& options) {
        if (notifySocket_ >= 0) {
            bus_.send(message.createErrorReply(QStringLiteral("org.bluez.Error.NotPermitted"),
                                               QStringLiteral("notifications already acquired")));
            return;
        }
        int sockets[2];
        // SOCK_SEQPACKET keeps message borders, so one send stays one notification. SOCK_CLOEXEC
        // keeps child programs from inheriting an end, which would hide the hang-up.
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sockets) != 0) {
            bus_.send(message.createErrorReply(QStringLiteral("org.bluez.Error.Failed"),
                                               QStringLiteral("no socket")));
            return;
        }
        // An mtu option of 185 is answered with 185; a missing one reads as 0 and is answered with
        // 23.
        const auto mtu = static_cast<quint16>(
            qtplatform::unwrapDBusVariant(options.value(QStringLiteral("mtu"))).toUInt());
        // The reply carries a duplicate of the far end; ours of it closes at once.
        bus_.send(message.createReply({QVariant::fromValue(QDBusUnixFileDescriptor(sockets[1])),
                                       QVariant::fromValue(mtu == 0 ? kDefaultMtu : mtu)}));
        ::close(sockets[1]);
        notifySocket_ = sockets[0];
        acquiredBy_ = device;
        acquiredUUID_ = uuid;
        // bluetoothd closes its end when the last subscriber leaves.
        hangUp_ = std::make_unique<QSocketNotifier>(notifySocket_, QSocketNotifier::Read);
        QObject::connect(hangUp_.get(), &QSocketNotifier::activated, &tree_, [this] {
            char byte;
            // The read tells a hang-up from other wake-ups: 0 bytes means the far end closed, a
            // lasting error ends the link too, and received data is discarded.
            const auto got = ::recv(notifySocket_, &byte, 1, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                dropNotifySocket();
            }
        });
        writable_ = std::make_unique<QSocketNotifier>(notifySocket_, QSocketNotifier::Write);
        // A socket with room counts as writable all the time, so an enabled notifier would keep
        // firing. It stays off until updateValue meets a full buffer, and switches itself off
        // again after one ready notice.
        writable_->setEnabled(false);
        QObject::connect(writable_.get(), &QSocketNotifier::activated, &tree_, [this] {
            writable_->setEnabled(false);
            post([this] {
                if (handlers_.onReadyToUpdateSubscribers) {
                    handlers_.onReadyToUpdateSubscribers();
                }
            });
        });
        emitPropertiesChanged(characteristicPath(uuid), bluez::kGattCharacteristic,
                              {{QStringLiteral("NotifyAcquired"), true}});
        postSubscription(true, device.toStdString(), uuid);
    }

    // The acquired socket's subscriber is gone: an unsubscription.
    void dropNotifySocket() {
        // A hang-up and a disconnect can both report the same loss. The first closes the socket
        // and the second stops here, so one unsubscription is posted.
        if (notifySocket_ < 0) {
            return;
        }
        // Copied first because closeNotifySocket clears acquiredBy_.
        const std::string central = acquiredBy_.toStdString();
        const std::string uuid = acquiredUUID_;
        closeNotifySocket();
        emitPropertiesChanged(characteristicPath(uuid), bluez::kGattCharacteristic,
                              {{QStringLiteral("NotifyAcquired"), false}});
        postSubscription(false, central, uuid);
    }

    void closeNotifySocket() {
        // The notifiers go before the descriptor is closed, so none keeps watching a number the
        // system may hand out again. Nothing is posted here; a caller that owes an unsubscription
        // uses dropNotifySocket.
        hangUp_.reset();
        writable_.reset();
        if (notifySocket_ >= 0) {
            ::close(notifySocket_);
        }
        notifySocket_ = -1;
        acquiredBy_.clear();
    }

    void updateState() {
        // The current adapter is kept while the tree still has it, so a second one appearing does
        // not take over. Otherwise the first in the tree is picked, or the path stays empty if
        // there is none.
        if (adapterPath_.isEmpty() || !tree_.properties(adapterPath_, bluez::kAdapter)) {
            adapterPath_ = tree_.firstPathWith(bluez::kAdapter);
        }
        const auto* adapter =
            adapterPath_.isEmpty() ? nullptr : tree_.properties(adapterPath_, bluez::kAdapter);
        setState(adapter && adapter->value(QStringLiteral("Powered")).toBool()
                     ? BluetoothPeripheralState::poweredOn
                     : BluetoothPeripheralState::poweredOff);
    }

    void setState(BluetoothPeripheralState state) {
        // Repeats are dropped, but the first call is reported whatever state_ started as.
        if (reported_ && state == state_) {
            return;
        }
        // Worked out before state_ is overwritten. Going from poweredOn to resetting cleans up;
        // going from poweredOff to unauthorized does not.
        const bool leavesPower = state_ == BluetoothPeripheralState::poweredOn &&
                                 state != BluetoothPeripheralState::poweredOn;
        reported_ = true;
        state_ = state;
        if (leavesPower) {
            // What was registered goes; the next power-on registers afresh.
            stopAdvertising();
            removeAllServices();
        }
        // Posted after the clean-up, so an unsubscription it causes is queued ahead of the new
        // state.
        post([this, state] {
            if (handlers_.onStateUpdate) {
                handlers_.onStateUpdate(state);
            }
        });
    }

    core::Scheduler& queue_;
    QDBusConnection bus_;
    QString root_;
    Handlers handlers_;
    // Built from bus_, so it must stay declared after it. It is also the context of the signal
    // connections and the parent of the reply watchers, which end with it.
    BluezObjectTree tree_;
    ExportedObjects objects_;
    bool exported_ = false;
    // Empty while no adapter is known; register and unregister calls are addressed to this path.
    QString adapterPath_;
    BluetoothPeripheralState state_ = BluetoothPeripheralState::unknown;
    bool reported_ = false;
    std::optional<BluetoothServiceDescription> service_;
    bool appRegistered_ = false;
    bool advertisementRegistered_ = false;
    QString localName_;
    QStringList advertisedServices_;
    // The last value sent as a property change; updates that go through the socket leave it alone.
    QByteArray notifyValue_;
    bool notifyingByValue_ = false;
    // Minus one while no socket is held. A held socket takes precedence over notifyingByValue_ in
    // updateValue.
    int notifySocket_ = -1;
    // Compared with device paths from the tree to notice that the subscriber has gone.
    QString acquiredBy_;
    std::string acquiredUUID_;
    std::unique_ptr<QSocketNotifier> hangUp_;
    std::unique_ptr<QSocketNotifier> writable_;
    // Declared last and so destroyed first, which ends its tokens before the members that
    // callbacks use are torn down.
    core::LivenessGuard guard_;
};

QString ExportedObjects::introspect(const QString& path) const {
    return owner_.introspect(path);
}

// The connection argument is not needed, because replies go out on bus_, where the object was
// registered.
bool ExportedObjects::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
    return owner_.handleMessage(message);
}

}  // namespace

BluezBluetoothPeripheralFactory::BluezBluetoothPeripheralFactory(core::Scheduler& queue,
                                                                 QDBusConnection bus,
                                                                 QString objectRoot)
    : queue_(queue), bus_(std::move(bus)), objectRoot_(std::move(objectRoot)) {}

// Peripherals made here share one root path and connection, so a second one alive at the same time
// cannot export its objects and its addService reports an error.
std::unique_ptr<BluetoothPeripheral> BluezBluetoothPeripheralFactory::makePeripheral(
    BluetoothPeripheral::Handlers handlers) {
    return std::make_unique<BluezPeripheral>(queue_, bus_, objectRoot_, std::move(handlers));
}

}  // namespace farvox::transports
