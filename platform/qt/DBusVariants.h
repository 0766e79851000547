#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <cstdint>
#include <vector>

namespace farvox::qtplatform {

// Values as they come off the bus: a D-Bus message hands container types over as QDBusArgument
// and variants ("v") as QDBusVariant, while the same values made locally are plain QVariants.
// These helpers read both forms; a value of another type gives the empty answer.

// a{sa{sv}}: interfaces and their properties, as org.freedesktop.DBus.ObjectManager lists them.
using DBusInterfaceMap = QMap<QString, QVariantMap>;

// The value inside a QDBusVariant (one level); any other value as it is.
QVariant unwrapDBusVariant(const QVariant& value);
// "as", also inside a variant.
QStringList dbusStringList(const QVariant& value);
// "ay", also inside a variant.
std::vector<std::uint8_t> dbusBytes(const QVariant& value);
// "a{sv}", also inside a variant.
QVariantMap dbusVariantMap(const QVariant& value);
// "a{sa{sv}}" (not inside a variant).
DBusInterfaceMap dbusInterfaceMap(const QVariant& value);

}  // namespace farvox::qtplatform
