#pragma once

#include <algorithm>
#include <mutex>
#include <span>
#include <vector>

#include "platform/desktop/KeyEventPoster.h"
#include "platform/desktop/OwnEventLedger.h"

namespace farvox::linux_desktop {

// What every key poster shares (XTest, the desktop portal, the wlroots virtual keyboard, a uinput
// device): the all-or-nothing check before anything is sent, the own-event ledger and its posting
// guards around each batch, and the keys held down. A subclass says whether a batch can go out
// and sends it, both under the poster's lock. The pointer calls answer that they cannot unless a
// subclass can move the pointer (XTest); those that do take the same lock.
class LedgerKeyEventPoster : public desktop::KeyEventPoster {
  public:
    explicit LedgerKeyEventPoster(const core::Clock& clock) : ledger_(clock) {}

    bool postKeys(std::span<const desktop::KeyEvent> events) final {
        std::lock_guard lock(mutex_);
        if (!canSend(events)) {
            return false;
        }
        const auto watch =
            ledger_.willPost(events.empty() ? desktop::kNoEventMarker : events.front().marker);
        // Noted before they are sent, so that a watcher never sees one of them first.
        for (const auto& event : events) {
            ledger_.notePosted(event.code, event.down, event.marker, watch);
        }
        const bool sent = send(events);
        ledger_.didPost();
        if (!sent) {
            return false;
        }
        for (const auto& event : events) {
            std::erase(held_, event.code);
            if (event.down) {
                held_.push_back(event.code);
            }
        }
        return true;
    }

    std::vector<std::uint16_t> heldKeys() const final {
        std::lock_guard lock(mutex_);
        return held_;
    }

    std::optional<desktop::Point> pointerPosition() override { return std::nullopt; }
    bool movePointer(desktop::Point) override { return false; }
    bool scroll(desktop::Point, int) override { return false; }
    bool click(desktop::Point) override { return false; }
    bool postsPointerEvents() const override { return false; }

    std::optional<desktop::EventMarker> ownKeyEventMarker(std::uint16_t code, bool down,
                                                          core::MonotonicTime seenAt) final {
        return ledger_.claimMarker(code, down, seenAt);
    }

    void addPostingGuard(desktop::KeyPostingGuard& guard) final {
        std::lock_guard lock(mutex_);
        ledger_.addPostingGuard(guard);
    }
    void removePostingGuard(desktop::KeyPostingGuard& guard) final {
        std::lock_guard lock(mutex_);
        ledger_.removePostingGuard(guard);
    }

  protected:
    // Whether every event of the batch can be sent now; nothing is sent when one cannot.
    virtual bool canSend(std::span<const desktop::KeyEvent> events) = 0;
    // Sends the batch in order; false when it could not be handed over.
    virtual bool send(std::span<const desktop::KeyEvent> events) = 0;

    mutable std::mutex mutex_;

  private:
    std::vector<std::uint16_t> held_;
    desktop::OwnEventLedger ledger_;
};

}  // namespace farvox::linux_desktop
