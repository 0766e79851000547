#include "platform/desktop/OwnEventLedger.h"

#include "platform/desktop/KeyEventPoster.h"

#include <algorithm>

namespace farvox::desktop {

void OwnEventLedger::notePosted(std::uint16_t code, bool down, EventMarker marker) {
    if (marker == kNoEventMarker) {
        return;
    }
    const auto now = clock_.monotonicNow();
    std::lock_guard lock(mutex_);
    forgetExpired(now);
    if (entries_.size() == kCapacity) {
        entries_.pop_front();
    }
    entries_.push_back({code, down, marker, now});
}

bool OwnEventLedger::claim(std::uint16_t code, bool down, core::MonotonicTime seenAt) {
    return claimMarker(code, down, seenAt).has_value();
}

std::optional<EventMarker> OwnEventLedger::claimMarker(std::uint16_t code, bool down,
                                                       core::MonotonicTime seenAt) {
    std::lock_guard lock(mutex_);
    forgetExpired(clock_.monotonicNow());
    const auto match = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return entry.code == code && entry.down == down && entry.postedAt <= seenAt &&
               seenAt - entry.postedAt <= kRecognitionWindow;
    });
    if (match == entries_.end()) {
        return std::nullopt;
    }
    const EventMarker marker = match->marker;
    entries_.erase(match);
    return marker;
}

void OwnEventLedger::addPostingGuard(KeyPostingGuard& guard) {
    std::lock_guard lock(guardsMutex_);
    guards_.push_back(&guard);
}

void OwnEventLedger::removePostingGuard(KeyPostingGuard& guard) {
    std::lock_guard lock(guardsMutex_);
    std::erase(guards_, &guard);
}

void OwnEventLedger::willPost(EventMarker marker) {
    std::lock_guard lock(guardsMutex_);
    for (KeyPostingGuard* guard : guards_) {
        guard->willPostKeys(marker);
    }
}

void OwnEventLedger::didPost() {
    std::lock_guard lock(guardsMutex_);
    for (KeyPostingGuard* guard : guards_) {
        guard->didPostKeys();
    }
}

void OwnEventLedger::forgetExpired(core::MonotonicTime now) {
    while (!entries_.empty() && now - entries_.front().postedAt > kRecognitionWindow) {
        entries_.pop_front();
    }
}

}  // namespace farvox::desktop
