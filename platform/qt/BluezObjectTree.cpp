/*
 * Mirrors the objects of bluetoothd in a map from object path to interfaces and their properties.
 * The constructor subscribes to the D-Bus signals and then asks for a full listing; the reply and
 * the later signals are all written into that one map. Each handler changes the map first and
 * emits its own signal afterwards, so a receiver reads the new state. A change of the service's
 * owner empties the map, loads it again, or does both. The reading methods answer from the map
 * alone and never call the bus.
 */
#include "platform/qt/BluezObjectTree.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace farvox::qtplatform {

namespace {

using ManagedObjects = QMap<QDBusObjectPath, DBusInterfaceMap>;

const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

}  // namespace

BluezObjectTree::BluezObjectTree(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    // Qt D-Bus can only turn the nested maps of the listing and of InterfacesAdded into these
    // types once they are registered.
    qDBusRegisterMetaType<DBusInterfaceMap>();
    qDBusRegisterMetaType<ManagedObjects>();
    // Subscribing comes before load(), so an object that appears while the listing is on its way
    // is not missed.
    bus_.connect(bluez::kService, QStringLiteral("/"), kObjectManager,
                 QStringLiteral("InterfacesAdded"), this, SLOT(onInterfacesAdded(QDBusMessage)));
    bus_.connect(bluez::kService, QStringLiteral("/"), kObjectManager,
                 QStringLiteral("InterfacesRemoved"), this,
                 SLOT(onInterfacesRemoved(QDBusMessage)));
    // The empty path matches every object: this signal is sent from the object that changed, not
    // from the root "/".
    bus_.connect(bluez::kService, QString(), kProperties, QStringLiteral("PropertiesChanged"), this,
                 SLOT(onPropertiesChanged(QDBusMessage)));
    auto* watcher = new QDBusServiceWatcher(bluez::kService, bus_,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                     &BluezObjectTree::onServiceOwnerChanged);
    load();
}

BluezObjectTree::~BluezObjectTree() = default;

// MARK: - Reading

const QVariantMap* BluezObjectTree::properties(const QString& path,
                                               const QString& interface) const {
    const auto object = objects_.find(path);
    if (object == objects_.end()) {
        return nullptr;
    }
    const auto found = object->second.find(interface);
    // The pointer leads into the map itself, so it must not be kept across a change of the tree,
    // such as a return to the event loop.
    return found == object->second.end() ? nullptr : &found.value();
}

std::vector<QString> BluezObjectTree::pathsBelow(const QString& parent,
                                                 const QString& interface) const {
    std::vector<QString> paths;
    for (const auto& [path, interfaces] : objects_) {
        if (interfaces.contains(interface) && isBelow(path, parent)) {
            paths.push_back(path);
        }
    }
    return paths;
}

QString BluezObjectTree::firstPathWith(const QString& interface) const {
    for (const auto& [path, interfaces] : objects_) {
        if (interfaces.contains(interface)) {
            return path;
        }
    }
    return {};
}

bool BluezObjectTree::isBelow(const QString& path, const QString& parent) {
    // The added slash keeps siblings apart: "/org/bluez/hci10" is not below "/org/bluez/hci1", and
    // no path is below itself. The parent has to come without a trailing slash.
    return path.startsWith(parent + u'/');
}

// MARK: - Keeping current

void BluezObjectTree::load() {
    if (!bus_.isConnected()) {
        // A call on a bus that is not there never finishes, so its failure is reported here,
        // after the owner had the chance to connect to the signal.
        QMetaObject::invokeMethod(
            this,
            [this, alive = guard_.token()] {
                if (alive) {
                    Q_EMIT loadFailed(QStringLiteral("org.freedesktop.DBus.Error.Disconnected"));
                }
            },
            Qt::QueuedConnection);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(
        QDBusMessage::createMethodCall(bluez::kService, QStringLiteral("/"), kObjectManager,
                                       QStringLiteral("GetManagedObjects"))));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [this, alive = guard_.token()](QDBusPendingCallWatcher* w) {
                         // This comes first so that every way out below frees the watcher.
                         w->deleteLater();
                         if (!alive) {
                             return;
                         }
                         QDBusPendingReply<ManagedObjects> reply = *w;
                         if (reply.isError()) {
                             Q_EMIT loadFailed(reply.error().name());
                             return;
                         }
                         const ManagedObjects objects = reply.value();
                         for (auto it = objects.begin(); it != objects.end(); ++it) {
                             // A listed path has its whole interface map replaced; paths the reply
                             // does not list stay as they are.
                             objects_[it.key().path()] = it.value();
                         }
                         Q_EMIT loaded();
                     });
}

// A start has only a new owner and just loads; a stop has only an old one and just empties the
// map. When one owner replaces another directly, both steps run, the loss first, so that the new
// listing goes into an empty map.
void BluezObjectTree::onServiceOwnerChanged(const QString&, const QString& oldOwner,
                                            const QString& newOwner) {
    if (!oldOwner.isEmpty()) {
        objects_.clear();
        Q_EMIT serviceLost();
    }
    if (!newOwner.isEmpty()) {
        load();
    }
}

void BluezObjectTree::onInterfacesAdded(const QDBusMessage& message) {
    const auto arguments = message.arguments();
    if (arguments.size() < 2) {
        return;
    }
    const QString path = arguments[0].value<QDBusObjectPath>().path();
    const DBusInterfaceMap added = dbusInterfaceMap(arguments[1]);
    // This creates the entry for a new path. For a known one the other interfaces stay, and an
    // interface that is announced again has its properties replaced as a whole.
    auto& interfaces = objects_[path];
    for (auto it = added.begin(); it != added.end(); ++it) {
        interfaces[it.key()] = it.value();
    }
    Q_EMIT interfacesAdded(path, added.keys());
}

void BluezObjectTree::onInterfacesRemoved(const QDBusMessage& message) {
    const auto arguments = message.arguments();
    if (arguments.size() < 2) {
        return;
    }
    const QString path = arguments[0].value<QDBusObjectPath>().path();
    const QStringList removed = dbusStringList(arguments[1]);
    auto object = objects_.find(path);
    if (object == objects_.end()) {
        return;
    }
    // Erasing from a std::map leaves iterators to the other entries valid, and isBelow() is false
    // for the path itself, so `object` can still be used after this loop.
    if (removed.contains(bluez::kDevice)) {
        // Its GATT objects go with it.
        for (auto it = objects_.begin(); it != objects_.end();) {
            it = isBelow(it->first, path) ? objects_.erase(it) : std::next(it);
        }
    }
    for (const auto& interface : removed) {
        object->second.remove(interface);
    }
    // An object that has lost its last interface leaves the map; otherwise an empty entry would
    // remain under its path.
    if (object->second.isEmpty()) {
        objects_.erase(object);
    }
    Q_EMIT interfacesRemoved(path, removed);
}

void BluezObjectTree::onPropertiesChanged(const QDBusMessage& message) {
    const auto arguments = message.arguments();
    if (arguments.size() < 2) {
        return;
    }
    const QString path = message.path();
    const QString interface = arguments[0].toString();
    const QVariantMap changed = dbusVariantMap(arguments[1]);
    auto object = objects_.find(path);
    // A change for an interface that is not held is dropped without a signal. The check also keeps
    // the lookup below from creating an empty interface.
    if (object == objects_.end() || !object->second.contains(interface)) {
        return;
    }
    QVariantMap& properties = object->second[interface];
    for (auto it = changed.begin(); it != changed.end(); ++it) {
        // Only the properties named in the signal are overwritten. The map gets the unwrapped
        // values, while receivers get `changed` as it was read.
        properties[it.key()] = unwrapDBusVariant(it.value());
    }
    Q_EMIT propertiesChanged(path, interface, changed);
}

}  // namespace farvox::qtplatform
