#pragma once

#include <QWidget>
#include <map>
#include <memory>
#include <optional>

#include "app/foundation/AppSettings.h"
#include "app/foundation/LocalizationStore.h"
#include "app/history/TranscriptHistoryViewModel.h"
#include "app/history/view/ApplicationIcons.h"
#include "app/history/view/DeletionConfirmation.h"
#include "app/history/view/Pasteboard.h"
#include "platform/core/Coalescer.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"

class QScrollArea;
class QVBoxLayout;

namespace farvox::history::view {

// The local history on the transcripts page: the header with the application switcher, the
// playback-failure banner, the records and recordings by day (rows only for expanded days), the
// empty state, the slot of the agent-access block and the footer. Lists, counts and selection
// rules come from TranscriptHistoryViewModel; durable changes go to the model. The content is
// built again, coalesced on the main queue, after every change it shows.
class TranscriptHistorySection final : public QWidget {
    Q_OBJECT

  public:
    struct Dependencies {
        TranscriptHistoryModel& model;
        // Read for the history switch, which decides the empty state's wording.
        const foundation::AppSettings& settings;
        const foundation::LocalizationStore& localization;
        core::Scheduler& mainQueue;
        core::Logger& logger;
        Pasteboard& pasteboard;
        DeletionConfirmation& confirmation;
        ApplicationIcons& applicationIcons;
    };

    // How long a copy button shows its check mark.
    static constexpr core::Duration kCopiedMarkDuration = std::chrono::milliseconds(1500);

    explicit TranscriptHistorySection(Dependencies dependencies, QWidget* parent = nullptr);
    ~TranscriptHistorySection() override;

    // The place of the agent-access block, between the records and the footer; empty until
    // that block exists.
    QWidget* agentAccessSlot() const { return agentAccessSlot_; }

    TranscriptHistoryViewModel& viewModel() { return viewModel_; }
    const std::optional<core::Uuid>& copiedRecordID() const { return copiedRecordID_; }

    // The copy button of a record row: the text exactly as stored goes to the clipboard; on
    // success the row shows a check mark for 1.5 s.
    void copyTranscript(const TranscriptRecord& record);
    // Builds the content now instead of on the main queue.
    void rebuildNow();
    // The language changed: every text is looked up again.
    void retranslate();

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    std::string text(std::string_view key) const;
    std::string entryCountText(std::int64_t count) const;
    void rebuild();
    QWidget* makeRecordsArea();
    QWidget* makeHeader();
    QWidget* makeSwitcher();
    QWidget* makeChip(const std::optional<TranscriptApplicationSummary>& summary, bool selected);
    QWidget* makeBanner(RecordingPlaybackFailure failure);
    // The one notice naming the applications whose fields could not be read; none without any.
    QWidget* makeUnreadableNotice();
    QWidget* makeDayList();
    QWidget* makeDayHeader(const std::string& id, const std::string& title, std::int64_t count,
                           bool expanded, bool withAccessibleValue);
    QWidget* makeRecordRow(const TranscriptRecord& record, bool last);
    QWidget* makeRecordingRow(const RecordingAssetManifest& manifest, bool last);
    QWidget* makeApplicationLabel(const std::string& bundleIdentifier,
                                  const std::optional<std::string>& name);
    QWidget* makeEmptyState();
    QWidget* makeFooter();
    void askToDelete(const TranscriptDeletionRequest& request);
    void centreSelectedChip();
    int gridColumns() const;

    Dependencies dependencies_;
    TranscriptHistoryViewModel viewModel_;
    core::Coalescer rebuilder_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    QWidget* unreadableNotice_ = nullptr;
    QWidget* agentAccessSlot_;
    QWidget* footer_ = nullptr;
    QScrollArea* chipRow_ = nullptr;
    std::optional<core::Uuid> copiedRecordID_;
    std::map<std::uint64_t, core::ScheduledTask> copiedMarkTimers_;
    std::uint64_t nextCopyTimer_ = 0;
    std::optional<std::string> centredKey_;
    int builtColumns_ = 0;
    core::Subscription viewModelSubscription_;
    core::Subscription playbackSubscription_;
    core::Subscription unreadableSubscription_;
    core::Subscription settingsSubscription_;
    core::Subscription localeSubscription_;
};

}  // namespace farvox::history::view
