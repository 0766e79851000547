#include "app/history/TranscriptHistoryViewModel.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <unordered_set>

#include "platform/core/Iso8601.h"
#include "platform/core/Text.h"

namespace farvox::history {

namespace {

constexpr double kDistantPast = std::numeric_limits<double>::lowest();

const std::string& applicationKeyOf(const RecordingAssetManifest& manifest) {
    static const std::string unknown = kUnknownApplicationKey;
    return manifest.applicationKey ? *manifest.applicationKey : unknown;
}

// The name unchanged, unless only white space is left of it.
std::optional<std::string> nonBlankName(const std::string& name) {
    return core::trimWhiteSpace(name).empty() ? std::nullopt : std::optional(name);
}

template <typename Entry>
void sortNewestFirst(std::vector<const Entry*>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry* a, const Entry* b) { return a->endedAt > b->endedAt; });
}

std::vector<TranscriptApplicationSummary> summarize(
    const std::vector<TranscriptRecord>& records,
    const std::vector<RecordingAssetManifest>& recordings, const std::string& unknownName,
    const std::function<int(std::string_view, std::string_view)>& compareNames) {
    struct Application {
        const TranscriptRecord* firstRecord = nullptr;
        const RecordingAssetManifest* firstRecording = nullptr;
        std::unordered_set<core::Uuid> sessions;
        double latestEndedAt = kDistantPast;
    };
    std::unordered_map<std::string, std::size_t> indexOf;
    std::vector<std::pair<std::string, Application>> applications;
    const auto entry = [&](const std::string& key) -> Application& {
        const auto [found, added] = indexOf.try_emplace(key, applications.size());
        if (added) {
            applications.emplace_back(key, Application{});
        }
        return applications[found->second].second;
    };
    for (const auto& record : records) {
        auto& application = entry(record.applicationKey);
        if (!application.firstRecord) {
            application.firstRecord = &record;
        }
        application.sessions.insert(record.sessionID);
        application.latestEndedAt = std::max(application.latestEndedAt, record.endedAt);
    }
    for (const auto& recording : recordings) {
        auto& application = entry(applicationKeyOf(recording));
        if (!application.firstRecording) {
            application.firstRecording = &recording;
        }
        application.sessions.insert(recording.sessionID);
        application.latestEndedAt = std::max(application.latestEndedAt, recording.endedAt);
    }
    std::vector<TranscriptApplicationSummary> summaries;
    summaries.reserve(applications.size());
    for (const auto& [key, application] : applications) {
        const auto* record = application.firstRecord;
        const auto* recording = application.firstRecording;
        std::optional<std::string> name =
            record ? nonBlankName(record->applicationName) : std::nullopt;
        if (!name && recording && recording->applicationName) {
            name = nonBlankName(*recording->applicationName);
        }
        std::string bundleIdentifier = record ? record->bundleIdentifier
                                       : recording && recording->bundleIdentifier
                                           ? *recording->bundleIdentifier
                                           : std::string();
        summaries.push_back({key, name.value_or(unknownName), std::move(bundleIdentifier),
                             std::int64_t(application.sessions.size()), application.latestEndedAt});
    }
    std::stable_sort(summaries.begin(), summaries.end(), [&](const auto& a, const auto& b) {
        if (a.latestEndedAt != b.latestEndedAt) {
            return a.latestEndedAt > b.latestEndedAt;
        }
        return compareNames(a.name, b.name) < 0;
    });
    return summaries;
}

}  // namespace

std::string TranscriptDeletionRequest::id() const {
    struct Identify {
        std::string operator()(const Record& r) const { return "record-" + r.record.id.toString(); }
        std::string operator()(const Recording& r) const {
            return "recording-" + r.manifest.id.toString();
        }
        std::string operator()(const Application& a) const { return "application-" + a.key; }
        std::string operator()(const All&) const { return "all"; }
    };
    return std::visit(Identify{}, target);
}

TranscriptHistoryEvaluation evaluateTranscriptHistory(
    const std::vector<TranscriptRecord>& records,
    const std::vector<RecordingAssetManifest>& recordings,
    const std::optional<std::string>& selectedApplicationKey, double now,
    const std::string& unknownApplicationName,
    const std::function<int(std::string_view, std::string_view)>& compareNames) {
    TranscriptHistoryEvaluation evaluation;
    const double windowStart = now - kRecentWindowDuration;
    const auto isRecent = [&](double endedAt) { return endedAt >= windowStart; };

    evaluation.applicationSummaries =
        summarize(records, recordings, unknownApplicationName, compareNames);
    if (selectedApplicationKey) {
        for (const auto& summary : evaluation.applicationSummaries) {
            if (summary.id == *selectedApplicationKey) {
                evaluation.effectiveSelectedApplicationKey = summary.id;
                evaluation.selectedApplicationSummary = summary;
                break;
            }
        }
    }
    const auto& key = evaluation.effectiveSelectedApplicationKey;

    // Sorted newest first, the entries of a day follow each other in order and the days come in
    // the order of their newest entries.
    std::vector<const TranscriptRecord*> visibleRecords;
    std::unordered_set<core::Uuid> transcriptSessions;
    std::unordered_set<core::Uuid> allSessions;
    std::unordered_set<core::Uuid> recentSessions;
    for (const auto& record : records) {
        transcriptSessions.insert(record.sessionID);
        allSessions.insert(record.sessionID);
        const bool recent = isRecent(record.endedAt);
        evaluation.hasRecentRecord = evaluation.hasRecentRecord || recent;
        if (recent) {
            recentSessions.insert(record.sessionID);
        }
        if (key ? record.applicationKey == *key : recent) {
            visibleRecords.push_back(&record);
        }
    }
    sortNewestFirst(visibleRecords);
    std::unordered_map<std::string_view, std::size_t> transcriptDays;
    for (const auto* record : visibleRecords) {
        const auto [found, added] =
            transcriptDays.try_emplace(record->localDateKey, evaluation.transcriptDayGroups.size());
        if (added) {
            evaluation.transcriptDayGroups.push_back({record->localDateKey, {}});
        }
        evaluation.transcriptDayGroups[found->second].records.push_back(record);
    }

    std::vector<const RecordingAssetManifest*> visibleRecordings;
    for (const auto& recording : recordings) {
        evaluation.recordingsBySessionID.try_emplace(recording.sessionID, &recording);
        allSessions.insert(recording.sessionID);
        const bool recent = isRecent(recording.endedAt);
        if (recent) {
            recentSessions.insert(recording.sessionID);
        }
        if ((key ? applicationKeyOf(recording) == *key : recent) &&
            !transcriptSessions.contains(recording.sessionID)) {
            visibleRecordings.push_back(&recording);
        }
    }
    sortNewestFirst(visibleRecordings);
    std::unordered_map<std::string_view, std::size_t> recordingDays;
    for (const auto* recording : visibleRecordings) {
        const auto [found, added] = recordingDays.try_emplace(recording->localDateKey,
                                                              evaluation.recordingDayGroups.size());
        if (added) {
            evaluation.recordingDayGroups.push_back(
                {"recording-" + recording->localDateKey, recording->localDateKey, {}});
        }
        evaluation.recordingDayGroups[found->second].assets.push_back(recording);
    }

    evaluation.totalSessionCount = std::int64_t(allSessions.size());
    evaluation.recentSessionCount = std::int64_t(recentSessions.size());
    return evaluation;
}

TranscriptHistoryViewModel::TranscriptHistoryViewModel(Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      refresher_(dependencies_.mainQueue, [this] { refresh(); }) {
    if (!dependencies_.compareNames) {
        dependencies_.compareNames = &core::localizedStandardCompare;
    }
    recordsSubscription_ = dependencies_.model.transcriptRecordsChanged.connect(
        [this](const auto&) { refresher_.request(); });
    recordingsSubscription_ = dependencies_.model.recordingAssetsChanged.connect(
        [this](const auto&) { refresher_.request(); });
    readLists();
    reevaluate();
}

double TranscriptHistoryViewModel::now() const {
    return core::secondsSinceReferenceDate(dependencies_.mainQueue.clock().now());
}

void TranscriptHistoryViewModel::readLists() {
    records_ = dependencies_.model.transcriptRecords();
    recordings_ = dependencies_.model.recordingAssets();
}

void TranscriptHistoryViewModel::reevaluate() {
    evaluation_ = evaluateTranscriptHistory(
        records_, recordings_, selected_, now(),
        dependencies_.localizedString("statistics.transcripts.unknown_application"),
        dependencies_.compareNames);
}

bool TranscriptHistoryViewModel::hasHistory() const {
    return !records_.empty() || !recordings_.empty();
}

std::string TranscriptHistoryViewModel::headerTitle() const {
    return evaluation_.selectedApplicationSummary
               ? evaluation_.selectedApplicationSummary->name
               : dependencies_.localizedString("statistics.transcripts.all_records");
}

std::int64_t TranscriptHistoryViewModel::headerCount() const {
    return evaluation_.selectedApplicationSummary ? evaluation_.selectedApplicationSummary->count
                                                  : evaluation_.recentSessionCount;
}

bool TranscriptHistoryViewModel::showsDeleteApplication() const {
    return evaluation_.selectedApplicationSummary.has_value();
}

bool TranscriptHistoryViewModel::showsViewMoreByApplication() const {
    return !evaluation_.effectiveSelectedApplicationKey &&
           evaluation_.recentSessionCount < evaluation_.totalSessionCount;
}

std::set<std::string> TranscriptHistoryViewModel::defaultExpandedDayKeys() const {
    std::optional<std::string> transcriptDay;
    std::optional<std::string> recordingDay;
    if (!evaluation_.transcriptDayGroups.empty()) {
        transcriptDay = evaluation_.transcriptDayGroups.front().id;
    }
    if (!evaluation_.recordingDayGroups.empty()) {
        recordingDay = evaluation_.recordingDayGroups.front().dateKey;
    }
    const std::string latest = std::max(transcriptDay.value_or(""), recordingDay.value_or(""));
    std::set<std::string> keys;
    if (transcriptDay && *transcriptDay == latest) {
        keys.insert(*transcriptDay);
    }
    if (recordingDay && *recordingDay == latest) {
        keys.insert("recording-" + *recordingDay);
    }
    return keys;
}

void TranscriptHistoryViewModel::handleAppear() {
    dependencies_.model.observeHistorySettings();
    dependencies_.model.refreshRecordingAssets();
    readLists();
    reevaluate();
    clearStaleApplicationSelection();
    synchronizeExpandedDayKeys();
    logDisplayDiagnosticsIfNeeded();
    changed.notify();
}

// The model published new lists: the reactions of the section run, the state they change
// first, then the diagnostics once on the state they leave.
void TranscriptHistoryViewModel::refresh() {
    const auto ids = [](const auto& groups) {
        std::vector<std::string> ids;
        for (const auto& group : groups) {
            ids.push_back(group.id);
        }
        return ids;
    };
    const auto summaries = ids(evaluation_.applicationSummaries);
    const auto effective = evaluation_.effectiveSelectedApplicationKey;
    const auto transcriptDays = ids(evaluation_.transcriptDayGroups);
    const auto recordingDays = ids(evaluation_.recordingDayGroups);
    const std::size_t previousRecordCount = records_.size();
    readLists();
    reevaluate();

    if (ids(evaluation_.applicationSummaries) != summaries) {
        clearStaleApplicationSelection();
    }
    if (evaluation_.effectiveSelectedApplicationKey != effective) {
        expanded_ = defaultExpandedDayKeys();
    }
    if (records_.size() != previousRecordCount ||
        ids(evaluation_.transcriptDayGroups) != transcriptDays ||
        ids(evaluation_.recordingDayGroups) != recordingDays) {
        synchronizeExpandedDayKeys();
    }
    logDisplayDiagnosticsIfNeeded();
    changed.notify();
}

void TranscriptHistoryViewModel::clearStaleApplicationSelection() {
    if (selected_ && !evaluation_.effectiveSelectedApplicationKey) {
        selected_.reset();
    }
}

void TranscriptHistoryViewModel::synchronizeExpandedDayKeys() {
    std::set<std::string> valid;
    for (const auto& group : evaluation_.transcriptDayGroups) {
        valid.insert(group.id);
    }
    for (const auto& group : evaluation_.recordingDayGroups) {
        valid.insert(group.id);
    }
    std::set<std::string> kept;
    std::set_intersection(expanded_.begin(), expanded_.end(), valid.begin(), valid.end(),
                          std::inserter(kept, kept.end()));
    expanded_ = kept.empty() ? defaultExpandedDayKeys() : std::move(kept);
}

void TranscriptHistoryViewModel::logDisplayDiagnosticsIfNeeded() {
    const auto loaded = records_.size();
    if (loaded == 0) {
        lastSignature_.reset();
        return;
    }
    std::size_t eligible = 0;
    std::size_t displayed = 0;
    for (const auto& group : evaluation_.transcriptDayGroups) {
        eligible += group.records.size();
        if (expanded_.contains(group.id)) {
            displayed += group.records.size();
        }
    }
    if (displayed > 0) {
        lastSignature_.reset();
        return;
    }
    const std::string reason = eligible > 0 ? "date_groups_collapsed"
                               : evaluation_.effectiveSelectedApplicationKey
                                   ? "application_filter_no_match"
                               : evaluation_.hasRecentRecord ? "no_visible_records"
                                                             : "outside_recent_window";
    const std::string key = evaluation_.effectiveSelectedApplicationKey.value_or("all");
    const std::string signature = reason + "|" + key + "|" + std::to_string(loaded) + "|" +
                                  std::to_string(eligible) + "|" + std::to_string(displayed);
    if (lastSignature_ == signature) {
        return;
    }
    lastSignature_ = signature;
    dependencies_.logger.log("TRANSCRIPT HISTORY display_failed reason=" + reason +
                             " application_key=" + key + " loaded_count=" + std::to_string(loaded) +
                             " eligible_count=" + std::to_string(eligible) +
                             " displayed_count=" + std::to_string(displayed));
}

void TranscriptHistoryViewModel::selectApplication(std::optional<std::string> key) {
    const auto effective = evaluation_.effectiveSelectedApplicationKey;
    selected_ = std::move(key);
    reevaluate();
    if (evaluation_.effectiveSelectedApplicationKey != effective) {
        expanded_ = defaultExpandedDayKeys();
    }
    logDisplayDiagnosticsIfNeeded();
    changed.notify();
}

void TranscriptHistoryViewModel::toggleApplicationSwitcher() {
    switcherExpanded_ = !switcherExpanded_;
    changed.notify();
}

void TranscriptHistoryViewModel::expandApplicationSwitcher() {
    switcherExpanded_ = true;
    changed.notify();
}

void TranscriptHistoryViewModel::toggleDayGroup(const std::string& id) {
    if (!expanded_.erase(id)) {
        expanded_.insert(id);
    }
    logDisplayDiagnosticsIfNeeded();
    changed.notify();
}

void TranscriptHistoryViewModel::requestDeletion(TranscriptDeletionRequest request) {
    deletionRequest_ = std::move(request);
    changed.notify();
}

void TranscriptHistoryViewModel::confirmDeletion() {
    if (!deletionRequest_) {
        return;
    }
    const auto request = std::move(*deletionRequest_);
    deletionRequest_.reset();
    performDeletion(request);
    changed.notify();
}

void TranscriptHistoryViewModel::cancelDeletion() {
    deletionRequest_.reset();
    changed.notify();
}

void TranscriptHistoryViewModel::performDeletion(const TranscriptDeletionRequest& request) {
    auto& model = dependencies_.model;
    if (const auto* record = std::get_if<TranscriptDeletionRequest::Record>(&request.target)) {
        model.deleteTranscriptRecord(record->record);
    } else if (const auto* recording =
                   std::get_if<TranscriptDeletionRequest::Recording>(&request.target)) {
        model.deleteRecording(recording->manifest);
    } else if (const auto* application =
                   std::get_if<TranscriptDeletionRequest::Application>(&request.target)) {
        if (application->key == kUnknownApplicationKey) {
            // The entry lists the recordings that carry no application key, which a deletion
            // by key never matches, and no transcript record ever has this key: its recordings
            // go one by one.
            const auto listed = recordings_;  // a deletion may publish a new list
            for (const auto& manifest : listed) {
                if (applicationKeyOf(manifest) == kUnknownApplicationKey) {
                    model.deleteRecording(manifest);
                }
            }
        } else {
            model.deleteTranscriptApplication(application->key);
            model.deleteRecordings(application->key);
        }
    } else {
        model.deleteAllTranscripts();
        model.deleteAllRecordings();
    }
}

}  // namespace farvox::history
