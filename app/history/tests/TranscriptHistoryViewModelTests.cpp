// The history section's derived lists, state and deletions over a fake model and a fixed now.
#include <gtest/gtest.h>

#include <map>

#include "app/history/TranscriptHistoryViewModel.h"
#include "platform/core/Iso8601.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/core/Text.h"

namespace farvox::history {
namespace {

using Strings = std::vector<std::string>;
// Seconds, the unit of the ages passed as ago; seven kDay make 604,800, the edge of the recent
// window.
constexpr double kHour = 3600;
constexpr double kDay = 86'400;

// The same name gives the same id, so a record and a recording both made with "s3" belong to one
// session, and an expectation can compute the id it looks for.
core::Uuid nameBasedUuid(const std::string& name) {
    return core::Uuid::nameBased(core::Uuid{}, name);
}

// Tests publish lists through the fake model, run the scheduler so that the view model refreshes,
// then compare its evaluation through the helpers below. Until the scheduler runs, the view model
// keeps its former state; selecting, toggling and confirming a deletion act at once.
class TranscriptHistoryViewModelTest : public ::testing::Test {
  protected:
    double now() const { return core::secondsSinceReferenceDate(scheduler_.now()); }

    // Nothing ties ago to day. The age decides whether the record is recent, the day key which
    // group it falls into, so a test has to choose both to suit each other.
    TranscriptRecord record(const std::string& id, const std::string& session,
                            const std::string& key, const std::string& name, double ago,
                            const std::string& day) const {
        TranscriptRecord record;
        record.id = nameBasedUuid(id);
        record.sessionID = nameBasedUuid(session);
        record.endedAt = now() - ago;
        record.localDateKey = day;
        record.applicationKey = key;
        record.applicationName = name;
        // Built from the name, so a blank name " " still gives the non-blank "org.example. "; a
        // test of an application without identity has to overwrite it.
        record.bundleIdentifier = "org.example." + name;
        record.originalTranscript = " text of " + id + " ";
        return record;
    }
    // A recording without a key is counted under "__unknown__". The key and the name are
    // independent, so a recording can belong to an application without naming it.
    RecordingAssetManifest recording(const std::string& id, const std::string& session,
                                     std::optional<std::string> key, double ago,
                                     const std::string& day,
                                     std::optional<std::string> name = std::nullopt) const {
        RecordingAssetManifest manifest;
        manifest.id = nameBasedUuid(id);
        manifest.sessionID = nameBasedUuid(session);
        manifest.endedAt = now() - ago;
        manifest.localDateKey = day;
        manifest.applicationKey = std::move(key);
        manifest.applicationName = std::move(name);
        return manifest;
    }

    // Two applications with records a day and eight days old, a record of the chat with the
    // recording of its session, and a recording of no known application.
    void publishFixture() {
        // The ages lie on both sides of the seven-day window: r1 is inside it, r2 outside. Session
        // s3 is shared by r3 and m1, so the five entries make four sessions.
        model_.setRecords({record("r1", "s1", "editor-1", "Editor", 1 * kDay, "2027-01-14"),
                           record("r2", "s2", "editor-1", "Editor", 8 * kDay, "2027-01-07"),
                           record("r3", "s3", "chat-2", "Chat", 2 * kHour, "2027-01-15")});
        model_.setRecordings({recording("m1", "s3", "chat-2", 2 * kHour, "2027-01-15"),
                              recording("m2", "s4", std::nullopt, 3 * kHour, "2027-01-15")});
        scheduler_.runUntilIdle();
    }

    // Keeps the order of the evaluation, so a comparison checks the order of the days and of the
    // records within a day as well as their presence.
    std::vector<std::pair<std::string, Strings>> transcriptDays() const {
        std::vector<std::pair<std::string, Strings>> days;
        for (const auto& group : viewModel_.evaluation().transcriptDayGroups) {
            Strings ids;
            for (const auto* r : group.records) {
                ids.push_back(r->id.toString());
            }
            days.emplace_back(group.id, ids);
        }
        return days;
    }
    // The group ids start with "recording-", which keeps a day of recordings apart from the same
    // day of records in the one set of expanded keys.
    std::vector<std::pair<std::string, Strings>> recordingDays() const {
        std::vector<std::pair<std::string, Strings>> days;
        for (const auto& group : viewModel_.evaluation().recordingDayGroups) {
            Strings ids;
            for (const auto* m : group.assets) {
                ids.push_back(m->id.toString());
            }
            days.emplace_back(group.id, ids);
        }
        return days;
    }
    // One line per application in displayed order, such as "editor-1 Editor [org.example.Editor]
    // 2". The brackets make an empty or blank identifier visible.
    Strings summaries() const {
        Strings lines;
        for (const auto& s : viewModel_.evaluation().applicationSummaries) {
            lines.push_back(s.id + " " + s.name + " [" + s.bundleIdentifier + "] " +
                            std::to_string(s.count));
        }
        return lines;
    }
    static std::string id(const std::string& name) { return nameBasedUuid(name).toString(); }

    // Ages are measured back from this clock, and the view model gets the same scheduler, so a
    // test can hit the window's edge to the second.
    core::ManualScheduler scheduler_{core::referenceDate() + std::chrono::seconds(800'000'000)};
    core::MemoryLogger logger_;
    FakeTranscriptHistoryModel model_;
    // Declared last because its initializer uses the members above: they are constructed before it
    // and destroyed after it. The text lookup returns the key in angle brackets, so expectations
    // name the key and do not depend on a translation.
    TranscriptHistoryViewModel viewModel_{{
        model_,
        scheduler_,
        [](std::string_view key) { return "<" + std::string(key) + ">"; },
        logger_,
        &core::localizedStandardCompare,
    }};
};

// An application without a desktop entry has no name of its own: it is shown by what names its
// program (its window's class, as the log does), not as an unknown application.
TEST_F(TranscriptHistoryViewModelTest, AnApplicationWithoutANameIsShownByItsIdentity) {
    // An empty name with a usable identifier: "XTerm" stands in for the name.
    auto unnamed = record("r1", "s1", "xterm-1", "", 1 * kHour, "2027-01-15");
    unnamed.bundleIdentifier = "XTerm";
    // Name and identifier are both only a space, so neither can stand as a name and the
    // unknown-application text is used. The identifier itself is passed on unchanged, hence "[ ]".
    auto blank = record("r2", "s2", "tk-2", " ", 2 * kHour, "2027-01-15");
    blank.bundleIdentifier = " ";
    model_.setRecords({unnamed, blank});
    scheduler_.runUntilIdle();
    viewModel_.handleAppear();
    EXPECT_EQ(summaries(), (Strings{"xterm-1 XTerm [XTerm] 1",
                                    "tk-2 <statistics.transcripts.unknown_application> [ ] 1"}));
}

TEST_F(TranscriptHistoryViewModelTest, GroupsAndCountsTheFixtureByApplicationAndDay) {
    publishFixture();
    viewModel_.handleAppear();
    const auto& evaluation = viewModel_.evaluation();

    // The application with the latest entry comes first: Chat at two hours, the unknown one at
    // three, Editor at a day. Chat's count is 1 although it has a record and a recording, since
    // both are of s3.
    EXPECT_EQ(summaries(), (Strings{"chat-2 Chat [org.example.Chat] 1",
                                    "__unknown__ <statistics.transcripts.unknown_application> [] 1",
                                    "editor-1 Editor [org.example.Editor] 2"}));
    // Sessions s1 to s4 make the total; s2, eight days old, is not recent. With no application
    // selected the header counts the recent ones, 3 and not 4.
    EXPECT_EQ(evaluation.totalSessionCount, 4);
    EXPECT_EQ(evaluation.recentSessionCount, 3) << "a record and its recording are one session";
    EXPECT_EQ(viewModel_.headerTitle(), "<statistics.transcripts.all_records>");
    EXPECT_EQ(viewModel_.headerCount(), 3);
    EXPECT_TRUE(viewModel_.showsViewMoreByApplication());
    EXPECT_FALSE(viewModel_.showsDeleteApplication());
    using Days = std::vector<std::pair<std::string, Strings>>;
    EXPECT_EQ(transcriptDays(), (Days{{"2027-01-15", {id("r3")}}, {"2027-01-14", {id("r1")}}}));
    EXPECT_EQ(recordingDays(), (Days{{"recording-2027-01-15", {id("m2")}}}))
        << "the chat's recording is reached from its record";
    ASSERT_TRUE(evaluation.recordingsBySessionID.contains(nameBasedUuid("s3")));
    EXPECT_EQ(evaluation.recordingsBySessionID.at(nameBasedUuid("s3"))->id, nameBasedUuid("m1"));
    // Only the newest day of each list starts expanded, so 2027-01-14 is shown but stays
    // collapsed.
    EXPECT_EQ(viewModel_.expandedDayKeys(),
              (std::set<std::string>{"2027-01-15", "recording-2027-01-15"}));
    EXPECT_EQ(model_.calls(), (Strings{"observeHistorySettings", "refreshRecordingAssets"}));

    // No scheduler run is needed here, as a selection is evaluated at once. The count rises to
    // include r2, which the window kept out of the list of all records.
    viewModel_.selectApplication("editor-1");
    EXPECT_EQ(viewModel_.headerTitle(), "Editor");
    EXPECT_EQ(viewModel_.headerCount(), 2);
    EXPECT_TRUE(viewModel_.showsDeleteApplication());
    EXPECT_FALSE(viewModel_.showsViewMoreByApplication());
    EXPECT_EQ(transcriptDays(), (Days{{"2027-01-14", {id("r1")}}, {"2027-01-07", {id("r2")}}}))
        << "an application's entries are shown whatever their age";
    EXPECT_EQ(recordingDays(), Days{});
    EXPECT_EQ(viewModel_.expandedDayKeys(), std::set<std::string>{"2027-01-14"});
    // In both views some record was displayed, so no display failure may have been logged.
    EXPECT_EQ(logger_.messages(), Strings{});
}

// Exactly seven days, 604,800 seconds, is still recent; one second more is not. The record and the
// recording have different sessions, so inside the window they count as 2 and the recording gets a
// day group of its own.
TEST_F(TranscriptHistoryViewModelTest, TheRecentWindowIncludesItsBoundary) {
    for (const auto& [ago, recent] :
         std::vector<std::pair<double, bool>>{{604'800, true}, {604'801, false}, {0, true}}) {
        SCOPED_TRACE(ago);
        model_.setRecords({record("r", "s", "k-1", "App", ago, "2027-01-01")});
        model_.setRecordings({recording("m", "t", "k-1", ago, "2027-01-01")});
        scheduler_.runUntilIdle();
        EXPECT_EQ(viewModel_.evaluation().recentSessionCount, recent ? 2 : 0);
        EXPECT_EQ(viewModel_.evaluation().transcriptDayGroups.size(), recent ? 1u : 0u);
        EXPECT_EQ(viewModel_.evaluation().recordingDayGroups.size(), recent ? 1u : 0u);
    }
}

TEST_F(TranscriptHistoryViewModelTest, NamesAndOrdersApplications) {
    // App 10 and App 2 both end an hour ago, so the name breaks the tie, and the comparison takes
    // digits as numbers: 2 before 10. " Spaced " is not blank and is shown with its spaces.
    model_.setRecords({record("r1", "s1", "blank-1", " ", 5 * kHour, "2027-01-15"),
                       record("r2", "s2", "ten-1", "App 10", 1 * kHour, "2027-01-15"),
                       record("r3", "s3", "two-1", "App 2", 1 * kHour, "2027-01-15"),
                       record("r4", "s4", "spaced-1", " Spaced ", 2 * kHour, "2027-01-15")});
    // The record of blank-1 has a blank name, so the name comes from its recording although that
    // is older; the identifier still comes from the record. m2 and m3 share s8, so with s3 two-1
    // counts 2 sessions, not 3.
    model_.setRecordings({recording("m1", "s9", "blank-1", 6 * kHour, "2027-01-15", "Named"),
                          recording("m2", "s8", "two-1", 9 * kHour, "2027-01-15"),
                          recording("m3", "s8", "two-1", 9 * kHour, "2027-01-15")});
    scheduler_.runUntilIdle();
    EXPECT_EQ(
        summaries(),
        (Strings{"two-1 App 2 [org.example.App 2] 2", "ten-1 App 10 [org.example.App 10] 1",
                 "spaced-1  Spaced  [org.example. Spaced ] 1", "blank-1 Named [org.example. ] 2"}));
    EXPECT_EQ(viewModel_.evaluation().recordingsBySessionID.at(nameBasedUuid("s8"))->id,
              nameBasedUuid("m2"))
        << "of two recordings of one session the first in the list wins";
}

// The counts per application may add up to more than the total: here 2 + 2 + 1 against 2 sessions.
TEST_F(TranscriptHistoryViewModelTest, ASessionCountsOncePerApplicationItAppearsIn) {
    // Session s1 moves between applications and back; s2 is old as a record and recent as a
    // recording.
    model_.setRecords({record("r1", "s1", "a-1", "A", 1 * kHour, "2027-01-15"),
                       record("r2", "s1", "b-1", "B", 2 * kHour, "2027-01-15"),
                       record("r3", "s1", "a-1", "A", 3 * kHour, "2027-01-15"),
                       record("r4", "s2", "b-1", "B", 8 * kDay, "2027-01-07")});
    // These add s1 to the unknown application and s2 to a-1. As m3 is six hours old, s2 is recent
    // even though its only record, r4, is eight days old.
    model_.setRecordings({recording("m1", "s1", "b-1", 4 * kHour, "2027-01-15"),
                          recording("m2", "s1", std::nullopt, 5 * kHour, "2027-01-15"),
                          recording("m3", "s2", "a-1", 6 * kHour, "2027-01-15")});
    scheduler_.runUntilIdle();
    const auto& evaluation = viewModel_.evaluation();
    // Keyed by application id, so this test checks the counts and leaves the order to the tests
    // above.
    std::map<std::string, std::int64_t> counts;
    for (const auto& summary : evaluation.applicationSummaries) {
        counts[summary.id] = summary.count;
    }
    EXPECT_EQ(counts,
              (std::map<std::string, std::int64_t>{{"a-1", 2}, {"b-1", 2}, {"__unknown__", 1}}));
    EXPECT_EQ(evaluation.totalSessionCount, 2);
    EXPECT_EQ(evaluation.recentSessionCount, 2);
    // A recording is left out of the day groups as soon as its session has a record, even one
    // outside the window: r4 is enough to keep m3 out.
    EXPECT_TRUE(evaluation.recordingDayGroups.empty()) << "every recording has its record";

    viewModel_.selectApplication("a-1");
    EXPECT_EQ(viewModel_.headerCount(), 2);
    EXPECT_EQ(viewModel_.evaluation().transcriptDayGroups.size(), 1u);
    // r1 and r3 are two records of the one session s1. Records are listed singly, while the header
    // counts sessions, here s1 and s2.
    EXPECT_EQ(viewModel_.evaluation().transcriptDayGroups.front().records.size(), 2u);
}

// A signature joins reason, application key and the loaded, eligible and displayed counts. A
// failure is logged when its signature differs from the last one, and a successful display resets
// that.
TEST_F(TranscriptHistoryViewModelTest, LogsADisplayFailureOncePerSignatureAndAgainWhenItReturns) {
    model_.setRecords({record("r1", "s1", "editor-1", "Editor", 9 * kDay, "2027-01-06"),
                       record("r2", "s2", "editor-1", "Editor", 10 * kDay, "2027-01-05")});
    scheduler_.runUntilIdle();
    viewModel_.handleAppear();
    // The second appearance finds the same signature and must add no message.
    viewModel_.handleAppear();
    const std::string outside =
        "TRANSCRIPT HISTORY display_failed reason=outside_recent_window application_key=all "
        "loaded_count=2 eligible_count=0 displayed_count=0";
    EXPECT_EQ(logger_.messages(), Strings{outside});
    EXPECT_EQ(viewModel_.lastDisplayDiagnosticSignature(), "outside_recent_window|all|2|0|0");

    // A copy, because the model's list is replaced below and this one is published again twice.
    const std::vector<TranscriptRecord> old = model_.transcriptRecords();
    auto shown = old;
    // One recent record among the two is enough to count as displayed, which clears the signature.
    shown[1] = record("r3", "s3", "editor-1", "Editor", 1 * kHour, "2027-01-15");
    model_.setRecords(shown);
    scheduler_.runUntilIdle();
    EXPECT_EQ(viewModel_.lastDisplayDiagnosticSignature(), std::nullopt);
    model_.setRecords(old);
    scheduler_.runUntilIdle();
    EXPECT_EQ(logger_.messages(), (Strings{outside, outside}))
        << "the failure came back after records had been shown";

    model_.setRecords(shown);
    scheduler_.runUntilIdle();
    // The day starts expanded, so the three toggles collapse, expand and collapse it. Both
    // collapses are logged, as the expansion between them cleared the signature.
    viewModel_.toggleDayGroup("2027-01-15");
    viewModel_.toggleDayGroup("2027-01-15");
    viewModel_.toggleDayGroup("2027-01-15");
    EXPECT_EQ(viewModel_.expandedDayKeys(), std::set<std::string>{});
    EXPECT_EQ(logger_.messages(),
              (Strings{outside, outside,
                       "TRANSCRIPT HISTORY display_failed reason=date_groups_collapsed "
                       "application_key=all loaded_count=2 eligible_count=1 displayed_count=0",
                       "TRANSCRIPT HISTORY display_failed reason=date_groups_collapsed "
                       "application_key=all loaded_count=2 eligible_count=1 displayed_count=0"}));

    model_.setRecords(old);
    // Gives chat-2 a recording but no record, so it can be selected while none of the two loaded
    // records matches. The counts in the message are of records; the recording does not enter
    // them.
    model_.setRecordings({recording("m1", "s9", "chat-2", 1 * kHour, "2027-01-15")});
    scheduler_.runUntilIdle();
    // Drops what the earlier steps logged, so that only the selection's message is compared.
    logger_.clear();
    viewModel_.selectApplication("chat-2");
    EXPECT_EQ(logger_.messages(),
              Strings{"TRANSCRIPT HISTORY display_failed reason=application_filter_no_match "
                      "application_key=chat-2 loaded_count=2 eligible_count=0 displayed_count=0"});

    // The recording keeps chat-2 in existence, so the selection holds and the missing report is
    // due to the loaded count of 0.
    model_.setRecords({});
    model_.setRecordings({recording("m1", "s9", "chat-2", 1 * kHour, "2027-01-15")});
    scheduler_.runUntilIdle();
    viewModel_.selectApplication("chat-2");
    EXPECT_EQ(viewModel_.lastDisplayDiagnosticSignature(), std::nullopt)
        << "no records loaded: nothing to report";
}

TEST_F(TranscriptHistoryViewModelTest, ASelectionWhoseApplicationIsGoneFallsBackToAll) {
    publishFixture();
    viewModel_.handleAppear();
    viewModel_.selectApplication("chat-2");
    EXPECT_EQ(viewModel_.expandedDayKeys(), std::set<std::string>{"2027-01-15"});

    // Leaves chat-2 with neither record nor recording. One of them would be enough to keep the
    // selection.
    model_.setRecords({record("r1", "s1", "editor-1", "Editor", 1 * kDay, "2027-01-14")});
    model_.setRecordings({});
    EXPECT_EQ(viewModel_.selectedApplicationKey(), "chat-2")
        << "nothing happens before the refresh";
    scheduler_.runUntilIdle();
    EXPECT_EQ(viewModel_.selectedApplicationKey(), std::nullopt);
    EXPECT_EQ(viewModel_.headerTitle(), "<statistics.transcripts.all_records>");
    // The expanded day is chosen anew for the list of all records; the former 2027-01-15 no longer
    // exists there.
    EXPECT_EQ(viewModel_.expandedDayKeys(), std::set<std::string>{"2027-01-14"});
}

TEST_F(TranscriptHistoryViewModelTest, ConfirmedDeletionsReachTheModelAndCanceledOnesDoNot) {
    publishFixture();
    // Adds a second recording without an application, so that deleting the unknown application has
    // to reach more than one.
    model_.setRecordings({recording("m1", "s3", "chat-2", 2 * kHour, "2027-01-15"),
                          recording("m2", "s4", std::nullopt, 3 * kHour, "2027-01-15"),
                          recording("m3", "s5", std::nullopt, 4 * kHour, "2027-01-15")});
    scheduler_.runUntilIdle();
    model_.clearCalls();
    using Request = TranscriptDeletionRequest;
    const auto& records = model_.transcriptRecords();
    const auto& recordings = model_.recordingAssets();
    // The id tells requests apart by a prefix for their kind; calls are what the model must
    // receive, in this order.
    struct Case {
        Request request;
        std::string id;
        Strings calls;
    };
    // A known application is deleted by its key, once for transcripts and once for recordings. The
    // unknown one has no such key in the model's data, so its recordings m2 and m3 are deleted one
    // by one and m1, which belongs to chat-2, is spared.
    const std::vector<Case> cases{
        {{Request::Record{records[0]}},
         "record-" + id("r1"),
         {"deleteTranscriptRecord " + id("r1")}},
        {{Request::Recording{recordings[0]}},
         "recording-" + id("m1"),
         {"deleteRecording " + id("m1")}},
        {{Request::Application{"chat-2", "Chat"}},
         "application-chat-2",
         {"deleteTranscriptApplication chat-2", "deleteRecordings chat-2"}},
        {{Request::Application{kUnknownApplicationKey, "Unknown"}},
         "application-__unknown__",
         {"deleteRecording " + id("m2"), "deleteRecording " + id("m3")}},
        {{Request::All{}}, "all", {"deleteAllTranscripts", "deleteAllRecordings"}},
    };
    // Each request is first canceled, then made again and confirmed, so the calls compared at the
    // end can come only from the confirmation.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.request.id(), c.id);
        viewModel_.requestDeletion(c.request);
        ASSERT_TRUE(viewModel_.deletionRequest());
        viewModel_.cancelDeletion();
        EXPECT_EQ(viewModel_.deletionRequest(), std::nullopt);
        EXPECT_EQ(model_.calls(), Strings{}) << "a canceled request deletes nothing";

        viewModel_.requestDeletion(c.request);
        viewModel_.confirmDeletion();
        EXPECT_EQ(viewModel_.deletionRequest(), std::nullopt);
        EXPECT_EQ(model_.calls(), c.calls);
        // Otherwise the next case would find these calls after its cancellation.
        model_.clearCalls();
    }
}

}  // namespace
}  // namespace farvox::history
