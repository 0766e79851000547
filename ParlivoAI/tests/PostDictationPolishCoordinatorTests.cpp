/*
 * Drives the polish coordinator through whole runs against a field in memory, with virtual time
 * and a service that answers when the test says so. A voice start records the field, the test
 * types into it, and the voice end starts a wait that ends in a request or a refusal. The hooks
 * keep requests, statuses and offered texts in the fixture, where answer() completes the latest
 * request and take() hands over the statuses since the last call. Scheduled work runs only when
 * the test advances or drains the scheduler. The comparison that finds the dictated text is tested
 * separately.
 */
#include <gtest/gtest.h>

#include <map>

#include "ParlivoAI/PostDictationPolishCoordinator.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/Text.h"

using namespace farvox;
using namespace farvox::ai;
using namespace std::chrono_literals;
using State = PostDictationPolishState;

namespace {

// One application with fields; the frontmost application and the focus can be moved, and every
// field can refuse reads or writes.
class FakePolishField final : public PolishFieldAccess {
  public:
    // The defaults describe a field that can be polished, so a test changes just the property it
    // is about. The text is held in UTF-16 because selections count UTF-16 units.
    struct Field {
        std::string role = "text";
        std::string subrole;
        std::u16string value;
        Utf16Range selection;
        bool readable = true;
        // The settable flags are what the field says about itself when asked. The refuse flags
        // below make the write itself fail, on a field that still claims to be writable.
        bool rangeSettable = true;
        bool textSettable = true;
        bool refuseRange = false;
        bool refuseText = false;
    };

    std::optional<PolishApplication> front =
        PolishApplication{42, "Editor", "org.example.Editor", false};
    // A key into fields. Tests move it to "other", which has no entry, so a coordinator that read
    // the new element instead of just noticing the change would get an exception from at().
    std::optional<std::string> focused = "field";
    std::map<std::string, Field> fields{{"field", Field{}}};

    Field& field() { return fields["field"]; }
    // Types `text` over the selection, as the dictation tool does.
    void type(const std::string& text) {
        auto& f = field();
        // The selection must start within the text, or replace throws. With "Before. " and the
        // caret at 8, typing "hello world" leaves the caret at 19.
        f.value.replace(f.selection.location, f.selection.length, core::toUtf16(text));
        f.selection = {f.selection.location + core::utf16Length(text), 0};
    }
    std::string text() { return core::fromUtf16(field().value); }

    std::optional<PolishApplication> frontmostApplication() override { return front; }
    std::optional<std::string> focusedElement(std::int32_t pid) override {
        // The focus is known for the frontmost process alone. Once the front application changes,
        // asking with the old process id gives nothing.
        return front && pid == front->processId ? focused : std::nullopt;
    }
    std::optional<std::string> role(const std::string& e) override { return fields.at(e).role; }
    std::optional<std::string> subrole(const std::string& e) override {
        return fields.at(e).subrole;
    }
    std::optional<std::string> value(const std::string& e) override {
        return fields.at(e).readable ? std::optional(core::fromUtf16(fields.at(e).value))
                                     : std::nullopt;
    }
    std::optional<Utf16Range> selectedRange(const std::string& e) override {
        return fields.at(e).selection;
    }
    bool isSelectedRangeSettable(const std::string& e) override {
        return fields.at(e).rangeSettable;
    }
    bool isSelectedTextSettable(const std::string& e) override { return fields.at(e).textSettable; }
    bool setSelectedRange(const std::string& e, Utf16Range range) override {
        auto& f = fields.at(e);
        // A refused range leaves the old selection in place, which the tests rely on when they
        // look at the caret afterwards.
        if (f.refuseRange || range.end() > f.value.size()) {
            return false;
        }
        f.selection = range;
        return true;
    }
    bool setSelectedText(const std::string& e, const std::string& text) override {
        if (fields.at(e).refuseText) {
            return false;
        }
        // Replaces whatever is selected at this moment, so the caller has to select the dictated
        // text first; with a bare caret the new text would be added beside the old.
        type(text);
        return true;
    }
};

struct PendingPolish {
    DeepSeekPolishInput input;
    std::string key;
    DeepSeekTextPolishingClient::Completion completion;
    // Shared with the handle, so the test can still read the flag when the coordinator has
    // destroyed the handle, and the handle can still set it when requests has been cleared.
    std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
};

class FlaggingHandle final : public qtplatform::Cancellable {
  public:
    explicit FlaggingHandle(std::shared_ptr<bool> cancelled) : cancelled_(std::move(cancelled)) {}
    // Dropping the handle counts as cancelling, so the flag says that the request was called off
    // or let go, not which of the two.
    ~FlaggingHandle() override { cancel(); }
    void cancel() override { *cancelled_ = true; }

  private:
    std::shared_ptr<bool> cancelled_;
};

class PolishCoordinatorTest : public ::testing::Test {
  public:
    PostDictationPolishCoordinator::Hooks hooks() {
        PostDictationPolishCoordinator::Hooks h;
        h.polish = [this](const DeepSeekPolishInput& input, const std::string& key,
                          DeepSeekTextPolishingClient::Completion completion) {
            // The completion is kept and not called, so the request stays open until the test
            // calls answer().
            requests.push_back({input, key, std::move(completion)});
            return std::make_unique<FlaggingHandle>(requests.back().cancelled);
        };
        h.isEnabled = [this] { return enabled; };
        h.loadAPIKey = [this]() -> std::optional<std::string> {
            if (keyThrows) {
                throw std::runtime_error("keyring");
            }
            return key;
        };
        h.enabledTerms = [this] { return terms; };
        h.statusChanged = [this](State state, const std::string& statusKey) {
            // Cuts the common prefix, so "post_dictation.status.recording" is kept as "recording".
            statuses.push_back(statusKey.substr(std::string("post_dictation.status.").size()));
            states.push_back(state);
        };
        h.resultChanged = [this](const std::optional<std::string>& text) {
            results.push_back(text);
        };
        return h;
    }

    // Voice start on a field holding `text` with the caret at `caret`, dictation of `typed`,
    // voice end; runs until the text is stable and the request went out.
    void dictate(const std::string& typed) {
        coordinator.beginVoiceSession();
        field.type(typed);
        coordinator.finishVoiceSession();
        // One second is enough for text typed before the voice end to count as stable and for the
        // next poll to notice it.
        scheduler.advance(1s);
    }

    void answer(std::optional<std::string> refined) {
        ASSERT_FALSE(requests.empty());
        // Copied out so that the call does not run from inside requests, a vector that the polish
        // hook may grow. An empty `refined` stands for a failed request and goes with an
        // exception.
        auto completion = requests.back().completion;
        completion(refined, refined ? nullptr : std::make_exception_ptr(std::runtime_error("x")));
        scheduler.runUntilIdle();
    }

    std::vector<std::string> take() {
        // Statuses may still be waiting on the scheduler, so it is drained before they are
        // collected. Each call starts a new list, which lets a test look at one stage of a run;
        // states and results are left to grow.
        scheduler.runUntilIdle();
        auto out = std::move(statuses);
        statuses.clear();
        return out;
    }

    core::ManualScheduler scheduler;
    FakePolishField field;
    bool enabled = true;
    bool keyThrows = false;
    std::optional<std::string> key = "sk";
    std::vector<ProgrammingTerm> terms;
    std::vector<PendingPolish> requests;
    std::vector<std::string> statuses;
    std::vector<State> states;
    std::vector<std::optional<std::string>> results;
    // Must stay the last member: hooks() hands out callbacks into the members above, which
    // therefore have to be built before the coordinator and destroyed after it.
    PostDictationPolishCoordinator coordinator{field, scheduler, scheduler, hooks()};
};

// A change is found when the text before and after the recorded selection is still there, and what
// lies between is then the dictation. The expected value gives the range replaced in the old text,
// the range filled in the new one, and the inserted text.
TEST(DictatedChangeTest, OnlyAnInsertionOverTheRecordedSelectionIsAChange) {
    struct Case {
        std::string recorded, current;
        Utf16Range selection;
        std::optional<PostDictationTextChange> change;
    };
    // In "abXYZcd" with the caret recorded at 2, "ab" and "cd" remain, so "XYZ" was inserted. The
    // emoji takes two units, so 2 is the place right after it. Deleting a selection is a change
    // with empty text, while an untouched text is none. The last case compares an accent written
    // as two units with the same letter written as one: they look alike but the units differ, so
    // nothing is found.
    for (const auto& c : std::vector<Case>{
             {"hello world",
              "hello there",
              {6, 5},
              PostDictationTextChange{{6, 5}, {6, 5}, "there"}},
             {"abcd", "abXYZcd", {2, 0}, PostDictationTextChange{{2, 0}, {2, 3}, "XYZ"}},
             {"😀ab", "😀xab", {2, 0}, PostDictationTextChange{{2, 0}, {2, 1}, "x"}},
             {"abcd", "aXbcdY", {2, 0}, std::nullopt},
             {"hello world", "hello ", {6, 5}, PostDictationTextChange{{6, 5}, {6, 0}, ""}},
             {"abcd", "abcd", {2, 0}, std::nullopt},
             {"abcd", "abcd", {5, 0}, std::nullopt},
             {"abcd", "a", {2, 0}, std::nullopt},
             {"cafe\u0301!", "caf\u00e9 x!", {5, 0}, std::nullopt},
         }) {
        EXPECT_EQ(dictatedChange(c.recorded, c.current, c.selection), c.change) << c.current;
    }
}

TEST_F(PolishCoordinatorTest, InactivePolishingChangesAndPublishesNothing) {
    enabled = false;
    coordinator.beginVoiceSession();
    field.type("hi");
    coordinator.finishVoiceSession();
    // Longer than the whole wait of a run, so a run started by mistake would have shown itself by
    // now.
    scheduler.advance(10s);
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(results.empty());
}

TEST_F(PolishCoordinatorTest, VoiceStartRefusesFieldsItCannotPolish) {
    struct Case {
        std::string name;
        std::function<void(PolishCoordinatorTest&)> setUp;
        std::string status;
    };
    // Each entry but the last spoils one property of a usable field or its key. The two secure
    // entries differ in letter case and in where the word stands, so neither an exact match nor a
    // look at the role alone would do. The last entry shows that the untouched setup is accepted.
    const std::vector<Case> cases{
        {"no key", [](auto& t) { t.key = std::nullopt; }, "missing_key"},
        {"empty key", [](auto& t) { t.key = ""; }, "missing_key"},
        {"key store throws", [](auto& t) { t.keyThrows = true; }, "missing_key"},
        {"no frontmost application", [](auto& t) { t.field.front.reset(); }, "unsupported_target"},
        {"terminated application", [](auto& t) { t.field.front->terminated = true; },
         "unsupported_target"},
        {"no focused element", [](auto& t) { t.field.focused.reset(); }, "unsupported_target"},
        {"secure role", [](auto& t) { t.field.field().role = "AXSecureTextField"; },
         "unsupported_target"},
        {"secure subrole", [](auto& t) { t.field.field().subrole = "SECURE"; },
         "unsupported_target"},
        {"unreadable text", [](auto& t) { t.field.field().readable = false; },
         "unsupported_target"},
        {"read-only text", [](auto& t) { t.field.field().textSettable = false; },
         "unsupported_target"},
        {"fixed selection", [](auto& t) { t.field.field().rangeSettable = false; },
         "unsupported_target"},
        {"selection beyond the text",
         [](auto& t) {
             // The field is empty, so even position 1 lies outside its text.
             t.field.field().selection = {1, 0};
         },
         "unsupported_target"},
        {"usable field", [](auto&) {}, "recording"},
    };
    for (const auto& c : cases) {
        PolishCoordinatorTest& t = *this;
        t.key = "sk";
        t.keyThrows = false;
        // Assigns into the same object, because the coordinator keeps working on this one.
        t.field = FakePolishField{};
        c.setUp(t);
        // Ends the session the previous entry may have left open, and take() then drops its
        // statuses, so the list compared below belongs to this entry alone.
        coordinator.stop(false);
        take();
        coordinator.beginVoiceSession();
        EXPECT_EQ(take(), std::vector<std::string>{c.status}) << c.name;
        if (c.status != "recording") {
            coordinator.finishVoiceSession();
            scheduler.advance(10s);
            EXPECT_TRUE(take().empty()) << c.name << ": voice end without a target does nothing";
        }
    }
}

TEST_F(PolishCoordinatorTest, SettledDictationIsPolishedAndWrittenBackWithTheCaretAfterIt) {
    field.field().value = u"Before. ";
    field.field().selection = {8, 0};
    terms = {ProgrammingTerm{
        core::Uuid::random(), "x/y", {"x y"}, ProgrammingTermKind::path, true, true, true}};
    coordinator.beginVoiceSession();
    field.type("hello world");
    coordinator.finishVoiceSession();
    // One millisecond short of the stable time nothing may go out. The 200 ms added next carry the
    // clock past it and leave room for the poll that notices.
    scheduler.advance(PostDictationPolishCoordinator::kStableAfter - 1ms);
    EXPECT_TRUE(requests.empty()) << "not stable yet";
    scheduler.advance(200ms);
    ASSERT_EQ(requests.size(), 1u);
    // The dictation goes out apart from the text that stood before it, and the text after it is
    // empty because the caret was at the end.
    EXPECT_EQ(requests[0].input, (DeepSeekPolishInput{"Editor", "org.example.Editor", "Before. ",
                                                      "", "hello world", terms}));
    EXPECT_EQ(requests[0].key, "sk");
    answer("Hello, world.");
    EXPECT_EQ(take(),
              (std::vector<std::string>{"recording", "waiting_for_text", "waiting_for_stability",
                                        "requesting", "completed"}));
    EXPECT_EQ(states.back(), State::completed);
    EXPECT_EQ(field.text(), "Before. Hello, world.");
    // The caret lands after the new text and not after the old: 8 units of "Before. " and 13 of
    // "Hello, world." make 21.
    EXPECT_EQ(field.field().selection, (Utf16Range{21, 0}));
    // The one entry is empty: a text that was written into the field is not offered for copying as
    // well.
    EXPECT_EQ(results, std::vector<std::optional<std::string>>{std::nullopt});
}

TEST_F(PolishCoordinatorTest, TextInTwoBurstsWaitsForTheSecondToSettle) {
    coordinator.beginVoiceSession();
    coordinator.finishVoiceSession();
    // The text arrives after the voice end here, so the run first waits for text to appear at all.
    field.type("one ");
    scheduler.advance(500ms);
    field.type("two");
    // Counted from the second burst, 899 ms is still too early, although 1399 ms have passed since
    // the first. New text starts the stable time over, which also shows as a second
    // waiting_for_stability status.
    scheduler.advance(899ms);
    EXPECT_TRUE(requests.empty());
    scheduler.advance(250ms);
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(take(),
              (std::vector<std::string>{"recording", "waiting_for_text", "waiting_for_stability",
                                        "waiting_for_stability", "requesting"}));
}

// Every entry starts from "ab" with "hi" dictated after it and then disturbs the field while the
// run is waiting for the text to settle.
TEST_F(PolishCoordinatorTest, WaitEndsForEachReasonWithoutTouchingTheField) {
    struct Case {
        std::string name;
        std::function<void(PolishCoordinatorTest&)> during;
        std::string status;
    };
    // "undone" puts back the recorded text and caret, which is no change of target but leaves
    // nothing to polish, so the run waits until it times out. The caret entries keep the text and
    // still end the run. "Xbhi" no longer begins with the recorded "ab", so the dictation cannot
    // be located. The last entry adds 7999 letters to "hi", one more than the 8000 allowed.
    const std::vector<Case> cases{
        {"undone",
         [](auto& t) {
             t.field.field().value = u"ab", t.field.field().selection = {2, 0};
         },
         "timeout"},
        {"other application", [](auto& t) { t.field.front->processId = 7; }, "target_changed"},
        {"other field", [](auto& t) { t.field.focused = "other"; }, "target_changed"},
        {"field unreadable", [](auto& t) { t.field.field().readable = false; }, "target_changed"},
        {"polishing switched off", [](auto& t) { t.enabled = false; }, "target_changed"},
        {"caret moved into the text",
         [](auto& t) {
             t.field.field().selection = {1, 0};
         },
         "target_changed"},
        {"selection over the text",
         [](auto& t) {
             t.field.field().selection = {0, 2};
         },
         "target_changed"},
        {"text before the caret changed", [](auto& t) { t.field.field().value = u"Xbhi"; },
         "range_unavailable"},
        {"8001 characters", [](auto& t) { t.field.type(std::string(7999, 'x')); },
         "range_unavailable"},
    };
    for (const auto& c : cases) {
        field = FakePolishField{};
        field.field().value = u"ab";
        field.field().selection = {2, 0};
        enabled = true;
        requests.clear();
        coordinator.beginVoiceSession();
        field.type("hi");
        coordinator.finishVoiceSession();
        // One polling step lets the run see "hi" before the disturbance, and the statuses up to
        // here are dropped.
        scheduler.advance(125ms);
        take();
        c.during(*this);
        // Taken after the disturbance, so the comparison below shows what the coordinator did and
        // not what the test did.
        const auto before = field.text();
        scheduler.advance(10s);
        const auto published = take();
        ASSERT_FALSE(published.empty()) << c.name;
        EXPECT_EQ(published.back(), c.status) << c.name;
        EXPECT_TRUE(requests.empty()) << c.name;
        EXPECT_EQ(field.text(), before) << c.name;
    }
}

TEST_F(PolishCoordinatorTest, TimeoutComesEightSecondsAfterVoiceEnd) {
    coordinator.beginVoiceSession();
    coordinator.finishVoiceSession();
    scheduler.advance(8s - 1ms);
    EXPECT_EQ(take(), (std::vector<std::string>{"recording", "waiting_for_text"}));
    // The deadline was one millisecond away; the rest of the polling step leaves room for the poll
    // that notices it.
    scheduler.advance(125ms);
    EXPECT_EQ(take(), std::vector<std::string>{"timeout"});
}

TEST_F(PolishCoordinatorTest, DictationLengthBoundIsEightThousandCharactersAndEmptyIsRefused) {
    // Exactly 8000 characters are still accepted; the refusal of 8001 is among the cases of the
    // test on how a wait ends.
    dictate(std::string(8000, 'x'));
    EXPECT_EQ(requests.size(), 1u);
    coordinator.stop(false);
    take();
    field = FakePolishField{};
    field.field().value = u"word";
    // Typing nothing over the selected "word" deletes it. That is a change with empty text, which
    // is refused at once, unlike an unchanged field, which runs into the timeout.
    field.field().selection = {0, 4};
    dictate("");
    EXPECT_EQ(take().back(), "range_unavailable");
}

// Follows a run from the stable text to its end. The offered text is the one handed out for
// copying, and the selection shows where the user would go on typing.
TEST_F(PolishCoordinatorTest, RequestOutcomes) {
    struct Case {
        std::string name;
        std::function<void(PolishCoordinatorTest&)> beforeRequest;
        std::function<void(PolishCoordinatorTest&)> duringRequest;
        std::optional<std::string> refined;
        std::string status;
        std::string fieldAfter;
        std::optional<std::string> offered;
        Utf16Range selectionAfter;
    };
    // A polished text is offered for copying when the target is still the same but refuses the
    // write; when the target has changed, the text is dropped. With the text refused, the
    // coordinator has already selected "hi" and has to put the caret back at 2. With the range
    // refused, the caret never moved. When the text is written, the caret ends at 3, after "Hi.".
    const std::vector<Case> cases{
        {"failure", nullptr, nullptr, std::nullopt, "request_failed", "hi", std::nullopt, {2, 0}},
        {"key gone at request time",
         [](auto& t) { t.key.reset(); },
         nullptr,
         "Hi.",
         "missing_key",
         "hi",
         std::nullopt,
         {2, 0}},
        {"key store throws at request time",
         [](auto& t) { t.keyThrows = true; },
         nullptr,
         "Hi.",
         "missing_key",
         "hi",
         std::nullopt,
         {2, 0}},
        {"user typed during the request",
         nullptr,
         [](auto& t) { t.field.type("!"); },
         "Hi.",
         "target_changed",
         "hi!",
         std::nullopt,
         {3, 0}},
        {"focus moved during the request",
         nullptr,
         [](auto& t) { t.field.focused = "other"; },
         "Hi.",
         "target_changed",
         "hi",
         std::nullopt,
         {2, 0}},
        {"switched off during the request",
         nullptr,
         [](auto& t) { t.enabled = false; },
         "Hi.",
         "target_changed",
         "hi",
         std::nullopt,
         {2, 0}},
        {"text refused: caret goes back after the dictation",
         nullptr,
         [](auto& t) { t.field.field().refuseText = true; },
         "Hi.",
         "result_available",
         "hi",
         "Hi.",
         {2, 0}},
        {"range refused",
         nullptr,
         [](auto& t) { t.field.field().refuseRange = true; },
         "Hi.",
         "result_available",
         "hi",
         "Hi.",
         {2, 0}},
        {"written", nullptr, nullptr, "Hi.", "completed", "Hi.", std::nullopt, {3, 0}},
    };
    for (const auto& c : cases) {
        field = FakePolishField{};
        enabled = true;
        key = "sk";
        keyThrows = false;
        requests.clear();
        results.clear();
        coordinator.beginVoiceSession();
        field.type("hi");
        coordinator.finishVoiceSession();
        // Half way through the stable time: the voice start has already found a key, so changing
        // it now shows that the key is loaded again for the request.
        scheduler.advance(500ms);
        if (c.beforeRequest) {
            c.beforeRequest(*this);
        }
        scheduler.advance(500ms);
        // Without a key no request goes out, so those entries have nothing to answer and end
        // during the second half of the wait.
        if (!requests.empty()) {
            if (c.duringRequest) {
                c.duringRequest(*this);
            }
            answer(c.refined);
        }
        EXPECT_EQ(take().back(), c.status) << c.name;
        EXPECT_EQ(field.text(), c.fieldAfter) << c.name;
        EXPECT_EQ(field.field().selection, c.selectionAfter) << c.name;
        EXPECT_EQ(results.back(), c.offered) << c.name;
    }
}

TEST_F(PolishCoordinatorTest, ANewVoiceStartCancelsTheRequestAndTheOldRunStaysSilent) {
    dictate("hi");
    ASSERT_EQ(requests.size(), 1u);
    take();
    coordinator.beginVoiceSession();
    // The flag is set by the voice start itself, before the scheduler gets to run again.
    EXPECT_TRUE(*requests[0].cancelled);
    EXPECT_EQ(take(), std::vector<std::string>{"recording"});
    // If the old run were still alive, its write would now fail and it would offer "Hi." for
    // copying. The checks below would catch that as well as a late write or status.
    field.field().refuseText = true;
    answer("Hi.");  // a late answer of the superseded request
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(field.text(), "hi");
    EXPECT_EQ(results.back(), std::nullopt) << "a superseded run offers nothing for copying";
}

TEST_F(PolishCoordinatorTest, StopEndsTheRunWithOrWithoutTheReadyStatus) {
    // The second round runs on the same coordinator, so it also shows that a session can start
    // again after a stop.
    for (const bool ready : {true, false}) {
        coordinator.beginVoiceSession();
        field.type("x");
        coordinator.finishVoiceSession();
        scheduler.advance(250ms);
        take();
        // The run is stopped while it waits for the text to settle. The 10 s that follow would
        // cover both the request and the timeout of a run that had gone on.
        coordinator.stop(ready);
        scheduler.advance(10s);
        EXPECT_EQ(take(), ready ? std::vector<std::string>{"ready"} : std::vector<std::string>{});
        EXPECT_TRUE(requests.empty());
        EXPECT_EQ(results.back(), std::nullopt);
        // The stop has forgotten the recorded field, so a voice end without a new voice start has
        // nothing to work on.
        coordinator.finishVoiceSession();
        EXPECT_TRUE(take().empty()) << "the target went with the stop";
    }
}

TEST_F(PolishCoordinatorTest, ASecondVoiceEndCallsTheFirstRunOff) {
    coordinator.beginVoiceSession();
    field.type("hi");
    coordinator.finishVoiceSession();
    scheduler.advance(500ms);
    // Unlike a stop, a second voice end keeps the recorded field. It starts the wait over from
    // waiting_for_text, and the single request below shows that the first wait did not also run to
    // its end.
    coordinator.finishVoiceSession();
    scheduler.advance(2s);
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(take(), (std::vector<std::string>{"recording", "waiting_for_text",
                                                "waiting_for_stability", "waiting_for_text",
                                                "waiting_for_stability", "requesting"}));
}

}  // namespace
