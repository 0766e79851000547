/*
 * Exercises the onboarding part of AppSettings: the current step, the journal of first-use events,
 * the voice tool choice, reset, and the migration run at launch. Settings are built over an
 * in-memory store, mostly through a recorder that passes writes on and notes their keys. Tests
 * therefore compare three views: the getters, the stored keys, and the list of writes, which is
 * cleared just before the call under test. Time comes from a manual clock or is passed in, so
 * elapsed times are exact.
 */
#include <gtest/gtest.h>

#include "app/foundation/tests/SettingsTestSupport.h"
#include "platform/core/Iso8601.h"

namespace farvox::foundation {
namespace {

using std::chrono::milliseconds;
using testing::RecordingDefaults;
using testing::sequentialUuids;
using testing::storedJson;

class OnboardingStateTest : public ::testing::Test {
  protected:
    MemoryUserDefaults memory;
    // Writes pass through to memory, so a test can read stored values there while this object
    // lists the keys written.
    RecordingDefaults defaults{memory};
    core::ManualScheduler clock;
    // Members are initialised in declaration order, and open() uses defaults and clock, so this
    // one has to stay below them. It is also destroyed before them.
    std::unique_ptr<AppSettings> settings = open();
    std::unique_ptr<AppSettings> open() {
        return std::make_unique<AppSettings>(defaults, clock, sequentialUuids());
    }
    // Leaves the two optional arguments after the reason empty and takes the time from the caller,
    // so events can be placed out of order without moving the clock.
    void record(FirstUseEventKind kind, OnboardingStep step, core::WallTime time,
                std::optional<FirstUseFailureReason> reason = std::nullopt) {
        settings->recordFirstUseEvent(kind, step, reason, std::nullopt, std::nullopt, time);
    }
    std::vector<std::int64_t> elapsed() {
        std::vector<std::int64_t> values;
        for (const auto& event : settings->firstUseEvents()) {
            values.push_back(event.elapsedMilliseconds);
        }
        return values;
    }
};

TEST_F(OnboardingStateTest, ACompletedOnboardingKeepsItsStep) {
    settings->setOnboardingStep(OnboardingStep::audio);
    EXPECT_EQ(memory.stringForKey("onboarding.step"), "audio");
    // Forgets the earlier writes, so the empty list below proves that setting the same step again
    // stores nothing.
    defaults.writes.clear();
    settings->setOnboardingStep(OnboardingStep::audio);
    EXPECT_TRUE(defaults.writes.empty());

    // A key is parked here to show that completing onboarding clears it.
    settings->setPendingOnboardingVoiceKeyMigration(VoiceKeyMode::leftCommand);
    settings->completeOnboarding();
    EXPECT_EQ(settings->onboardingStep(), OnboardingStep::complete);
    EXPECT_EQ(memory.integerForKey("onboarding.completedVersion"), 1);
    EXPECT_EQ(settings->pendingOnboardingVoiceKeyMigration(), std::nullopt);
    const auto events = settings->firstUseEvents();
    // The single event comes from completeOnboarding(). Moving between steps adds nothing to the
    // journal by itself.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, FirstUseEventKind::completed);
    EXPECT_EQ(events[0].timestamp, clock.now());

    defaults.writes.clear();
    // After completion a plain step change is ignored and not even stored. In these tests
    // resetOnboarding() is what leads back to the first step.
    settings->setOnboardingStep(OnboardingStep::voiceTest);
    EXPECT_TRUE(defaults.writes.empty());
    EXPECT_EQ(settings->onboardingStep(), OnboardingStep::complete);
}

TEST_F(OnboardingStateTest, ElapsedTimeRunsFromTheLastEnteredEvent) {
    const auto start = clock.now();
    record(FirstUseEventKind::entered, OnboardingStep::welcome, start);
    record(FirstUseEventKind::passed, OnboardingStep::welcome, start + milliseconds(700));
    record(FirstUseEventKind::entered, OnboardingStep::voiceTool, start + milliseconds(2500));
    record(FirstUseEventKind::blocked, OnboardingStep::voiceTool, start + milliseconds(2000),
           FirstUseFailureReason::remoteNotFound);  // earlier than the step start
    record(FirstUseEventKind::retry, OnboardingStep::voiceTool, start + milliseconds(2600));
    // The first event has no step start and gets 0. An entered event is measured before it becomes
    // the new start, so the third gives 2500 from the welcome step. The fourth lies at 2000 - 2500
    // = -500 and is held at 0, and the last gives 2600 - 2500 = 100.
    EXPECT_EQ(elapsed(), (std::vector<std::int64_t>{0, 700, 2500, 0, 100}));
    EXPECT_EQ(memory.dateForKey("onboarding.diagnostics.stepStartedAt"),
              start + milliseconds(2500));
    EXPECT_EQ(memory.stringForKey("onboarding.diagnostics.lastSignature"),
              "retry|voiceTool|none|none|none");
}

// A blocked event is dropped when it matches the last recorded signature, and the time is not part
// of that: 5 ms later still counts as the same event.
TEST_F(OnboardingStateTest, OnlyARepeatedBlockedEventIsDropped) {
    const auto t = clock.now();
    const auto reason = FirstUseFailureReason::accessibilityPermissionDenied;
    record(FirstUseEventKind::blocked, OnboardingStep::permissions, t, reason);
    defaults.writes.clear();
    record(FirstUseEventKind::blocked, OnboardingStep::permissions, t + milliseconds(5), reason);
    EXPECT_TRUE(defaults.writes.empty());
    record(FirstUseEventKind::passed, OnboardingStep::permissions, t);
    record(FirstUseEventKind::passed, OnboardingStep::permissions, t);
    // The passed events changed the last signature, so this blocked event is recorded again. The
    // total is one blocked, two passed and one blocked, which makes four.
    record(FirstUseEventKind::blocked, OnboardingStep::permissions, t, reason);
    EXPECT_EQ(settings->firstUseEvents().size(), 4u);
}

TEST_F(OnboardingStateTest, TheJournalKeepsTheNewestHundred) {
    // The clock stands still, so event i lies exactly i ms after now(). The 101st event pushes out
    // event 0, and the oldest one left is at 1 ms.
    for (int i = 0; i < 101; ++i) {
        record(FirstUseEventKind::passed, OnboardingStep::welcome, clock.now() + milliseconds(i));
    }
    const auto events = settings->firstUseEvents();
    ASSERT_EQ(events.size(), 100u);
    // Stored as seconds in a double: exact to well below a microsecond.
    EXPECT_EQ(std::chrono::round<milliseconds>(events.front().timestamp - clock.now()),
              milliseconds(1));
    EXPECT_EQ(storedJson(memory, "onboarding.diagnostics.events").size(), 100u);

    // An unreadable journal reads empty and is replaced by the next event.
    memory.setData("onboarding.diagnostics.events", R"([{"kind":"passed"}])");
    EXPECT_TRUE(settings->firstUseEvents().empty());
    record(FirstUseEventKind::passed, OnboardingStep::welcome, clock.now());
    EXPECT_EQ(settings->firstUseEvents().size(), 1u);
}

// Choosing a tool while a command key is in use parks that key as the pending migration and
// switches to the function key. The first tool turns tap mode on and the second turns it off.
TEST_F(OnboardingStateTest, VoiceToolChoiceParksACommandKeyAndSetsTheTapMode) {
    settings->setVoiceKeyMode(VoiceKeyMode::rightCommand);
    settings->setOnboardingVoiceTool(OnboardingVoiceTool::typeless);
    EXPECT_EQ(settings->pendingOnboardingVoiceKeyMigration(), VoiceKeyMode::rightCommand);
    EXPECT_EQ(settings->voiceKeyMode(), VoiceKeyMode::function);
    EXPECT_TRUE(settings->voiceFnTapModeEnabled());
    EXPECT_EQ(memory.stringForKey("onboarding.voiceTool"), "typeless");

    settings->setOnboardingVoiceTool(OnboardingVoiceTool::doubao);
    EXPECT_FALSE(settings->voiceFnTapModeEnabled());
    // The mode is already function by now, and the second choice must not overwrite the parked key
    // with it.
    EXPECT_EQ(settings->pendingOnboardingVoiceKeyMigration(), VoiceKeyMode::rightCommand);

    defaults.writes.clear();
    settings->setOnboardingVoiceTool(OnboardingVoiceTool::doubao);
    // This is the value a new store starts with, so setting it counts as no change.
    settings->setOnboardingRemoteAvailability(OnboardingRemoteAvailability::unselected);
    EXPECT_TRUE(defaults.writes.empty());
    settings->setOnboardingRemoteAvailability(OnboardingRemoteAvailability::noRemote);
    EXPECT_EQ(defaults.writes, std::vector<std::string>{"onboarding.remoteAvailability"});
}

// The command key is chosen after completion, so the reset has to park it afresh and return the
// voice key to function.
TEST_F(OnboardingStateTest, ResetGoesBackToTheStartAndKeepsTheJournal) {
    record(FirstUseEventKind::entered, OnboardingStep::welcome, clock.now());
    settings->completeOnboarding();
    settings->setVoiceKeyMode(VoiceKeyMode::leftCommand);
    settings->setVoiceFnTapModeEnabled(true);
    settings->resetOnboarding();
    EXPECT_EQ(settings->pendingOnboardingVoiceKeyMigration(), VoiceKeyMode::leftCommand);
    EXPECT_EQ(settings->voiceKeyMode(), VoiceKeyMode::function);
    EXPECT_FALSE(settings->voiceFnTapModeEnabled());
    EXPECT_EQ(settings->onboardingStep(), OnboardingStep::welcome);
    EXPECT_EQ(settings->onboardingCompletedVersion(), 0);
    EXPECT_EQ(settings->onboardingControlMethod(), OnboardingControlMethod::unselected);
    // Both entries are removed rather than set to a neutral value, so the next event finds no step
    // start and no earlier signature.
    EXPECT_FALSE(memory.contains("onboarding.diagnostics.stepStartedAt"));
    EXPECT_FALSE(memory.contains("onboarding.diagnostics.lastSignature"));
    // The entered event and the completed event both survive the reset.
    EXPECT_EQ(settings->firstUseEvents().size(), 2u);
    // With no step start the next event's elapsed time is 0.
    record(FirstUseEventKind::passed, OnboardingStep::welcome, clock.now() + milliseconds(900));
    EXPECT_EQ(elapsed().back(), 0);
}

// The launch bookkeeping: updated?, the two onboarding migrations and the build record.
struct MigrationCase {
    const char* name;
    // Fills the store before AppSettings is built, as if an earlier launch had left the data.
    std::function<void(UserDefaults&)> store;
    std::string currentBuild;
    // Passed as the second argument of performLaunchMigration. It decides the result when no build
    // record exists; with a record present, the build comparison decides, even if that record is
    // empty.
    bool hasLaunchedBefore;
    bool expectedResult;
    // True where the store or the flag shows earlier use, so that such a user is not sent through
    // onboarding.
    bool expectCompleted;
};

TEST(LaunchMigration, Table) {
    // The result is true for a stored build lower than the current one. Both must parse completely
    // as signed 64-bit integers, so -5 to +3 is an update, while "41.5", " 41" and an empty text
    // are not numbers. 9223372036854775808 is one above the largest value and fails to parse
    // instead of wrapping round.
    const std::vector<MigrationCase> cases{
        {"brand-new installation", [](auto&) {}, "42", false, false, false},
        {"older user without build record", [](auto& d) { d.setDouble("gainDB", 3); }, "42", false,
         false, true},
        {"older user, updater flag set", [](auto& d) { d.setDouble("gainDB", 3); }, "42", true,
         true, true},
        {"updater flag alone", [](auto&) {}, "42", true, true, true},
        {"41 to 42", [](auto& d) { d.setString("launch.lastLaunchedBuild", "41"); }, "42", false,
         true, true},
        {"42 to 42", [](auto& d) { d.setString("launch.lastLaunchedBuild", "42"); }, "42", false,
         false, true},
        {"43 to 42", [](auto& d) { d.setString("launch.lastLaunchedBuild", "43"); }, "42", false,
         false, true},
        {"stored build with a decimal point",
         [](auto& d) { d.setString("launch.lastLaunchedBuild", "41.5"); }, "42", false, false,
         true},
        {"stored build with a leading space",
         [](auto& d) { d.setString("launch.lastLaunchedBuild", " 41"); }, "42", false, false, true},
        {"stored build empty", [](auto& d) { d.setString("launch.lastLaunchedBuild", ""); }, "42",
         true, false, true},
        {"current build empty", [](auto& d) { d.setString("launch.lastLaunchedBuild", "41"); }, "",
         false, false, true},
        {"signed builds", [](auto& d) { d.setString("launch.lastLaunchedBuild", "-5"); }, "+3",
         false, true, true},
        {"overflowing build",
         [](auto& d) { d.setString("launch.lastLaunchedBuild", "9223372036854775808"); },
         "9223372036854775807", false, false, true},
        {"onboarding step present",
         [](auto& d) {
             d.setString("launch.lastLaunchedBuild", "41");
             // A stored step means that onboarding was under way. The build still counts as
             // updated, but onboarding is not marked complete and the step is kept.
             d.setString("onboarding.step", "audio");
         },
         "42", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryUserDefaults memory;
        c.store(memory);
        core::ManualScheduler clock;
        AppSettings settings(memory, clock, sequentialUuids());
        EXPECT_EQ(settings.performLaunchMigration(c.currentBuild, c.hasLaunchedBefore),
                  c.expectedResult);
        EXPECT_EQ(settings.onboardingCompletedVersion() > 0, c.expectCompleted);
        // Both markers are set whatever the row decided, so neither migration runs again at the
        // next launch.
        EXPECT_EQ(memory.integerForKey("onboarding.migrationVersion"), 1);
        EXPECT_EQ(memory.integerForKey("onboarding.installStateMigrationVersion"), 1);
        // The current build is stored as given, even when it is empty or lower than the stored
        // one.
        EXPECT_EQ(memory.stringForKey("launch.lastLaunchedBuild"), c.currentBuild);
        // The name is a plain character pointer, so the view is needed to compare the text rather
        // than the address.
        if (std::string_view(c.name) == "onboarding step present") {
            EXPECT_EQ(settings.onboardingStep(), OnboardingStep::audio);
        }
    }
}

TEST(LaunchMigration, OnlyTheMissingMigrationRunsAndASecondLaunchWritesOnlyTheBuild) {
    MemoryUserDefaults memory;
    // Marks the first migration as done and leaves the second one's marker out. The gain value
    // below stands for earlier use.
    memory.setInteger("onboarding.migrationVersion", 1);
    memory.setDouble("gainDB", 1);
    core::ManualScheduler clock;
    {
        AppSettings settings(memory, clock, sequentialUuids());
        EXPECT_FALSE(settings.performLaunchMigration("7", false));
        EXPECT_EQ(settings.onboardingCompletedVersion(), 1);  // the second migration ran
    }
    RecordingDefaults recording(memory);
    AppSettings settings(recording, clock, sequentialUuids());
    // Drops anything the constructor wrote, leaving just the writes of the migration call.
    recording.writes.clear();
    // The flag is true this time, but the stored build "7" equals the current one, and that
    // decides the result.
    EXPECT_FALSE(settings.performLaunchMigration("7", true));
    EXPECT_EQ(recording.writes, std::vector<std::string>{"launch.lastLaunchedBuild"});
}

}  // namespace
}  // namespace farvox::foundation
