// The capture of one voice session's dictation on a scripted focused field and virtual time.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/history/TranscriptCaptureCoordinator.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"

namespace farvox::history {
namespace {

using foundation::UsageEventSource;
using Strings = std::vector<std::string>;

const std::string kBundle = "org.example.Editor";

// Location and length describe the selection in UTF-16 units, and a length of 0 is a bare caret.
// The final true marks a field that may be captured; unsafe() below turns it off.
TranscriptCaptureSnapshot field(std::string text, std::int64_t location, std::int64_t length = 0) {
    return {"42:7", "Editor", kBundle, std::move(text), {location, length}, true};
}

// The harness: a coordinator on a fake reader, a log and the captures with the virtual time
// (seconds after the start) of each.
struct Capture {
    // The scheduler comes first because start reads it, and the coordinator last because it works
    // with the members above. It is thus also destroyed first, while the scheduler and logger it
    // was given still exist.
    core::ManualScheduler scheduler;
    core::MonotonicTime start = scheduler.monotonicNow();
    core::MemoryLogger logger;
    FakeFocusedTextReader reader;
    // Read through a lambda each time the coordinator asks, so a scenario can switch capture off
    // in the middle of a session.
    bool enabled = true;
    std::vector<std::pair<double, CapturedTranscript>> captures;
    TranscriptCaptureCoordinator coordinator{{
        [this] { return enabled; },
        scheduler,
        [this] { return reader.readFocusedTextSnapshot(); },
        [this](const CapturedTranscript& transcript) {
            captures.emplace_back(elapsed(), transcript);
        },
        logger,
    }};

    double elapsed() const { return core::toSeconds(scheduler.monotonicNow() - start); }
    // Takes seconds since the start, not a step, so the times within a test must not go backwards.
    // Work that falls due on the way runs during the call.
    void at(double seconds) { scheduler.advanceTo(start + core::seconds(seconds)); }
    core::WallTime wall() const { return scheduler.now(); }

    void begin(int session = 1) {
        coordinator.beginSession(sessionId(session), wall(), UsageEventSource::bluetoothRemote);
    }
    void finish() { coordinator.finishSession(wall()); }

    static core::Uuid sessionId(int session) {
        // The same number always gives the same id, so a test can compute the expected id again
        // without having stored it.
        return core::Uuid::nameBased(core::Uuid{}, std::to_string(session));
    }

    Strings lines() const {
        Strings lines;
        for (const auto& line : logger.messages()) {
            // Cuts off the length of the common prefix without comparing it. The expected lines in
            // the scenarios therefore leave that prefix out.
            lines.push_back(line.substr(std::string("TRANSCRIPT CAPTURE ").size()));
        }
        return lines;
    }
    Strings texts() const {
        Strings texts;
        for (const auto& [when, transcript] : captures) {
            texts.push_back(transcript.text);
        }
        return texts;
    }
};

// One step of a scenario: at a virtual time, something happens to the field or the session.
struct Event {
    double at;
    std::function<void(Capture&)> act;
};

// The snapshot is captured by value because the event runs long after this function has returned.
// An empty optional stands for no focused field.
Event show(double at, std::optional<TranscriptCaptureSnapshot> snapshot) {
    return {at, [snapshot](Capture& capture) { capture.reader.set(snapshot); }};
}
Event begin(double at, int session = 1) {
    return {at, [session](Capture& capture) { capture.begin(session); }};
}
Event finish(double at) {
    return {at, [](Capture& capture) { capture.finish(); }};
}
Event enable(double at, bool enabled) {
    return {at, [enabled](Capture& capture) { capture.enabled = enabled; }};
}
Event cancel(double at, std::string reason) {
    return {at, [reason](Capture& capture) { capture.coordinator.cancel(reason); }};
}

TranscriptCaptureSnapshot unsafe(TranscriptCaptureSnapshot snapshot) {
    snapshot.isSafeEditableDestination = false;
    return snapshot;
}
// Changes only the identity of the field, and otherApplication below changes only the bundle. Both
// scenarios expect destination_changed, so the coordinator has to compare the two separately.
TranscriptCaptureSnapshot elsewhere(TranscriptCaptureSnapshot snapshot) {
    snapshot.focusIdentity = "42:8";
    return snapshot;
}
TranscriptCaptureSnapshot otherApplication(TranscriptCaptureSnapshot snapshot) {
    snapshot.bundleIdentifier = "org.example.Other";
    return snapshot;
}

// Both lists are compared in full and in order, so an extra log line or a second save fails the
// scenario as surely as a missing one.
struct Scenario {
    const char* name;
    std::vector<Event> events;
    Strings lines;
    Strings saved;
};

const std::string kTyped = "hello world";
const std::string kReady = "target_ready retry=false";

std::vector<Scenario> scenarios() {
    // The text at voice start is the baseline, and what replaces its selection is the capture. In
    // "a big dog" with location 2 and length 3, "a " and " dog" must stay; "a small dog" keeps
    // both, which leaves the five characters "small". "abc" with the caret at 1 turning into "xbc"
    // loses its leading "a", so it counts as discontinuous and nothing is saved.
    const auto empty = field("", 0);
    // The caret at 11 is right after the eleven inserted characters, which lets the text settle as
    // stable. Scenarios that put it at 3 or 5 keep the text accepted but unsettled, so that
    // another event, such as a timeout or a change of focus, ends the session.
    const auto typed = field(kTyped, 11);
    return {
        {"capture switched off at voice start",
         {enable(0, false), show(0, empty), begin(0.01), finish(1), show(1.3, typed)},
         {"skipped reason=feature_disabled"},
         {}},
        {"a secure field at voice start",
         {show(0, unsafe(empty)), begin(0.01), finish(1), show(1.3, unsafe(typed))},
         {"skipped reason=unsafe_destination"},
         {}},
        {"typed text settles with the caret after it",
         {show(0, empty), begin(0.01), finish(1), show(1.3, typed)},
         {kReady, "saved reason=stable bundle=" + kBundle + " characters=11"},
         {kTyped}},
        {"the field turns up late and the voice already ended",
         {show(0, std::nullopt), begin(0.01), finish(0.2), show(0.5, empty), show(0.8, typed)},
         {"waiting reason=initial_focus_unavailable", "target_ready retry=true",
          "saved reason=stable bundle=" + kBundle + " characters=11"},
         {kTyped}},
        {"no field shows up before the deadline",
         {show(0, std::nullopt), begin(0.01), finish(3)},
         {"waiting reason=initial_focus_unavailable", "skipped reason=initial_focus_unavailable"},
         {}},
        {"the late field is a secure one",
         {show(0, std::nullopt), begin(0.01), show(0.3, unsafe(empty))},
         {"waiting reason=initial_focus_unavailable", "skipped reason=unsafe_destination"},
         {}},
        {"capture switched off while the field is awaited",
         {show(0, std::nullopt), begin(0.01), enable(0.3, false)},
         {"waiting reason=initial_focus_unavailable",
          "canceled reason=feature_disabled_during_initial_focus"},
         {}},
        {"capture switched off while polling",
         {show(0, empty), begin(0.01), finish(1), enable(1.3, false)},
         {kReady, "canceled reason=feature_disabled_during_poll"},
         {}},
        {"the field reads as none for a while after voice end",
         {show(0, empty), begin(0.01), show(0.5, std::nullopt), finish(1), show(1.6, typed)},
         {kReady, "waiting reason=snapshot_unavailable_after_finish retry_ms=125",
          "saved reason=stable bundle=" + kBundle + " characters=11"},
         {kTyped}},
        {"the caret never comes back after the text",
         {show(0, empty), begin(0.01), finish(1), show(1.3, field(kTyped, 3))},
         {kReady, "saved reason=timeout bundle=" + kBundle + " characters=11"},
         {kTyped}},
        {"nothing typed at all",
         {show(0, empty), begin(0.01), finish(1)},
         {kReady, "canceled reason=timeout"},
         {}},
        {"the message is sent and the field emptied",
         {show(0, empty), begin(0.01), finish(1), show(1.3, field(kTyped, 5)), show(1.6, empty)},
         {kReady, "saved reason=destination_cleared bundle=" + kBundle + " characters=11"},
         {kTyped}},
        {"another field takes the focus after text was accepted",
         {show(0, empty), begin(0.01), finish(1), show(1.3, field(kTyped, 5)),
          show(1.6, elsewhere(empty))},
         {kReady, "saved reason=destination_changed bundle=" + kBundle + " characters=11"},
         {kTyped}},
        {"another application comes to the front before anything was typed",
         {show(0, empty), begin(0.01), finish(1), show(1.3, otherApplication(empty))},
         {kReady, "canceled reason=destination_changed"},
         {}},
        {"the field turns unsafe after text was accepted",
         {show(0, empty), begin(0.01), finish(1), show(1.3, field(kTyped, 5)),
          show(1.6, unsafe(field(kTyped, 5)))},
         {kReady, "saved reason=destination_became_unsafe bundle=" + kBundle + " characters=11"},
         {kTyped}},
        {"the field turns unsafe before anything was typed",
         {show(0, empty), begin(0.01), finish(1), show(1.3, unsafe(empty))},
         {kReady, "canceled reason=destination_became_unsafe"},
         {}},
        {"the text changes away from the remembered selection",
         {show(0, field("abc", 1)), begin(0.01), finish(1), show(1.3, field("xbc", 1))},
         {kReady, "canceled reason=discontinuous_text_change"},
         {}},
        {"an insertion of 8,001 characters",
         {show(0, field("a", 1)), begin(0.01), finish(1),
          show(1.3, field("a" + std::string(8001, 'x'), 8002))},
         {kReady, "canceled reason=discontinuous_text_change"},
         {}},
        {"an insertion of exactly 8,000 characters",
         {show(0, field("", 0)), begin(0.01), finish(1),
          show(1.3, field(std::string(8000, 'x'), 8000))},
         {kReady, "saved reason=stable bundle=" + kBundle + " characters=8000"},
         {std::string(8000, 'x')}},
        {"a replaced selection saves only the replacement",
         {show(0, field("a big dog", 2, 3)), begin(0.01), finish(1),
          show(1.3, field("a small dog", 7))},
         {kReady, "saved reason=stable bundle=" + kBundle + " characters=5"},
         {"small"}},
        {"the next session begins after text was accepted",
         {show(0, empty), begin(0.01), finish(1), show(1.3, field(kTyped, 5)), begin(1.6, 2)},
         {kReady, "saved reason=next_session bundle=" + kBundle + " characters=11", kReady},
         {kTyped}},
        {"the next session begins and one last reading finds the text",
         {show(0, empty), begin(0.01), finish(1), show(1.56, typed), begin(1.6, 2)},
         {kReady, "saved reason=next_session_snapshot bundle=" + kBundle + " characters=11",
          "target_ready retry=false"},
         {kTyped}},
        {"the next session begins and nothing was typed",
         {show(0, empty), begin(0.01), finish(1), begin(1.6, 2)},
         {kReady, "canceled reason=superseded_without_text_change", kReady},
         {}},
        {"the next session begins before the voice ended",
         {show(0, empty), begin(0.01), begin(0.5, 2)},
         {kReady, "canceled reason=superseded_before_finish", kReady},
         {}},
        {"the next session begins while the field is awaited",
         {show(0, std::nullopt), begin(0.01), show(0.2, empty), begin(0.2, 2)},
         {"waiting reason=initial_focus_unavailable",
          "canceled reason=superseded_during_initial_focus", kReady},
         {}},
        {"the application stops while polling",
         {show(0, empty), begin(0.01), finish(1), show(1.3, field(kTyped, 5)),
          cancel(1.6, "external")},
         {kReady, "canceled reason=external"},
         {}},
        {"a cancel with no session writes nothing", {cancel(0.5, "external")}, {}, {}},
    };
}

TEST(TranscriptCaptureCoordinatorTest, EachScenarioLogsItsLinesAndSavesOnlyWhatItAccepted) {
    for (const auto& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        Capture capture;
        for (const auto& event : scenario.events) {
            // Time moves first, so a poll due before the event still sees the old field. Swapping
            // the two lines would let polls see a change too early.
            capture.at(event.at);
            event.act(capture);
        }
        // Far beyond the eight-second timeout, so every finished session has ended one way or
        // another.
        capture.at(30);
        EXPECT_EQ(capture.lines(), scenario.lines);
        EXPECT_EQ(capture.texts(), scenario.saved);
        // Also holds where a second session has begun but not finished: once its field is known,
        // the coordinator waits for finishSession without a timer.
        EXPECT_EQ(capture.scheduler.pendingCount(), 0u) << "nothing is left scheduled";
    }
}

TEST(TranscriptCaptureCoordinatorTest, SavesTheSessionOnceASecondAfterTheTextFirstAppeared) {
    Capture capture;
    capture.reader.set(field("", 0));
    // Moves off time zero so that the start of the session differs from the start of the clock,
    // and a mix-up of the two would show.
    capture.at(0.01);
    const auto startedAt = capture.wall();
    // Called directly instead of through begin(), whose source is fixed, to show that the source
    // given here reaches the capture.
    capture.coordinator.beginSession(Capture::sessionId(1), startedAt, UsageEventSource::webRemote);
    capture.at(1);
    const auto endedAt = capture.wall();
    capture.finish();
    capture.at(1.3);
    capture.reader.set(field(kTyped, 11));  // first seen by the poll at 1.375 s
    capture.at(30);

    ASSERT_EQ(capture.captures.size(), 1u);
    // The poll at 1.375 plus one second without change. Eighths are exact in binary, so the
    // comparison needs no tolerance.
    EXPECT_DOUBLE_EQ(capture.captures[0].first, 2.375);
    // The end must be the time of finishSession, at 1 s, and not the moment of saving at 2.375 s.
    EXPECT_EQ(capture.captures[0].second,
              (CapturedTranscript{Capture::sessionId(1), startedAt, endedAt, "Editor", kBundle,
                                  UsageEventSource::webRemote, kTyped}));
}

TEST(TranscriptCaptureCoordinatorTest, GivesUpOnTheFirstReadingAfterElevenAttempts) {
    Capture capture;
    // The reader was given no field, so the first reading fails and the retries begin. The session
    // is never finished either: giving up does not depend on the end of the voice.
    capture.begin();
    capture.at(30);
    // Counts the reading at the start together with the ten retries after it.
    EXPECT_EQ(capture.reader.reads(), 11u);
    EXPECT_EQ(capture.lines().back(), "skipped reason=initial_focus_unavailable");
}

TEST(TranscriptCaptureCoordinatorTest, TimesOutEightSecondsAfterPollingBegan) {
    Capture capture;
    capture.reader.set(field("", 0));
    capture.begin();
    capture.at(1);
    capture.finish();
    // Polling began at 1 s, so the limit falls at 9 s. Just before it, the log must still hold
    // only the first line.
    capture.at(8.99);
    EXPECT_EQ(capture.lines(), Strings{kReady});
    capture.at(9);
    EXPECT_EQ(capture.lines(), (Strings{kReady, "canceled reason=timeout"}));
}

TEST(TranscriptCaptureCoordinatorTest, SavesTheTextUntrimmedAndCountsCharactersAsGraphemes) {
    Capture capture;
    // The emoji is one grapheme of five units (two, a joiner, two), and the e with its accent is
    // one of two. With two spaces and the newline that makes 5 characters and 1 + 5 + 1 + 2 + 1 =
    // 10 units.
    const std::string text = " 👩‍💻 e\u0301\n";  // five characters, ten UTF-16 units
    capture.reader.set(field("", 0));
    capture.begin();
    capture.at(1);
    capture.finish();
    // The caret is given in UTF-16 units. Only if the coordinator counts the same way does 10 lie
    // at the end of the text and the save come out as stable; the count in the log line is in
    // graphemes all the same.
    capture.reader.set(field(text, 10));
    capture.at(30);
    // The leading space and the final newline belong to what was dictated and must both survive.
    EXPECT_EQ(capture.texts(), Strings{text});
    EXPECT_EQ(capture.lines().back(), "saved reason=stable bundle=" + kBundle + " characters=5");
}

TEST(TranscriptCaptureCoordinatorTest, ARemovedCoordinatorLeavesNothingToRun) {
    core::ManualScheduler scheduler;
    core::MemoryLogger logger;
    FakeFocusedTextReader reader;
    reader.set(field("", 0));
    {
        // Lives in an inner block so that it is destroyed while the scheduler still exists and can
        // be asked what is left.
        TranscriptCaptureCoordinator coordinator{{
            [] { return true; },
            scheduler,
            [&] { return reader.readFocusedTextSnapshot(); },
            [](const CapturedTranscript&) { FAIL() << "nothing is saved"; },
            logger,
        }};
        coordinator.beginSession(core::Uuid{}, scheduler.now(), UsageEventSource::unknown);
        coordinator.finishSession(scheduler.now());
        // Shows that polling was really scheduled; without this, the check after the block would
        // pass even if nothing had ever been planned.
        EXPECT_GT(scheduler.pendingCount(), 0u);
    }
    // The destructor has to withdraw its pending work. A callback left in the scheduler would
    // later run on a coordinator that no longer exists.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

}  // namespace
}  // namespace farvox::history
