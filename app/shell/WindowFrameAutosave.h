#pragma once

#include <QObject>
#include <QRect>
#include <optional>
#include <string>
#include <string_view>

#include "app/foundation/UserDefaults.h"
#include "platform/core/Scheduler.h"

class QWidget;

namespace farvox::shell {

// Keeps a window's frame in the preferences under "window.frame.<autosave name>", as the text
// "x y width height" (the window's geometry in screen coordinates, without the window manager's
// decorations). Made for a window, it puts the window at the saved frame, unless there is none,
// it cannot be read or it lies off every current screen: the window then stays where it was
// placed. It saves the frame when moves and resizes have settled for kSettleDelay (a drag moves
// the window many times a second, and every write rewrites the preferences file), when the
// window closes and when it is itself destroyed with a change not yet saved. It belongs to the
// window (a child object) and must not outlive the preferences or the scheduler.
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
    // Whether some part of `frame` lies on the available area of a current screen.
    static bool liesOnAScreen(const QRect& frame);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QRect currentFrame() const;
    void save(const QRect& frame);

    QWidget& window_;
    std::string key_;
    foundation::UserDefaults& defaults_;
    core::Scheduler& scheduler_;
    // The frame at the last move or resize, until it is saved.
    std::optional<QRect> lastFrame_;
    core::ScheduledTask pendingSave_;
};

}  // namespace farvox::shell
