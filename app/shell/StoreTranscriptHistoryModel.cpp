/*
 * Keeps the transcript and recording lists in step with their stores. A request posts its change
 * to the worker, which applies it, reads the whole list again and posts that list to the main
 * queue, where observers are told and the member is replaced. Deletions and plain refreshes take
 * this same path, so the lists are never edited in place. A failure is logged and leaves the list
 * as it was.
 */
#include "app/shell/StoreTranscriptHistoryModel.h"

namespace farvox::shell {

StoreTranscriptHistoryModel::StoreTranscriptHistoryModel(history::TranscriptArchiveStore& archive,
                                                         history::RecordingAssetStore& recordings,
                                                         core::Scheduler& mainQueue,
                                                         core::Scheduler& worker,
                                                         core::Logger& logger)
    : archive_(archive),
      store_(recordings),
      mainQueue_(mainQueue),
      worker_(worker),
      logger_(logger) {}

// Observers are told before the member changes, so a handler must use the value it is passed; the
// member still holds the former one.
void StoreTranscriptHistoryModel::setPlaybackError(
    std::optional<history::RecordingPlaybackFailure> failure) {
    recordingPlaybackErrorChanged.notify(failure);
    playbackError_ = failure;
}

void StoreTranscriptHistoryModel::dismissRecordingPlaybackError() {
    setPlaybackError(std::nullopt);
}

// No recording is played: each request reports the player as unavailable, and the error stays
// until it is dismissed.
void StoreTranscriptHistoryModel::playRecording(const history::RecordingAssetManifest&) {
    setPlaybackError(history::RecordingPlaybackFailure::playerUnavailable);
}

// An empty change means that nothing is altered and the archive is only read again.
void StoreTranscriptHistoryModel::observeHistorySettings() {
    changeArchive({});
}

void StoreTranscriptHistoryModel::refreshRecordingAssets() {
    changeRecordings({}, "RECORDING ASSET load_failed reason=load_all");
}

void StoreTranscriptHistoryModel::changeArchive(std::function<void()> change) {
    // The publishing step is wrapped here, on the caller's side, and only handed through the
    // worker. It notifies before it moves the list into the member, because after the move there
    // would be nothing left to pass on.
    worker_.post([this, change = std::move(change), publish = guard_.wrap([this](auto records) {
        transcriptRecordsChanged.notify(records);
        records_ = std::move(records);
    })] {
        try {
            // Calling an empty std::function throws, so a plain reload has to skip this step.
            if (change) {
                change();
            }
            auto records = archive_.loadAll();
            // The lambda is mutable so that the list can be moved out of it; in a const lambda the
            // same std::move would copy. An exception in the change or in the load skips this
            // post.
            mainQueue_.post(
                [publish, records = std::move(records)]() mutable { publish(std::move(records)); });
        } catch (...) {
            logger_.log("TRANSCRIPT ARCHIVE update_failed " +
                        history::errorLogFieldsFor(std::current_exception()));
        }
    });
}

// Works as changeArchive does, for the recordings. The failure line names the requested operation,
// whether the change or the listing after it threw, and the error's fields follow after a space.
void StoreTranscriptHistoryModel::changeRecordings(std::function<void()> change,
                                                   std::string failureLine) {
    worker_.post([this, change = std::move(change), failureLine = std::move(failureLine),
                  publish = guard_.wrap([this](auto recordings) {
                      recordingAssetsChanged.notify(recordings);
                      recordings_ = std::move(recordings);
                  })] {
        try {
            if (change) {
                change();
            }
            auto recordings = store_.listManifests();
            mainQueue_.post([publish, recordings = std::move(recordings)]() mutable {
                publish(std::move(recordings));
            });
        } catch (...) {
            logger_.log(failureLine + " " + history::errorLogFieldsFor(std::current_exception()));
        }
    });
}

// Only the id is captured, by value, since the caller's record may be gone by the time the worker
// runs.
void StoreTranscriptHistoryModel::deleteTranscriptRecord(const history::TranscriptRecord& record) {
    changeArchive([this, id = record.id] { archive_.deleteRecord(id); });
}

void StoreTranscriptHistoryModel::deleteTranscriptApplication(const std::string& applicationKey) {
    changeArchive([this, applicationKey] { archive_.deleteApplication(applicationKey); });
}

void StoreTranscriptHistoryModel::deleteAllTranscripts() {
    changeArchive([this] { archive_.deleteAll(); });
}

void StoreTranscriptHistoryModel::deleteRecording(const history::RecordingAssetManifest& manifest) {
    changeRecordings([this, id = manifest.id] { store_.deleteRecording(id); },
                     "RECORDING ASSET delete_failed");
}

void StoreTranscriptHistoryModel::deleteRecordings(const std::string& applicationKey) {
    changeRecordings([this, applicationKey] { store_.deleteApplication(applicationKey); },
                     "RECORDING ASSET delete_application_failed");
}

void StoreTranscriptHistoryModel::deleteAllRecordings() {
    changeRecordings([this] { store_.deleteAll(); }, "RECORDING ASSET delete_all_failed");
}

}  // namespace farvox::shell
