/*
 * Answers questions about windows from a table that a test scripts, and records what is asked of
 * it. Each public method takes the same non-recursive mutex, so none of them may call another;
 * find() takes no lock and relies on its caller to hold it. Requests to show the desktop or
 * activate a window are logged before a refusal is decided, so refused ones appear in requests()
 * too.
 */
#include "platform/fake/FakeWindowSystem.h"

#include <algorithm>
#include <string>

namespace farvox::fake {

std::optional<desktop::FrontmostWindow> FakeWindowSystem::frontmostWindow() {
    std::lock_guard lock(mutex_);
    if (!frontmost_) {
        return std::nullopt;
    }
    // The focus may name a window that is not in the table, since setFrontmost() stores any id;
    // the answer then has no process id.
    const Window* window = find(*frontmost_);
    return desktop::FrontmostWindow{*frontmost_,
                                    window ? window->processId : std::optional<std::int32_t>{}};
}

std::optional<desktop::Rect> FakeWindowSystem::windowFrame(desktop::WindowId id) {
    std::lock_guard lock(mutex_);
    const Window* window = find(id);
    // An unknown id and a window scripted without bounds both give nullopt.
    return window ? window->bounds : std::nullopt;
}

std::optional<std::vector<desktop::WindowListEntry>> FakeWindowSystem::onScreenWindows() {
    std::lock_guard lock(mutex_);
    // An unreadable list is nullopt, while a readable one with nothing on screen is an empty
    // vector.
    if (!listReadable_) {
        return std::nullopt;
    }
    std::vector<desktop::WindowListEntry> entries;
    for (const auto& window : windows_) {
        if (window.onScreen) {
            entries.push_back({window.id, window.processId, window.layer, window.bounds});
        }
    }
    return entries;
}

bool FakeWindowSystem::isShowingDesktop() {
    std::lock_guard lock(mutex_);
    return showingDesktop_;
}

bool FakeWindowSystem::setShowingDesktop(bool showing) {
    std::lock_guard lock(mutex_);
    requests_.push_back("show_desktop " + std::to_string(showing ? 1 : 0));
    if (refusesRequests_ || !canShowDesktop_) {
        return false;
    }
    showingDesktop_ = showing;
    return true;
}

bool FakeWindowSystem::activateWindow(desktop::WindowId id) {
    std::lock_guard lock(mutex_);
    requests_.push_back("activate " + std::to_string(id));
    if (refusesRequests_) {
        return false;
    }
    const auto it =
        std::find_if(windows_.begin(), windows_.end(), [&](const Window& w) { return w.id == id; });
    if (it == windows_.end()) {
        return false;
    }
    // Moves one window to the front and keeps the order of the rest: activating 3 in 1, 2, 3 gives
    // 3, 1, 2.
    std::rotate(windows_.begin(), it, it + 1);
    frontmost_ = id;
    return true;
}

void FakeWindowSystem::setWindows(std::vector<Window> windows) {
    std::lock_guard lock(mutex_);
    // The focus is left as it was, even when its window is not in the new table.
    windows_ = std::move(windows);
}

void FakeWindowSystem::setFrontmost(std::optional<desktop::WindowId> window) {
    std::lock_guard lock(mutex_);
    frontmost_ = window;
}

void FakeWindowSystem::setWindowListReadable(bool readable) {
    std::lock_guard lock(mutex_);
    listReadable_ = readable;
}

void FakeWindowSystem::setShowingDesktopState(bool showing) {
    std::lock_guard lock(mutex_);
    showingDesktop_ = showing;
}

bool FakeWindowSystem::canShowDesktop() {
    std::lock_guard lock(mutex_);
    return canShowDesktop_;
}

void FakeWindowSystem::setCanShowDesktop(bool can) {
    std::lock_guard lock(mutex_);
    canShowDesktop_ = can;
}

void FakeWindowSystem::setRefusesRequests(bool refuses) {
    std::lock_guard lock(mutex_);
    refusesRequests_ = refuses;
}

std::vector<std::string> FakeWindowSystem::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// The pointer goes into windows_, so it may be used only while the lock is held. Where ids repeat,
// the frontmost entry wins.
const FakeWindowSystem::Window* FakeWindowSystem::find(desktop::WindowId id) const {
    const auto it =
        std::find_if(windows_.begin(), windows_.end(), [&](const Window& w) { return w.id == id; });
    return it == windows_.end() ? nullptr : &*it;
}

}  // namespace farvox::fake
