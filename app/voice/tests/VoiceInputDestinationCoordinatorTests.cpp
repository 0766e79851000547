/*
 * Checks how a voice session is held back until the application or element a button action leads
 * to has a field fit for dictation. An intent is registered with prepare; a later request is
 * answered at once, refused, or left waiting while the coordinator keeps reading focus snapshots.
 * A waiting request gets its result through a callback, and a separate state callback reports
 * progress. DestinationRig connects the coordinator to a manual queue and a scripted focus
 * timetable, so times are exact and no desktop is needed. The last tests cover the plain functions
 * beside it: the safety check, the intent of a button action and the status keys.
 */
#include "app/voice/VoiceInputDestinationCoordinator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/automation/ApplicationAliases.h"
#include "app/foundation/ConfiguredButtonAction.h"
#include "app/foundation/CustomApplicationProfile.h"
#include "app/foundation/LocalizationStore.h"
#include "app/voice/ScriptedDestinationSnapshotReader.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"

namespace farvox::voice {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Snapshot = VoiceInputDestinationSnapshot;
using Intent = VoiceInputDestinationIntent;
using Result = VoiceInputDestinationWaitResult;
using Cancellation = VoiceInputDestinationCancellation;

constexpr const char* kEditor = "org.gnome.TextEditor";
constexpr const char* kFiles = "org.gnome.Nautilus";

// Starts from an enabled, editable field without subrole or protection set, so the role and the
// text passed in decide whether it is safe.
Snapshot field(std::string app, std::string role, std::string text, std::string identity) {
    return {.bundleIdentifier = std::move(app),
            .role = std::move(role),
            .enabled = true,
            .editable = true,
            .semanticText = std::move(text),
            .focusIdentity = std::move(identity)};
}
// The text holds no sensitive word, so the field is safe. Its default identity differs from that
// of searchField, so moving between the two counts as reaching another element.
Snapshot messageField(std::string app, std::string identity = "10:7") {
    return field(std::move(app), "AXTextArea", "message  Message  ", std::move(identity));
}
// Same kind of field, but the word in its text makes it unsafe, whatever spaces surround it.
Snapshot searchField(std::string app, std::string identity = "10:3") {
    return field(std::move(app), "AXTextField", "  Search  ", std::move(identity));
}

std::string describe(const VoiceInputDestinationState& state) {
    switch (state.kind) {
        case VoiceInputDestinationState::Kind::waiting:
            return "waiting";
        case VoiceInputDestinationState::Kind::ready:
            return "ready";
        case VoiceInputDestinationState::Kind::cancelled:
            // The reason is read only in this branch, since it is optional and belongs to a
            // cancelled state.
            return "cancelled " + std::string(core::rawValue(*state.reason));
    }
    return {};
}

// Members are built in the order they are declared and destroyed in reverse. The coordinator
// refers to the queue, the reader, the log and the state list, so it has to stay last; the start
// time likewise needs the queue before it.
struct DestinationRig {
    double now() const { return core::toSeconds(queue.monotonicNow() - start); }
    // Times in the tests are seconds since the rig was built; this and advanceTo convert them to
    // the queue's own clock.
    void focusAt(double seconds, Snapshot snapshot) {
        reader.focusAt(start + core::seconds(seconds), std::move(snapshot));
    }
    void advanceTo(double seconds) { queue.advanceTo(start + core::seconds(seconds)); }
    std::string stamp(const std::string& what) const {
        char time[32];
        std::snprintf(time, sizeof time, "%.3f ", now());
        return time + what;
    }
    // Asks as a voice session does and describes the immediate answer.
    std::string request() {
        // The callback is for answers that come later. An immediate answer is only returned, so it
        // leaves no entry in results.
        auto wait = coordinator.request([this](const Result& result) {
            results.push_back(stamp(result.isReady() ? "ready"
                                                     : "cancelled " + std::string(core::rawValue(
                                                                          *result.cancellation))));
        });
        // Kept so that a test can give up the wait as a session would. The next request replaces
        // it.
        waitTask = wait.task;
        switch (wait.kind) {
            case VoiceInputDestinationWait::Kind::immediate:
                return "immediate";
            case VoiceInputDestinationWait::Kind::waiting:
                return "waiting";
            case VoiceInputDestinationWait::Kind::cancelled:
                return "cancelled " + std::string(core::rawValue(*wait.reason));
        }
        return {};
    }

    core::ManualScheduler queue;
    core::MonotonicTime start = queue.monotonicNow();
    ScriptedDestinationSnapshotReader reader{queue};
    core::MemoryLogger log;
    std::vector<std::string> states;
    std::vector<std::string> results;
    remote::VoiceFnTapScheduledTask waitTask;
    // The focus is read every 0.05 s while a request waits, and a registration expires after 5 s.
    VoiceInputDestinationCoordinator coordinator{
        0.05,
        5.0,
        remote::mainQueueStepScheduler(queue),
        reader,
        [this](VoiceInputDestinationState state) { states.push_back(stamp(describe(state))); },
        log,
        automation::ApplicationAliases::shared()};
};

// A button action registers its destination at 0 s; a voice session asks at `requestAt`; the
// focus follows the timetable.
TEST(VoiceInputDestinationCoordinator, WaitsForASafeFieldOfTheDestination) {
    // One row is one registration with one request. The results are what the waiter hears, while
    // the states also include the first answer, so an immediate "ready" shows up only among the
    // states.
    struct Case {
        const char* name;
        Intent intent;
        std::vector<std::pair<double, Snapshot>> focus;
        double requestAt;
        std::string answer;
        std::vector<std::string> results;  // the waiter's calls
        std::vector<std::string> states;
        // Comes last and has a default, so only the row without trust has to name it.
        bool trusted = true;
    };
    // For an application intent, a foreign application is tolerated until the expected one has
    // been seen; from then on leaving it cancels the wait. Without that first allowance, an
    // application that is slow to open would cancel its own request.
    const auto editor = Intent::application(kEditor);
    // Focus changes are noticed at the next reading, not when they happen. Readings after a
    // request at 0.1 fall at 0.15, 0.20 and so on, so a field focused at 0.42 is found at 0.45,
    // and one focused at 0.32 at 0.35.
    const std::vector<Case> cases = {
        {"a safe field has the focus already",
         editor,
         {{0, messageField(kEditor)}},
         0.1,
         "immediate",
         {},
         {"0.100 ready"}},
        {"a search field, then the message field",
         editor,
         {{0, messageField(kFiles)}, {0.2, searchField(kEditor)}, {0.42, messageField(kEditor)}},
         0.1,
         "waiting",
         {"0.450 ready"},
         {"0.100 waiting", "0.450 ready"}},
        {"a placeholder in Chinese rules the field out",
         editor,
         {{0, field(kEditor, "AXTextField", "  请输入密码", "4:1")}},
         0.1,
         "waiting",
         {"5.000 cancelled timed_out"},
         {"0.100 waiting", "5.000 cancelled timed_out"}},
        {"any letter case rules the field out",
         editor,
         {{0, field(kEditor, "AXTextArea", "QUICK SeArCh", "4:1")}},
         0.1,
         "waiting",
         {"5.000 cancelled timed_out"},
         {"0.100 waiting", "5.000 cancelled timed_out"}},
        {"the expected application was seen, then another one took the focus",
         editor,
         {{0, searchField(kEditor)}, {0.42, messageField(kFiles)}},
         0.1,
         "waiting",
         {"0.450 cancelled target_changed"},
         {"0.100 waiting", "0.450 cancelled target_changed"}},
        {"another application before the expected one is no change of target",
         editor,
         {{0, messageField(kFiles)}, {0.42, messageField(kEditor)}},
         0.1,
         "waiting",
         {"0.450 ready"},
         {"0.100 waiting", "0.450 ready"}},
        {"a fixed identifier matches the desktop entry standing for it",
         Intent::application("com.google.Chrome"),
         {{0, messageField("google-chrome")}},
         0.1,
         "immediate",
         {},
         {"0.100 ready"}},
        {"a shortcut within one application waits for another element",
         Intent::shortcut(),
         {{0, messageField(kEditor, "10:1")}, {0.32, messageField(kEditor, "10:2")}},
         0.1,
         "waiting",
         {"0.350 ready"},
         {"0.100 waiting", "0.350 ready"}},
        {"a shortcut from an unsafe element: any safe field is ready",
         Intent::shortcut(),
         {{0, searchField(kEditor, "10:1")}, {0.32, messageField(kEditor, "10:1")}},
         0.1,
         "waiting",
         {"0.350 ready"},
         {"0.100 waiting", "0.350 ready"}},
        {"a shortcut adopts the application it moves the focus to",
         Intent::shortcut(),
         {{0, messageField(kFiles)}, {0.22, searchField(kEditor)}, {0.32, messageField(kEditor)}},
         0.1,
         "waiting",
         {"0.350 ready"},
         {"0.100 waiting", "0.350 ready"}},
        {"after adoption another application is a change of target",
         Intent::shortcut(),
         {{0, messageField(kFiles)}, {0.22, searchField(kEditor)}, {0.32, messageField(kFiles)}},
         0.1,
         "waiting",
         {"0.350 cancelled target_changed"},
         {"0.100 waiting", "0.350 cancelled target_changed"}},
        {"the limit counts from the registration",
         editor,
         {{0, searchField(kEditor)}},
         4.9,
         "waiting",
         {"5.000 cancelled timed_out"},
         {"4.900 waiting", "5.000 cancelled timed_out"}},
        {"without trust no field is ever ready",
         editor,
         {{0, messageField(kEditor)}},
         0.1,
         "waiting",
         {"5.000 cancelled timed_out"},
         {"0.100 waiting", "5.000 cancelled timed_out"},
         false},
    };
    // A shortcut names no application, so the focus at registration is the reference. If that
    // element was safe, staying on it is not enough: "10:1" must give way to "10:2". If it was
    // unsafe, the same "10:1" counts once it has become safe. When the focus moves to another
    // application, that one becomes the expected one, and going back is then a change of target.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DestinationRig rig;
        rig.reader.setTrusted(c.trusted);
        // The timetable must be complete before prepare, because a shortcut intent compares later
        // focus with the one found at registration.
        for (const auto& [at, snapshot] : c.focus) {
            rig.focusAt(at, snapshot);
        }
        EXPECT_EQ(rig.coordinator.prepare(c.intent), 1u);
        // The time until the request already uses up the limit: asked at 4.9, the waiter is
        // cancelled at 5.0, after only 0.1 s.
        rig.advanceTo(c.requestAt);
        EXPECT_EQ(rig.request(), c.answer);
        // Runs past the 5 s limit, so that a second result, an extra state or a leftover timer
        // would show in the checks below.
        rig.advanceTo(6.0);
        EXPECT_EQ(rig.results, c.results);
        EXPECT_EQ(rig.states, c.states);
        EXPECT_FALSE(rig.coordinator.pendingRequest());
        EXPECT_EQ(rig.queue.pendingCount(), 0u);
    }
}

TEST(VoiceInputDestinationCoordinator, LogsEachRequestAndHowItEnded) {
    DestinationRig rig;
    rig.focusAt(0, searchField(kEditor));
    rig.coordinator.prepare(Intent::application(kEditor));
    rig.advanceTo(0.1);
    rig.request();
    // The first request still has a waiter at 0.1, so registering another one cancels it, with
    // both a log line and a state.
    rig.coordinator.prepare(Intent::shortcut());
    rig.focusAt(0.2, messageField(kFiles));
    rig.advanceTo(0.3);
    // Since the registration at 0.1 the focus has moved from the search field to a safe field of
    // another application, so the shortcut counts as carried out and no wait is needed.
    EXPECT_EQ(rig.request(), "immediate");
    // The space and the line break come out as underscores, so an identifier cannot split a log
    // entry or make part of itself look like a new one.
    rig.coordinator.prepare(Intent::application("bad id\nVOICE"));
    // A request can also be ended from outside, here because the action failed; nobody had asked
    // for it yet.
    rig.coordinator.finish(Result::cancelled(Cancellation::actionFailed));
    EXPECT_THAT(rig.log.messages(),
                ElementsAre("VOICE DESTINATION pending request=1 "
                            "intent=application:org.gnome.TextEditor",
                            "VOICE DESTINATION cancelled request=1 reason=superseded",
                            "VOICE DESTINATION pending request=2 intent=shortcut",
                            "VOICE DESTINATION ready request=2",
                            "VOICE DESTINATION pending request=3 intent=application:bad_id_VOICE",
                            "VOICE DESTINATION cancelled request=3 reason=action_failed"));
    // Without a waiter a cancellation reports no state.
    EXPECT_THAT(rig.states,
                ElementsAre("0.100 waiting", "0.100 cancelled superseded", "0.300 ready"));
}

TEST(VoiceInputDestinationCoordinator, ASupersededWaiterIsToldOnce) {
    DestinationRig rig;
    rig.focusAt(0, searchField(kEditor));
    rig.coordinator.prepare(Intent::application(kEditor));
    EXPECT_EQ(rig.request(), "waiting");
    // Copied because the next request overwrites waitTask, and the test needs the handle of the
    // first wait after that one has been superseded.
    const auto giveUp = rig.waitTask;
    EXPECT_EQ(rig.coordinator.prepare(Intent::application(kEditor)), 2u);
    giveUp.cancellation();  // the first request is gone: nothing more happens
    EXPECT_THAT(rig.results, ElementsAre("0.000 cancelled superseded"));
    // The old handle belongs to request 1. If it acted on whatever request is current, it would
    // end request 2 here.
    EXPECT_EQ(rig.coordinator.pendingRequest()->id, 2u);

    // Giving up the running wait ends it as superseded, once.
    EXPECT_EQ(rig.request(), "waiting");
    rig.waitTask.cancellation();
    rig.waitTask.cancellation();
    // Beyond the limit, to show that a wait that was given up does not also time out.
    rig.advanceTo(6.0);
    EXPECT_THAT(rig.results,
                ElementsAre("0.000 cancelled superseded", "0.000 cancelled superseded"));
    EXPECT_FALSE(rig.coordinator.pendingRequest());
}

// With nothing registered there is no destination to wait for, so the coordinator neither reads
// the focus nor reports a state.
TEST(VoiceInputDestinationCoordinator, WithoutARequestASessionStartsAtOnce) {
    DestinationRig rig;
    EXPECT_EQ(rig.request(), "immediate");
    EXPECT_THAT(rig.states, IsEmpty());
    EXPECT_EQ(rig.reader.reads(), 0);
}

// Each row changes at most one property of a field known to be safe, so the verdict can be put
// down to that property. The words are looked for inside the whole text, so a longer label
// containing one is ruled out too.
TEST(VoiceInputDestinationCoordinator, WhatMakesAFieldSafe) {
    const auto safe = messageField(kEditor);
    struct Case {
        const char* name;
        std::function<void(Snapshot&)> change;
        bool safe;
    };
    const std::vector<Case> cases = {
        {"a text area", [](Snapshot&) {}, true},
        {"a text field", [](Snapshot& s) { s.role = "AXTextField"; }, true},
        {"an editable combo box", [](Snapshot& s) { s.role = "AXComboBox"; }, true},
        {"a password field", [](Snapshot& s) { s.role = "AXSecureTextField"; }, false},
        {"a password subrole", [](Snapshot& s) { s.subrole = "AXSecureTextField"; }, false},
        {"protected content", [](Snapshot& s) { s.protectedContent = true; }, false},
        {"disabled", [](Snapshot& s) { s.enabled = false; }, false},
        {"read-only", [](Snapshot& s) { s.editable = false; }, false},
        {"a button", [](Snapshot& s) { s.role = "AXButton"; }, false},
        {"an API key", [](Snapshot& s) { s.semanticText = "OpenAI API Key"; }, false},
        {"settings", [](Snapshot& s) { s.semanticText = "Settings"; }, false},
        {"a filter in Chinese", [](Snapshot& s) { s.semanticText = "筛选结果"; }, false},
        {"preferences", [](Snapshot& s) { s.semanticText = "偏好"; }, false},
        {"a plain Chinese label", [](Snapshot& s) { s.semanticText = "消息"; }, true},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row keeps one change from carrying over into the next.
        auto snapshot = safe;
        c.change(snapshot);
        EXPECT_EQ(isSafeEditableDestination(snapshot), c.safe) << c.name;
    }
    // Pins the size of the word list, so adding or removing a word means changing this number too.
    EXPECT_EQ(sensitiveDestinationWords().size(), 24u);
}

// The function returns a whole intent and not just an identifier, which is how a shortcut action
// can have an answer as well.
TEST(VoiceInputDestinationCoordinator, TheIntentOfAButtonAction) {
    using foundation::ButtonAction;
    foundation::CustomApplicationProfile profile;
    profile.bundleIdentifier = "org.example.Notes";
    foundation::ConfiguredButtonAction shortcut{ButtonAction::customShortcut, {}, {}};
    // Filling in the shortcut, even with default contents, is the only difference from
    // bareShortcut, and it decides whether there is an intent.
    shortcut.shortcut.emplace();
    const foundation::ConfiguredButtonAction bareShortcut{ButtonAction::customShortcut, {}, {}};
    const foundation::ConfiguredButtonAction custom{ButtonAction::openCustomApplication, {}, {}};
    const foundation::ConfiguredButtonAction zed{ButtonAction::openZed, {}, {}};
    const foundation::ConfiguredButtonAction farvox{ButtonAction::openFarvox, {}, {}};
    const foundation::ConfiguredButtonAction disabled =
        foundation::ConfiguredButtonAction::disabled();
    EXPECT_EQ(knownApplicationBundleIdentifier(zed, nullptr), Intent::application("dev.zed.Zed"));
    EXPECT_EQ(knownApplicationBundleIdentifier(farvox, nullptr),
              Intent::application("com.quobel.Farvox"));
    // The action alone does not say which application is meant; the identifier comes from the
    // profile. Without a profile the result is empty, whereas the built-in applications above need
    // none.
    EXPECT_EQ(knownApplicationBundleIdentifier(custom, &profile),
              Intent::application("org.example.Notes"));
    EXPECT_EQ(knownApplicationBundleIdentifier(custom, nullptr), std::nullopt);
    EXPECT_EQ(knownApplicationBundleIdentifier(shortcut, nullptr), Intent::shortcut());
    EXPECT_EQ(knownApplicationBundleIdentifier(bareShortcut, nullptr), std::nullopt);
    EXPECT_EQ(knownApplicationBundleIdentifier(disabled, nullptr), std::nullopt);
}

TEST(VoiceInputDestinationCoordinator, EveryStateHasAStatusTextInBothLanguages) {
    const auto& bundle = foundation::StringTableBundle::builtIn();
    for (const auto& state :
         {VoiceInputDestinationState::ready(), VoiceInputDestinationState::waiting(),
          VoiceInputDestinationState::cancelled(Cancellation::timedOut)}) {
        // Goes from state to key to text, so a key missing from either language table fails here.
        const auto key = voiceButtonStatusKey(state);
        for (const char* language : {"en", "zh-Hans"}) {
            const auto* table = bundle.table(language);
            // Stops the test before the table is used; the check on the entry below does the same
            // before its text is read.
            ASSERT_NE(table, nullptr) << language;
            const auto text = table->find(key);
            ASSERT_NE(text, table->end()) << key << " in " << language;
            EXPECT_FALSE(text->second.empty());
        }
    }
    // Fixes the key itself, which the loop does not do: there any key with a text in both tables
    // would pass.
    EXPECT_EQ(voiceButtonStatusKey(VoiceInputDestinationState::cancelled(Cancellation::superseded)),
              "voice_button.status.input_unavailable");
}

}  // namespace
}  // namespace farvox::voice
