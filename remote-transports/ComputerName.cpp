/*
 * Finds a display name by asking the system's host name service first, then the kernel, and ends
 * with a fixed word if both fail.
 */
#include "remote-transports/ComputerName.h"

#include <unistd.h>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>

#include <array>

#include "platform/core/Text.h"

namespace farvox::transports {

std::string computerName() {
    QDBusInterface properties("org.freedesktop.hostname1", "/org/freedesktop/hostname1",
                              "org.freedesktop.DBus.Properties", QDBusConnection::systemBus());
    if (properties.isValid()) {
        // In milliseconds, so a service that hangs holds up this call for about a second.
        properties.setTimeout(1000);
        const QDBusReply<QDBusVariant> reply =
            properties.call("Get", "org.freedesktop.hostname1", "PrettyHostname");
        if (reply.isValid()) {
            const std::string pretty =
                core::trimWhiteSpace(reply.value().variant().toString().toStdString());
            if (!pretty.empty()) {
                return pretty;
            }
        }
    }
    std::array<char, 256> host{};
    // One byte less than the zeroed array, so even a name that fills the buffer ends in a zero.
    if (gethostname(host.data(), host.size() - 1) == 0) {
        return core::repairUtf8(host.data());
    }
    return "Linux";
}

}  // namespace farvox::transports
