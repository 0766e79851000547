#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/automation/KeyTable.h"
#include "app/ui/KeyboardGrab.h"
#include "platform/core/Clock.h"
#include "platform/desktop/KeyEventPoster.h"

namespace farvox::ui {

// A poster of ours; its key events carry the marks they were posted with.
using PosterReference = std::reference_wrapper<desktop::KeyEventPoster>;

// The modifiers held while a key went down, whatever the window system calls them.
struct HeldModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool super = false;
};

// One key press as every keyboard grab hands it over, read through `table` as
// KeyTable::storedKeyPress reads a keysym. `unmodifiedKeysym` is what the key types without
// modifiers on the keymap it was typed with (`layout`, where known; NoSymbol when nothing is). A
// modifier key alone is a change of modifiers (`other`); a key no stored code posts has none.
CapturedKeyEvent capturedKeyPress(const automation::KeyTable& table, std::uint16_t evdevCode,
                                  std::uint32_t unmodifiedKeysym, HeldModifiers held,
                                  bool autorepeat, OwnEventMarker marker,
                                  const desktop::KeyboardLayout* layout = nullptr);

// The mark of the poster among `posters` that posted this key event, seen at `seenAt` on the
// posters' clock; none for a key of the user. Each posted event is recognised once.
OwnEventMarker ownEventMarker(const std::vector<PosterReference>& posters, std::uint16_t evdevCode,
                              bool down, core::MonotonicTime seenAt);

// The text of a keysym as UTF-8: Latin-1 and Unicode keysyms and the keypad's digits and signs;
// empty for keys that type nothing (Return, arrows, function keys).
std::string keysymCharacters(std::uint32_t keysym);

}  // namespace farvox::ui
