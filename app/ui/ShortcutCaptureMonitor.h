#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/ui/KeyboardGrab.h"
#include "platform/core/Scheduler.h"

namespace farvox::ui {

// Why a capture could not start.
enum class ShortcutCaptureStartFailure : std::uint8_t {
    // The desktop does not let us read and drive other applications: no grab is tried.
    accessibilityPermissionRequired,
    // The keyboard cannot be grabbed (no display, or another client holds it).
    eventTapUnavailable,
};

// "accessibilityPermissionRequired" or "eventTapUnavailable", as the pages log it.
std::string_view caseName(ShortcutCaptureStartFailure failure);

// The modifier flags a capture reports: shift, control, option, command and fn; caps lock and
// every other bit are cleared.
inline constexpr std::uint64_t kCapturedModifierMask = 0x9E0000;

// What a capture lets through and how it names the captured key. The settings pages pass the
// application's own keys and name keys by foundation's fixed key names; a recorder of macros
// passes other keys and names them its own way, over the same grab.
struct ShortcutCaptureRules {
    KeyboardGrab::PassRule passes;
    std::function<std::string(const CapturedKeyEvent&)> label;
};
ShortcutCaptureRules settingsCaptureRules();

// One-shot recording of a key combination: while it runs, the first fresh key press of the user
// anywhere in the session is taken, reported once and kept from every application; every later
// key press is swallowed as well until the monitor stops. Keys whose mark the rules pass always
// go through. Main thread only.
class ShortcutCaptureMonitor final {
  public:
    using CaptureHandler =
        std::function<void(std::uint16_t keyCode, std::uint64_t modifierFlags, std::string label)>;

    // `accessibilityTrusted` is asked by each start that finds the grab idle; the capture is
    // delivered on `mainQueue`, never inside the grab's handler.
    ShortcutCaptureMonitor(std::unique_ptr<KeyboardGrab> grab, CaptureHandler onCapture,
                           std::function<bool()> accessibilityTrusted, core::Scheduler& mainQueue,
                           ShortcutCaptureRules rules = settingsCaptureRules());
    ~ShortcutCaptureMonitor();
    ShortcutCaptureMonitor(const ShortcutCaptureMonitor&) = delete;
    ShortcutCaptureMonitor& operator=(const ShortcutCaptureMonitor&) = delete;

    // Arms the capture; none on success. Does nothing while running.
    std::optional<ShortcutCaptureStartFailure> start();
    // Gives the keyboard back. Safe when idle; a capture already handed over is still delivered.
    void stop();
    bool isRunning() const { return running_; }

    // Decides one event of the grab: true swallows it.
    bool handleEvent(const CapturedKeyEvent& event);
    // Hears, on `mainQueue`, each fresh press of the user's that no stored code can post (a key
    // the table does not know, or one its layout would post elsewhere) while nothing is captured:
    // the key goes on and the capture stays armed.
    void setOnUnrecordableKey(std::function<void()> handler);

  private:
    std::unique_ptr<KeyboardGrab> grab_;
    CaptureHandler onCapture_;
    std::function<bool()> accessibilityTrusted_;
    core::Scheduler& mainQueue_;
    ShortcutCaptureRules rules_;
    std::function<void()> onUnrecordable_;
    std::mutex lock_;
    bool running_ = false;
    bool didCapture_ = false;  // under lock_
};

}  // namespace farvox::ui
