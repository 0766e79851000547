#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/foundation/UsageEventSource.h"
#include "app/history/FocusedTextReader.h"
#include "app/history/TranscriptTextChange.h"
#include "platform/core/Clock.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Uuid.h"

namespace farvox::history {

// The text a dictation put into a field, with the session it belongs to. The text is never
// empty, at most 8,000 characters (grapheme clusters) long, and exactly as inserted: untrimmed.
struct CapturedTranscript {
    core::Uuid sessionID;
    core::WallTime startedAt;
    core::WallTime endedAt;
    std::string applicationName;   // empty when the application has no name
    std::string bundleIdentifier;  // empty when the application has no desktop-file ID
    foundation::UsageEventSource source = foundation::UsageEventSource::unknown;
    std::string text;

    friend bool operator==(const CapturedTranscript&, const CapturedTranscript&) = default;
};

// How long the capture waits, in seconds.
struct TranscriptCaptureTimings {
    // How long after voice start the first usable reading of the focused field may still come.
    double initialSnapshotTimeout = 1.25;
    // Between two attempts at the first reading, and between two polls.
    double pollInterval = 0.125;
    // How long the field's text must stay the same before the capture counts as finished.
    double stableDuration = 0.9;
    // How long polling may run, from its start.
    double totalTimeout = 8.0;
};

// Finds out which text the user's dictation tool typed into the focused field during a voice
// session. At voice start it remembers the field (its identity, text and selection); after voice
// end it reads the field every poll interval until the text has settled with the caret right
// after the insertion, and hands the inserted text on. It never changes the field, refuses the
// fields the reader calls unsafe, follows one session at a time, gives up after the total time
// and logs one "TRANSCRIPT CAPTURE" line per decision. Lives on the main queue: every call and
// every scheduled step runs there.
class TranscriptCaptureCoordinator {
  public:
    static constexpr std::size_t kMaximumCharacters = 8000;

    using SnapshotReader = std::function<std::optional<TranscriptCaptureSnapshot>()>;

    struct Dependencies {
        // Whether capture is switched on (the local history or the recording of voice).
        std::function<bool()> isEnabled;
        // Runs the retries, polls and the time-out; its monotonic clock times them.
        core::Scheduler& mainQueue;
        SnapshotReader snapshot;
        // Once per saved session, never for a canceled or skipped one.
        std::function<void(const CapturedTranscript&)> onCapture;
        core::Logger& logger;
        TranscriptCaptureTimings timings = {};
        // A session skipped because no focused field could be read in time.
        std::function<void()> onUnreadableField;
    };

    explicit TranscriptCaptureCoordinator(Dependencies dependencies);
    // Ends any session silently: nothing scheduled runs afterwards.
    ~TranscriptCaptureCoordinator();
    TranscriptCaptureCoordinator(const TranscriptCaptureCoordinator&) = delete;
    TranscriptCaptureCoordinator& operator=(const TranscriptCaptureCoordinator&) = delete;

    // At the start of every voice session: ends the session before (saving what it found when
    // its voice had ended) and remembers the focused field.
    void beginSession(const core::Uuid& sessionID, core::WallTime startedAt,
                      foundation::UsageEventSource source);
    // When the voice session ends: polling starts.
    void finishSession(core::WallTime endedAt);
    // Ends any session without saving; logs the reason when there was one.
    void cancel(const std::string& reason);

  private:
    struct PendingSession {
        core::Uuid id;
        std::int64_t generation = 0;
        core::WallTime startedAt;
        foundation::UsageEventSource source = foundation::UsageEventSource::unknown;
        core::MonotonicTime snapshotDeadline;
        std::optional<core::WallTime> endedAt;
    };
    struct ActiveSession {
        core::Uuid id;
        std::int64_t generation = 0;
        core::WallTime startedAt;
        foundation::UsageEventSource source = foundation::UsageEventSource::unknown;
        TranscriptCaptureSnapshot target;
        std::optional<core::WallTime> endedAt;
        std::optional<std::string> stableText;
        std::optional<core::MonotonicTime> stableSince;
        std::optional<TranscriptTextChange> acceptedChange;
        bool loggedSnapshotUnavailableAfterFinish = false;
    };

    void supersedeExistingSession();
    void retryInitialSnapshot(std::int64_t generation);
    void activate(const PendingSession& pending, TranscriptCaptureSnapshot target, bool isRetry);
    void startPolling(std::int64_t generation);
    void handleTimeout(std::int64_t generation);
    void poll(std::int64_t generation);
    void scheduleNextPoll(std::int64_t generation);
    void saveOrCancel(const std::string& reason);
    std::optional<ActiveSession> finalSnapshotAttempt(const ActiveSession& session);
    std::optional<TranscriptTextChange> validChange(
        const ActiveSession& session, const TranscriptCaptureSnapshot& snapshot) const;
    void complete(const ActiveSession& session, const std::string& reason);
    void resetSessionState();
    core::ScheduledTask schedule(double delaySeconds,
                                 void (TranscriptCaptureCoordinator::*step)(std::int64_t),
                                 std::int64_t generation);
    core::MonotonicTime now() const;
    void log(const std::string& line);

    Dependencies dependencies_;
    std::int64_t generation_ = 0;
    std::optional<PendingSession> pendingSession_;
    std::optional<ActiveSession> activeSession_;
    core::ScheduledTask initialSnapshotTask_;
    core::ScheduledTask pollTask_;
    core::ScheduledTask timeoutTask_;
};

}  // namespace farvox::history
