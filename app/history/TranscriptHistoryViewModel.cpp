/*
 * Turns archived transcript records and saved recordings into what the history section shows:
 * application summaries, day groups, counts, header and open days. evaluateTranscriptHistory()
 * computes the lists and counts from plain inputs; the view model copies the model's lists, runs
 * it, adjusts the selection and open days, and fires `changed`. The evaluation points into those
 * copies, so readLists() must be followed by reevaluate() before anything uses it. A deletion
 * waits as a request until it is confirmed and then goes to the model; the lists published
 * afterwards come back through refresh().
 */
#include "app/history/TranscriptHistoryViewModel.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <unordered_set>

#include "platform/core/Iso8601.h"
#include "platform/core/Text.h"

namespace farvox::history {

namespace {

// lowest() and not min(), which for a double is the smallest positive number: an end time must win
// the first std::max even when it is negative.
constexpr double kDistantPast = std::numeric_limits<double>::lowest();

// Recordings without an application key share the unknown key. That fallback is static because a
// reference is returned and the evaluation keeps string views of it.
const std::string& applicationKeyOf(const RecordingAssetManifest& manifest) {
    static const std::string unknown = kUnknownApplicationKey;
    return manifest.applicationKey ? *manifest.applicationKey : unknown;
}

// The name unchanged, unless only white space is left of it.
std::optional<std::string> nonBlankName(const std::string& name) {
    return core::trimWhiteSpace(name).empty() ? std::nullopt : std::optional(name);
}

// Stable, so entries that ended at the same moment keep their order in the list.
template <typename Entry>
void sortNewestFirst(std::vector<const Entry*>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry* a, const Entry* b) { return a->endedAt > b->endedAt; });
}

// Numbers the distinct voice sessions 0, 1, 2, ... in the order they are first seen, in one
// open-addressed table sized once: a history holds tens of thousands of sessions, and a node
// per session and per set was most of an evaluation's time.
class SessionNumbering {
  public:
    // `capacity` is the largest number of distinct sessions that may be added. The table gets the
    // first power of two, from 16 up, that is at least twice as large: for 30 sessions 16 grows to
    // 32 and then 64. So at least half the slots stay empty, which number() needs to end its
    // search, and the mask (63 here) can replace a remainder.
    explicit SessionNumbering(std::size_t capacity) {
        std::size_t slots = 16;
        while (slots < capacity * 2) {
            slots *= 2;
        }
        slots_.assign(slots, kEmpty);
        mask_ = slots - 1;
        sessions_.reserve(capacity);
    }

    // The session's number, and whether it was seen now for the first time.
    std::pair<std::uint32_t, bool> number(const core::Uuid& session) {
        // Linear probing: starts at the hashed slot, goes on one by one and wraps through the mask
        // (with 64 slots, 63 is followed by 0). An empty slot proves the session new, because
        // nothing is ever removed.
        for (std::size_t slot = mix(std::hash<core::Uuid>{}(session)) & mask_;;
             slot = (slot + 1) & mask_) {
            const std::uint32_t found = slots_[slot];
            if (found == kEmpty) {
                const auto added = std::uint32_t(sessions_.size());
                slots_[slot] = added;
                sessions_.push_back(session);
                return {added, true};
            }
            if (sessions_[found] == session) {
                return {found, false};
            }
        }
    }

    std::size_t size() const { return sessions_.size(); }

  private:
    // Marks a free slot, so session numbers must stay below it.
    static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

    // Spreads every bit of the hash over the low bits the table uses.
    static std::uint64_t mix(std::uint64_t value) {
        value ^= value >> 33;
        value *= 0xFF51AFD7ED558CCDull;
        // A multiplication carries bits only upwards; this second fold brings the high half back
        // down to where the mask looks.
        value ^= value >> 33;
        return value;
    }

    // A used slot holds an index into sessions_, where the full ID stands for comparison. That
    // index is the session's number.
    std::vector<std::uint32_t> slots_;
    std::vector<core::Uuid> sessions_;
    std::size_t mask_ = 0;
};

}  // namespace

// The prefix keeps targets of different kinds apart even when their IDs or keys are equal.
// std::visit needs an overload for each alternative, so a new kind of target must get one here.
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

// The result holds pointers into `records` and `recordings`, so both must outlive it unchanged.
// Without a selection the day groups cover what ended in the recent window; with one they cover
// that application whatever the age. A selected key that no entry carries counts as no selection.
// Summaries and the total count ignore both window and selection.
TranscriptHistoryEvaluation evaluateTranscriptHistory(
    const std::vector<TranscriptRecord>& records,
    const std::vector<RecordingAssetManifest>& recordings,
    const std::optional<std::string>& selectedApplicationKey, double now,
    const std::string& unknownApplicationName,
    const std::function<int(std::string_view, std::string_view)>& compareNames) {
    TranscriptHistoryEvaluation evaluation;
    const double windowStart = now - kRecentWindowDuration;
    const auto isRecent = [&](double endedAt) { return endedAt >= windowStart; };

    // One pass over each list numbers the applications (in the order first seen: records, then
    // recordings) and the sessions, and notes per session whether it has a record and whether
    // it ended inside the recent window.
    struct Application {
        std::string_view key;
        const TranscriptRecord* firstRecord = nullptr;
        const RecordingAssetManifest* firstRecording = nullptr;
        std::int64_t sessionCount = 0;
        double latestEndedAt = kDistantPast;
    };
    constexpr std::uint32_t kNoApplication = std::numeric_limits<std::uint32_t>::max();
    std::vector<Application> applications;
    // The keys are views of strings in the two lists, or of the static unknown key, so none is
    // copied.
    std::unordered_map<std::string_view, std::uint32_t> applicationNumbers;
    SessionNumbering sessions(records.size() + recordings.size());
    struct Session {
        bool hasRecord = false;
        bool recent = false;
        // The first application the session was counted for; further ones go to `otherPairs`.
        std::uint32_t application = kNoApplication;
    };
    std::vector<Session> sessionStates;
    sessionStates.reserve(records.size() + recordings.size());
    // Holds only pairs beyond a session's first application, so it stays empty while each session
    // keeps to one.
    std::unordered_set<std::uint64_t> otherPairs;
    std::vector<std::uint32_t> recordApplications(records.size());
    std::vector<std::uint32_t> recordingApplications(recordings.size());

    // Counts a session once per application. If one session's entries name applications A, B, A,
    // B, the first counts for A, the second adds a pair and counts for B, the third matches the
    // stored application and the fourth finds its pair present: A and B each get 1.
    const auto note = [&](std::string_view applicationKey, const core::Uuid& sessionID,
                          double endedAt) -> std::pair<std::uint32_t, Session&> {
        const auto [found, added] =
            applicationNumbers.try_emplace(applicationKey, std::uint32_t(applications.size()));
        if (added) {
            applications.push_back({applicationKey});
        }
        const std::uint32_t number = found->second;
        auto& application = applications[number];
        application.latestEndedAt = std::max(application.latestEndedAt, endedAt);
        const auto [session, firstSeen] = sessions.number(sessionID);
        // A state is added exactly when a number is, so the session number indexes sessionStates.
        if (firstSeen) {
            sessionStates.emplace_back();
        }
        auto& state = sessionStates[session];
        // In the pair key the application number fills the high 32 bits and the session number the
        // low 32, so different pairs never collide: application 2 with session 5 gives 2 *
        // 4294967296 + 5 = 8589934597.
        if (state.application == kNoApplication) {
            state.application = number;
            ++application.sessionCount;
        } else if (state.application != number &&
                   otherPairs.insert(std::uint64_t(number) << 32 | session).second) {
            ++application.sessionCount;
        }
        state.recent = state.recent || isRecent(endedAt);
        return {number, state};
    };
    for (std::size_t index = 0; index < records.size(); ++index) {
        const auto& record = records[index];
        auto [number, state] = note(record.applicationKey, record.sessionID, record.endedAt);
        // The pair's second member is a reference, so this writes to sessionStates although the
        // binding is a plain auto.
        state.hasRecord = true;
        recordApplications[index] = number;
        if (!applications[number].firstRecord) {
            applications[number].firstRecord = &record;
        }
        evaluation.hasRecentRecord = evaluation.hasRecentRecord || isRecent(record.endedAt);
    }
    evaluation.recordingsBySessionID.reserve(recordings.size());
    for (std::size_t index = 0; index < recordings.size(); ++index) {
        const auto& recording = recordings[index];
        const auto number =
            note(applicationKeyOf(recording), recording.sessionID, recording.endedAt).first;
        recordingApplications[index] = number;
        if (!applications[number].firstRecording) {
            applications[number].firstRecording = &recording;
        }
        // When a session has several recordings, the first in the list is kept.
        evaluation.recordingsBySessionID.try_emplace(recording.sessionID, &recording);
    }

    auto& summaries = evaluation.applicationSummaries;
    summaries.reserve(applications.size());
    for (const auto& application : applications) {
        const auto* record = application.firstRecord;
        const auto* recording = application.firstRecording;
        // The name comes from the first record, then the first recording, then the bundle
        // identifier, and last from the caller's text for unknown applications. A blank name
        // counts as missing.
        std::optional<std::string> name =
            record ? nonBlankName(record->applicationName) : std::nullopt;
        if (!name && recording && recording->applicationName) {
            name = nonBlankName(*recording->applicationName);
        }
        std::string bundleIdentifier = record ? record->bundleIdentifier
                                       : recording && recording->bundleIdentifier
                                           ? *recording->bundleIdentifier
                                           : std::string();
        // No desktop entry: shown by its identity.
        if (!name) {
            name = nonBlankName(bundleIdentifier);
        }
        summaries.push_back({std::string(application.key), name.value_or(unknownApplicationName),
                             std::move(bundleIdentifier), application.sessionCount,
                             application.latestEndedAt});
    }
    // Latest activity first, equal times by name; if the names tie too, the order first seen
    // remains.
    std::stable_sort(summaries.begin(), summaries.end(), [&](const auto& a, const auto& b) {
        if (a.latestEndedAt != b.latestEndedAt) {
            return a.latestEndedAt > b.latestEndedAt;
        }
        return compareNames(a.name, b.name) < 0;
    });

    std::uint32_t selected = kNoApplication;
    if (selectedApplicationKey) {
        if (const auto found = applicationNumbers.find(*selectedApplicationKey);
            found != applicationNumbers.end()) {
            selected = found->second;
            evaluation.effectiveSelectedApplicationKey = *selectedApplicationKey;
            // Sorting has moved the summaries, so the application number no longer indexes them
            // and the key is searched for.
            for (const auto& summary : summaries) {
                if (summary.id == *selectedApplicationKey) {
                    evaluation.selectedApplicationSummary = summary;
                    break;
                }
            }
        }
    }
    const bool filtered = selected != kNoApplication;

    // Sorted newest first, the entries of a day follow each other in order and the days come in
    // the order of their newest entries.
    std::vector<const TranscriptRecord*> visibleRecords;
    for (std::size_t index = 0; index < records.size(); ++index) {
        const auto& record = records[index];
        if (filtered ? recordApplications[index] == selected : isRecent(record.endedAt)) {
            visibleRecords.push_back(&record);
        }
    }
    sortNewestFirst(visibleRecords);
    // Maps a day to its group's index. The size is taken before the group is added, so records of
    // days D2, D2, D1 go to groups 0, 0, 1. A day that turns up again after another still finds
    // its existing group.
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
    for (std::size_t index = 0; index < recordings.size(); ++index) {
        const auto& recording = recordings[index];
        // A recording is listed by itself only if its session has no record at all, not even under
        // another application or outside the window. Its session was numbered above, so number()
        // only looks it up and the total stays right.
        if ((filtered ? recordingApplications[index] == selected : isRecent(recording.endedAt)) &&
            !sessionStates[sessions.number(recording.sessionID).first].hasRecord) {
            visibleRecordings.push_back(&recording);
        }
    }
    sortNewestFirst(visibleRecordings);
    std::unordered_map<std::string_view, std::size_t> recordingDays;
    for (const auto* recording : visibleRecordings) {
        const auto [found, added] = recordingDays.try_emplace(recording->localDateKey,
                                                              evaluation.recordingDayGroups.size());
        if (added) {
            // The prefix tells this group from the transcript group of the same day, since the
            // open days of both kinds share one set.
            evaluation.recordingDayGroups.push_back(
                {"recording-" + recording->localDateKey, recording->localDateKey, {}});
        }
        evaluation.recordingDayGroups[found->second].assets.push_back(recording);
    }

    // A session with both a record and a recording counts once, and is recent as soon as one of
    // its entries is.
    evaluation.totalSessionCount = std::int64_t(sessions.size());
    evaluation.recentSessionCount =
        std::int64_t(std::count_if(sessionStates.begin(), sessionStates.end(),
                                   [](const Session& session) { return session.recent; }));
    return evaluation;
}

// refresher_ is built from dependencies_, so dependencies_ must be declared before it in the
// class.
TranscriptHistoryViewModel::TranscriptHistoryViewModel(Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      refresher_(dependencies_.mainQueue, [this] { refresh(); }) {
    // Calling an empty std::function throws, so the default must be in place before the first
    // evaluation sorts names.
    if (!dependencies_.compareNames) {
        dependencies_.compareNames = &core::localizedStandardCompare;
    }
    // The signal fires before the model stores the new list, so the handler requests a refresh
    // instead of reading the list here.
    recordsSubscription_ = dependencies_.model.transcriptRecordsChanged.connect(
        [this](const auto&) { refresher_.request(); });
    recordingsSubscription_ = dependencies_.model.recordingAssetsChanged.connect(
        [this](const auto&) { refresher_.request(); });
    readLists();
    reevaluate();
}

// Must be on the same scale as the entries' endedAt, which is compared with a window start derived
// from this.
double TranscriptHistoryViewModel::now() const {
    return core::secondsSinceReferenceDate(dependencies_.mainQueue.clock().now());
}

void TranscriptHistoryViewModel::readLists() {
    records_ = dependencies_.model.transcriptRecords();
    recordings_ = dependencies_.model.recordingAssets();
}

// Reads the clock anew, so entries can drop out of the recent window even when the lists are
// unchanged.
void TranscriptHistoryViewModel::reevaluate() {
    evaluation_ = evaluateTranscriptHistory(
        records_, recordings_, selected_, now(),
        dependencies_.localizedString("statistics.transcripts.unknown_application"),
        dependencies_.compareNames);
}

// Looks at the whole lists, so it holds even when every entry is older than the recent window.
bool TranscriptHistoryViewModel::hasHistory() const {
    return !records_.empty() || !recordings_.empty();
}

std::string TranscriptHistoryViewModel::headerTitle() const {
    return evaluation_.selectedApplicationSummary
               ? evaluation_.selectedApplicationSummary->name
               : dependencies_.localizedString("statistics.transcripts.all_records");
}

// A selected application counts its sessions of any age, the view of all records only the recent
// ones, in line with what the day groups cover.
std::int64_t TranscriptHistoryViewModel::headerCount() const {
    return evaluation_.selectedApplicationSummary ? evaluation_.selectedApplicationSummary->count
                                                  : evaluation_.recentSessionCount;
}

bool TranscriptHistoryViewModel::showsDeleteApplication() const {
    return evaluation_.selectedApplicationSummary.has_value();
}

// With 12 sessions of which 9 are recent, the window hides three that selecting an application can
// show; with 12 of 12 there is nothing more to offer.
bool TranscriptHistoryViewModel::showsViewMoreByApplication() const {
    return !evaluation_.effectiveSelectedApplicationKey &&
           evaluation_.recentSessionCount < evaluation_.totalSessionCount;
}

// Opens the newest day only, in both kinds of group if both have it. Days are compared as text, so
// date keys must sort in date order. The recording group's dateKey is used because its ID carries
// the prefix. Without groups the result is empty.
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
    // Shows the lists as they stand now; what the refresh above brings arrives later through the
    // change signal.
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
    // These copies must be taken before readLists() and reevaluate() replace the state they
    // describe.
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
    // Another effective selection shows other days, so the old open ones are dropped. A
    // synchronization after this keeps the defaults, as they are among the current groups.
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

// The evaluation already ran unfiltered for a key it did not find, so it need not run again.
// Forgetting the key keeps the filter from returning by itself should the application reappear.
void TranscriptHistoryViewModel::clearStaleApplicationSelection() {
    if (selected_ && !evaluation_.effectiveSelectedApplicationKey) {
        selected_.reset();
    }
}

// Drops open days whose group is gone. If none is left, also because the user had closed them all,
// the default days open. std::set_intersection needs sorted input, which both sets provide.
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

// Logs when records are loaded but none is in an open day group; recordings play no part. An empty
// history or a visible record clears the signature, so the same state is logged again if it
// returns later.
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
    // Records in closed groups come first as a reason: only when no group holds a record can the
    // filter or the window be the cause.
    const std::string reason = eligible > 0 ? "date_groups_collapsed"
                               : evaluation_.effectiveSelectedApplicationKey
                                   ? "application_filter_no_match"
                               : evaluation_.hasRecentRecord ? "no_visible_records"
                                                             : "outside_recent_window";
    const std::string key = evaluation_.effectiveSelectedApplicationKey.value_or("all");
    // With 40 records loaded, none recent and no selection this is
    // "outside_recent_window|all|40|0|0". An unchanged signature is not logged twice in a row.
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

// An empty key returns to the recent view of all applications. The open days are reset only if the
// effective selection changes, so choosing the same application again keeps them.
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
    // erase() returns 0 when the day was closed, and then it is opened. Closing the last open day
    // can hide all records, hence the diagnostics.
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
    // The request is taken out before the model is called, so it is no longer pending while the
    // deletion runs and a second confirmation does nothing.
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
        // Asks only for the record's deletion. A recording of the same session, once no record is
        // left for it, appears in the recording groups instead.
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
                // The same mapping as in the evaluation, so this picks the recordings counted
                // under the unknown entry, including those outside the recent window.
                if (applicationKeyOf(manifest) == kUnknownApplicationKey) {
                    model.deleteRecording(manifest);
                }
            }
        } else {
            // An application's entry covers records and recordings alike, so both are deleted, as
            // two separate operations of the model.
            model.deleteTranscriptApplication(application->key);
            model.deleteRecordings(application->key);
        }
    } else {
        model.deleteAllTranscripts();
        model.deleteAllRecordings();
    }
}

}  // namespace farvox::history
