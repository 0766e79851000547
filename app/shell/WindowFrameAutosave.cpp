/*
 * Restores a window's saved frame when constructed, then watches the window's events to decide
 * when a new frame should be written. The constructor decodes the stored text, fits it to the
 * screens and sets the geometry before it installs the event filter. From then on restoredFrame_
 * tells the effects of that restore from later changes. A later change fills lastFrame_ and arms
 * pendingSave_. The timer, a close event or the destructor then leads to save(), which clears
 * both.
 */
#include "app/shell/WindowFrameAutosave.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <charconv>

namespace farvox::shell {

std::string WindowFrameAutosave::key(std::string_view autosaveName) {
    return "window.frame." + std::string(autosaveName);
}

std::string WindowFrameAutosave::encode(const QRect& frame) {
    return std::to_string(frame.x()) + " " + std::to_string(frame.y()) + " " +
           std::to_string(frame.width()) + " " + std::to_string(frame.height());
}

// Strict parse: "40 30 1100 800" gives a frame, while "40  30 1100 800" fails because the second
// space is left for from_chars. Text that fails leaves the window where it was.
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
        // A number too large for int, such as 99999999999, sets error and fails here instead of
        // wrapping.
        if (error != std::errc() || next == position) {
            return std::nullopt;
        }
        position = next;
    }
    // position must have reached the end, so a fifth number or a trailing space is refused too.
    if (position != end || values[2] <= 0 || values[3] <= 0) {
        return std::nullopt;
    }
    return QRect(values[0], values[1], values[2], values[3]);
}

// With a screen of 1920x1080 at (0, 0), a 1020x772 frame at (1800, 100) keeps its size and moves
// to (900, 100), since 1920 - 1020 = 900.
QRect WindowFrameAutosave::fittedToScreens(const QRect& frame, const std::vector<QRect>& screens) {
    if (screens.empty()) {
        return frame;
    }
    const QRect* target = &screens.front();
    long long largest = 0;
    for (const auto& screen : screens) {
        const QRect common = screen.intersected(frame);
        const long long area = common.isEmpty() ? 0 : 1LL * common.width() * common.height();
        // Strictly larger, so a tie keeps the earlier screen and a frame that touches none keeps
        // the first.
        if (area > largest) {
            largest = area;
            target = &screen;
        }
    }
    // Shrinking comes first: it keeps the upper bounds below from falling under the lower ones,
    // which std::clamp requires.
    const QSize size = frame.size().boundedTo(target->size());
    const int x =
        std::clamp(frame.x(), target->left(), target->left() + target->width() - size.width());
    const int y =
        std::clamp(frame.y(), target->top(), target->top() + target->height() - size.height());
    return QRect(QPoint(x, y), size);
}

std::vector<QRect> WindowFrameAutosave::availableScreenAreas() {
    std::vector<QRect> areas;
    // The primary screen goes first because fittedToScreens() falls back to the first entry.
    const auto* primary = QGuiApplication::primaryScreen();
    if (primary != nullptr) {
        areas.push_back(primary->availableGeometry());
    }
    for (const auto* screen : QGuiApplication::screens()) {
        if (screen != primary) {
            areas.push_back(screen->availableGeometry());
        }
    }
    return areas;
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
        if (const auto frame = decode(*text)) {
            // Fitted to the screens there are now; the saved frame stays as it is until the
            // user moves or resizes the window (its display may come back).
            window_.setGeometry(fittedToScreens(*frame, availableScreenAreas()));
            restoredFrame_ = window_.geometry();  // within the window's own size limits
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
            case QEvent::Show:
                // A second Show while the delay runs does not restart it. Without a restored frame
                // placing_ has no effect, so no timer is needed.
                if (restoredFrame_ && placing_ && !placed_.isArmed()) {
                    placed_ = core::ScheduledTask(
                        scheduler_,
                        scheduler_.postAfter(kSettleDelay, [this] { placing_ = false; }));
                }
                break;
            case QEvent::Move:
            case QEvent::Resize:
                if (restoredFrame_ && placing_) {
                    restoredFrame_ = currentFrame();  // still being placed, not by the user
                    break;
                }
                if (restoredFrame_ && currentFrame() == *restoredFrame_) {
                    break;  // the restored frame taking effect, no change of the user's
                }
                restoredFrame_.reset();
                lastFrame_ = currentFrame();
                // Replacing the task restarts the delay, so a drag ends in one save. The frame is
                // read when the task runs.
                pendingSave_ = core::ScheduledTask(
                    scheduler_,
                    scheduler_.postAfter(kSettleDelay, [this] { save(currentFrame()); }));
                break;
            case QEvent::Close:
                if (restoredFrame_ && currentFrame() == *restoredFrame_) {
                    break;
                }
                // Saved at once, without waiting for the delay. The check above keeps an untouched
                // restore from overwriting the stored frame.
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
    // Both are cleared before anything else, so neither the timer nor the destructor saves this
    // change again.
    pendingSave_.cancel();
    lastFrame_.reset();
    if (!frame.isValid()) {
        return;
    }
    const auto text = encode(frame);
    // An equal text is not written again; a missing entry differs from any text and is written.
    if (defaults_.stringForKey(key_) != text) {
        defaults_.setString(key_, text);
    }
}

}  // namespace farvox::shell
