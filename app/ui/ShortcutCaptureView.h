#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "app/ui/ShortcutCaptureMonitor.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Scheduler.h"

namespace farvox::ui {

// Records one key combination while it is shown: showing it starts a capture monitor, hiding it
// (also by hiding or closing its window) or destroying it stops the monitor, so a capture never
// outlives the window that asked for it. Each showing records afresh. It draws nothing.
//
// A start that fails drops its monitor and reports the failure on the main queue, to the
// failure handler the view has then; nothing is reported once the view is gone.
//
// Esc alone cancels, as the desktops' own shortcut recorders do: it goes to the cancel handler,
// not as a capture (Esc with a modifier is recorded).
class ShortcutCaptureView final : public QWidget {
  public:
    using CaptureHandler = ShortcutCaptureMonitor::CaptureHandler;
    using FailureHandler = std::function<void(ShortcutCaptureStartFailure)>;
    using CancelHandler = std::function<void()>;
    // Makes the monitor of one showing, with the capture handler the view has when it shows.
    using MonitorFactory =
        std::function<std::unique_ptr<ShortcutCaptureMonitor>(CaptureHandler onCapture)>;

    ShortcutCaptureView(MonitorFactory makeMonitor, core::Scheduler& mainQueue,
                        QWidget* parent = nullptr);
    ~ShortcutCaptureView() override;

    // A monitor that already runs keeps the capture handler it was made with.
    void setOnCapture(CaptureHandler onCapture);
    void setOnFailure(FailureHandler onFailure);
    void setOnCancel(CancelHandler onCancel);
    // Hears each key the user pressed that cannot be recorded; the recording goes on.
    void setOnUnrecordableKey(std::function<void()> onUnrecordable);
    // Whether a monitor runs for this view now.
    bool isCapturing() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void startMonitoring();
    void stopMonitoring();

    MonitorFactory makeMonitor_;
    core::Scheduler& mainQueue_;
    CaptureHandler onCapture_;
    FailureHandler onFailure_;
    CancelHandler onCancel_;
    std::function<void()> onUnrecordable_;
    std::unique_ptr<ShortcutCaptureMonitor> monitor_;
    core::LivenessGuard liveness_;
};

}  // namespace farvox::ui
