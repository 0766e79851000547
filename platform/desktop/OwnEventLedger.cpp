#include "platform/desktop/OwnEventLedger.h"

#include "platform/desktop/KeyEventPoster.h"

#include <algorithm>

namespace farvox::desktop {

void OwnEventLedger::notePosted(std::uint16_t code, bool down, EventMarker marker, Watch watch) {
    if (marker == kNoEventMarker || watch == Watch::elsewhere) {
        return;
    }
    const auto now = clock_.monotonicNow();
    std::lock_guard lock(mutex_);
    forgetExpired(now);
    if (entries_.size() == kCapacity) {
        entries_.pop_front();
    }
    entries_.push_back({code, down, marker, now, watch == Watch::unwatched});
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
    std::scoped_lock lock(guardsMutex_, mutex_);
    if (guards_.empty()) {
        std::erase_if(entries_, [](const Entry& entry) { return entry.unwatched; });
    }
    guards_.push_back(&guard);
}

void OwnEventLedger::removePostingGuard(KeyPostingGuard& guard) {
    std::scoped_lock lock(guardsMutex_, mutex_);
    std::erase(guards_, &guard);
    if (guards_.empty()) {
        // Every entry left was awaited by a guard's watcher (none is noted unwatched while a guard
        // runs), and the watchers go with their guards: an X grab's unread keys die with its
        // connection. Kept, they would make the user's next like press within the recognition
        // window ours to the watchers that stay (the dictation key's, the Return rule's).
        entries_.clear();
    }
}

OwnEventLedger::Watch OwnEventLedger::willPost(EventMarker marker) {
    std::lock_guard lock(guardsMutex_);
    if (guards_.empty()) {
        return Watch::unwatched;
    }
    // Every guard hears of the batch, also after one has said it will see it.
    bool seen = false;
    for (KeyPostingGuard* guard : guards_) {
        seen = guard->willPostKeys(marker) || seen;
    }
    return seen ? Watch::awaited : Watch::elsewhere;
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
