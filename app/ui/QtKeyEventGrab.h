#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/automation/KeyTable.h"
#include "app/ui/CapturedKeyPress.h"
#include "app/ui/KeyboardGrab.h"
#include "platform/core/Scheduler.h"
#include "platform/desktop/KeyboardLayout.h"

namespace farvox::ui {

// The keyboard grab of a Wayland session, where no client may take the keyboard: the key events
// of our own windows while one of them has the focus, taken before any widget or shortcut of the
// window sees them. A key press is read as the X grab reads it: through `table`, the key that the
// keymap it was typed with names (what it types without modifiers), else the key at its native
// scan code (the input-event code plus 8, on the xcb and the Wayland platform alike), with the
// modifiers Qt reports as the held modifier keys. The keymap is the compositor's as `keymap`
// follows it, keyboards with keymaps of their own (virtual and on-screen ones) taking turns; the
// grab never waits for it.
//
// The handler's answer decides each key press: one it swallows never reaches the window, nor does
// its release. Our posters' keys arrive like the user's, through the compositor, while one of our
// windows has the focus; those of `posters` carry the marks they were posted with, so a handler
// that lets them pass leaves them to the focused widget. Keys posted while another application
// has the focus go there, and the posters' ledgers wait for none of them. Nothing is seen while
// another application has the focus, and the grab is never disabled. Starts only where a Qt GUI
// application runs; main thread only. `mainQueue`'s clock dates the key presses for the posters'
// ledgers, so it must be the posters' clock. The key table, the posters and the keymap must
// outlive the grab.
std::unique_ptr<KeyboardGrab> makeQtKeyEventGrab(const automation::KeyTable& table,
                                                 std::vector<PosterReference> posters,
                                                 core::Scheduler& mainQueue,
                                                 desktop::KeymapFollower& keymap);

}  // namespace farvox::ui
