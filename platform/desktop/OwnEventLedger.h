#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/core/Clock.h"

namespace farvox::desktop {

class KeyPostingGuard;

// Who posted a synthetic event: the application itself, or its macro engine, whose events the
// macro editor's key capture lets through. An event posted without a marker is taken for the
// user's own.
using EventMarker = std::uint32_t;
inline constexpr EventMarker kNoEventMarker = 0;
inline constexpr EventMarker kApplicationEventMarker = 0x46565801;
inline constexpr EventMarker kMacroEventMarker = 0x46564d01;

// What a key-event poster posted and when, so that code watching the keyboard can tell our
// events from the user's. Only an event a watcher of ours is still waiting to see is ours: once it
// has been seen, or went where no watcher sees it, a like press is the user's. Thread-safe.
class OwnEventLedger {
  public:
    // Whether a watcher of ours will see a batch of posted keys come back, as the posting guards
    // tell before it goes out.
    enum class Watch : std::uint8_t {
        // No guard runs. Kept until a guard comes, for whoever asks.
        unwatched,
        awaited,
        // Every guard said they go to a window its watcher does not see: not noted.
        elsewhere,
    };

    // How long after posting an event is still recognised as ours.
    static constexpr core::Duration kRecognitionWindow = std::chrono::seconds(2);
    // At most this many events are remembered; the oldest are forgotten first.
    static constexpr std::size_t kCapacity = 512;

    explicit OwnEventLedger(const core::Clock& clock) : clock_(clock) {}

    // An event without a marker, or one that goes elsewhere, is not noted.
    void notePosted(std::uint16_t code, bool down, EventMarker marker = kApplicationEventMarker,
                    Watch watch = Watch::unwatched);
    // Whether a key event seen at `seenAt` is one we posted no earlier than the recognition
    // window before it; the oldest such entry is used up, so each posted event matches once.
    bool claim(std::uint16_t code, bool down, core::MonotonicTime seenAt);
    // The same, telling the marker the event was posted with.
    std::optional<EventMarker> claimMarker(std::uint16_t code, bool down,
                                           core::MonotonicTime seenAt);

    // The posting guards of the poster that keeps this ledger: the poster adds and removes them
    // under its own lock and calls willPost and didPost around each batch. Events noted while no
    // guard ran are forgotten when the first comes (delivered before its watcher could see them),
    // and all when the last goes.
    void addPostingGuard(KeyPostingGuard& guard);
    void removePostingGuard(KeyPostingGuard& guard);
    Watch willPost(EventMarker marker);
    void didPost();

  private:
    struct Entry {
        std::uint16_t code;
        bool down;
        EventMarker marker;
        core::MonotonicTime postedAt;
        bool unwatched;
    };
    void forgetExpired(core::MonotonicTime now);

    const core::Clock& clock_;
    std::mutex mutex_;
    std::deque<Entry> entries_;
    std::mutex guardsMutex_;
    std::vector<KeyPostingGuard*> guards_;
};

}  // namespace farvox::desktop
