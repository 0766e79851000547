// The transcripts page over the core model and the real stores.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDateTime>
#include <QLabel>
#include <QTimeZone>
#include <atomic>
#include <chrono>

#include "app/history/ApplicationKey.h"
#include "app/shell/ObjectGraph.h"
#include "app/shell/ShellSettingsPageFactory.h"
#include "app/shell/tests/Fakes.h"
#include "platform/fake/FakeApplicationCatalog.h"
#include "platform/testsupport/ScratchFolder.h"
#include "remote-transports/ui/WebRemoteSessionView.h"

using namespace farvox;
using namespace farvox::shell;
using namespace farvox::shell::testing;

namespace {

// The id must be a valid UUID text, since the parsed result is dereferenced unchecked. The session
// id is derived from the same text, so equal ids give equal sessions.
history::TranscriptRecord makeRecord(const char* id, const std::string& text) {
    history::TranscriptRecord record;
    record.id = *core::Uuid::parse(id);
    record.sessionID = core::Uuid::nameBased(core::Uuid{}, id);
    // Times count seconds from the start of 2001. 800'000'000 falls on 2026-05-09 at 06:13:20 UTC,
    // 08:13:20 in Berlin, which agrees with the date key below. The record lasts two seconds.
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

// The web remote as the session sheet sees it: a state and the two switches, counted.
struct FakeWebRemote final : transports::ui::WebRemoteSessionModel {
    // Switching on is only counted and does not change the state, so the sheet keeps showing
    // whatever state a test has put here.
    transports::WebRemoteSessionState state = transports::WebRemoteSessionState::Disabled{};
    int enables = 0;
    transports::WebRemoteSessionState webRemoteState() const override { return state; }
    foundation::WebRelayAvailability webRemoteRelayAvailability() const override {
        return foundation::WebRelayAvailability::configured;
    }
    void enableWebRemote() override { ++enables; }
    void disableWebRemote() override {}
};

}  // namespace

// The transcripts page of the object graph shows what the core model reads from the archive.
TEST(TranscriptsPage, ShowsTheArchiveThroughTheCoreModel) {
    farvox::testsupport::testApplication();
    // The history setting is switched on while the graph is being made, before the record is
    // stored or the page is built.
    const auto graph = ObjectGraph::makeScreenshotRenderer([](foundation::AppSettings& settings) {
        settings.setApplicationLanguage(foundation::AppLanguage::english);
        settings.setLocalTranscriptHistoryEnabled(true);
    });
    // A record of a minute ago, so that it is among the recent ones.
    auto record = makeRecord("11111111-1111-4111-8111-111111111111", "first");
    // The system clock counts from 1970 and the records from 2001, so the seconds between the two
    // are subtracted.
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
        978'307'200.0;  // seconds since 2001-01-01
    record.startedAt = now - 62;
    record.endedAt = now - 60;
    // Turns the record's end back into Unix time: 978'307'200 less the 60 seconds gives
    // 978'307'140. The day is taken in the record's own time zone, so the key also fits when
    // Berlin is already a day ahead of UTC.
    record.localDateKey = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(now + 978'307'140.0),
                                                        QTimeZone("Europe/Berlin"))
                              .toString("yyyy-MM-dd")
                              .toStdString();
    // Goes straight into the store and past the model, so a row on the page proves that the model
    // has read the archive.
    graph->transcripts->append(record);

    const auto page = graph->settingsPages->makePage(SettingsSection::transcripts);
    page->show();
    // The row's object name carries the record's id, so the wait ends only for this record and not
    // for just any row.
    ASSERT_TRUE(farvox::testsupport::waitUntil([&] {
        return page->findChild<QWidget*>(
                   QString::fromStdString("recordRow." + record.id.toString())) != nullptr;
    }));
    EXPECT_EQ(graph->model->transcriptRecords().size(), 1u);

    // Deletes through the model; the page and the store are then checked separately.
    graph->model->deleteAllTranscripts();
    EXPECT_TRUE(farvox::testsupport::waitUntil(
        [&] { return page->findChild<QLabel*>("emptyText") != nullptr; }));
    // Reads the store again instead of the model's list, so records hidden from the page but still
    // kept would be noticed.
    EXPECT_TRUE(graph->transcripts->loadAll().empty());
}

TEST(ShellSettingsPageFactory, TheTranscriptsPageShowsTheHistorySectionAndAMissingFeatureSaysSo) {
    ShellHarness h;
    h.makeSettings();
    h.settings->setApplicationLanguage(foundation::AppLanguage::english);
    h.settings->setLocalTranscriptHistoryEnabled(true);
    history::FakeTranscriptHistoryModel model;
    // Only the history parts are given, so the transcripts page can be built while the feature
    // page has to report that its feature is missing.
    ShellSettingsPageFactory factory(
        *h.localization,
        ShellSettingsPageFactory::History{model, *h.settings, h.scheduler, h.logger});

    const auto transcripts = factory.makePage(SettingsSection::transcripts);
    ASSERT_NE(transcripts->findChild<QWidget*>("transcriptHistorySection"), nullptr);
    // The fake model starts without records, which is why the empty text is there to compare.
    EXPECT_EQ(transcripts->findChild<QLabel*>("emptyText")->text().toStdString(),
              h.localization->string("statistics.transcripts.empty"));
    h.localization->setLanguage(foundation::AppLanguage::simplifiedChinese);
    transcripts->retranslate();
    // The section may redraw its list in queued work, so the scheduler is run before the text is
    // read again.
    h.scheduler.runUntilIdle();
    EXPECT_EQ(transcripts->findChild<QLabel*>("emptyText")->text().toStdString(),
              "还没有转写记录。你口述的内容会显示在这里。");

    const auto polish = factory.makePage(SettingsSection::privateFeature);
    EXPECT_EQ(polish->findChild<QWidget*>("transcriptHistorySection"), nullptr);
    // The expected sentence comes from the same store, now in Chinese, with the localized section
    // title filled in.
    EXPECT_EQ(polish->findChild<QLabel*>("text")->text().toStdString(),
              h.localization->format("shell.missing_feature.settings_page",
                                     {h.localization->string("settings.section.privateFeature")}));
}

// The catalog the factory is given, counting the lookups of installed entries.
class CountingCatalog final : public desktop::ApplicationCatalog {
  public:
    explicit CountingCatalog(core::Scheduler& scheduler) : catalog_(scheduler) {}
    // This and the lookup by desktop id are counted before they are passed on. The calls about
    // running applications and the one that opens an application go through uncounted, so they
    // cannot satisfy a test that waits for a lookup.
    std::vector<desktop::InstalledApplication> installedApplications() override {
        count();
        return catalog_.installedApplications();
    }
    std::optional<desktop::InstalledApplication> installedApplication(
        const std::string& desktopId) override {
        count();
        return catalog_.installedApplication(desktopId);
    }
    desktop::RunningApplication ownApplication() override { return catalog_.ownApplication(); }
    std::optional<desktop::RunningApplication> frontmostApplication() override {
        return catalog_.frontmostApplication();
    }
    std::optional<desktop::RunningApplication> runningApplication(std::int32_t id) override {
        return catalog_.runningApplication(id);
    }
    std::vector<desktop::RunningApplication> runningApplications(const std::string& id) override {
        return catalog_.runningApplications(id);
    }
    void open(const std::string& id, OpenCompletion completion) override {
        catalog_.open(id, std::move(completion));
    }
    int lookups() const { return lookups_; }

  private:
    void count() { ++lookups_; }
    fake::FakeApplicationCatalog catalog_;
    // Asked from the main queue and the services' own.
    std::atomic<int> lookups_ = 0;
};

// The agent-access section looks the agent applications up in the catalog it is given (the
// object graph's).
TEST(ShellSettingsPageFactory, TheTranscriptsPageHoldsTheAgentAccessSectionInItsSlot) {
    ShellHarness h;
    h.makeSettings();
    h.settings->setApplicationLanguage(foundation::AppLanguage::english);
    history::FakeTranscriptHistoryModel model;
    // Keeps the files the section writes in a scratch folder. It is declared before the factory
    // because the factory is given a closure that refers to it.
    farvox::testsupport::ScratchFolder folder;
    CountingCatalog catalog(h.scheduler);
    // The catalog is passed as a plain pointer and stays owned by the test, so it has to outlive
    // the factory and its pages.
    ShellSettingsPageFactory factory(
        *h.localization,
        ShellSettingsPageFactory::History{model, *h.settings, h.scheduler, h.logger}, std::nullopt,
        ShellSettingsPageFactory::AgentAccess{
            {folder / "MCP", folder / "home", [&folder] { return folder / "ParlivoMCP"; }},
            &catalog});

    const auto transcripts = factory.makePage(SettingsSection::transcripts);
    auto* section = transcripts->findChild<QWidget*>("agentAccessSection");
    ASSERT_NE(section, nullptr);
    // The parent is checked as well, since a section placed elsewhere on the page would also be
    // found by name.
    EXPECT_EQ(section->parentWidget()->objectName(), "agentAccessSlot");
    // Lets the page go through a normal show, with its show events, without a window appearing on
    // the screen.
    transcripts->setAttribute(Qt::WA_DontShowOnScreen, true);
    transcripts->show();
    h.scheduler.runUntilIdle();
    auto* toggle = section->findChild<QAbstractButton*>("agentAccessSwitch");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text().toStdString(), "Allow Agent Access");
    EXPECT_FALSE(toggle->isChecked());
    // The change is finished in queued work, so the switch and the file are checked after the
    // scheduler has run.
    toggle->click();
    h.scheduler.runUntilIdle();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(std::filesystem::exists(folder / "MCP" / "access.json"));

    // Lookups can come from another thread, so one run of the scheduler is not enough: each poll
    // drains the queue again and then reads the count.
    EXPECT_TRUE(farvox::testsupport::waitUntil([&] {
        h.scheduler.runUntilIdle();
        return catalog.lookups() > 0;
    }));

    h.localization->setLanguage(foundation::AppLanguage::simplifiedChinese);
    transcripts->retranslate();
    // The pointer found before the change is used again, so the switch has to be relabelled in
    // place and not replaced.
    EXPECT_EQ(toggle->text().toStdString(), "允许智能体访问");
}

// The connection page's web remote action opens the web remote's session sheet over the model, in
// the window's language; its Close dismisses it through the window, Retry reaches the model.
TEST(ShellSettingsPageFactory, TheWebRemoteSheetDrawsTheModelsWebRemoteAndClosesThroughDismiss) {
    ShellHarness h;
    h.makeSettings();
    h.settings->setApplicationLanguage(foundation::AppLanguage::simplifiedChinese);
    history::FakeTranscriptHistoryModel history;
    FakeWebRemote web;
    // Used for both factories, so they differ only in whether they are given a web remote.
    const ShellSettingsPageFactory::History parts{history, *h.settings, h.scheduler, h.logger};

    // With no web remote given, the factory answers with null, and a caller has to be ready for
    // that.
    ShellSettingsPageFactory without(*h.localization, parts);
    EXPECT_EQ(without.makeWebRemoteSessionSheet([] {}), nullptr);

    ShellSettingsPageFactory factory(*h.localization, parts, std::nullopt, std::nullopt,
                                     ShellSettingsPageFactory::WebRemoteSheet{web, h.scheduler});
    int dismissed = 0;
    const auto sheet = factory.makeWebRemoteSessionSheet([&dismissed] { ++dismissed; });
    // Ends the test on a null sheet or one of another type, as the lines below dereference it.
    ASSERT_NE(dynamic_cast<transports::ui::WebRemoteSessionView*>(sheet.get()), nullptr);
    EXPECT_EQ(sheet->findChild<QLabel*>("title")->text().toStdString(),
              h.localization->string("connection.web.title"));
    // If the lookup fell back to the key itself, the comparison above would hold with the key on
    // both sides, so the title must also differ from its key.
    EXPECT_NE(h.localization->string("connection.web.title"), "connection.web.title");
    EXPECT_EQ(sheet->findChild<QAbstractButton*>("closeButton")->text().toStdString(),
              h.localization->string("common.action.dismiss"));

    // Retry must reach the model exactly once and leave the sheet open; the dismiss count stays at
    // zero until Close is clicked.
    sheet->findChild<QAbstractButton*>("retryButton")->click();
    EXPECT_EQ(web.enables, 1);
    EXPECT_EQ(dismissed, 0);
    sheet->findChild<QAbstractButton*>("closeButton")->click();
    EXPECT_EQ(dismissed, 1);
}

// The application's factory hosts the sheet over the core model.
TEST(ShellSettingsPageFactory, TheApplicationHostsTheWebRemoteSheet) {
    farvox::testsupport::testApplication();
    const auto graph = ObjectGraph::makeScreenshotRenderer([](foundation::AppSettings&) {});
    // The sheet is asked for through the hosted-pages interface. A factory that does not implement
    // it makes this cast throw, which fails the test.
    auto& hosted = dynamic_cast<settings::HostedSettingsPages&>(*graph->settingsPages);
    int dismissed = 0;
    const auto sheet = hosted.makeWebRemoteSessionSheet([&dismissed] { ++dismissed; });
    // Here the graph supplies the web remote, so unlike the bare factory in the test above it must
    // return a sheet.
    ASSERT_NE(sheet, nullptr);
    // The close button only calls the given closure; `sheet` is still owned here and is destroyed
    // at the end of the test.
    sheet->findChild<QAbstractButton*>("closeButton")->click();
    EXPECT_EQ(dismissed, 1);
}
