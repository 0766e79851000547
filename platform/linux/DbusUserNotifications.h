#pragma once

#include <memory>
#include <string>

#include "platform/core/Logger.h"
#include "platform/desktop/UserNotifications.h"

namespace farvox::linux_desktop {

// Notifications through the desktop's notification server (org.freedesktop.Notifications on the
// session bus, or on the bus at `sessionBusAddress` when it is not empty), sent as
// `applicationName`. A post does not wait for the server: a failure (no bus, no server) is only
// logged as "NOTIFICATION failed error=<D-Bus error name>". Needs a QCoreApplication; main thread.
std::unique_ptr<desktop::UserNotifications> makeDbusUserNotifications(
    core::Logger& logger, std::string applicationName, std::string sessionBusAddress = {});

}  // namespace farvox::linux_desktop
