/*
 * Posts keys through the desktop portal's RemoteDesktop interface. A session is opened in three
 * requests, CreateSession, SelectDevices and Start, each sent only after the Response signal of
 * the one before. The step tells which Response is awaited and whether keys may go out; it changes
 * under the poster's lock, because postKeys reads it on other threads. An error at any point leads
 * to a failed state that is not left again, and both outcomes are announced on the main queue. A
 * separate blocking probe tells beforehand whether the portal offers a keyboard.
 */
#include "platform/linux/PortalKeyEventPoster.h"

#include <linux/input-event-codes.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>
#include <atomic>

#include "platform/core/LivenessGuard.h"
#include "platform/core/PrivateFiles.h"
#include "platform/linux/LedgerKeyEventPoster.h"
#include "platform/qt/DBusVariants.h"

namespace farvox::linux_desktop {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kObject = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// The device types of SelectDevices: the keyboard alone.
constexpr std::uint32_t kKeyboardDevice = 1;
// persist_mode: the grant lasts until the user withdraws it.
constexpr std::uint32_t kPersistUntilRevoked = 2;
// A restore token is a short identifier; anything longer in its file is not ours.
constexpr std::size_t kMaxTokenBytes = 4096;

// Qt returns the existing connection when a name is used twice, so each private connection needs a
// new one: farvox-portal-1, farvox-portal-2 and so on. Atomic, so that two threads connecting at
// once get different names.
std::atomic<int> connectionCounter{0};

// An empty address means Qt's shared session bus, and the name then stays empty. Callers go by
// that: only a connection with a name is theirs to disconnect.
QDBusConnection connectTo(const std::string& address, QString& name) {
    if (address.empty()) {
        return QDBusConnection::sessionBus();
    }
    name = QStringLiteral("farvox-portal-%1").arg(++connectionCounter);
    return QDBusConnection::connectToBus(QString::fromStdString(address), name);
}

// The first three values name the request whose Response is awaited. Only started lets keys
// through, and nothing leads out of failed.
enum class Step { createSession, selectDevices, start, started, failed };

class PortalKeyEventPoster final : public QObject, public LedgerKeyEventPoster {
    Q_OBJECT

  public:
    PortalKeyEventPoster(const core::Clock& clock, core::Scheduler& mainQueue, PortalPlaces places,
                         std::function<void(const desktop::PostingBackend&)> changed)
        : LedgerKeyEventPoster(clock),
          clock_(clock),
          mainQueue_(mainQueue),
          places_(std::move(places)),
          changed_(std::move(changed)),
          bus_(connectTo(places_.busAddress, connectionName_)) {
        // Every request answers on an object of its own; the match covers them all, and the
        // answer is taken only from the request under way.
        bus_.connect(kService, QString(), kRequest, QStringLiteral("Response"), this,
                     SLOT(response(QDBusMessage)));
        // The Response match above is in place before the first request goes out, so even a quick
        // answer is heard.
        mainQueue_.post(guard_.wrap([this] { createSession(); }));
    }

    // The session is closed without waiting for a reply, and before the connection it belongs to
    // is given up. The handle is empty if no session was made or the portal has already closed it.
    ~PortalKeyEventPoster() override {
        if (!sessionHandle_.isEmpty()) {
            bus_.send(QDBusMessage::createMethodCall(kService, sessionHandle_, kSession,
                                                     QStringLiteral("Close")));
        }
        if (!connectionName_.isEmpty()) {
            QDBusConnection::disconnectFromBus(connectionName_);
        }
    }

    desktop::PostingBackend postingBackend() const override {
        std::lock_guard lock(mutex_);
        return {"portal", reason_};
    }

  public Q_SLOTS:
    void response(const QDBusMessage& message) {
        if (message.path() != pendingRequest_ || message.arguments().size() < 2) {
            return;
        }
        // Cleared before the answer is handled, because the handlers below send the next request
        // and set a new path here; clearing afterwards would wipe that one. It also makes a
        // repeated Response for the same request fall through.
        pendingRequest_.clear();
        const auto code = message.arguments().at(0).toUInt();
        // The portal answers 0 for success, 1 when the user cancelled and 2 when the request ended
        // in some other way, so 1 becomes "portal_refused" and 2 "portal_failed".
        if (code != 0) {
            fail(code == 1 ? "portal_refused" : "portal_failed");
            return;
        }
        const auto results = qtplatform::dbusVariantMap(message.arguments().at(1));
        switch (step_) {
            case Step::createSession:
                return sessionCreated(results);
            case Step::selectDevices:
                return start();
            case Step::start:
                return started(results);
            case Step::started:
            case Step::failed:
                return;
        }
    }

    void closed(const QDBusMessage& message) {
        if (message.path() == sessionHandle_) {
            // Forgotten at once, so that the destructor does not close a session that is already
            // gone.
            sessionHandle_.clear();
            fail("portal_session_closed");
        }
    }

    // callWithCallback needs a slot for the reply, but a key that went through asks for nothing
    // more.
    void keySent() {}
    // The portal's error arrives apart from the call that sent the key, so it cannot take that
    // batch back. It moves the poster to failed, and canSend refuses the batches after it.
    void keyFailed(const QDBusError&) { fail("portal_error"); }

  protected:
    // postKeys calls this with the lock held, so it must not take the mutex again. One code
    // outside 1 to KEY_MAX refuses the whole batch: with codes 30 and 0 neither is sent. An empty
    // batch passes once the session has started.
    bool canSend(std::span<const desktop::KeyEvent> events) override {
        return step_ == Step::started &&
               std::all_of(events.begin(), events.end(), [](const auto& event) {
                   return event.code > 0 && event.code <= KEY_MAX;
               });
    }

    bool send(std::span<const desktop::KeyEvent> events) override {
        for (const auto& event : events) {
            auto call = QDBusMessage::createMethodCall(kService, kObject, kRemoteDesktop,
                                                       QStringLiteral("NotifyKeyboardKeycode"));
            // The argument types are part of the portal's signature: the keycode goes as a signed
            // integer, the state as an unsigned one. Pressing code 30 sends 30 and 1, releasing it
            // 30 and 0.
            call.setArguments({QVariant::fromValue(QDBusObjectPath(sessionHandle_)), QVariantMap{},
                               int(event.code), std::uint32_t(event.down ? 1 : 0)});
            if (!bus_.callWithCallback(call, this, SLOT(keySent()), SLOT(keyFailed(QDBusError)))) {
                return false;
            }
        }
        return true;
    }

  private:
    std::filesystem::path tokenPath() const {
        return places_.stateFolder / kPortalRestoreTokenFile;
    }

    // Having no token is not an error: the session is then asked for without one, and the portal
    // turns to the user.
    std::optional<QString> storedToken() const {
        if (places_.stateFolder.empty()) {
            return std::nullopt;
        }
        core::removeStaleAtomicTemporaries(places_.stateFolder, clock_.now(),
                                           kPortalRestoreTokenFile);
        try {
            const auto bytes = core::readFileBoundedIfExists(tokenPath(), kMaxTokenBytes);
            if (bytes && !bytes->empty()) {
                return QString::fromStdString(*bytes);
            }
        } catch (const core::FileError&) {
            // A token we cannot read is one the user grants again.
        }
        return std::nullopt;
    }

    // A restore token is good for one use and the portal returns a new one with a successful
    // start, so the new one replaces the file's. An empty token leaves the file as it is.
    void storeToken(const QString& token) {
        if (places_.stateFolder.empty() || token.isEmpty()) {
            return;
        }
        try {
            core::ensurePrivateDirectory(places_.stateFolder);
            core::writeFileAtomically(tokenPath(), token.toStdString(), 0600);
        } catch (const core::FileError&) {
            // The session works without it; the user is asked again next time.
        }
    }

    // Sends one portal request with a handle token of ours, so its Response is known before the
    // call returns the request's path.
    void request(Step step, const QString& method, QVariantList arguments, QVariantMap options) {
        const QString token = QStringLiteral("farvox%1").arg(++requestCounter_);
        // Has to go in before the options are appended, since the argument list takes a copy of
        // the map.
        options.insert(QStringLiteral("handle_token"), token);
        arguments.append(options);
        // The portal builds the request's path from the caller's unique name, without its colon
        // and with dots turned into underscores, and the handle token. For :1.42 and the first
        // request that gives /org/freedesktop/portal/desktop/request/1_42/farvox1.
        QString sender = bus_.baseService().mid(1);
        sender.replace('.', '_');
        pendingRequest_ = kObject + QStringLiteral("/request/") + sender + '/' + token;
        {
            std::lock_guard lock(mutex_);
            step_ = step;
        }
        auto call = QDBusMessage::createMethodCall(kService, kObject, kRemoteDesktop, method);
        call.setArguments(arguments);
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        QObject::connect(
            watcher, &QDBusPendingCallWatcher::finished, this,
            [this, step](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *finished;
                // The Response may overtake this reply. The step has then moved on and
                // pendingRequest_ belongs to the next request, which a late path must not
                // overwrite.
                if (step_ != step) {
                    return;
                }
                if (reply.isError()) {
                    fail("portal_error");
                } else if (reply.value().path() != pendingRequest_ && !pendingRequest_.isEmpty()) {
                    // An older portal names the request its own way.
                    pendingRequest_ = reply.value().path();
                }
            });
    }

    void createSession() {
        // Read once, ahead of the session, and handed over later with SelectDevices.
        restoreToken_ = storedToken();
        request(Step::createSession, QStringLiteral("CreateSession"), {},
                {{QStringLiteral("session_handle_token"), QStringLiteral("farvox")}});
    }

    void sessionCreated(const QVariantMap& results) {
        const auto handle =
            qtplatform::unwrapDBusVariant(results.value(QStringLiteral("session_handle")));
        // A string in the portal's answer; an object path from some versions.
        sessionHandle_ = handle.userType() == qMetaTypeId<QDBusObjectPath>()
                             ? handle.value<QDBusObjectPath>().path()
                             : handle.toString();
        if (sessionHandle_.isEmpty()) {
            fail("portal_failed");
            return;
        }
        // Possible only now, because the session's path is known from this answer on.
        bus_.connect(kService, sessionHandle_, kSession, QStringLiteral("Closed"), this,
                     SLOT(closed(QDBusMessage)));
        QVariantMap options{{QStringLiteral("types"), kKeyboardDevice},
                            {QStringLiteral("persist_mode"), kPersistUntilRevoked}};
        // With a token from an earlier grant the portal can restore that grant instead of asking
        // the user again.
        if (restoreToken_) {
            options.insert(QStringLiteral("restore_token"), *restoreToken_);
        }
        request(Step::selectDevices, QStringLiteral("SelectDevices"),
                {QVariant::fromValue(QDBusObjectPath(sessionHandle_))}, options);
    }

    // The user's decision comes with the Response, not with the method's reply, so the time limit
    // of a D-Bus call does not cut short how long they take.
    void start() {
        request(Step::start, QStringLiteral("Start"),
                {QVariant::fromValue(QDBusObjectPath(sessionHandle_)), QString()}, {});
    }

    void started(const QVariantMap& results) {
        const auto devices =
            qtplatform::unwrapDBusVariant(results.value(QStringLiteral("devices"))).toUInt();
        // Stored before the devices are looked at, so the new token is kept even if the keyboard
        // turns out to be missing.
        storeToken(qtplatform::unwrapDBusVariant(results.value(QStringLiteral("restore_token")))
                       .toString());
        // The devices are a bit mask of what was granted: 3 contains the keyboard's bit and
        // passes, 2 does not. A missing entry reads as 0 and fails as well.
        if ((devices & kKeyboardDevice) == 0) {
            fail("portal_no_keyboard");
            return;
        }
        {
            // Step and reason change under one lock, so no other thread finds the poster started
            // while it still reports a reason.
            std::lock_guard lock(mutex_);
            step_ = Step::started;
            reason_.clear();
        }
        announce();
    }

    // The first reason stays: if several queued keys fail one after another, only the first
    // changes the state and is announced. Callers must not hold the mutex, which is taken here and
    // is not recursive.
    void fail(const std::string& reason) {
        {
            std::lock_guard lock(mutex_);
            if (step_ == Step::failed) {
                return;
            }
            step_ = Step::failed;
            reason_ = reason;
        }
        pendingRequest_.clear();
        announce();
    }

    void announce() {
        if (changed_) {
            // The backend is read when the callback runs, not when it is posted, so after two
            // quick changes both calls may report the later state.
            mainQueue_.post(guard_.wrap([this] { changed_(postingBackend()); }));
        }
    }

    const core::Clock& clock_;
    core::Scheduler& mainQueue_;
    PortalPlaces places_;
    std::function<void(const desktop::PostingBackend&)> changed_;
    // Declared before bus_, because connectTo writes the name while bus_ is being initialised; the
    // other way round, the string would be constructed after it was written.
    QString connectionName_;
    QDBusConnection bus_;
    // Under the lock: read by postKeys on any thread.
    Step step_ = Step::createSession;
    std::string reason_ = "portal_starting";
    // Main thread only.
    QString pendingRequest_;
    QString sessionHandle_;
    std::optional<QString> restoreToken_;
    int requestCounter_ = 0;
    core::LivenessGuard guard_;  // last: dies first
};

}  // namespace

// Blocks while it asks. An empty result means the portal offers a keyboard; otherwise it is the
// short token of the first check that did not hold.
std::string remoteDesktopPortalUnavailableReason(const std::string& busAddress) {
    QString name;
    std::string reason;
    {
        // The inner block ends this connection object before the name is disconnected below, since
        // Qt wants no copies of a connection in use at that point.
        auto bus = connectTo(busAddress, name);
        // A portal that is not running yet counts as present if the bus can start it. The Get call
        // then starts it, hence the long time limit of ten seconds.
        const bool present =
            bus.isConnected() && bus.interface() &&
            (bus.interface()->isServiceRegistered(kService).value() ||
             bus.interface()->activatableServiceNames().value().contains(kService));
        if (!present) {
            reason = "no_portal";
        } else {
            // The portal exports RemoteDesktop only where the desktop's backend implements it.
            auto ask = QDBusMessage::createMethodCall(
                kService, kObject, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("Get"));
            ask << kRemoteDesktop << QStringLiteral("AvailableDeviceTypes");
            constexpr int kPortalStartMilliseconds = 10'000;
            const auto reply = bus.call(ask, QDBus::Block, kPortalStartMilliseconds);
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                reason = "no_remote_desktop";
            } else {
                // Properties.Get wraps its value in a variant, so it is taken out of that before
                // it is read as a bit mask.
                const auto types =
                    qvariant_cast<QDBusVariant>(reply.arguments().front()).variant().toUInt();
                if ((types & kKeyboardDevice) == 0) {
                    reason = "no_portal_keyboard";
                }
            }
        }
    }
    if (!name.isEmpty()) {
        QDBusConnection::disconnectFromBus(name);
    }
    return reason;
}

std::unique_ptr<desktop::KeyEventPoster> makePortalKeyEventPoster(
    const core::Clock& clock, core::Scheduler& mainQueue, PortalPlaces places,
    std::function<void(const desktop::PostingBackend&)> changed) {
    return std::make_unique<PortalKeyEventPoster>(clock, mainQueue, std::move(places),
                                                  std::move(changed));
}

}  // namespace farvox::linux_desktop

#include "PortalKeyEventPoster.moc"
