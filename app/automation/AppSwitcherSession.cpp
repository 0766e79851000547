#include "app/automation/AppSwitcherSession.h"

#include "app/foundation/CustomKeyboardShortcut.h"

namespace farvox::automation {

namespace {

// Left option: the key that is Alt on this desktop.
constexpr std::uint16_t kAltKeyCode = 58;

}  // namespace

bool AppSwitcherKeys::holdSwitcherKey() {
    return injector_.postKeyState(kAltKeyCode, true);
}

bool AppSwitcherKeys::releaseSwitcherKey() {
    return injector_.postKeyState(kAltKeyCode, false);
}

bool AppSwitcherKeys::postTab(bool backwards) {
    // Command-Tab is Alt-Tab, and the injector leaves a held Alt alone.
    return injector_.postKeyCombo(
        kAppSwitcherTabKeyCode,
        kAppSwitcherFlags | (backwards ? foundation::kShiftModifierFlag : 0));
}

bool AppSwitcherKeys::postKeyState(std::uint16_t keyCode, bool down, std::uint64_t /*flags*/) {
    if (keyCode == kAppSwitcherCommandKeyCode) {
        return down ? holdSwitcherKey() : releaseSwitcherKey();
    }
    return injector_.postKeyState(keyCode, down);
}

AppSwitcherKeyStatePoster AppSwitcherKeys::keyStatePoster() {
    return [this](std::uint16_t keyCode, bool down, std::uint64_t flags) {
        return postKeyState(keyCode, down, flags);
    };
}

}  // namespace farvox::automation
