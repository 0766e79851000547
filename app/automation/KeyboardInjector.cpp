/*
 * Turns stored key codes, scrolls and clicks into calls on the key event poster. A key code is
 * looked up in the key table first, and a failed lookup returns false before anything is posted;
 * the events of one combination or tap then go out together in one postKeys call. Scrolls and
 * clicks note the pointer position, act, and move the pointer back if that position was known and
 * lay elsewhere. The scroll target comes from the window system, which is asked for the frontmost
 * window's frame before the window list.
 */
#include "app/automation/KeyboardInjector.h"

#include <algorithm>

namespace farvox::automation {

KeyboardInjector::KeyboardInjector(desktop::KeyEventPoster& poster, desktop::WindowSystem& windows,
                                   const KeyTable& table, desktop::KeymapFollower* sessionKeymap)
    : poster_(poster), windows_(windows), table_(table), sessionKeymap_(sessionKeymap) {}

bool KeyboardInjector::postShortcut(std::uint16_t keyCode, std::uint64_t modifierFlags) {
    return postKeyCombo(keyCode, modifierFlags);
}

bool KeyboardInjector::postKeyCombo(std::uint16_t keyCode, std::uint64_t flags,
                                    desktop::EventMarker marker) {
    // The local keeps the layout alive while the table works with its bare pointer; without a
    // keymap that pointer is null.
    const auto layout = sessionKeymap_ != nullptr ? sessionKeymap_->currentLayout() : nullptr;
    const auto combination = table_.combination(keyCode, flags, layout.get());
    if (!combination) {
        return false;
    }
    if (combination->showsDesktop) {
        return windows_.setShowingDesktop(!windows_.isShowingDesktop());
    }
    const auto held = poster_.heldKeys();
    std::vector<std::uint16_t> pressed;
    for (const auto modifier : combination->modifiers) {
        // A modifier already held is left out of both the presses and the releases, so the
        // combination does not let go of a key it did not press. With Ctrl held, Ctrl+Shift+T
        // gives Shift down, T down, T up, Shift up.
        if (std::find(held.begin(), held.end(), modifier) == held.end()) {
            pressed.push_back(modifier);
        }
    }
    std::vector<desktop::KeyEvent> events;
    for (const auto modifier : pressed) {
        events.push_back({modifier, true, marker});
    }
    events.push_back({combination->key, true, marker});
    events.push_back({combination->key, false, marker});
    // Releases mirror the presses: A, B, key down is followed by key, B, A up.
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
        events.push_back({*it, false, marker});
    }
    return poster_.postKeys(events);
}

bool KeyboardInjector::postKeyState(std::uint16_t keyCode, bool down) {
    const auto key = table_.evdevCode(keyCode);
    if (!key) {
        return false;
    }
    const desktop::KeyEvent event{*key, down};
    return poster_.postKeys({&event, 1});
}

bool KeyboardInjector::postKeyTap(std::uint16_t keyCode) {
    const auto key = table_.evdevCode(keyCode);
    if (!key) {
        return false;
    }
    const desktop::KeyEvent events[] = {{*key, true}, {*key, false}};
    return poster_.postKeys(events);
}

bool KeyboardInjector::postMediaKey(MediaKey key, desktop::EventMarker marker) {
    const auto code = KeyTable::mediaKeyEvdevCode(key);
    const desktop::KeyEvent events[] = {{code, true, marker}, {code, false, marker}};
    return poster_.postKeys(events);
}

void KeyboardInjector::postScroll(int lines) {
    const auto target = scrollTargetFrame();
    const auto pointer = poster_.pointerPosition();
    // With neither a usable window nor a known pointer position, the scroll goes to a
    // default-constructed point.
    desktop::Point location = pointer.value_or(desktop::Point{});
    if (target && target->hasArea()) {
        location = target->centre();
    }
    if (poster_.scroll(location, lines) && pointer && *pointer != location) {
        poster_.movePointer(*pointer);
    }
}

std::optional<desktop::Rect> KeyboardInjector::scrollTargetFrame() {
    const auto frontmost = windows_.frontmostWindow();
    if (!frontmost) {
        return std::nullopt;
    }
    if (const auto frame = windows_.windowFrame(frontmost->window); frame && frame->hasArea()) {
        return frame;
    }
    if (!frontmost->processId) {
        return std::nullopt;
    }
    const auto list = windows_.onScreenWindows();
    if (!list) {
        return std::nullopt;
    }
    return largestWindowBounds(*list, *frontmost->processId);
}

bool KeyboardInjector::postClick(desktop::Point at) {
    const auto pointer = poster_.pointerPosition();
    if (!poster_.click(at)) {
        return false;
    }
    if (pointer && *pointer != at) {
        poster_.movePointer(*pointer);
    }
    // A click that went through counts as success whether or not the pointer could be moved back.
    return true;
}

std::optional<desktop::Rect> KeyboardInjector::largestWindowBounds(
    const std::vector<desktop::WindowListEntry>& windows, std::int32_t processId) {
    std::optional<desktop::Rect> best;
    for (const auto& window : windows) {
        if (!isOrdinaryWindow(window, processId) || !window.bounds || !window.bounds->hasArea()) {
            continue;
        }
        const auto& bounds = *window.bounds;
        // Strictly greater, so 800 by 600 seen first is kept over a later 600 by 800.
        if (!best || bounds.width * bounds.height > best->width * best->height) {
            best = bounds;
        }
    }
    return best;
}

bool KeyboardInjector::isOrdinaryWindow(const desktop::WindowListEntry& window,
                                        std::int32_t processId) {
    return window.ownerProcessId == processId && window.layer == desktop::kOrdinaryWindowLayer;
}

}  // namespace farvox::automation
