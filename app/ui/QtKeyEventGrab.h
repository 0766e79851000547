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
// window sees them. A key press is read as the X grab reads it, on the compositor's keymap as
// `keymap` follows it (the grab never waits for it), else by its native scan code (input-event
// code plus 8 on both platforms).
//
// A key press the handler swallows never reaches the window, nor does its release. Our posters'
// keys come through the compositor like the user's, carrying their marks; those posted while
// another application has the focus go there, and the ledgers wait for none of them. The grab is
// never disabled. Main thread of a Qt GUI application only. `mainQueue`'s clock must be the
// posters' (it dates key presses for their ledgers). The table, posters and keymap outlive it.
std::unique_ptr<KeyboardGrab> makeQtKeyEventGrab(const automation::KeyTable& table,
                                                 std::vector<PosterReference> posters,
                                                 core::Scheduler& mainQueue,
                                                 desktop::KeymapFollower& keymap);

}  // namespace farvox::ui
