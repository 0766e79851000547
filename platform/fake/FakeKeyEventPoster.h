#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/KeyEventPoster.h"
#include "platform/desktop/OwnEventLedger.h"

namespace farvox::fake {

// An in-memory poster: it keeps a log of what it posted, a pointer position and the keys it
// holds, and refuses the events a test tells it to refuse.
class FakeKeyEventPoster final : public desktop::KeyEventPoster {
  public:
    struct Event {
        enum class Kind { key, move, scroll, click };
        Kind kind = Kind::key;
        std::uint16_t code = 0;                                          // key events
        bool down = false;                                               // key events
        desktop::Point at;                                               // pointer events
        int lines = 0;                                                   // scroll events
        desktop::EventMarker marker = desktop::kApplicationEventMarker;  // key events
        friend bool operator==(const Event&, const Event&) = default;
    };

    explicit FakeKeyEventPoster(const core::Clock& clock) : ledger_(clock) {}

    // desktop::KeyEventPoster
    bool postKeys(std::span<const desktop::KeyEvent> events) override;
    std::vector<std::uint16_t> heldKeys() const override;
    std::optional<desktop::Point> pointerPosition() override;
    bool movePointer(desktop::Point to) override;
    bool scroll(desktop::Point at, int lines) override;
    bool click(desktop::Point at) override;
    bool postsPointerEvents() const override;
    std::optional<desktop::EventMarker> ownKeyEventMarker(std::uint16_t code, bool down,
                                                          core::MonotonicTime seenAt) override;
    // Guards run around each call that posts keys, as a real poster runs them.
    void addPostingGuard(desktop::KeyPostingGuard& guard) override;
    void removePostingGuard(desktop::KeyPostingGuard& guard) override;

    // Script. An event for which `refuse` answers true cannot be posted; a call that contains
    // one posts nothing at all. A pointer of none cannot be read until the pointer moves.
    void setRefusal(std::function<bool(const Event&)> refuse);
    void setPointer(std::optional<desktop::Point> position);
    // A poster of keys alone (as on Wayland): every pointer call fails.
    void setPostsPointerEvents(bool posts);

    // Record: every posted event in order, and the same as text ("down 29", "up 46",
    // "move 10,20", "scroll 500,500 3", "click 816,705").
    std::vector<Event> events() const;
    std::vector<std::string> log() const;
    void clearLog();

  private:
    bool post(const std::vector<Event>& events);

    mutable std::mutex mutex_;
    std::function<bool(const Event&)> refuse_;
    std::vector<Event> events_;
    std::vector<std::uint16_t> held_;
    std::optional<desktop::Point> pointer_ = desktop::Point{};
    bool postsPointerEvents_ = true;
    desktop::OwnEventLedger ledger_;
};

std::string describe(const FakeKeyEventPoster::Event& event);

}  // namespace farvox::fake
