/*
 * Turns values from D-Bus messages into plain Qt and standard types. The list, byte and map
 * readers first take off one variant wrapper, then demarshal a QDBusArgument or fall back on
 * QVariant's own conversion.
 */
#include "platform/qt/DBusVariants.h"

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>

namespace farvox::qtplatform {

namespace {

bool isDBusArgument(const QVariant& value) {
    return value.userType() == qMetaTypeId<QDBusArgument>();
}

}  // namespace

QVariant unwrapDBusVariant(const QVariant& value) {
    // The exact type is compared as well, so a value that could merely be converted to
    // QDBusVariant is returned untouched.
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        return value.value<QDBusVariant>().variant();
    }
    return value;
}

QStringList dbusStringList(const QVariant& raw) {
    const QVariant value = unwrapDBusVariant(raw);
    if (isDBusArgument(value)) {
        return qdbus_cast<QStringList>(value.value<QDBusArgument>());
    }
    return value.toStringList();
}

std::vector<std::uint8_t> dbusBytes(const QVariant& raw) {
    const QVariant value = unwrapDBusVariant(raw);
    QByteArray data;
    if (isDBusArgument(value)) {
        data = qdbus_cast<QByteArray>(value.value<QDBusArgument>());
    } else {
        data = value.toByteArray();
    }
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

QVariantMap dbusVariantMap(const QVariant& raw) {
    const QVariant value = unwrapDBusVariant(raw);
    if (isDBusArgument(value)) {
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    }
    return value.toMap();
}

DBusInterfaceMap dbusInterfaceMap(const QVariant& raw) {
    // The raw value is tested without unwrapping, so a map inside a variant is not demarshalled
    // here.
    if (isDBusArgument(raw)) {
        return qdbus_cast<DBusInterfaceMap>(raw.value<QDBusArgument>());
    }
    return raw.value<DBusInterfaceMap>();
}

}  // namespace farvox::qtplatform
