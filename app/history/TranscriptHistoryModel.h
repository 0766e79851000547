#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/history/RecordingAssetManifest.h"
#include "app/history/TranscriptRecord.h"
#include "platform/core/Signal.h"

namespace farvox::history {

// What the transcript history section needs of the application's model: the archived records and
// the saved recordings it publishes, the last playback failure, and the operations behind the
// section's buttons. Everything runs on the main queue. Every operation returns at once; the
// model does the work on its own queues, logs failures and publishes the changed lists.
class TranscriptHistoryModel {
  public:
    virtual ~TranscriptHistoryModel() = default;

    virtual const std::vector<TranscriptRecord>& transcriptRecords() const = 0;
    virtual const std::vector<RecordingAssetManifest>& recordingAssets() const = 0;
    virtual std::optional<RecordingPlaybackFailure> recordingPlaybackError() const = 0;
    // Since the start, the applications whose field could not be read when a dictation began
    // (nothing dictated there is in the history), once each, in the order met.
    virtual const std::vector<std::string>& unreadableApplications() const = 0;
    // The banner's close button: the failure is forgotten.
    virtual void dismissRecordingPlaybackError() = 0;

    // Starts following the history and recording switches (once, however often it is called).
    virtual void observeHistorySettings() = 0;
    // Lists the recordings again.
    virtual void refreshRecordingAssets() = 0;
    // Stops what plays and plays the recording from its start.
    virtual void playRecording(const RecordingAssetManifest& manifest) = 0;
    // Offers to save a copy of the recording where the user chooses.
    virtual void presentRecordingExportPanel(const RecordingAssetManifest& manifest) = 0;

    // Each of the three runs as one operation on the model's transcript archive queue, after
    // which the archive is loaded again.
    virtual void deleteTranscriptRecord(const TranscriptRecord& record) = 0;
    virtual void deleteTranscriptApplication(const std::string& applicationKey) = 0;
    virtual void deleteAllTranscripts() = 0;
    // Each stops the playback first; then the recordings go to the Trash and are listed again.
    virtual void deleteRecording(const RecordingAssetManifest& manifest) = 0;
    // Only recordings that carry this application key.
    virtual void deleteRecordings(const std::string& applicationKey) = 0;
    virtual void deleteAllRecordings() = 0;

    // Each fires with the new value before the model stores it.
    core::Signal<const std::vector<TranscriptRecord>&> transcriptRecordsChanged;
    core::Signal<const std::vector<RecordingAssetManifest>&> recordingAssetsChanged;
    core::Signal<const std::optional<RecordingPlaybackFailure>&> recordingPlaybackErrorChanged;
    core::Signal<const std::vector<std::string>&> unreadableApplicationsChanged;
};

// A model whose lists the test publishes; it records the operations asked of it, in order, as
// "<operation> <argument>" ("deleteTranscriptRecord <record id>", "deleteRecordings <key>",
// "deleteAllTranscripts").
class FakeTranscriptHistoryModel final : public TranscriptHistoryModel {
  public:
    const std::vector<TranscriptRecord>& transcriptRecords() const override { return records_; }
    const std::vector<RecordingAssetManifest>& recordingAssets() const override {
        return recordings_;
    }
    std::optional<RecordingPlaybackFailure> recordingPlaybackError() const override {
        return playbackError_;
    }
    const std::vector<std::string>& unreadableApplications() const override { return unreadable_; }
    void setUnreadableApplications(std::vector<std::string> names) {
        unreadableApplicationsChanged.notify(names);
        unreadable_ = std::move(names);
    }
    void dismissRecordingPlaybackError() override {
        calls_.push_back("dismissRecordingPlaybackError");
        setPlaybackError(std::nullopt);
    }
    void observeHistorySettings() override { calls_.push_back("observeHistorySettings"); }
    void refreshRecordingAssets() override { calls_.push_back("refreshRecordingAssets"); }
    void playRecording(const RecordingAssetManifest& manifest) override {
        calls_.push_back("playRecording " + manifest.id.toString());
    }
    void presentRecordingExportPanel(const RecordingAssetManifest& manifest) override {
        calls_.push_back("presentRecordingExportPanel " + manifest.id.toString());
    }
    void deleteTranscriptRecord(const TranscriptRecord& record) override {
        calls_.push_back("deleteTranscriptRecord " + record.id.toString());
    }
    void deleteTranscriptApplication(const std::string& applicationKey) override {
        calls_.push_back("deleteTranscriptApplication " + applicationKey);
    }
    void deleteAllTranscripts() override { calls_.push_back("deleteAllTranscripts"); }
    void deleteRecording(const RecordingAssetManifest& manifest) override {
        calls_.push_back("deleteRecording " + manifest.id.toString());
    }
    void deleteRecordings(const std::string& applicationKey) override {
        calls_.push_back("deleteRecordings " + applicationKey);
    }
    void deleteAllRecordings() override { calls_.push_back("deleteAllRecordings"); }

    // Script: publishes as the model does, change signal first.
    void setRecords(std::vector<TranscriptRecord> records) {
        transcriptRecordsChanged.notify(records);
        records_ = std::move(records);
    }
    void setRecordings(std::vector<RecordingAssetManifest> recordings) {
        recordingAssetsChanged.notify(recordings);
        recordings_ = std::move(recordings);
    }
    void setPlaybackError(std::optional<RecordingPlaybackFailure> failure) {
        recordingPlaybackErrorChanged.notify(failure);
        playbackError_ = failure;
    }
    const std::vector<std::string>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }

  private:
    std::vector<TranscriptRecord> records_;
    std::vector<RecordingAssetManifest> recordings_;
    std::optional<RecordingPlaybackFailure> playbackError_;
    std::vector<std::string> unreadable_;
    std::vector<std::string> calls_;
};

}  // namespace farvox::history
