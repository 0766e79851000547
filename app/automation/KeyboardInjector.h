#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/automation/KeyTable.h"
#include "platform/desktop/KeyEventPoster.h"
#include "platform/desktop/WindowSystem.h"

namespace farvox::automation {

// The application's one way of typing, scrolling and clicking on the user's behalf. Takes keys
// in the stored form (virtual key codes and modifier flags) and posts them through the key
// table, in the layout of the session's keyboard active at that moment, as `sessionKeymap`
// follows it (every poster's keys are read with it), else at their US positions. It never inserts
// text and never touches the clipboard. Keeps no state between calls; callable from any thread, as
// the poster, the window system and the keymap are.
class KeyboardInjector {
  public:
    KeyboardInjector(desktop::KeyEventPoster& poster, desktop::WindowSystem& windows,
                     const KeyTable& table, desktop::KeymapFollower* sessionKeymap = nullptr);

    // A fixed key action or a recorded shortcut; the same as postKeyCombo.
    bool postShortcut(std::uint16_t keyCode, std::uint64_t modifierFlags);
    // Every key event posted here carries `marker` (the application's unless said otherwise).
    // Presses the modifiers of the flags that the poster does not hold already, the key down
    // and up, then releases those modifiers again. Every key is looked up before anything is
    // posted: with a key the table does not know nothing is posted. Show desktop asks the window
    // manager to show the desktop, or to bring the windows back when it is shown. True when
    // everything was posted.
    bool postKeyCombo(std::uint16_t keyCode, std::uint64_t flags,
                      desktop::EventMarker marker = desktop::kApplicationEventMarker);
    // One key event for the key itself: a modifier key is that key (command is Super), fn is the
    // dictation key. Modifiers come from the keys that are held, so none is pressed here.
    bool postKeyState(std::uint16_t keyCode, bool down);
    // The key pressed and released alone, as postKeyState names it (a recorded shortcut of one
    // modifier key). Both events are made before either is posted and go out together, so a
    // modifier is never left held; true when both were posted.
    bool postKeyTap(std::uint16_t keyCode);
    // The media key down and up.
    bool postMediaKey(MediaKey key, desktop::EventMarker marker = desktop::kApplicationEventMarker);

    // Turns the wheel by `lines` (positive up) over the middle of the frontmost window, or where
    // the pointer is when there is no such window, and puts the pointer back afterwards.
    void postScroll(int lines);
    // The frontmost window's frame when it has an area, else the largest ordinary on-screen
    // window of the frontmost process.
    std::optional<desktop::Rect> scrollTargetFrame();
    // Clicks the left button at the point and puts the pointer back where it was.
    bool postClick(desktop::Point at);

    // Whether this desktop lets scrolls and clicks at a point, and showing the desktop, happen
    // at all; a Wayland session allows neither to a program.
    bool canPostPointerEvents() const { return poster_.postsPointerEvents(); }
    bool canShowDesktop() { return windows_.canShowDesktop(); }

    // The largest ordinary window of the process with an area; of equal ones the first.
    static std::optional<desktop::Rect> largestWindowBounds(
        const std::vector<desktop::WindowListEntry>& windows, std::int32_t processId);
    // A window of the process on the ordinary layer (a window without a layer is not).
    static bool isOrdinaryWindow(const desktop::WindowListEntry& window, std::int32_t processId);

  private:
    desktop::KeyEventPoster& poster_;
    desktop::WindowSystem& windows_;
    const KeyTable& table_;
    desktop::KeymapFollower* sessionKeymap_;
};

}  // namespace farvox::automation
