/*
 * Turns D-Bus signals about sleep, locking, session activity and the screen saver into lifecycle
 * events for a single handler. start() stores the handler and subscribes on the system and session
 * buses, each only if it is connected; the session's own signals follow later, when the reply to
 * an asynchronous query gives watchSession() its path. The slots translate what arrives and pass
 * it through emitEvent(). stop() undoes the subscriptions, so the path used for them is kept in
 * between.
 */
#include "app/shell/LogindLifecycleSource.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace farvox::shell {

void LogindLifecycleSource::start(std::function<void(voice::SystemAudioLifecycleEvent)> handler) {
    handler_ = std::move(handler);
    auto system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        system.connect("org.freedesktop.login1", "/org/freedesktop/login1",
                       "org.freedesktop.login1.Manager", "PrepareForSleep", this,
                       SLOT(prepareForSleep(bool)));
        auto query =
            QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", "GetSessionByPID");
        // GetSessionByPID takes an unsigned 32-bit argument, while applicationPid() returns 64
        // bits: without the cast the message would carry another D-Bus type and not match the
        // method.
        query << static_cast<quint32>(QCoreApplication::applicationPid());
        sessionQuery_ = new QDBusPendingCallWatcher(system.asyncCall(query), this);
        connect(sessionQuery_, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* answered) {
                    answered->deleteLater();
                    const QDBusPendingReply<QDBusObjectPath> session = *answered;
                    // An error reply makes isValid() false, so a failed query still leads to a
                    // watched path.
                    watchSession(session.isValid()
                                     ? session.value().path()
                                     : QString("/org/freedesktop/login1/session/auto"));
                });
    }
    auto session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        // The empty service name accepts the signal from whichever program sends it at this path.
        session.connect(QString(), "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                        "ActiveChanged", this, SLOT(screenSaverActiveChanged(bool)));
    }
    // Set even when neither bus was connected, so that stop() still lets go of the handler.
    connected_ = true;
}

// Runs at most once for each query, from its reply. The path is stored first because stop() must
// name the same object to disconnect these three signals.
void LogindLifecycleSource::watchSession(const QString& path) {
    sessionPath_ = path;
    auto system = QDBusConnection::systemBus();
    system.connect("org.freedesktop.login1", sessionPath_, "org.freedesktop.login1.Session", "Lock",
                   this, SLOT(sessionLocked()));
    system.connect("org.freedesktop.login1", sessionPath_, "org.freedesktop.login1.Session",
                   "Unlock", this, SLOT(sessionUnlocked()));
    system.connect("org.freedesktop.login1", sessionPath_, "org.freedesktop.DBus.Properties",
                   "PropertiesChanged", this,
                   SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
}

void LogindLifecycleSource::stop() {
    if (!connected_) {
        return;
    }
    connected_ = false;
    // Cleared before the disconnects: a signal delivered from here on finds no handler in
    // emitEvent() and does nothing.
    handler_ = nullptr;
    // An answer still on its way is dropped with its watcher.
    delete sessionQuery_.data();
    auto system = QDBusConnection::systemBus();
    system.disconnect("org.freedesktop.login1", "/org/freedesktop/login1",
                      "org.freedesktop.login1.Manager", "PrepareForSleep", this,
                      SLOT(prepareForSleep(bool)));
    // Empty when no reply came before the stop, in which case watchSession() subscribed to
    // nothing.
    if (!sessionPath_.isEmpty()) {
        system.disconnect("org.freedesktop.login1", sessionPath_, "org.freedesktop.login1.Session",
                          "Lock", this, SLOT(sessionLocked()));
        system.disconnect("org.freedesktop.login1", sessionPath_, "org.freedesktop.login1.Session",
                          "Unlock", this, SLOT(sessionUnlocked()));
        system.disconnect("org.freedesktop.login1", sessionPath_, "org.freedesktop.DBus.Properties",
                          "PropertiesChanged", this,
                          SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
        sessionPath_.clear();
    }
    QDBusConnection::sessionBus().disconnect(QString(), "/org/freedesktop/ScreenSaver",
                                             "org.freedesktop.ScreenSaver", "ActiveChanged", this,
                                             SLOT(screenSaverActiveChanged(bool)));
}

void LogindLifecycleSource::emitEvent(voice::SystemAudioLifecycleEvent event) {
    if (handler_) {
        handler_(event);
    }
}

// logind sends true just before the system sleeps and false after it has resumed.
void LogindLifecycleSource::prepareForSleep(bool sleeping) {
    emitEvent(sleeping ? voice::SystemAudioLifecycleEvent::systemWillSleep
                       : voice::SystemAudioLifecycleEvent::systemDidWake);
}

// Reported as the same event as an active screen saver. Nothing here merges the two, so a handler
// may get screenDidSleep twice in a row.
void LogindLifecycleSource::sessionLocked() {
    emitEvent(voice::SystemAudioLifecycleEvent::screenDidSleep);
}

void LogindLifecycleSource::sessionUnlocked() {
    emitEvent(voice::SystemAudioLifecycleEvent::screenDidWake);
}

void LogindLifecycleSource::sessionPropertiesChanged(const QString& interface,
                                                     const QVariantMap& changed,
                                                     const QStringList&) {
    // The signal covers every property of the object, so most changes end here: {"LockedHint":
    // true} emits nothing, {"Active": false} emits sessionDidResignActive. A name listed only as
    // invalidated comes without a value and is ignored.
    if (interface != "org.freedesktop.login1.Session" || !changed.contains("Active")) {
        return;
    }
    emitEvent(changed.value("Active").toBool()
                  ? voice::SystemAudioLifecycleEvent::sessionDidBecomeActive
                  : voice::SystemAudioLifecycleEvent::sessionDidResignActive);
}

void LogindLifecycleSource::screenSaverActiveChanged(bool active) {
    emitEvent(active ? voice::SystemAudioLifecycleEvent::screenDidSleep
                     : voice::SystemAudioLifecycleEvent::screenDidWake);
}

}  // namespace farvox::shell
