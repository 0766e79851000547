// The transcripts page and the history model over the real stores, until the core model exists.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include "app/history/ApplicationKey.h"
#include "app/shell/ShellSettingsPageFactory.h"
#include "app/shell/StoreTranscriptHistoryModel.h"
#include "app/shell/tests/Fakes.h"
#include "platform/testsupport/ScratchFolder.h"

using namespace farvox;
using namespace farvox::shell;
using namespace farvox::shell::testing;

namespace {

history::TranscriptRecord makeRecord(const char* id, const std::string& text) {
    history::TranscriptRecord record;
    record.id = *core::Uuid::parse(id);
    record.sessionID = core::Uuid::nameBased(core::Uuid{}, id);
    record.startedAt = 800'000'000;
    record.endedAt = 800'000'002;
    record.localDateKey = "2026-05-09";
    record.timeZoneIdentifier = "Europe/Berlin";
    record.applicationKey = history::makeApplicationKey("com.example.Notes", "Notes");
    record.applicationName = "Notes";
    record.bundleIdentifier = "com.example.Notes";
    record.source = foundation::UsageEventSource::bluetoothRemote;
    record.originalTranscript = text;
    return record;
}

struct StoreHarness {
    farvox::testsupport::ScratchFolder folder;
    core::MemoryLogger logger;
    core::ManualScheduler scheduler;
    history::TrashOperation remove = [](const std::filesystem::path& item,
                                        const std::filesystem::path&) {
        std::filesystem::remove_all(item);
    };
    history::TranscriptArchiveStore archive{folder / "Transcripts",
                                            history::HistoryFileSystem::real(), remove, logger};
    history::RecordingAssetStore recordings{folder / "Recordings",
                                            history::HistoryFileSystem::real(), remove};
    StoreTranscriptHistoryModel model{archive, recordings, scheduler, scheduler, logger};
};

std::vector<std::string> textsOf(const std::vector<history::TranscriptRecord>& records) {
    std::vector<std::string> texts;
    for (const auto& record : records) {
        texts.push_back(record.originalTranscript);
    }
    return texts;
}

}  // namespace

TEST(StoreTranscriptHistoryModel, PublishesTheArchiveAndChangesItOffTheMainQueue) {
    StoreHarness h;
    h.archive.append(makeRecord("11111111-1111-4111-8111-111111111111", "first"));
    h.archive.append(makeRecord("22222222-2222-4222-8222-222222222222", "second"));
    std::vector<std::size_t> published;
    auto subscription = h.model.transcriptRecordsChanged.connect(
        [&](const auto& records) { published.push_back(records.size()); });

    h.model.observeHistorySettings();
    h.model.refreshRecordingAssets();
    EXPECT_TRUE(h.model.transcriptRecords().empty()) << "nothing is read on the caller's turn";
    h.scheduler.runUntilIdle();
    EXPECT_EQ(textsOf(h.model.transcriptRecords()), (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(h.model.recordingAssets().empty());

    h.model.deleteTranscriptRecord(h.model.transcriptRecords().front());
    h.scheduler.runUntilIdle();
    EXPECT_EQ(textsOf(h.model.transcriptRecords()), std::vector<std::string>{"second"});
    EXPECT_EQ(textsOf(h.archive.loadAll()), std::vector<std::string>{"second"});

    // A failed operation is logged and the list stays.
    h.model.deleteTranscriptApplication("../outside");
    h.scheduler.runUntilIdle();
    EXPECT_EQ(textsOf(h.model.transcriptRecords()), std::vector<std::string>{"second"});
    ASSERT_EQ(h.logger.messages().size(), 1u);
    EXPECT_EQ(h.logger.messages().front().rfind("TRANSCRIPT ARCHIVE update_failed ", 0), 0u)
        << h.logger.messages().front();

    h.model.deleteAllTranscripts();
    h.model.deleteAllRecordings();
    h.scheduler.runUntilIdle();
    EXPECT_TRUE(h.model.transcriptRecords().empty());
    EXPECT_EQ(published, (std::vector<std::size_t>{2, 1, 0}));

    h.model.playRecording({});
    EXPECT_EQ(h.model.recordingPlaybackError(),
              history::RecordingPlaybackFailure::playerUnavailable);
    h.model.dismissRecordingPlaybackError();
    EXPECT_EQ(h.model.recordingPlaybackError(), std::nullopt);
}

TEST(ShellSettingsPageFactory, TheTranscriptsPageShowsTheHistorySectionAndTheOthersTheStandIns) {
    ShellHarness h;
    h.makeSettings();
    h.settings->setApplicationLanguage(foundation::AppLanguage::english);
    h.settings->setLocalTranscriptHistoryEnabled(true);
    history::FakeTranscriptHistoryModel model;
    ShellSettingsPageFactory factory(
        *h.localization,
        ShellSettingsPageFactory::History{model, *h.settings, h.scheduler, h.logger});

    const auto transcripts = factory.makePage(SettingsSection::transcripts);
    ASSERT_NE(transcripts->findChild<QWidget*>("transcriptHistorySection"), nullptr);
    EXPECT_EQ(transcripts->findChild<QLabel*>("emptyText")->text().toStdString(),
              h.localization->string("statistics.transcripts.empty"));
    h.localization->setLanguage(foundation::AppLanguage::simplifiedChinese);
    transcripts->retranslate();
    h.scheduler.runUntilIdle();
    EXPECT_EQ(transcripts->findChild<QLabel*>("emptyText")->text().toStdString(),
              "还没有转写记录。你口述的内容会显示在这里。");

    const auto about = factory.makePage(SettingsSection::about);
    EXPECT_EQ(about->findChild<QWidget*>("transcriptHistorySection"), nullptr);
    EXPECT_NE(about->findChild<QLabel*>("text"), nullptr);
}

TEST(ShellSettingsPageFactory, TheTranscriptsPageHoldsTheAgentAccessSectionInItsSlot) {
    ShellHarness h;
    h.makeSettings();
    h.settings->setApplicationLanguage(foundation::AppLanguage::english);
    history::FakeTranscriptHistoryModel model;
    farvox::testsupport::ScratchFolder folder;
    ShellSettingsPageFactory factory(
        *h.localization,
        ShellSettingsPageFactory::History{model, *h.settings, h.scheduler, h.logger},
        ShellSettingsPageFactory::AgentAccessPlaces{folder / "MCP", folder / "home",
                                                    [&folder] { return folder / "ParlivoMCP"; }});

    const auto transcripts = factory.makePage(SettingsSection::transcripts);
    auto* section = transcripts->findChild<QWidget*>("agentAccessSection");
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->parentWidget()->objectName(), "agentAccessSlot");
    transcripts->setAttribute(Qt::WA_DontShowOnScreen, true);
    transcripts->show();
    h.scheduler.runUntilIdle();
    auto* toggle = section->findChild<QAbstractButton*>("agentAccessSwitch");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text().toStdString(), "Allow Agent Access");
    EXPECT_FALSE(toggle->isChecked());
    toggle->click();
    h.scheduler.runUntilIdle();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(std::filesystem::exists(folder / "MCP" / "access.json"));

    h.localization->setLanguage(foundation::AppLanguage::simplifiedChinese);
    transcripts->retranslate();
    EXPECT_EQ(toggle->text().toStdString(), "允许智能体访问");
}
