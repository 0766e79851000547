/*
 * Ties a capture monitor to the visibility of a widget: showEvent makes and starts one, hideEvent
 * and the destructor stop and drop it. A non-null monitor_ means that a capture runs. Callbacks
 * arrive later on the main queue and go through liveness_, so they do nothing once the view is
 * gone.
 */
#include "app/ui/ShortcutCaptureView.h"

#include <utility>

namespace farvox::ui {

namespace {

// The stored key code of Esc.
constexpr std::uint16_t kEscapeKeyCode = 53;

}  // namespace

ShortcutCaptureView::ShortcutCaptureView(MonitorFactory makeMonitor, core::Scheduler& mainQueue,
                                         QWidget* parent)
    : QWidget(parent), makeMonitor_(std::move(makeMonitor)), mainQueue_(mainQueue) {}

ShortcutCaptureView::~ShortcutCaptureView() {
    stopMonitoring();
}

void ShortcutCaptureView::setOnCapture(CaptureHandler onCapture) {
    onCapture_ = std::move(onCapture);
}

void ShortcutCaptureView::setOnFailure(FailureHandler onFailure) {
    onFailure_ = std::move(onFailure);
}

void ShortcutCaptureView::setOnCancel(CancelHandler onCancel) {
    onCancel_ = std::move(onCancel);
}

void ShortcutCaptureView::setOnUnrecordableKey(std::function<void()> onUnrecordable) {
    onUnrecordable_ = std::move(onUnrecordable);
}

bool ShortcutCaptureView::isCapturing() const {
    return monitor_ != nullptr;
}

void ShortcutCaptureView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startMonitoring();
}

void ShortcutCaptureView::hideEvent(QHideEvent* event) {
    stopMonitoring();
    QWidget::hideEvent(event);
}

void ShortcutCaptureView::startMonitoring() {
    // A further show event while a monitor runs keeps that monitor and its capture.
    if (monitor_) {
        return;
    }
    // The monitor delivers on the main queue: the view may be gone by then.
    monitor_ = makeMonitor_(
        liveness_.wrap([this, onCapture = onCapture_](std::uint16_t keyCode, std::uint64_t flags,
                                                      std::string label) {
            // With flags 0 code 53 cancels, while with 0x020000, a bit inside the mask, the same
            // key is recorded. Bits outside the mask do not prevent the cancel.
            if (keyCode == kEscapeKeyCode && (flags & kCapturedModifierMask) == 0) {
                if (onCancel_) {
                    onCancel_();
                }
            } else if (onCapture) {
                onCapture(keyCode, flags, std::move(label));
            }
        }));
    if (monitor_) {
        monitor_->setOnUnrecordableKey(liveness_.wrap([this] {
            if (onUnrecordable_) {
                onUnrecordable_();
            }
        }));
    }
    const auto failure = monitor_ ? monitor_->start()
                                  : std::optional(ShortcutCaptureStartFailure::eventTapUnavailable);
    if (!failure) {
        return;
    }
    // Dropped before the report, so isCapturing() is already false when the failure handler runs
    // and the next showing can start anew.
    monitor_.reset();
    // Posted and not called here, so the handler does not run inside the show event.
    mainQueue_.post(liveness_.wrap([this, failure = *failure] {
        if (onFailure_) {
            onFailure_(failure);
        }
    }));
}

void ShortcutCaptureView::stopMonitoring() {
    if (monitor_) {
        monitor_->stop();
        monitor_.reset();
    }
}

}  // namespace farvox::ui
