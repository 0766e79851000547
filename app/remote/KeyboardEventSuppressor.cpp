/*
 * Matches tapped key events against edges announced beforehand and swallows those that fit.
 * suppress() turns one button edge into an expectation for each of its native events and keeps a
 * held count per event; handle() decodes a tapped event, uses up a matching expectation, or else
 * falls back on the held count for repeats. Both drop expired expectations first and share the two
 * containers under lock_. An edge has to be announced before its desktop event reaches the tap, or
 * that event finds no expectation to match.
 */
#include "app/remote/KeyboardEventSuppressor.h"

#include <algorithm>

namespace farvox::remote {

using foundation::RemoteEventEdge;
using foundation::RemoteNativeEvent;

namespace {

constexpr std::uint32_t kSystemKeyDownState = 0x0A;
constexpr std::uint32_t kSystemKeyUpState = 0x0B;

}  // namespace

KeyboardEventSuppressor::KeyboardEventSuppressor(KeyEventTap& tap, const core::Clock& clock)
    : tap_(tap), clock_(clock) {}

KeyboardEventSuppressor::~KeyboardEventSuppressor() {
    stop();
}

bool KeyboardEventSuppressor::start() {
    if (isRunning_) {
        return true;
    }
    if (!tap_.install([this](const TappedKeyEvent& event) { return handle(event); })) {
        return false;
    }
    isRunning_ = true;
    return true;
}

void KeyboardEventSuppressor::stop() {
    {
        // lock_ is released before remove(), which has to wait out a running handler call; that
        // call may itself be waiting for lock_ in handle().
        std::lock_guard guard(lock_);
        pendingEvents_.clear();
        heldEventCounts_.clear();
    }
    if (isRunning_) {
        tap_.remove();
        isRunning_ = false;
    }
}

// The caller must hold lock_. Expiry is inclusive: an edge announced at 1000 ms still matches at
// 1179 ms and is gone at 1180 ms.
void KeyboardEventSuppressor::purge(core::MonotonicTime now) {
    std::erase_if(pendingEvents_, [now](const PendingEvent& p) { return now >= p.expiresAt; });
}

void KeyboardEventSuppressor::suppress(foundation::RemoteButton button, RemoteEventEdge edge) {
    const auto events = foundation::nativeEvents(button);
    if (events.empty()) {
        return;
    }
    const auto now = clock_.monotonicNow();
    std::lock_guard guard(lock_);
    purge(now);
    const auto expiresAt = now + kExpectationLife;
    for (const RemoteNativeEvent& event : events) {
        if (edge == RemoteEventEdge::down) {
            ++heldEventCounts_[event];
        } else {
            // A press whose own event has not come by the time of the release stops being
            // expected, so that the leftover cannot swallow a later press of the same key.
            const auto down = std::find_if(
                pendingEvents_.begin(), pendingEvents_.end(), [&](const PendingEvent& p) {
                    return p.event == event && p.edge == RemoteEventEdge::down;
                });
            if (down != pendingEvents_.end()) {
                pendingEvents_.erase(down);
            }
            const auto held = heldEventCounts_.find(event);
            if (held != heldEventCounts_.end()) {
                if (held->second <= 1) {
                    heldEventCounts_.erase(held);
                } else {
                    --held->second;
                }
            }
        }
        pendingEvents_.push_back({event, edge, expiresAt});
    }
    // The oldest entries go first: with 33 waiting, one is dropped from the front.
    if (pendingEvents_.size() > kMaxPendingEvents) {
        pendingEvents_.erase(pendingEvents_.begin(),
                             pendingEvents_.end() - static_cast<std::ptrdiff_t>(kMaxPendingEvents));
    }
}

std::optional<std::pair<RemoteNativeEvent, RemoteEventEdge>> KeyboardEventSuppressor::decode(
    const TappedKeyEvent& event) {
    switch (event.type) {
        case TappedEventType::keyDown:
            return std::pair{RemoteNativeEvent{foundation::RemoteKeyboardEvent{event.keyCode}},
                             RemoteEventEdge::down};
        case TappedEventType::keyUp:
            return std::pair{RemoteNativeEvent{foundation::RemoteKeyboardEvent{event.keyCode}},
                             RemoteEventEdge::up};
        case TappedEventType::systemDefined: {
            // With data 0x00100A00 the state is 0x0A and the type 16, a press; the repeat bit is
            // not looked at, so 0x00100A01 decodes the same.
            const std::uint32_t state = (event.data >> 8) & 0xFF;
            const auto type = static_cast<std::int32_t>(event.data >> 16);
            if (state == kSystemKeyDownState) {
                return std::pair{RemoteNativeEvent{foundation::RemoteSystemKeyEvent{type}},
                                 RemoteEventEdge::down};
            }
            if (state == kSystemKeyUpState) {
                return std::pair{RemoteNativeEvent{foundation::RemoteSystemKeyEvent{type}},
                                 RemoteEventEdge::up};
            }
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

bool KeyboardEventSuppressor::handle(const TappedKeyEvent& event) {
    if (event.type == TappedEventType::tapDisabledByTimeout ||
        event.type == TappedEventType::tapDisabledByUserInput) {
        if (isRunning_) {
            tap_.reenable();
        }
        return false;
    }
    if (event.ownEvent) {
        return false;
    }
    const auto decoded = decode(event);
    if (!decoded) {
        return false;
    }
    const auto& [native, edge] = *decoded;
    const auto now = clock_.monotonicNow();
    std::lock_guard guard(lock_);
    purge(now);
    const auto match =
        std::find_if(pendingEvents_.begin(), pendingEvents_.end(),
                     [&](const PendingEvent& p) { return p.event == native && p.edge == edge; });
    // Each expectation swallows a single event and is then used up.
    if (match != pendingEvents_.end()) {
        pendingEvents_.erase(match);
        return true;
    }
    if (edge == RemoteEventEdge::down) {
        const auto held = heldEventCounts_.find(native);
        if (held != heldEventCounts_.end() && held->second > 0) {
            // No expectation is left, so a key-down that is no repeat does not belong to the
            // announced press. It passes, and the whole held entry goes with it, whatever its
            // count, so that its repeats pass too. System keys skip this test: their downs are
            // swallowed while the count lasts.
            if (event.type == TappedEventType::keyDown && !event.autorepeat) {
                heldEventCounts_.erase(held);
                return false;
            }
            return true;
        }
    }
    return false;
}

std::vector<KeyboardEventSuppressor::PendingEvent> KeyboardEventSuppressor::pendingEvents() const {
    // The copy is made without a purge, so expired expectations can still be in it.
    std::lock_guard guard(lock_);
    return pendingEvents_;
}

int KeyboardEventSuppressor::heldCount(const RemoteNativeEvent& event) const {
    std::lock_guard guard(lock_);
    const auto it = heldEventCounts_.find(event);
    return it == heldEventCounts_.end() ? 0 : it->second;
}

}  // namespace farvox::remote
