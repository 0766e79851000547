#pragma once

#include <cstdint>
#include <functional>

#include "app/automation/KeyboardInjector.h"

namespace farvox::automation {

// The keys with which the remote's buttons drive the application switcher, in the stored form:
// the command key is held while Tab and the arrows move the selection.
inline constexpr std::uint16_t kAppSwitcherCommandKeyCode = 55;  // left command
inline constexpr std::uint16_t kAppSwitcherTabKeyCode = 48;
inline constexpr std::uint16_t kAppSwitcherLeftArrowKeyCode = 123;
inline constexpr std::uint16_t kAppSwitcherRightArrowKeyCode = 124;
// The flags of every event while the command key is held; its key-up carries none.
inline constexpr std::uint64_t kAppSwitcherFlags = 0x100000;

// Posts one key event of the switcher (key code, down, flags); true when it was posted.
using AppSwitcherKeyStatePoster =
    std::function<bool(std::uint16_t keyCode, bool down, std::uint64_t flags)>;

// The switcher session of one remote's HID monitor, whose button handling alone drives it.
struct AppSwitcherSession {
    AppSwitcherKeyStatePoster keyStatePoster;
    bool isActive = false;  // while the command key is held for the switcher
};

// The switcher's keys on this desktop. Its command key is Alt: the window manager's switcher
// stays open while Alt is down, so Alt goes down once when the session starts and up once when
// it ends, and each Tab or arrow in between is posted alone under it.
class AppSwitcherKeys {
  public:
    explicit AppSwitcherKeys(KeyboardInjector& injector) : injector_(injector) {}

    bool holdSwitcherKey();
    bool releaseSwitcherKey();
    // Tab down and up (shift-Tab going backwards) under the held Alt; with Alt not held, it is
    // pressed around the Tab as for a single switch.
    bool postTab(bool backwards = false);

    // The session's key-state poster: the command key holds or releases Alt; Tab and the arrows
    // are posted as themselves, their command flag being the Alt that is held.
    bool postKeyState(std::uint16_t keyCode, bool down, std::uint64_t flags);
    AppSwitcherKeyStatePoster keyStatePoster();

  private:
    KeyboardInjector& injector_;
};

}  // namespace farvox::automation
