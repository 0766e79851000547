#pragma once

#include <QDBusArgument>
#include <QMetaType>
#include <QString>

// One method as python-dbusmock's AddMethod(s) takes it: name, in and out signatures and the
// Python code it runs. Register with qDBusRegisterMetaType<DBusMockMethod>() (and its QList)
// before sending.
struct DBusMockMethod {
    QString name;
    QString inSignature;
    QString outSignature;
    QString code;
};
Q_DECLARE_METATYPE(DBusMockMethod)

inline QDBusArgument& operator<<(QDBusArgument& argument, const DBusMockMethod& method) {
    argument.beginStructure();
    argument << method.name << method.inSignature << method.outSignature << method.code;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMockMethod& method) {
    argument.beginStructure();
    argument >> method.name >> method.inSignature >> method.outSignature >> method.code;
    argument.endStructure();
    return argument;
}
