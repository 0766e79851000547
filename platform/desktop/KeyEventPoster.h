#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/desktop/Geometry.h"
#include "platform/desktop/OwnEventLedger.h"

namespace farvox::desktop {

// One key going down or up, named by its Linux input-event code (KEY_A is 30). Translating the
// stored key codes into these is the key table's work, not the poster's.
struct KeyEvent {
    std::uint16_t code = 0;
    bool down = true;
    EventMarker marker = kApplicationEventMarker;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// Which backend a poster sends its events through ("xtest", "portal", "uinput"...) and, while it
// cannot post, why not ("portal_refused", "uinput_not_writable"...): the permissions page names
// them. An empty reason: the backend can post.
struct PostingBackend {
    std::string name;
    std::string unavailableReason;
    bool canPost() const { return unavailableReason.empty(); }
    friend bool operator==(const PostingBackend&, const PostingBackend&) = default;
};

// A watcher of the keyboard around our own key events: it steps aside while they go out (a keyboard
// grab of our own would otherwise take them before they reach the focused window), and says
// whether it will see them come back, so that the poster's ledger waits for them only then.
class KeyPostingGuard {
  public:
    virtual ~KeyPostingGuard() = default;
    // Before the first event of a postKeys call is sent, with the marker its events carry (one
    // call is one caller's, so one marker), and once the display has them all (or the call
    // failed); on the posting thread, with the poster's lock held: never post from here.
    // willPostKeys answers whether the watcher will see the keys (false: they go elsewhere).
    virtual bool willPostKeys(EventMarker marker) = 0;
    virtual void didPostKeys() = 0;
};

// Types, scrolls and clicks on the user's behalf with synthetic input events. Every call is
// synchronous: it returns once the events are posted. Thread-safe; events posted from two
// threads at once are not ordered against each other.
class KeyEventPoster {
  public:
    virtual ~KeyEventPoster() = default;

    // Posts the key events in order, with nothing between them. All or nothing: when one of
    // them cannot be posted (a code the display has no key for, no display), none is and the
    // answer is false.
    virtual bool postKeys(std::span<const KeyEvent> events) = 0;
    // The keys this poster pressed and has not released yet, in the order they went down.
    virtual std::vector<std::uint16_t> heldKeys() const = 0;

    // Where the pointer is; none when it cannot be read.
    virtual std::optional<Point> pointerPosition() = 0;
    virtual bool movePointer(Point to) = 0;
    // Moves the pointer to `at` and turns the wheel by `lines` notches there: positive scrolls
    // up, negative down. The pointer stays at `at`.
    virtual bool scroll(Point at, int lines) = 0;
    // Moves the pointer to `at` and clicks the left button there. The pointer stays at `at`.
    virtual bool click(Point at) = 0;
    // The Wayland backends post keys only: the pointer calls always fail.
    virtual bool postsPointerEvents() const { return true; }

    // Whether a key event that someone watching the keyboard saw at `seenAt` is one this poster
    // posted; each posted event is recognised once. X events carry no mark of their sender, so
    // this stands for one.
    bool isOwnKeyEvent(std::uint16_t code, bool down, core::MonotonicTime seenAt) {
        return ownKeyEventMarker(code, down, seenAt).has_value();
    }
    // The same, telling the marker the event was posted with; events posted without a marker
    // are never recognised.
    virtual std::optional<EventMarker> ownKeyEventMarker(std::uint16_t code, bool down,
                                                         core::MonotonicTime seenAt) = 0;

    // The backend behind this poster and whether it can post now; a poster whose backend may
    // come and go (a desktop session that the user grants or closes) answers for the moment.
    virtual PostingBackend postingBackend() const { return {}; }

    // Puts a guard around every later postKeys call until it is removed; removing waits for a
    // call in progress. A poster that has no display to share posts without guards.
    virtual void addPostingGuard(KeyPostingGuard& /*guard*/) {}
    virtual void removePostingGuard(KeyPostingGuard& /*guard*/) {}
};

// A poster that cannot post: every call fails and nothing is held. Its backend says why, or is
// empty where there is nothing to say (no display at all, an inert desktop).
class UnavailableKeyEventPoster final : public KeyEventPoster {
  public:
    explicit UnavailableKeyEventPoster(PostingBackend backend = {})
        : backend_(std::move(backend)) {}

    bool postKeys(std::span<const KeyEvent>) override { return false; }
    std::vector<std::uint16_t> heldKeys() const override { return {}; }
    std::optional<Point> pointerPosition() override { return std::nullopt; }
    bool movePointer(Point) override { return false; }
    bool scroll(Point, int) override { return false; }
    bool click(Point) override { return false; }
    bool postsPointerEvents() const override { return false; }
    std::optional<EventMarker> ownKeyEventMarker(std::uint16_t, bool,
                                                 core::MonotonicTime) override {
        return std::nullopt;
    }
    PostingBackend postingBackend() const override { return backend_; }

  private:
    PostingBackend backend_;
};

}  // namespace farvox::desktop
