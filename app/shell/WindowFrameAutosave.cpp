#include "app/shell/WindowFrameAutosave.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <charconv>

namespace farvox::shell {

std::string WindowFrameAutosave::key(std::string_view autosaveName) {
    return "window.frame." + std::string(autosaveName);
}

std::string WindowFrameAutosave::encode(const QRect& frame) {
    return std::to_string(frame.x()) + " " + std::to_string(frame.y()) + " " +
           std::to_string(frame.width()) + " " + std::to_string(frame.height());
}

std::optional<QRect> WindowFrameAutosave::decode(std::string_view text) {
    int values[4] = {};
    const char* position = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (position == end || *position != ' ') {
                return std::nullopt;
            }
            ++position;
        }
        // from_chars takes a leading "-" but no "+" and no spaces.
        const auto [next, error] = std::from_chars(position, end, values[i]);
        if (error != std::errc() || next == position) {
            return std::nullopt;
        }
        position = next;
    }
    if (position != end || values[2] <= 0 || values[3] <= 0) {
        return std::nullopt;
    }
    return QRect(values[0], values[1], values[2], values[3]);
}

bool WindowFrameAutosave::liesOnAScreen(const QRect& frame) {
    for (const auto* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(frame)) {
            return true;
        }
    }
    return false;
}

WindowFrameAutosave::WindowFrameAutosave(QWidget& window, std::string_view autosaveName,
                                         foundation::UserDefaults& defaults,
                                         core::Scheduler& scheduler)
    : QObject(&window),
      window_(window),
      key_(key(autosaveName)),
      defaults_(defaults),
      scheduler_(scheduler) {
    if (const auto text = defaults_.stringForKey(key_)) {
        if (const auto frame = decode(*text); frame && liesOnAScreen(*frame)) {
            window_.setGeometry(*frame);
        }
    }
    window_.installEventFilter(this);
}

WindowFrameAutosave::~WindowFrameAutosave() {
    // The window is being destroyed: the frame it had at its last change is all there is.
    if (lastFrame_) {
        save(*lastFrame_);
    }
}

bool WindowFrameAutosave::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
                lastFrame_ = currentFrame();
                pendingSave_ = core::ScheduledTask(
                    scheduler_,
                    scheduler_.postAfter(kSettleDelay, [this] { save(currentFrame()); }));
                break;
            case QEvent::Close:
                save(currentFrame());
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

QRect WindowFrameAutosave::currentFrame() const {
    // A maximised or full-screen window keeps the frame it returns to.
    return window_.isMaximized() || window_.isFullScreen() ? window_.normalGeometry()
                                                           : window_.geometry();
}

void WindowFrameAutosave::save(const QRect& frame) {
    pendingSave_.cancel();
    lastFrame_.reset();
    if (!frame.isValid()) {
        return;
    }
    const auto text = encode(frame);
    if (defaults_.stringForKey(key_) != text) {
        defaults_.setString(key_, text);
    }
}

}  // namespace farvox::shell
