#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <vector>

#include "platform/core/LivenessGuard.h"
#include "platform/qt/DBusVariants.h"

namespace farvox::qtplatform {

// BlueZ's bus name and the interfaces of its objects.
namespace bluez {
inline const QString kService = QStringLiteral("org.bluez");
inline const QString kAdapter = QStringLiteral("org.bluez.Adapter1");
inline const QString kDevice = QStringLiteral("org.bluez.Device1");
inline const QString kGattService = QStringLiteral("org.bluez.GattService1");
inline const QString kGattCharacteristic = QStringLiteral("org.bluez.GattCharacteristic1");
}  // namespace bluez

// A copy of BlueZ's objects (adapters, devices, GATT services and characteristics, ...) with
// their interfaces and properties, kept current from the ObjectManager's InterfacesAdded and
// InterfacesRemoved and from PropertiesChanged on `bus`. It loads itself (GetManagedObjects)
// when made and again whenever bluetoothd comes back; when bluetoothd goes, the copy empties.
// Its signals come after the copy has changed, on the thread of the Qt event loop it lives on.
class BluezObjectTree final : public QObject {
    Q_OBJECT
  public:
    explicit BluezObjectTree(QDBusConnection bus, QObject* parent = nullptr);
    ~BluezObjectTree() override;

    // The properties of `interface` on the object at `path`; null when it has no such interface.
    const QVariantMap* properties(const QString& path, const QString& interface) const;
    // The objects with `interface` below `parent` (at any depth), in path order.
    std::vector<QString> pathsBelow(const QString& parent, const QString& interface) const;
    // The first object with `interface`, in path order; empty when there is none.
    QString firstPathWith(const QString& interface) const;
    // Whether `path` lies below `parent` (at any depth).
    static bool isBelow(const QString& path, const QString& parent);

  Q_SIGNALS:
    // The objects were loaded (added to what was known).
    void loaded();
    // Loading failed with the D-Bus error `errorName` (a bus that is not connected:
    // "org.freedesktop.DBus.Error.Disconnected").
    void loadFailed(const QString& errorName);
    // bluetoothd went away (restarted or crashed) and took its objects with it: the copy is
    // empty.
    void serviceLost();
    // `interfaces` were added to the object at `path`.
    void interfacesAdded(const QString& path, const QStringList& interfaces);
    // `interfaces` were removed from the known object at `path`; a removed device takes the
    // objects below it (its GATT objects) with it.
    void interfacesRemoved(const QString& path, const QStringList& interfaces);
    // Properties of a known interface changed; `changed` as the signal carried them.
    void propertiesChanged(const QString& path, const QString& interface,
                           const QVariantMap& changed);

  private Q_SLOTS:
    void onServiceOwnerChanged(const QString& service, const QString& oldOwner,
                               const QString& newOwner);
    void onInterfacesAdded(const QDBusMessage& message);
    void onInterfacesRemoved(const QDBusMessage& message);
    void onPropertiesChanged(const QDBusMessage& message);

  private:
    void load();

    QDBusConnection bus_;
    std::map<QString, DBusInterfaceMap> objects_;
    core::LivenessGuard guard_;
};

}  // namespace farvox::qtplatform
