/*
 * Records key and pointer events instead of sending them, and keeps the held keys and the pointer
 * position in step with them. The key call and the pointer calls build Event lists and go through
 * post(), which checks the whole list first and then records all of it or nothing. Calls with keys
 * are also noted in the ledger, which ownKeyEventMarker later asks for a marker. The text log is
 * derived from the stored events on demand.
 */
#include "platform/fake/FakeKeyEventPoster.h"

#include <algorithm>
#include <cmath>

namespace farvox::fake {
namespace {

using Event = FakeKeyEventPoster::Event;

// Writes whole values without a decimal point and trims trailing zeros from others: 10.0 gives
// "10", while 10.5 first becomes "10.500000" and then "10.5".
std::string number(double value) {
    const double rounded = std::round(value);
    if (rounded == value) {
        return std::to_string(static_cast<long long>(rounded));
    }
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    return text;
}

std::string point(desktop::Point at) {
    return number(at.x) + "," + number(at.y);
}

}  // namespace

std::string describe(const Event& event) {
    switch (event.kind) {
        case Event::Kind::key:
            return (event.down ? "down " : "up ") + std::to_string(event.code);
        case Event::Kind::move:
            return "move " + point(event.at);
        case Event::Kind::scroll:
            return "scroll " + point(event.at) + " " + std::to_string(event.lines);
        case Event::Kind::click:
            return "click " + point(event.at);
    }
    // Reached only if kind holds a value outside the enumeration.
    return {};
}

bool FakeKeyEventPoster::postKeys(std::span<const desktop::KeyEvent> keys) {
    std::vector<Event> events;
    for (const auto& key : keys) {
        events.push_back(
            {.kind = Event::Kind::key, .code = key.code, .down = key.down, .marker = key.marker});
    }
    return post(events);
}

bool FakeKeyEventPoster::post(const std::vector<Event>& events) {
    std::lock_guard lock(mutex_);
    // Checked before anything is recorded, so one refused event leaves no trace of the others. The
    // predicate runs with the mutex held and must not call back into this poster.
    if (refuse_ && std::any_of(events.begin(), events.end(), refuse_)) {
        return false;
    }
    if (!postsPointerEvents_ && std::any_of(events.begin(), events.end(), [](const Event& event) {
            return event.kind != Event::Kind::key;
        })) {
        return false;
    }
    const auto firstKey = std::find_if(events.begin(), events.end(), [](const Event& event) {
        return event.kind == Event::Kind::key;
    });
    // The first key's marker settles the watch for the whole call, and every key noted below
    // shares it. A list of pointer events alone does not involve the ledger.
    const auto watch = firstKey == events.end() ? desktop::OwnEventLedger::Watch::unwatched
                                                : ledger_.willPost(firstKey->marker);
    for (const auto& event : events) {
        events_.push_back(event);
        switch (event.kind) {
            case Event::Kind::key:
                // Erasing first keeps a code in the list at most once: with 29 and 46 held,
                // another down of 29 gives 46, 29. An up for a key that is not held changes
                // nothing.
                std::erase(held_, event.code);
                if (event.down) {
                    held_.push_back(event.code);
                }
                ledger_.notePosted(event.code, event.down, event.marker, watch);
                break;
            case Event::Kind::move:
            case Event::Kind::scroll:
            case Event::Kind::click:
                // A scroll or click also puts the pointer at its point, which makes the position
                // readable again after it was set to none.
                pointer_ = event.at;
                break;
        }
    }
    if (firstKey != events.end()) {
        ledger_.didPost();
    }
    return true;
}

std::vector<std::uint16_t> FakeKeyEventPoster::heldKeys() const {
    std::lock_guard lock(mutex_);
    return held_;
}

void FakeKeyEventPoster::addPostingGuard(desktop::KeyPostingGuard& guard) {
    std::lock_guard lock(mutex_);
    ledger_.addPostingGuard(guard);
}

void FakeKeyEventPoster::removePostingGuard(desktop::KeyPostingGuard& guard) {
    std::lock_guard lock(mutex_);
    ledger_.removePostingGuard(guard);
}

std::optional<desktop::Point> FakeKeyEventPoster::pointerPosition() {
    std::lock_guard lock(mutex_);
    return pointer_;
}

bool FakeKeyEventPoster::movePointer(desktop::Point to) {
    return post({{.kind = Event::Kind::move, .at = to}});
}

bool FakeKeyEventPoster::scroll(desktop::Point at, int lines) {
    return post({{.kind = Event::Kind::scroll, .at = at, .lines = lines}});
}

bool FakeKeyEventPoster::click(desktop::Point at) {
    return post({{.kind = Event::Kind::click, .at = at}});
}

std::optional<desktop::EventMarker> FakeKeyEventPoster::ownKeyEventMarker(
    std::uint16_t code, bool down, core::MonotonicTime seenAt) {
    return ledger_.claimMarker(code, down, seenAt);
}

void FakeKeyEventPoster::setRefusal(std::function<bool(const Event&)> refuse) {
    std::lock_guard lock(mutex_);
    refuse_ = std::move(refuse);
}

bool FakeKeyEventPoster::postsPointerEvents() const {
    std::lock_guard lock(mutex_);
    return postsPointerEvents_;
}

void FakeKeyEventPoster::setPostsPointerEvents(bool posts) {
    std::lock_guard lock(mutex_);
    postsPointerEvents_ = posts;
}

void FakeKeyEventPoster::setPointer(std::optional<desktop::Point> position) {
    std::lock_guard lock(mutex_);
    pointer_ = position;
}

std::vector<Event> FakeKeyEventPoster::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> FakeKeyEventPoster::log() const {
    std::vector<std::string> lines;
    // events() locks the mutex and returns a copy, so this method must not hold the mutex itself.
    for (const auto& event : events()) {
        lines.push_back(describe(event));
    }
    return lines;
}

void FakeKeyEventPoster::clearLog() {
    std::lock_guard lock(mutex_);
    // Only the record is emptied; the held keys, the pointer and the ledger keep their state.
    events_.clear();
}

}  // namespace farvox::fake
