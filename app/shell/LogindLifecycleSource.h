#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

#include "app/shell/Platform.h"

class QDBusPendingCallWatcher;

namespace farvox::shell {

// Sleep and wake from logind (PrepareForSleep), session activity and locking from this
// session's logind object, screen saver changes from the session bus. start() never waits for
// the bus: logind is asked which session is ours without blocking, and that session's events
// arrive once it has answered.
class LogindLifecycleSource final : public QObject, public SystemLifecycleSource {
    Q_OBJECT
  public:
    void start(std::function<void(voice::SystemAudioLifecycleEvent)> handler) override;
    void stop() override;
    // The logind session object watched for locking and activity; empty until logind answered
    // (its own session, else ".../session/auto").
    const QString& sessionPath() const { return sessionPath_; }

  private Q_SLOTS:
    void prepareForSleep(bool sleeping);
    void sessionLocked();
    void sessionUnlocked();
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                  const QStringList& invalidated);
    void screenSaverActiveChanged(bool active);

  private:
    void emitEvent(voice::SystemAudioLifecycleEvent event);
    void watchSession(const QString& path);
    std::function<void(voice::SystemAudioLifecycleEvent)> handler_;
    QPointer<QDBusPendingCallWatcher> sessionQuery_;
    QString sessionPath_;
    bool connected_ = false;
};

}  // namespace farvox::shell
