#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "app/foundation/RemoteButton.h"
#include "app/remote/KeyEventTap.h"
#include "app/remote/RemoteButtonControls.h"
#include "platform/core/Clock.h"

namespace farvox::remote {

// Swallows the key events that the desktop itself makes of a remote button whose press the
// application handles: the HID monitor announces each edge it takes over, and the first event
// of each of the button's native events with that edge within 0.18 s is swallowed, as are the
// auto-repeats while the button is held. Every other event passes, and so do our own.
//
// Announcements may come from any thread, and the tap may call `handle` on its own.
class KeyboardEventSuppressor final : public RemoteKeyEventFilter {
  public:
    static constexpr core::Duration kExpectationLife = std::chrono::milliseconds(180);
    static constexpr std::size_t kMaxPendingEvents = 32;

    struct PendingEvent {
        foundation::RemoteNativeEvent event;
        foundation::RemoteEventEdge edge = foundation::RemoteEventEdge::down;
        core::MonotonicTime expiresAt;
        friend bool operator==(const PendingEvent&, const PendingEvent&) = default;
    };

    KeyboardEventSuppressor(KeyEventTap& tap, const core::Clock& clock);
    // A running suppressor stops itself first, so the tap never calls into a dead one.
    ~KeyboardEventSuppressor();
    KeyboardEventSuppressor(const KeyboardEventSuppressor&) = delete;
    KeyboardEventSuppressor& operator=(const KeyboardEventSuppressor&) = delete;

    // Installs the tap; true when it runs (also when it already ran). Main thread.
    bool start() override;
    // Forgets every expectation and held count and removes the tap. Main thread.
    void stop() override;
    bool isRunning() const override { return isRunning_; }

    // The monitor takes over this edge of the button: its native events are to be swallowed.
    void suppress(foundation::RemoteButton button, foundation::RemoteEventEdge edge) override;
    // True to swallow the event.
    bool handle(const TappedKeyEvent& event);

    // The native event and edge a tapped event stands for; none for one that is neither.
    static std::optional<std::pair<foundation::RemoteNativeEvent, foundation::RemoteEventEdge>>
    decode(const TappedKeyEvent& event);

    std::vector<PendingEvent> pendingEvents() const;
    int heldCount(const foundation::RemoteNativeEvent& event) const;

  private:
    void purge(core::MonotonicTime now);

    KeyEventTap& tap_;
    const core::Clock& clock_;
    mutable std::mutex lock_;
    std::vector<PendingEvent> pendingEvents_;
    std::map<foundation::RemoteNativeEvent, int> heldEventCounts_;
    std::atomic<bool> isRunning_ = false;
};

}  // namespace farvox::remote
