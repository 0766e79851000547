#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace farvox::onboarding::view {

// Where a key press that reached one of our windows came from.
enum class KeyPressOrigin : std::uint8_t {
    // A keyboard of the machine: the user typing.
    keyboard,
    // Posted by a program (XTest, or sent to our window directly).
    posted,
    // The desktop does not say (Wayland, or X11 without XInput 2.1): the user's or a program's.
    unknown,
};

// Tells the user's own key presses apart from posted ones, asked while the key press is being
// handed to a widget. Main thread only.
class KeyPressOriginProbe {
  public:
    virtual ~KeyPressOriginProbe() = default;
    // `nativeScanCode` is the key press's X keycode (QKeyEvent::nativeScanCode()).
    virtual KeyPressOrigin originOfKeyPress(std::uint32_t nativeScanCode) = 0;
    // False: every key press is of unknown origin.
    virtual bool tellsOrigins() const { return true; }
};

std::unique_ptr<KeyPressOriginProbe> makeUnknownKeyPressOriginProbe();

// The X11 probe: watches the raw key presses of the display (XInput 2) and asks which device each
// came from. A press from an XTEST device was posted; a press from any other device counts as
// the keyboard; a key press with no raw press behind it was sent to the window by a program.
// Keys injected through uinput arrive from a kernel input device and therefore look like a
// keyboard's: a dictation tool that types through uinput is taken for the user typing.
// None when the display cannot be opened or has no XInput 2.1 (an empty `display`: $DISPLAY).
std::unique_ptr<KeyPressOriginProbe> makeXInputKeyPressOriginProbe(const std::string& display = {});

}  // namespace farvox::onboarding::view
