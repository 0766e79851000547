// The history section drawn offscreen from a fixture: what it shows and what its buttons do.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>

#include "app/history/view/tests/SectionTestSupport.h"

namespace farvox::history::view {
namespace {

using testing::SectionHarness;
using testing::uuid;
using Strings = std::vector<std::string>;

// The object name of a row, made of its kind and the id behind the short name, as in "recordRow."
// followed by the id of r3.
std::string rowOf(const char* kind, const std::string& id) {
    return std::string(kind) + "." + uuid(id).toString();
}

TEST(TranscriptHistorySectionTest, ShowsTheFixtureByApplicationAndDayWithTheRowsOfExpandedDays) {
    SectionHarness h;
    h.publishFixture();
    h.show();

    EXPECT_EQ(h.textOf("headerTitle"), "All Records");
    // The four are r1, r3 together with m1, r4 and m2. The record r2 is 8 days old and not
    // counted.
    EXPECT_EQ(h.textOf("headerCount"), "Entries: 4")
        << "recent sessions; a record and its recording count once";
    EXPECT_EQ(h.find("deleteApplicationButton"), nullptr);
    EXPECT_NE(h.find("viewMoreButton"), nullptr) << "the week-old record is outside the window";
    EXPECT_NE(h.find("switcherRow"), nullptr);
    Strings chips;
    for (auto* chip : h.find("switcherRow")->findChildren<QAbstractButton*>()) {
        // The row may hold other buttons, such as the one that opens the grid, so only the chips
        // are collected.
        if (chip->objectName().startsWith("chip.")) {
            chips.push_back(chip->objectName().toStdString() + " " + chip->text().toStdString() +
                            " " + chip->accessibleDescription().toStdString());
        }
    }
    // Editor counts 2 because a single application includes its old records, while All Apps counts
    // only recent ones; the numbers therefore need not add up. The order fits the newest entry of
    // each application: 2 hours ago for Chat, 4 hours for the unknown one and a day for Editor.
    EXPECT_EQ(chips, (Strings{"chip.all All Apps Entries: 4", "chip.chat-2 Chat Entries: 2",
                              "chip.__unknown__ Unknown App Entries: 1",
                              "chip.editor-1 Editor Entries: 2"}));

    Strings groups;
    // Only direct children are groups; a deeper search would return the rows and labels inside
    // them as well.
    for (auto* group :
         h.find("dayList")->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        auto* header = group->findChild<QAbstractButton*>();
        groups.push_back(group->objectName().toStdString() + " " + header->text().toStdString());
    }
    // Recordings without a record get a group of their own after the record groups. Its name has a
    // prefix, so it does not clash with the record group of the same day, whose title is the same.
    EXPECT_EQ(groups, (Strings{"dayGroup.2027-01-15 January 15, 2027",
                               "dayGroup.2027-01-14 January 14, 2027",
                               "dayGroup.recording-2027-01-15 January 15, 2027"}));

    // A record with the recording of its session has five buttons, one without has two; the
    // collapsed day has no rows at all.
    EXPECT_EQ(h.rowButtons(rowOf("recordRow", "r3")),
              (Strings{"copyButton", "deleteRecordButton", "playButton", "exportButton",
                       "deleteRecordingButton"}));
    EXPECT_EQ(h.rowButtons(rowOf("recordRow", "r4")),
              (Strings{"copyButton", "deleteRecordButton"}));
    EXPECT_EQ(h.find(rowOf("recordRow", "r1")), nullptr);
    EXPECT_EQ(h.rowButtons(rowOf("recordingRow", "m2")),
              (Strings{"playButton", "exportButton", "deleteRecordingButton"}));
    auto* standalone = h.find(rowOf("recordingRow", "m2"));
    EXPECT_EQ(standalone->findChild<QLabel*>("duration")->text().toStdString(), "2 s");
    EXPECT_EQ(standalone->findChild<QLabel*>("applicationName")->text().toStdString(),
              "Unknown App");
    // The fixture's now is 12:26 in Shanghai and r3 ended 2 hours earlier.
    EXPECT_EQ(h.find(rowOf("recordRow", "r3"))->findChild<QLabel*>("time")->text().toStdString(),
              "10:26\u202fAM")
        << "in the record's own time zone";
    EXPECT_NE(h.find("deleteAllButton"), nullptr);
    EXPECT_NE(h.find("agentAccessSlot"), nullptr);

    // Expanding the older day builds its rows; choosing an application shows all its days.
    h.click("dayHeader.2027-01-14");
    EXPECT_NE(h.find(rowOf("recordRow", "r1")), nullptr);
    h.click("chip.editor-1");
    EXPECT_EQ(h.textOf("headerTitle"), "Editor");
    EXPECT_EQ(h.textOf("headerCount"), "Entries: 2");
    EXPECT_NE(h.find("deleteApplicationButton"), nullptr);
    // With one application chosen its week-old day is listed already, so there is nothing more to
    // offer.
    EXPECT_EQ(h.find("viewMoreButton"), nullptr);
    EXPECT_NE(h.find("dayGroup.2027-01-07"), nullptr);
    EXPECT_EQ(h.find(rowOf("recordRow", "r2")), nullptr) << "only the newest day is expanded";
}

// The applications whose field could not be read are named once, in one notice, with or without a
// history, in both languages; one without a desktop entry by its identity.
TEST(TranscriptHistorySectionTest, NamesOnceTheApplicationsWhoseFieldsCouldNotBeRead) {
    for (const auto language :
         {foundation::AppLanguage::english, foundation::AppLanguage::simplifiedChinese}) {
        SectionHarness h(language);
        h.show();
        EXPECT_EQ(h.find("unreadableApplications"), nullptr);
        h.model.setUnreadableApplications({"Tk", "Wish Shell"});
        h.settle();
        ASSERT_NE(h.find("unreadableApplications"), nullptr);
        const auto message = h.textOf("unreadableMessage");
        // The separator comes from the language table, as it may differ between the two languages.
        const auto separator = h.localization.string("statistics.transcripts.unreadable_separator");
        EXPECT_EQ(message, h.localization.format("statistics.transcripts.unreadable_applications",
                                                 {"Tk" + separator + "Wish Shell"}));
        EXPECT_NE(message.find("Tk"), std::string::npos);
        // The expected text above is built from the same table, so a key without a translation
        // could match itself. This check rules that out.
        EXPECT_EQ(message.find("statistics."), std::string::npos);
        EXPECT_EQ(h.section().findChildren<QWidget*>("unreadableApplications").size(), 1);

        // With a history too; a record of an application without a desktop entry shows its
        // identity.
        auto records = std::vector<TranscriptRecord>{
            h.record("r1", "s1", "xterm-1", "", 1 * SectionHarness::kHour, "2027-01-15", "hi")};
        // The helper builds the identifier from the name, which is empty here, so the identity is
        // set by hand before the model gets the record.
        records.front().bundleIdentifier = "XTerm";
        h.model.setRecords(records);
        h.settle();
        // The new records make the section update, and that must not leave a second notice beside
        // the first.
        EXPECT_EQ(h.section().findChildren<QWidget*>("unreadableApplications").size(), 1);
        EXPECT_EQ(h.find(rowOf("recordRow", "r1"))
                      ->findChild<QLabel*>("applicationName")
                      ->text()
                      .toStdString(),
                  "XTerm");
    }
}

// r3 and r4 share January 15, with r3 the newer and therefore the upper row. A divider separates
// two rows, so only r3 has one.
TEST(TranscriptHistorySectionTest, TheLastRowOfADayHasNoDividerBelowIt) {
    SectionHarness h;
    h.publishFixture();
    h.show();
    const auto dividers = [&](const std::string& row) {
        return h.find(row)->findChildren<QWidget*>("rowDivider").size();
    };
    EXPECT_EQ(dividers(rowOf("recordRow", "r3")), 1u);
    EXPECT_EQ(dividers(rowOf("recordRow", "r4")), 0u);
    EXPECT_EQ(dividers(rowOf("recordingRow", "m2")), 0u) << "a group of one row has none";
}

// Runs with the history switch on and off, then flips it while the section is shown, so both the
// first wording and the live change are covered.
TEST(TranscriptHistorySectionTest, WithoutHistoryTheEmptyStateFollowsTheHistorySwitch) {
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        SectionHarness h;
        h.settings.setLocalTranscriptHistoryEnabled(enabled);
        h.show();
        EXPECT_EQ(h.textOf("emptyText"),
                  enabled ? h.localization.string("statistics.transcripts.empty")
                          : h.localization.string("statistics.transcripts.disabled"));
        EXPECT_NE(h.find(enabled ? "emptySymbol.bubble" : "emptySymbol.bubbleFill"), nullptr);
        EXPECT_EQ(h.find("recordsArea"), nullptr);
        EXPECT_EQ(h.find("deleteAllButton"), nullptr);
        EXPECT_NE(h.find("footerText"), nullptr);
        // An empty history is a normal state and writes nothing to the log, unlike records that
        // exist but cannot be shown.
        EXPECT_EQ(h.logger.messages(), Strings{});

        // The switch decides the wording only while there is nothing to list.
        h.settings.setLocalTranscriptHistoryEnabled(!enabled);
        h.settle();
        EXPECT_EQ(h.textOf("emptyText"),
                  !enabled ? h.localization.string("statistics.transcripts.empty")
                           : h.localization.string("statistics.transcripts.disabled"));
        // By now the switch has the opposite value, so over the two rounds the list appears with
        // history on as well as off. Existing records stay visible and deletable after recording
        // them is turned off.
        h.publishFixture();
        EXPECT_NE(h.find("recordsArea"), nullptr);
        EXPECT_NE(h.find("deleteAllButton"), nullptr);
    }
}

// Both records are older than the recent window, at 9 and 30 days. The section then says that
// nothing is recent and keeps a way to the older entries.
TEST(TranscriptHistorySectionTest, OnlyOldRecordsOfferViewMoreWhichOpensTheGrid) {
    SectionHarness h;
    h.model.setRecords(
        {h.record("r1", "s1", "editor-1", "Editor", 9 * SectionHarness::kDay, "2027-01-06", "old"),
         h.record("r2", "s2", "chat-2", "Chat", 30 * SectionHarness::kDay, "2026-12-16", "older")});
    h.show();
    EXPECT_EQ(h.textOf("headerCount"), "Entries: 0");
    EXPECT_EQ(h.textOf("noRecentRecords"),
              h.localization.string("statistics.transcripts.no_recent_records"));
    EXPECT_EQ(h.find("dayList"), nullptr);
    EXPECT_EQ(h.find<QAbstractButton>("chip.all")->accessibleDescription().toStdString(),
              "Entries: 0");
    // The log line tells this case from an empty history: 2 records were loaded, but none was
    // eligible for display.
    EXPECT_EQ(h.logger.messages(),
              Strings{"TRANSCRIPT HISTORY display_failed reason=outside_recent_window "
                      "application_key=all loaded_count=2 eligible_count=0 displayed_count=0"});

    // The button swaps the single row of chips for the grid, and the toggle swaps it back; the two
    // are not shown together.
    h.click("viewMoreButton");
    ASSERT_NE(h.find("switcherGrid"), nullptr);
    EXPECT_EQ(h.find("switcherRow"), nullptr);
    EXPECT_EQ(h.find<QAbstractButton>("switcherToggle")->text().toStdString(), "Collapse Apps");
    // Opening the grid redraws the section with the list still empty, which would be the occasion
    // to log again.
    EXPECT_EQ(h.logger.messages().size(), 1u) << "the same failure is written once";
    h.click("switcherToggle");
    EXPECT_NE(h.find("switcherRow"), nullptr);
}

// Each failure gets a harness of its own, so a banner left from the previous one cannot satisfy
// the check.
TEST(TranscriptHistorySectionTest, TheBannerNamesEachPlaybackFailureUntilClosed) {
    const std::vector<std::pair<RecordingPlaybackFailure, std::string>> cases{
        {RecordingPlaybackFailure::missingAsset,
         "statistics.transcripts.recording_playback_error.missing"},
        {RecordingPlaybackFailure::invalidAsset,
         "statistics.transcripts.recording_playback_error.invalid"},
        {RecordingPlaybackFailure::playerUnavailable,
         "statistics.transcripts.recording_playback_error.unavailable"}};
    for (const auto& [failure, key] : cases) {
        SCOPED_TRACE(key);
        SectionHarness h;
        h.publishFixture();
        h.show();
        EXPECT_EQ(h.find("playbackErrorBanner"), nullptr);
        h.model.setPlaybackError(failure);
        h.settle();
        EXPECT_EQ(h.textOf("bannerMessage"), h.localization.string(key));
        EXPECT_NE(h.textOf("bannerMessage"), key) << "every key has an English text";
        EXPECT_EQ(h.find<QAbstractButton>("bannerClose")->toolTip().toStdString(),
                  h.localization.string("common.action.dismiss"));
        // Calls made while setting up are dropped, so that the list holds just what the close
        // button caused.
        h.model.clearCalls();
        h.click("bannerClose");
        EXPECT_EQ(h.model.calls(), Strings{"dismissRecordingPlaybackError"});
        // The section does not only hide the banner itself: the click goes to the model, and the
        // banner is gone once the model's change has been handled.
        EXPECT_EQ(h.find("playbackErrorBanner"), nullptr);
    }
}

// The row of r3 has to pass on m1, the recording that shares its session, and not the id of the
// record. The calls are compared without settling first, so they must reach the model during the
// click.
TEST(TranscriptHistorySectionTest, PlayAndExportGoToTheModelWithTheRecording) {
    SectionHarness h;
    h.publishFixture();
    h.show();
    h.model.clearCalls();
    h.find(rowOf("recordRow", "r3"))->findChild<QAbstractButton*>("playButton")->click();
    h.find(rowOf("recordRow", "r3"))->findChild<QAbstractButton*>("exportButton")->click();
    h.find(rowOf("recordingRow", "m2"))->findChild<QAbstractButton*>("playButton")->click();
    EXPECT_EQ(h.model.calls(), (Strings{"playRecording " + uuid("m1").toString(),
                                        "presentRecordingExportPanel " + uuid("m1").toString(),
                                        "playRecording " + uuid("m2").toString()}));
}

// The mark lasts 1,500 ms of virtual time. r3 is copied at 0 and r4 at 1,000, so at 2,000 the time
// of r3 has run out while r4 has 500 ms left, and its mark goes at 2,500.
TEST(TranscriptHistorySectionTest, CopyPutsTheUntrimmedTextOnTheClipboardAndTheMarkMoves) {
    SectionHarness h;
    h.publishFixture();
    h.show();
    const auto copy = [&](const std::string& record) {
        auto* row = h.find(rowOf("recordRow", record));
        auto* button = row->findChild<QAbstractButton*>("copyButton");
        if (!button) {
            // The button's object name changes while the row is marked, so both names have to be
            // tried.
            button = row->findChild<QAbstractButton*>("copyButton.copied");
        }
        button->click();
        h.settle();
    };
    const auto marked = [&] {
        Strings rows;
        // Only the rows of the expanded day are looked at; r1 has no row until its day is opened,
        // and the lookup would give null.
        for (const auto* id : {"r3", "r4"}) {
            if (h.find(rowOf("recordRow", id))->findChild<QAbstractButton*>("copyButton.copied")) {
                rows.push_back(id);
            }
        }
        return rows;
    };

    copy("r3");
    EXPECT_EQ(h.pasteboard.contents, "See you at the station at six.");
    EXPECT_EQ(marked(), Strings{"r3"});
    h.scheduler.advance(std::chrono::milliseconds(1000));
    copy("r4");
    EXPECT_EQ(marked(), Strings{"r4"}) << "the mark moves at once";
    h.scheduler.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(marked(), Strings{"r4"}) << "the first copy's timer leaves the second mark";
    // This is 1,499 ms after the copy of r4, one short of the end; the next step reaches 1,500
    // exactly.
    h.scheduler.advance(std::chrono::milliseconds(499));
    EXPECT_EQ(marked(), Strings{"r4"});
    h.scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(marked(), Strings{});

    // The text exactly as stored, spaces and line break included.
    h.click("dayHeader.2027-01-14");
    h.find(rowOf("recordRow", "r1"))->findChild<QAbstractButton*>("copyButton")->click();
    EXPECT_EQ(h.pasteboard.contents, "  Meeting notes for Thursday, untrimmed.\n");

    // A failed write shows no mark.
    h.scheduler.advance(std::chrono::seconds(2));
    h.pasteboard.failsWrites = true;
    copy("r3");
    EXPECT_EQ(marked(), Strings{});
    EXPECT_EQ(h.section().copiedRecordID(), std::nullopt);
    // The earlier text is gone as well: the fake clipboard holds nothing after a write that
    // failed.
    EXPECT_EQ(h.pasteboard.contents, std::nullopt);
}

TEST(TranscriptHistorySectionTest, ConfirmedDeletionsReachTheModelInOrderAndCancelDeletesNothing) {
    // One way to start a deletion, with the alert it must raise and the model calls a confirmation
    // must lead to, in order. The press may ask exactly one question.
    struct Case {
        std::string name;
        std::function<void(SectionHarness&)> press;
        std::string title;
        std::string message;
        Strings calls;
    };
    // The row name is captured by value, because the returned function is called long after the
    // argument is gone.
    const auto inRow = [](const std::string& row, const char* button) {
        return [row, button](SectionHarness& h) {
            h.find(row)->findChild<QAbstractButton*>(button)->click();
        };
    };
    // A record and its recording are deleted separately: the two buttons on the row of r3 lead to
    // one call each, with the id of r3 or of m1. For an application or the whole history there are
    // two calls, transcripts first and recordings second.
    const std::vector<Case> cases{
        {"record",
         inRow(rowOf("recordRow", "r3"), "deleteRecordButton"),
         "Delete this record?",
         "The transcript is moved to the Trash. Its recording, if any, is kept.",
         {"deleteTranscriptRecord " + uuid("r3").toString()}},
        {"recording of a record",
         inRow(rowOf("recordRow", "r3"), "deleteRecordingButton"),
         "Delete this recording?",
         "The recording is moved to the Trash. Its transcript, if any, is kept.",
         {"deleteRecording " + uuid("m1").toString()}},
        {"standalone recording",
         inRow(rowOf("recordingRow", "m2"), "deleteRecordingButton"),
         "Delete this recording?",
         "The recording is moved to the Trash. Its transcript, if any, is kept.",
         {"deleteRecording " + uuid("m2").toString()}},
        {"application",
         [](SectionHarness& h) {
             // The delete button for an application exists only while one is chosen, so the chip
             // has to be clicked first.
             h.click("chip.chat-2");
             h.click("deleteApplicationButton");
         },
         "Delete this app's history?",
         "All transcripts and recordings of “Chat” are moved to the Trash.",
         {"deleteTranscriptApplication chat-2", "deleteRecordings chat-2"}},
        {"all",
         [](SectionHarness& h) { h.click("deleteAllButton"); },
         "Delete all history?",
         "Every transcript and every recording is moved to the Trash.",
         {"deleteAllTranscripts", "deleteAllRecordings"}},
    };
    for (const auto& c : cases) {
        // Both answers start from a new harness, since a confirmed deletion may change what the
        // model holds.
        for (const bool confirmed : {false, true}) {
            SCOPED_TRACE(c.name + (confirmed ? " confirmed" : " cancelled"));
            SectionHarness h;
            h.publishFixture();
            h.show();
            h.model.clearCalls();
            c.press(h);
            // The presses inside a row do not settle by themselves, so the question may still be
            // waiting in the queue.
            h.settle();
            // This has to stop the test on failure, because the next check reads the front of the
            // queue.
            ASSERT_EQ(h.confirmation.pending.size(), 1u);
            EXPECT_EQ(h.confirmation.pending.front().first,
                      (DeletionAlert{c.title, c.message, "Delete", "Cancel"}));
            // The request stays open as long as the question does, and either answer clears it; a
            // cancel that left it behind would fail the last check.
            EXPECT_TRUE(h.section().viewModel().deletionRequest().has_value());
            EXPECT_EQ(h.model.calls(), Strings{}) << "nothing before the answer";
            h.confirmation.answer(confirmed);
            h.settle();
            EXPECT_EQ(h.model.calls(), confirmed ? c.calls : Strings{});
            EXPECT_FALSE(h.section().viewModel().deletionRequest().has_value());
        }
    }
}

TEST(TranscriptHistorySectionTest, TheChineseTablesNameEverythingTheSectionShows) {
    SectionHarness h(foundation::AppLanguage::simplifiedChinese);
    h.publishFixture();
    // The banner is put up as well, so that its message and close button are among the texts
    // checked below.
    h.model.setPlaybackError(RecordingPlaybackFailure::missingAsset);
    h.show();
    EXPECT_EQ(h.textOf("headerTitle"), "全部记录");
    EXPECT_EQ(h.textOf("headerCount"), "4 条");
    EXPECT_EQ(h.find<QAbstractButton>("dayHeader.2027-01-15")->text().toStdString(),
              "2027年1月15日");
    // Every text of the section comes from the Chinese table, none is a bare key.
    for (auto* label : h.section().findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().startsWith("statistics.")) << label->text().toStdString();
    }
    for (auto* button : h.section().findChildren<QAbstractButton*>()) {
        EXPECT_FALSE(button->text().startsWith("statistics.")) << button->text().toStdString();
        // Tool tips are checked too, since a button without a text could still show a bare key
        // there.
        EXPECT_FALSE(button->toolTip().startsWith("statistics."))
            << button->toolTip().toStdString();
    }
}

// Thirty chips are wider than the row, and app-20 has enough chips on both sides for the row to
// scroll it to the middle. A chip near either end could not get there.
TEST(TranscriptHistorySectionTest, SelectingAnApplicationScrollsItsChipToTheMiddle) {
    SectionHarness h;
    std::vector<TranscriptRecord> records;
    for (int index = 0; index < 30; ++index) {
        // The day is the same for all, although the later ones lie more than 12 hours back; only
        // the number and the order of the chips matter here.
        records.push_back(h.record("r" + std::to_string(index), "s" + std::to_string(index),
                                   "app-" + std::to_string(index), "App " + std::to_string(index),
                                   index * SectionHarness::kHour, "2027-01-15", "text"));
    }
    h.model.setRecords(records);
    h.show();
    auto* row = h.find<QScrollArea>("chipRow");
    ASSERT_NE(row, nullptr);
    // The row starts at its left end, so the position found later is the result of the selection.
    EXPECT_EQ(row->horizontalScrollBar()->value(), 0);
    h.section().viewModel().selectApplication("app-20");
    h.settle();
    // The row is looked up again because selecting may have rebuilt it, which would leave the old
    // pointer dangling.
    row = h.find<QScrollArea>("chipRow");
    auto* chip = h.find("chip.app-20");
    // The centre of the chip is turned into viewport coordinates, which already include the scroll
    // offset.
    const int middle = chip->mapTo(row->viewport(), chip->rect().center()).x();
    // The tolerance is 80 pixels to either side: in a viewport 800 wide, a centre from 320 to 480
    // would pass.
    EXPECT_NEAR(middle, row->viewport()->width() / 2, 80);
}

}  // namespace
}  // namespace farvox::history::view
