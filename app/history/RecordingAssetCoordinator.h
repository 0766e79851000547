#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/UsageEventSource.h"
#include "app/history/LocalCalendar.h"
#include "app/history/RecordingAssetStore.h"
#include "app/history/VoiceRecordingWriter.h"
#include "platform/core/Clock.h"
#include "platform/core/Logger.h"

namespace farvox::history {

// The application that received a session's dictation.
struct RecordingApplication {
    std::string name;
    std::string bundleIdentifier;
    friend bool operator==(const RecordingApplication&, const RecordingApplication&) = default;
};

struct RecordingSessionStart {
    core::Uuid sessionID;
    core::WallTime startedAt;
    foundation::UsageEventSource source = foundation::UsageEventSource::unknown;
    // The frontmost application at the start: the recording's application until the captured
    // transcript names one.
    std::optional<RecordingApplication> frontmostApplication;
};

// Runs at most one recording at a time: prepares the session folder and a writer when a voice
// session begins, feeds it the session's samples, finishes it when the session ends and commits
// the asset, and records which application received the dictation, before or after the commit.
// Never fails towards its caller; failures are logged.
class RecordingAssetCoordinator {
  public:
    using WriterFactory =
        std::function<std::shared_ptr<VoiceRecordingWriter>(const std::filesystem::path&)>;

    struct Dependencies {
        RecordingAssetStore& store;
        // Whether recording is switched on (the original-audio recording preference).
        std::function<bool()> isEnabled;
        // Each committed manifest; called on the writer's queue.
        std::function<void(const RecordingAssetManifest&)> onCommit;
        core::Logger& logger;
        const core::Clock& clock;
        std::function<LocalCalendar()> calendar = &LocalCalendar::current;
        // Default: VoiceRecordingWriter::create with the media plugin's FFmpeg encoder and its
        // own queue.
        WriterFactory makeWriter;
    };

    explicit RecordingAssetCoordinator(Dependencies dependencies);
    ~RecordingAssetCoordinator();
    RecordingAssetCoordinator(const RecordingAssetCoordinator&) = delete;
    RecordingAssetCoordinator& operator=(const RecordingAssetCoordinator&) = delete;

    void beginSession(const RecordingSessionStart& start);
    void append(std::vector<std::int16_t> samples);
    // Reasons: "session_end", "app_stop", "feature_disabled", "superseded".
    void finishSession(core::WallTime endedAt, const std::string& reason);
    void attachApplicationMetadata(const core::Uuid& sessionID, const std::string& applicationName,
                                   const std::string& bundleIdentifier);
    bool isRecording() const;

  private:
    struct ActiveSession {
        RecordingAssetDraft draft;
        std::shared_ptr<VoiceRecordingWriter> writer;
    };
    struct Shared {
        RecordingAssetStore& store;
        std::function<bool()> isEnabled;
        std::function<void(const RecordingAssetManifest&)> onCommit;
        core::Logger& logger;
        const core::Clock& clock;
        std::function<LocalCalendar()> calendar;
        WriterFactory makeWriter;

        mutable std::mutex mutex;
        std::optional<ActiveSession> activeSession;
        std::map<core::Uuid, RecordingApplication> pendingApplicationMetadata;
    };

    static void commitFinished(const std::shared_ptr<Shared>& shared,
                               const RecordingAssetDraft& draft, core::WallTime endedAt,
                               const std::string& reason);

    std::shared_ptr<Shared> shared_;
};

}  // namespace farvox::history
