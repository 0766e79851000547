#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "app/history/TranscriptHistoryModel.h"
#include "platform/core/Coalescer.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"

namespace farvox::history {

// One application of the history.
struct TranscriptApplicationSummary {
    std::string id;  // the application key
    std::string name;
    std::string bundleIdentifier;  // empty when none is known
    // Distinct voice sessions: a record and the recording of its session count once.
    std::int64_t count = 0;
    // Seconds since the reference date of the newest record or recording.
    double latestEndedAt = 0;
    friend bool operator==(const TranscriptApplicationSummary&,
                           const TranscriptApplicationSummary&) = default;
};

// The visible records of one local day, newest first. The records point into the list the
// groups were made from.
struct TranscriptDayGroup {
    std::string id;  // the day key
    std::vector<const TranscriptRecord*> records;
};

// The visible recordings of one local day that have no transcript record, newest first.
struct RecordingDayGroup {
    std::string id;  // "recording-" and the day key
    std::string dateKey;
    std::vector<const RecordingAssetManifest*> assets;
};

// A deletion that waits for the user's confirmation.
struct TranscriptDeletionRequest {
    struct Record {
        TranscriptRecord record;
    };
    struct Recording {
        RecordingAssetManifest manifest;
    };
    struct Application {
        std::string key;
        std::string name;
    };
    struct All {};
    std::variant<Record, Recording, Application, All> target;

    // "record-"/"recording-" and the upper-case UUID, "application-" and the key, or "all".
    std::string id() const;
};

// Everything the section shows that follows from the two lists, the selection and the time.
// Pointers point into the lists it was made from and stay valid while those do.
struct TranscriptHistoryEvaluation {
    std::vector<TranscriptApplicationSummary> applicationSummaries;
    std::optional<std::string> effectiveSelectedApplicationKey;
    std::optional<TranscriptApplicationSummary> selectedApplicationSummary;
    std::vector<TranscriptDayGroup> transcriptDayGroups;
    std::vector<RecordingDayGroup> recordingDayGroups;
    std::unordered_map<core::Uuid, const RecordingAssetManifest*> recordingsBySessionID;
    std::int64_t totalSessionCount = 0;
    std::int64_t recentSessionCount = 0;
    // Whether any record of the lists lies inside the recent window.
    bool hasRecentRecord = false;
};

// Seven days of 86,400 s: without a selected application, entries that ended this long ago or
// less are shown.
inline constexpr double kRecentWindowDuration = 604'800;
// The application key of recordings that carry none.
inline constexpr const char* kUnknownApplicationKey = "__unknown__";

// Evaluates the history at `now` (seconds since the reference date). `unknownApplicationName`
// names an application without a name; `compareNames` orders names (as strcmp's sign).
TranscriptHistoryEvaluation evaluateTranscriptHistory(
    const std::vector<TranscriptRecord>& records,
    const std::vector<RecordingAssetManifest>& recordings,
    const std::optional<std::string>& selectedApplicationKey, double now,
    const std::string& unknownApplicationName,
    const std::function<int(std::string_view, std::string_view)>& compareNames);

// The state of the transcript history section and what it derives from the model's lists: the
// application filter, the expanded days, the deletion awaiting confirmation, and the runtime-log
// line written when loaded records are not on screen. It follows the model's changes on the main
// queue (coalesced, then read afresh into lists of its own, so its evaluation never points into
// a list the model has replaced) and publishes `changed` after each.
class TranscriptHistoryViewModel {
  public:
    struct Dependencies {
        TranscriptHistoryModel& model;
        // The main queue; its clock gives the time the recent window is measured from.
        core::Scheduler& mainQueue;
        // The text of a localisation key (LocalizationStore::string).
        std::function<std::string(std::string_view)> localizedString;
        core::Logger& logger;
        std::function<int(std::string_view, std::string_view)> compareNames;
    };

    explicit TranscriptHistoryViewModel(Dependencies dependencies);

    const TranscriptHistoryEvaluation& evaluation() const { return evaluation_; }
    const std::optional<std::string>& selectedApplicationKey() const { return selected_; }
    bool isApplicationSwitcherExpanded() const { return switcherExpanded_; }
    const std::set<std::string>& expandedDayKeys() const { return expanded_; }
    const std::optional<TranscriptDeletionRequest>& deletionRequest() const {
        return deletionRequest_;
    }
    const std::optional<std::string>& lastDisplayDiagnosticSignature() const {
        return lastSignature_;
    }

    // What the section shows.
    bool hasHistory() const;
    std::string headerTitle() const;
    std::int64_t headerCount() const;
    bool showsDeleteApplication() const;
    bool showsViewMoreByApplication() const;
    // The ids of the groups that are expanded by default: the newest day's.
    std::set<std::string> defaultExpandedDayKeys() const;

    // The section comes on screen.
    void handleAppear();
    // The switcher's chips: an application's key, or none for all applications.
    void selectApplication(std::optional<std::string> key);
    void toggleApplicationSwitcher();
    void expandApplicationSwitcher();
    void toggleDayGroup(const std::string& id);
    // A delete button; nothing is deleted until the request is confirmed.
    void requestDeletion(TranscriptDeletionRequest request);
    void confirmDeletion();
    void cancelDeletion();

    // After every change of what the section shows.
    core::Signal<> changed;

  private:
    void readLists();
    void reevaluate();
    void refresh();
    void clearStaleApplicationSelection();
    void synchronizeExpandedDayKeys();
    void logDisplayDiagnosticsIfNeeded();
    void performDeletion(const TranscriptDeletionRequest& request);
    double now() const;

    Dependencies dependencies_;
    std::optional<std::string> selected_;
    bool switcherExpanded_ = false;
    std::set<std::string> expanded_;
    std::optional<TranscriptDeletionRequest> deletionRequest_;
    std::optional<std::string> lastSignature_;
    // The model's lists as last read; the evaluation points into them.
    std::vector<TranscriptRecord> records_;
    std::vector<RecordingAssetManifest> recordings_;
    TranscriptHistoryEvaluation evaluation_;
    core::Coalescer refresher_;
    core::Subscription recordsSubscription_;
    core::Subscription recordingsSubscription_;
};

}  // namespace farvox::history
