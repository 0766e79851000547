/*
 * Keeps the local history of transcripts and audio recordings and handles playback, export and
 * deletion of recordings. Captured transcripts become archive records, and archive changes run on
 * their own queue, which then reloads the records and posts them to the main queue for publishing.
 * Recordings follow a similar path through the recording list queue. Work that crosses queues
 * carries a guard token or a guarded callback, so a late result is dropped instead of reaching a
 * model that is gone. Store failures are caught here; most leave the last published list in place
 * and write a log line.
 */
#include <algorithm>
#include <cmath>
#include <system_error>

#include "app/history/ApplicationKey.h"
#include "app/history/LocalCalendar.h"
#include "app/model/BridgeAppModel.h"
#include "platform/core/RawValueTable.h"
#include "platform/core/Text.h"

namespace farvox::model {

namespace {

// A time 978,307,260 seconds after the epoch gives 60.0; times before the reference date come out
// negative. Fractions of a second are kept.
double referenceSeconds(core::WallTime time) {
    // Seconds since 2001-01-01 00:00:00 UTC.
    constexpr double kReferenceOffset = 978'307'200.0;
    return std::chrono::duration<double>(time.time_since_epoch()).count() - kReferenceOffset;
}

// Tests fixed ASCII characters, independent of the locale, so bytes of multi-byte UTF-8 characters
// never match and trimming cannot cut one apart.
bool isTrimmable(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int64_t roundHalfAway(double value) {
    return static_cast<std::int64_t>(std::round(value));
}

// The player refused to start.
struct PlayerRejected final : std::runtime_error {
    // A type of its own lets playRecording tell a refused start from errors thrown by the store or
    // the player.
    PlayerRejected() : std::runtime_error("player rejected") {}
};

}  // namespace

history::TranscriptCaptureCoordinator& BridgeAppModel::transcriptCaptureCoordinator() {
    // Built on first use, so callers must go through this accessor rather than the member, which
    // may still be null.
    if (!transcriptCaptureCoordinator_) {
        const auto token = guard_.token();
        transcriptCaptureCoordinator_ = std::make_unique<history::TranscriptCaptureCoordinator>(
            history::TranscriptCaptureCoordinator::Dependencies{
                [this, token] {
                    // Audio recording alone is enough to keep capture running, because
                    // handleCapturedTranscript also supplies the application details for the
                    // recording. The token is tested first, so settings_ is not read once it has
                    // expired.
                    return token && (settings_.localTranscriptHistoryEnabled() ||
                                     settings_.localOriginalAudioRecordingEnabled());
                },
                mainQueue_,
                [reader = &deps_.focusedTextReader] { return reader->readFocusedTextSnapshot(); },
                guard_.wrap([this](const history::CapturedTranscript& capture) {
                    handleCapturedTranscript(capture);
                }),
                logger_,
                {1.25, 0.125, 0.9, 8.0},
                guard_.wrap([this] { noteUnreadableApplication(); })});
    }
    return *transcriptCaptureCoordinator_;
}

history::RecordingAssetCoordinator& BridgeAppModel::recordingAssetCoordinator() {
    if (!recordingAssetCoordinator_) {
        const auto token = guard_.token();
        // Commits arrive on the writer's queue; the list is refreshed from the main queue.
        auto onCommit = [this, token, &queue = mainQueue_](const history::RecordingAssetManifest&) {
            // The queue is captured on its own, so the writer's thread reaches it without going
            // through this. The token is tested only once the work has arrived on the main queue.
            queue.post([this, token] {
                if (token) {
                    refreshRecordingAssets();
                }
            });
        };
        recordingAssetCoordinator_ = std::make_unique<history::RecordingAssetCoordinator>(
            history::RecordingAssetCoordinator::Dependencies{
                deps_.recordingAssetStore,
                [this, token] { return token && settings_.localOriginalAudioRecordingEnabled(); },
                std::move(onCommit), logger_, mainQueue_.clock(), deps_.localCalendar,
                deps_.makeRecordingWriter});
    }
    return *recordingAssetCoordinator_;
}

// Adds the frontmost application to the published list of applications whose text could not be
// read. The bundle identifier stands in for a blank name, and a name already listed, or no usable
// name at all, publishes nothing.
void BridgeAppModel::noteUnreadableApplication() {
    const auto frontmost = deps_.frontmostApplication ? deps_.frontmostApplication() : std::nullopt;
    if (!frontmost) {
        return;
    }
    auto name = core::trimWhiteSpace(frontmost->name);
    if (name.empty()) {
        name = core::trimWhiteSpace(frontmost->bundleIdentifier);
    }
    // This is a copy; the changed list is published as a whole.
    auto names = unreadableApplications_.value();
    if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) {
        return;
    }
    names.push_back(std::move(name));
    publish(unreadableApplications_, std::move(names));
}

void BridgeAppModel::handleCapturedTranscript(const history::CapturedTranscript& capture) {
    // Trimming only narrows the view and leaves the capture untouched: "  hi\n" becomes "hi", and
    // text made only of white space becomes empty.
    std::string_view text = capture.text;
    while (!text.empty() && isTrimmable(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isTrimmable(text.back())) {
        text.remove_suffix(1);
    }
    // Must come before the early return below: a recording needs its application details even when
    // transcript history is off or the text is empty.
    recordingAssetCoordinator().attachApplicationMetadata(
        capture.sessionID, capture.applicationName, capture.bundleIdentifier);
    if (!settings_.localTranscriptHistoryEnabled() || text.empty()) {
        return;
    }
    const auto calendar = deps_.localCalendar();
    history::TranscriptRecord record;
    record.id = core::Uuid::random();
    record.sessionID = capture.sessionID;
    record.startedAt = referenceSeconds(capture.startedAt);
    record.endedAt = referenceSeconds(capture.endedAt);
    // The day is taken from the end of the session, so one that runs from 23:58 to 00:03 local
    // time is filed under the second day.
    record.localDateKey = history::makeLocalDateKey(capture.endedAt, calendar);
    record.timeZoneIdentifier = calendar.timeZoneIdentifier;
    record.applicationKey =
        history::makeApplicationKey(capture.bundleIdentifier, capture.applicationName);
    record.applicationName = capture.applicationName;
    record.bundleIdentifier = capture.bundleIdentifier;
    record.source = capture.source;
    record.originalTranscript = std::string(text);
    auto& store = deps_.transcriptArchiveStore;
    // The record is copied into the operation because it runs later on the archive queue, after
    // this local is gone.
    performTranscriptArchiveOperation([&store, record] { store.append(record); });
}

// Common path for archive changes: runs the operation on the archive queue, reads the whole
// archive back and publishes it from the main queue. If the operation throws, nothing is reloaded.
// If only the reload throws, the change stays in the archive while the published list remains the
// old one until a later load succeeds.
void BridgeAppModel::performTranscriptArchiveOperation(std::function<void()> operation) {
    deps_.transcriptArchiveOperationQueue.post(
        [this, token = guard_.token(), operation = std::move(operation)] {
            // Tested here before the operation and the store are touched, and again on the main
            // queue, since the model may go away between the two steps.
            if (!token) {
                return;
            }
            std::vector<history::TranscriptRecord> records;
            try {
                operation();
                records = deps_.transcriptArchiveStore.loadAll();
            } catch (...) {
                logger_.log("TRANSCRIPT ARCHIVE update_failed");
                return;
            }
            // mutable lets the records be moved out of the closure rather than copied a second
            // time.
            mainQueue_.post([this, token, records = std::move(records)]() mutable {
                if (token) {
                    publish(transcriptRecords_, std::move(records));
                }
            });
        });
}

void BridgeAppModel::deleteTranscriptRecord(const history::TranscriptRecord& record) {
    auto& store = deps_.transcriptArchiveStore;
    // Only the identifier is needed, so the rest of the record is not carried to the queue.
    performTranscriptArchiveOperation([&store, id = record.id] { store.deleteRecord(id); });
}

void BridgeAppModel::deleteTranscriptApplication(const std::string& applicationKey) {
    auto& store = deps_.transcriptArchiveStore;
    performTranscriptArchiveOperation(
        [&store, applicationKey] { store.deleteApplication(applicationKey); });
}

void BridgeAppModel::deleteAllTranscripts() {
    auto& store = deps_.transcriptArchiveStore;
    performTranscriptArchiveOperation([&store] { store.deleteAll(); });
}

// Reads the archive on the calling thread, which is why reloadHistory posts it to the archive
// queue. A failure is logged and leaves the published records unchanged.
void BridgeAppModel::loadTranscriptRecords() {
    std::vector<history::TranscriptRecord> records;
    try {
        records = deps_.transcriptArchiveStore.loadAll();
    } catch (...) {
        logger_.log("TRANSCRIPT ARCHIVE load_failed reason=load_all " +
                    history::errorLogFieldsFor(std::current_exception()));
        return;
    }
    mainQueue_.post([this, token = guard_.token(), records = std::move(records)]() mutable {
        if (token) {
            publish(transcriptRecords_, std::move(records));
        }
    });
}

void BridgeAppModel::reloadHistory() {
    deps_.transcriptArchiveOperationQueue.post(guard_.wrap([this] { loadTranscriptRecords(); }));
    refreshRecordingAssets();
    // Dropping the old subscription first means repeated calls leave one handler connected, and
    // the old one cannot fire while the handler is called directly below.
    recordingToggleSubscription_ = {};
    // The handler hears the current value at once, then each change to another value.
    handleRecordingSettingChange(settings_.localOriginalAudioRecordingEnabled());
    // last lives in the closure and remembers the value handled most recently. Starting from true,
    // the notifications true, false, false lead to a single call, with false.
    recordingToggleSubscription_ = settings_.localOriginalAudioRecordingEnabledChanges().connect(
        [this, last = settings_.localOriginalAudioRecordingEnabled()](const bool& enabled) mutable {
            if (enabled == last) {
                return;
            }
            last = enabled;
            handleRecordingSettingChange(enabled);
        });
}

void BridgeAppModel::refreshRecordingAssets() {
    // Listing reads the store, so it is kept off the calling thread; the result comes back through
    // the main queue.
    deps_.recordingListQueue.post(guard_.wrap([this] { loadRecordingAssets(); }));
}

void BridgeAppModel::loadRecordingAssets() {
    std::vector<history::RecordingAssetManifest> manifests;
    try {
        manifests = deps_.recordingAssetStore.listManifests();
    } catch (...) {
        logger_.log("RECORDING ASSET load_failed reason=load_all " +
                    history::errorLogFieldsFor(std::current_exception()));
        return;
    }
    mainQueue_.post([this, token = guard_.token(), manifests = std::move(manifests)]() mutable {
        if (token) {
            publish(recordingAssets_, std::move(manifests));
        }
    });
}

void BridgeAppModel::handleTranscriptHistorySettingChange(bool enabled) {
    // Switching transcript history off cancels capture only if audio recording is off too, because
    // recordings still take their application details from captures.
    if (enabled || settings_.localOriginalAudioRecordingEnabled()) {
        reloadHistory();
    } else {
        transcriptCaptureCoordinator().cancel("external");
    }
}

void BridgeAppModel::handleRecordingSettingChange(bool enabled) {
    auto& recording = recordingAssetCoordinator();
    // A session in progress is closed when the setting goes off, rather than running on until its
    // normal end. The list is refreshed for either value.
    if (!enabled && recording.isRecording()) {
        recording.finishSession(mainQueue_.clock().now(), "feature_disabled");
    }
    refreshRecordingAssets();
}

void BridgeAppModel::dismissRecordingPlaybackError() {
    publish(recordingPlaybackError_, std::optional<history::RecordingPlaybackFailure>{});
}

void BridgeAppModel::stopRecordingPlayback() {
    // Does nothing when no player exists, so callers need not check first.
    if (recordingPlayback_) {
        recordingPlayback_->stop();
        recordingPlayback_.reset();
    }
}

// Clears the previous error, then tries to start the player. Success returns from inside the try
// block; anything else falls through to be classified, published and logged. stage always names
// the step that was under way, so the log shows where the attempt ended.
void BridgeAppModel::playRecording(const history::RecordingAssetManifest& manifest) {
    publish(recordingPlaybackError_, std::optional<history::RecordingPlaybackFailure>{});
    std::string stage = "resolve_asset";
    std::string prepareResult = "not_attempted";
    // Holds the exception beyond its catch block, so the player can be queried and stopped before
    // the error is classified and logged.
    std::exception_ptr error;
    try {
        const auto file = deps_.recordingAssetStore.mediaFile(manifest);
        stopRecordingPlayback();
        stage = "initialize_player";
        recordingPlayback_ = deps_.makeRecordingPlayer(file);
        // A false result does not end the attempt; it is kept for the log, and play() decides the
        // outcome.
        prepareResult = recordingPlayback_->prepareToPlay() ? "true" : "false";
        stage = "start_playback";
        if (recordingPlayback_->play()) {
            return;
        }
        throw PlayerRejected();
    } catch (...) {
        error = std::current_exception();
    }
    // A value of -1 in the log means there was no player to ask.
    std::int64_t durationMs = -1;
    std::int64_t channels = -1;
    std::int64_t sampleRate = -1;
    if (recordingPlayback_) {
        // The player reports seconds, so 2.5 is logged as 2500 milliseconds.
        durationMs = roundHalfAway(recordingPlayback_->duration() * 1000.0);
        channels = recordingPlayback_->numberOfChannels();
        sampleRate = roundHalfAway(recordingPlayback_->sampleRate());
        stopRecordingPlayback();
    }
    // Default for whatever the handlers below do not single out: other store errors, and
    // exceptions thrown while the player is created or prepared. Rethrowing the stored exception
    // lets its type pick the handler.
    auto failure = history::RecordingPlaybackFailure::invalidAsset;
    try {
        std::rethrow_exception(error);
    } catch (const PlayerRejected&) {
        failure = history::RecordingPlaybackFailure::playerUnavailable;
    } catch (const history::RecordingAssetStoreError& storeError) {
        if (storeError.code() == history::RecordingAssetStoreError::Code::missingAsset) {
            failure = history::RecordingPlaybackFailure::missingAsset;
        }
    } catch (...) {
    }
    publish(recordingPlaybackError_, std::optional(failure));
    const char* reason =
        failure == history::RecordingPlaybackFailure::missingAsset        ? "missing_asset"
        : failure == history::RecordingPlaybackFailure::playerUnavailable ? "player_unavailable"
                                                                          : "invalid_asset";
    log("RECORDING ASSET playback_failed record_id=" + manifest.id.toString() +
        " session_id=" + manifest.sessionID.toString() + " application_key=" +
        core::sanitizeLogField(manifest.applicationKey.value_or("__unknown__")) +
        " date=" + manifest.localDateKey + " reason=" + reason + " stage=" + stage +
        " source=" + std::string(core::rawValue(manifest.source)) +
        " manifest_format_supported=" + (manifest.format == "m4a-aac" ? "true" : "false") +
        " manifest_bytes=" + std::to_string(manifest.byteCount) +
        " manifest_duration_ms=" + std::to_string(manifest.durationMilliseconds) +
        " prepare_result=" + prepareResult + " player_duration_ms=" + std::to_string(durationMs) +
        " player_channels=" + std::to_string(channels) + " player_sample_rate_hz=" +
        std::to_string(sampleRate) + " " + history::errorLogFieldsFor(error));
    // Reached only after a failed start. The check is posted to a separate queue, so the error is
    // published without waiting for it.
    checkRecordingPlaybackIntegrity(manifest);
}

void BridgeAppModel::checkRecordingPlaybackIntegrity(
    const history::RecordingAssetManifest& manifest) {
    // The manifest is copied because the check outlives this call. Its outcome goes only to the
    // log and does not alter the published failure.
    deps_.recordingPlaybackDiagnosticQueue.post(guard_.wrap([this, manifest] {
        const std::string ids =
            "record_id=" + manifest.id.toString() + " session_id=" + manifest.sessionID.toString();
        try {
            const auto result = deps_.recordingAssetStore.integrityDiagnostics(manifest);
            logger_.log("RECORDING ASSET playback_integrity " + ids +
                        " actual_bytes=" + std::to_string(result.actualByteCount) +
                        " byte_count_match=" + (result.byteCountMatches ? "true" : "false") +
                        " sha256_match=" + (result.sha256Matches ? "true" : "false"));
        } catch (...) {
            logger_.log("RECORDING ASSET playback_integrity_failed " + ids + " " +
                        history::errorLogFieldsFor(std::current_exception()));
        }
    }));
}

std::string BridgeAppModel::proposedExportFileName(
    const history::RecordingAssetManifest& manifest) {
    // Built from the date alone, so recordings from the same day propose the same name.
    return "vu-" + manifest.localDateKey + ".m4a";
}

void BridgeAppModel::presentRecordingExportPanel(const history::RecordingAssetManifest& manifest) {
    try {
        // The returned path is not used; the call only makes sure the media can be resolved before
        // a panel is shown.
        deps_.recordingAssetStore.mediaFile(manifest);
    } catch (...) {
        return;
    }
    if (deps_.exportPanel == nullptr) {
        return;
    }
    deps_.exportPanel->chooseDestination(
        proposedExportFileName(manifest),
        guard_.wrap([this, manifest](std::optional<std::filesystem::path> destination) {
            // An empty destination means none was chosen, and nothing is exported.
            if (destination) {
                exportRecording(manifest, *destination);
            }
        }));
}

void BridgeAppModel::exportRecording(const history::RecordingAssetManifest& manifest,
                                     const std::filesystem::path& destination) {
    std::filesystem::path source;
    try {
        // Resolved again because the recording may have been deleted while the panel was open.
        source = deps_.recordingAssetStore.mediaFile(manifest);
    } catch (...) {
        return;
    }
    try {
        std::error_code ignored;
        // symlink_status does not follow links, so a dangling link at the destination also counts
        // as existing and is moved away itself. The error_code overload reports trouble through
        // the status instead of throwing.
        if (std::filesystem::exists(std::filesystem::symlink_status(destination, ignored))) {
            deps_.trashItem(destination, destination);
        }
        // Without copy options copy_file refuses to overwrite, which is why an existing item is
        // moved to the trash first. If trashItem throws, the copy is skipped and the failure
        // logged.
        std::filesystem::copy_file(source, destination);
    } catch (...) {
        log("RECORDING ASSET export_failed");
    }
}

void BridgeAppModel::deleteRecording(const history::RecordingAssetManifest& manifest) {
    // Stops whatever is playing, even another recording, so no player is left using a file about
    // to be deleted.
    stopRecordingPlayback();
    deps_.recordingListQueue.post(guard_.wrap([this, id = manifest.id] {
        try {
            deps_.recordingAssetStore.deleteRecording(id);
        } catch (...) {
            logger_.log("RECORDING ASSET delete_failed");
            return;
        }
        // Reached only after a successful deletion; the refresh starts from the main queue and
        // then reads the list anew.
        onMain([this] { refreshRecordingAssets(); });
    }));
}

void BridgeAppModel::deleteRecordings(const std::string& applicationKey) {
    stopRecordingPlayback();
    deps_.recordingListQueue.post(guard_.wrap([this, applicationKey] {
        try {
            // Works on the copied key, since the caller's string may be gone by the time the queue
            // gets here.
            deps_.recordingAssetStore.deleteApplication(applicationKey);
        } catch (...) {
            logger_.log("RECORDING ASSET delete_application_failed");
            return;
        }
        onMain([this] { refreshRecordingAssets(); });
    }));
}

void BridgeAppModel::deleteAllRecordings() {
    stopRecordingPlayback();
    // Deletion shares the queue used for listing, and the refresh is requested only once the store
    // has finished.
    deps_.recordingListQueue.post(guard_.wrap([this] {
        try {
            deps_.recordingAssetStore.deleteAll();
        } catch (...) {
            logger_.log("RECORDING ASSET delete_all_failed");
            return;
        }
        onMain([this] { refreshRecordingAssets(); });
    }));
}

}  // namespace farvox::model
