#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

#include "app/shell/Platform.h"

namespace farvox::shell {

// Sleep and wake from logind (PrepareForSleep), session activity and locking from this
// session's logind object, screen saver changes from the session bus.
class LogindLifecycleSource final : public QObject, public SystemLifecycleSource {
    Q_OBJECT
  public:
    void start(std::function<void(SystemAudioLifecycleEvent)> handler) override;
    void stop() override;

  private Q_SLOTS:
    void prepareForSleep(bool sleeping);
    void sessionLocked();
    void sessionUnlocked();
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                  const QStringList& invalidated);
    void screenSaverActiveChanged(bool active);

  private:
    void emitEvent(SystemAudioLifecycleEvent event);
    std::function<void(SystemAudioLifecycleEvent)> handler_;
    QString sessionPath_;
    bool connected_ = false;
};

}  // namespace farvox::shell
