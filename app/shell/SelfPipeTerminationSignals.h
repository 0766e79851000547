#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

#include "app/shell/Platform.h"

namespace farvox::shell {

// SIGTERM and SIGINT through a self-pipe read on the main thread.
class SelfPipeTerminationSignals final : public QObject, public TerminationSignalSource {
    Q_OBJECT
  public:
    ~SelfPipeTerminationSignals() override;
    void install(std::function<void()> onSignal) override;
    void cancel() override;

  private:
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> onSignal_;
};

}  // namespace farvox::shell
