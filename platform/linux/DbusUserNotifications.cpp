/*
 * Posts desktop notifications by an asynchronous D-Bus call and logs the ones that fail. The
 * connection is either the process's shared session bus or a private one that the object opens and
 * closes itself. The outcome of a post arrives later through the event loop, possibly after the
 * object is gone.
 */
#include "platform/linux/DbusUserNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <atomic>

namespace farvox::linux_desktop {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// Let the server choose how long the notification stays.
constexpr int kServerDefaultTimeout = -1;

class DbusUserNotifications final : public desktop::UserNotifications {
  public:
    DbusUserNotifications(core::Logger& logger, std::string applicationName,
                          const std::string& sessionBusAddress)
        : logger_(logger),
          applicationName_(QString::fromStdString(applicationName)),
          privateBusName_(
              sessionBusAddress.empty()
                  ? QString()
                  : QStringLiteral("farvox-notifications-%1").arg(nextConnectionNumber())),
          bus_(sessionBusAddress.empty()
                   ? QDBusConnection::sessionBus()
                   : QDBusConnection::connectToBus(QString::fromStdString(sessionBusAddress),
                                                   privateBusName_)) {}

    ~DbusUserNotifications() override {
        // An empty name stands for the shared session bus, which other code may use and which is
        // not closed here.
        if (!privateBusName_.isEmpty()) {
            QDBusConnection::disconnectFromBus(privateBusName_);
        }
    }

    void post(const std::string& title, const std::string& body) override {
        if (!bus_.isConnected()) {
            logger_.log("NOTIFICATION failed error=no_session_bus");
            return;
        }
        auto message =
            QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
        // Notify fixes the order and types of these arguments. The 0 must be unsigned and asks for
        // a new notification instead of replacing an earlier one.
        message.setArguments({applicationName_, QVariant::fromValue(0u), QString(),
                              QString::fromStdString(title), QString::fromStdString(body),
                              QStringList(), QVariantMap(), kServerDefaultTimeout});
        // Has no parent; the handler below deletes it once the call has finished, with or without
        // an error.
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message));
        // The handler captures the logger and not this, so the object may be destroyed before the
        // reply comes. The logger must outlive pending calls.
        auto& logger = logger_;
        QObject::connect(
            watcher, &QDBusPendingCallWatcher::finished, watcher,
            [&logger](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<unsigned> reply = *finished;
                if (reply.isError()) {
                    logger.log("NOTIFICATION failed error=" + reply.error().name().toStdString());
                }
                finished->deleteLater();
            });
    }

  private:
    static int nextConnectionNumber() {
        static std::atomic<int> number{0};
        return ++number;
    }

    core::Logger& logger_;
    QString applicationName_;
    // Must stay declared before bus_, whose initializer uses it: members are initialized in the
    // order of declaration.
    QString privateBusName_;
    QDBusConnection bus_;
};

}  // namespace

std::unique_ptr<desktop::UserNotifications> makeDbusUserNotifications(
    core::Logger& logger, std::string applicationName, std::string sessionBusAddress) {
    return std::make_unique<DbusUserNotifications>(logger, std::move(applicationName),
                                                   sessionBusAddress);
}

}  // namespace farvox::linux_desktop
