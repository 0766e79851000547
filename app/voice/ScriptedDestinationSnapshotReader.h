#pragma once

#include <map>

#include "app/voice/VoiceInputDestinationCoordinator.h"
#include "platform/core/Clock.h"

namespace farvox::voice {

// A focus that changes on a timetable, for tests and benchmarks: each entry holds from its time
// until the next one. Without trust it answers as the real reader does then: the frontmost
// application alone, every other field at its default.
class ScriptedDestinationSnapshotReader final : public VoiceInputDestinationSnapshotReader {
  public:
    explicit ScriptedDestinationSnapshotReader(const core::Clock& clock) : clock_(clock) {}

    // From `at` on the focus is `snapshot` (before the first entry: nothing is known).
    void focusAt(core::MonotonicTime at, VoiceInputDestinationSnapshot snapshot) {
        timetable_[at] = std::move(snapshot);
    }
    void setTrusted(bool trusted) { trusted_ = trusted; }
    int reads() const { return reads_; }

    VoiceInputDestinationSnapshot readDestinationSnapshot() override {
        ++reads_;
        auto entry = timetable_.upper_bound(clock_.monotonicNow());
        if (entry == timetable_.begin()) {
            return {};
        }
        const auto& current = std::prev(entry)->second;
        if (!trusted_) {
            return {.bundleIdentifier = current.bundleIdentifier};
        }
        return current;
    }

  private:
    const core::Clock& clock_;
    std::map<core::MonotonicTime, VoiceInputDestinationSnapshot> timetable_;
    bool trusted_ = true;
    int reads_ = 0;
};

}  // namespace farvox::voice
