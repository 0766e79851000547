#pragma once

#include <QObject>
#include <QRect>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/UserDefaults.h"
#include "platform/core/Scheduler.h"

class QWidget;

namespace farvox::shell {

// Keeps a window's frame in the preferences under "window.frame.<autosave name>", as the text
// "x y width height" (the window's geometry in screen coordinates, without the window manager's
// decorations). It puts the window at the saved frame fitted to the current screens; the saved
// frame is kept until the window moves or resizes to another. It saves once moves and resizes
// have settled for kSettleDelay (a drag moves the window many times a second, and every write
// rewrites the preferences file), on close, and when destroyed with a change unsaved. A child of
// the window; must not outlive the preferences or the scheduler.
class WindowFrameAutosave final : public QObject {
  public:
    static constexpr core::Duration kSettleDelay = std::chrono::milliseconds(500);

    WindowFrameAutosave(QWidget& window, std::string_view autosaveName,
                        foundation::UserDefaults& defaults, core::Scheduler& scheduler);
    ~WindowFrameAutosave() override;

    static std::string key(std::string_view autosaveName);
    static std::string encode(const QRect& frame);
    // Four decimal integers separated by single spaces, width and height above zero.
    static std::optional<QRect> decode(std::string_view text);
    // `frame` wholly inside the available area of the screen it lies on most, else the first.
    static QRect fittedToScreens(const QRect& frame, const std::vector<QRect>& screens);
    static std::vector<QRect> availableScreenAreas();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QRect currentFrame() const;
    void save(const QRect& frame);

    QWidget& window_;
    std::string key_;
    foundation::UserDefaults& defaults_;
    core::Scheduler& scheduler_;
    // The frame a saved one was fitted to, until the window moves or resizes to another.
    std::optional<QRect> restoredFrame_;
    // Until the window has shown and settled, its fitting and the window manager's placement
    // change the restored frame; none of that is the user's.
    bool placing_ = true;
    core::ScheduledTask placed_;
    // The frame at the last move or resize, until it is saved.
    std::optional<QRect> lastFrame_;
    core::ScheduledTask pendingSave_;
};

}  // namespace farvox::shell
