#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/automation/KeyTable.h"
#include "app/ui/CapturedKeyPress.h"
#include "app/ui/KeyboardGrab.h"
#include "platform/core/Scheduler.h"
#include "platform/desktop/KeyEventPoster.h"

namespace farvox::ui {

// The keyboard grab of an X display: an active grab of the keyboard on the window that has the
// input focus (so that the focus stays where it is), else on the root window, from a connection of
// its own, read on the main thread. Keys go to the stored form through `table`, by
// the keysym the keycode types without modifiers in the active layout of the display's keyboard
// as `keymap` follows it, else by the keycode. A key press is a repeat when the key is down already
// (detectable repeat, or held when the grab began) or follows its release at the same server time.
//
// A key press the grab has taken cannot be given back to its window, whatever the handler answers.
// So that our own keys still reach their target, the grab lets the keyboard go while a poster of
// `posters` whose mark passes posts keys, and takes it again at once; a key of one of these posters
// that reaches the grab all the same carries the poster's mark. The ledgers wait only for keys the
// grab will see, so one that went to the window while it stepped aside leaves a like press of the
// user's to the handler. When the keyboard cannot be taken again (another client took it
// meanwhile), the handler hears that the grab is disabled, and enabling it tries once more.
//
// Opens $DISPLAY when `display` is empty. `mainQueue` runs the reading that a wait for a reply
// may leave behind; its clock dates the key presses for the posters' ledgers, so it must be the
// posters' clock. The key table, the posters and the keymap must outlive the grab.
std::unique_ptr<KeyboardGrab> makeXcbKeyboardGrab(const automation::KeyTable& table,
                                                  std::vector<PosterReference> posters,
                                                  core::Scheduler& mainQueue,
                                                  desktop::KeymapFollower& keymap,
                                                  std::string display = {});

}  // namespace farvox::ui
