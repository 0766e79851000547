#pragma once

#include <memory>

#include "app/history/RecordingAssetStore.h"
#include "app/history/TranscriptArchiveStore.h"
#include "app/history/TranscriptHistoryModel.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"

namespace farvox::shell {

// The history section's model until the core model provides it: the transcript archive and the
// recording store read and changed on a worker queue, the lists published on the main queue.
// There is no recording player and no export panel yet: playing reports the player as
// unavailable, exporting does nothing.
class StoreTranscriptHistoryModel final : public history::TranscriptHistoryModel {
  public:
    // `worker` runs the store operations one at a time, off the main queue.
    StoreTranscriptHistoryModel(history::TranscriptArchiveStore& archive,
                                history::RecordingAssetStore& recordings,
                                core::Scheduler& mainQueue, core::Scheduler& worker,
                                core::Logger& logger);

    const std::vector<history::TranscriptRecord>& transcriptRecords() const override {
        return records_;
    }
    const std::vector<history::RecordingAssetManifest>& recordingAssets() const override {
        return recordings_;
    }
    std::optional<history::RecordingPlaybackFailure> recordingPlaybackError() const override {
        return playbackError_;
    }
    void dismissRecordingPlaybackError() override;
    // Loads the archive again (each time the section comes on screen).
    void observeHistorySettings() override;
    void refreshRecordingAssets() override;
    void playRecording(const history::RecordingAssetManifest& manifest) override;
    void presentRecordingExportPanel(const history::RecordingAssetManifest&) override {}
    void deleteTranscriptRecord(const history::TranscriptRecord& record) override;
    void deleteTranscriptApplication(const std::string& applicationKey) override;
    void deleteAllTranscripts() override;
    void deleteRecording(const history::RecordingAssetManifest& manifest) override;
    void deleteRecordings(const std::string& applicationKey) override;
    void deleteAllRecordings() override;

  private:
    // Runs `change` on the worker, then reloads the archive; a failure of either is logged and
    // the published list stays.
    void changeArchive(std::function<void()> change);
    void changeRecordings(std::function<void()> change, std::string failureLine);
    void setPlaybackError(std::optional<history::RecordingPlaybackFailure> failure);

    history::TranscriptArchiveStore& archive_;
    history::RecordingAssetStore& store_;
    core::Scheduler& mainQueue_;
    core::Scheduler& worker_;
    core::Logger& logger_;
    std::vector<history::TranscriptRecord> records_;
    std::vector<history::RecordingAssetManifest> recordings_;
    std::optional<history::RecordingPlaybackFailure> playbackError_;
    core::LivenessGuard guard_;
};

}  // namespace farvox::shell
