// The step executor on an in-memory desktop, in virtual time.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <stop_token>

#include "ParlivoMacroFarvox/StepExecutor.h"
#include "macro-platform/tests/MacroTestSupport.h"
#include "platform/core/Json.h"
#include "platform/core/ManualScheduler.h"
#include "platform/fake/FakeAccessibilityTree.h"
#include "platform/fake/FakeApplicationCatalog.h"
#include "platform/fake/FakeKeyEventPoster.h"
#include "platform/fake/FakeWindowSystem.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::macrofarvox {
namespace {

using namespace std::chrono_literals;
using macro::ApplicationWaitState;
using macro::BuiltInAction;
using macro::KeyboardModifier;
using macro::MacroAction;
using macro::MacroDefinition;
using macro::MacroExecutionContext;
using macro::MacroExecutionResult;
using macro::MacroExecutionStatus;
using macro::MacroParameters;
using macro::MacroStep;
using macro::testing::definition;
using macro::testing::step;
using Outcome = macro::MacroActionExecutionOutcome;
using Strings = std::vector<std::string>;

// Lists and runs what the test sets. Each call can be made to throw one of two exceptions, since
// the executor has to tell a cancelled call from a failed one and report a different text for
// each.
class ScriptedShortcuts final : public macro::MacOSShortcutsServing {
  public:
    enum class Failure { none, cancelled, failed };
    std::vector<macro::MacOSShortcut> listed;
    Failure listFailure = Failure::none;
    Failure runFailure = Failure::none;
    bool available = true;
    int listings = 0;
    Strings ran;

    std::vector<macro::MacOSShortcut> listShortcuts(std::stop_token) override {
        // Counted before the failure is thrown, so a listing that fails still counts and zero
        // means the executor never asked.
        ++listings;
        fail(listFailure);
        return listed;
    }
    bool isAvailable() const override { return available; }
    void runShortcut(const std::string& identifier, std::stop_token) override {
        // Throws before recording, so `ran` holds just the shortcuts whose run went through.
        fail(runFailure);
        ran.push_back(identifier);
    }

  private:
    static void fail(Failure failure) {
        if (failure == Failure::cancelled) {
            throw macro::MacOSShortcutsCancelled();
        }
        if (failure == Failure::failed) {
            throw macro::MacOSShortcutsClientError::commandUnavailable();
        }
    }
};

// Answers after `delay` on the queue.
class ScriptedURLOpener final : public FarvoxURLOpening {
  public:
    explicit ScriptedURLOpener(core::Scheduler& queue) : queue_(queue) {}
    bool accepts = true;
    core::Duration delay = 0ms;
    Strings opened;
    // The URL is recorded at once and the answer comes through the queue, even with no delay, so
    // the completion is not called from inside open. The answer is copied at the time of the call:
    // changing `accepts` later does not alter an answer already on its way.
    void open(const std::string& url, std::function<void(bool)> completion) override {
        opened.push_back(url);
        queue_.postAfter(delay, [completion, accepted = accepts] { completion(accepted); });
    }

  private:
    core::Scheduler& queue_;
};

constexpr std::int32_t kStartedProcess = 4000;  // the fake catalog's first process

// One in-memory desktop per test. Scheduler, catalog, poster, stores, runtime and executor share
// one manual queue, so time moves only when a test advances it. Members are built top to bottom
// and take references to earlier ones, so a new member belongs below everything it uses.
struct Harness {
    testsupport::ScratchFolder folder;
    core::ManualScheduler queue;
    fake::FakeApplicationCatalog catalog{queue};
    fake::FakeWindowSystem windows;
    fake::FakeKeyEventPoster poster{queue};
    fake::FakeAccessibilityTree tree;
    automation::KeyTable table;
    automation::KeyboardInjector keyboard{poster, windows, table};
    macro::LocalAutomationProfileStore profiles{folder / "private"};
    macro::MacroLibraryStore library{folder / "library", queue};
    macro::AccessibilityFocusController focus{tree, catalog, windows, queue};
    ScriptedShortcuts shortcuts;
    ScriptedURLOpener urls{queue};
    // Maps the identifier that a macro carries to the name the application has in this catalog.
    // The slow music test installs the second name and opens the first.
    automation::ApplicationAliases aliases{
        core::Json{{"com.netease.163music", {"netease-cloud-music"}}}};
    std::shared_ptr<FarvoxMacroExecutor> executor =
        std::make_shared<FarvoxMacroExecutor>(FarvoxMacroExecutor::Collaborators{
            queue, profiles, library, focus, shortcuts, urls, catalog, windows, keyboard, aliases});
    // Runs whole macros through the same executor that perform() calls directly, so a test can
    // look at a single step or at a complete run on the same desktop.
    macro::MacroRuntime runtime{queue, executor};

    // Accessibility starts out granted, because key steps are refused without it. The test of that
    // refusal switches it off again.
    Harness() { tree.setAvailable(true); }

    // The duration stays zero when no outcome arrived, so a zero means "at once" only together
    // with an outcome.
    struct Timed {
        std::optional<Outcome> outcome;
        core::Duration took{};
    };

    // Runs one step as part of `stack` until it reports, for at most a minute of virtual time.
    Timed perform(const MacroStep& step, const Strings& stack = {"com.example.top"},
                  std::stop_token cancellation = {}) {
        // Held by the callback too, so a step that reports after the loop has given up still
        // writes to live memory.
        auto timed = std::make_shared<Timed>();
        const auto started = queue.monotonicNow();
        executor->execute(step, MacroExecutionContext{stack}, std::move(cancellation),
                          [this, timed, started](Outcome outcome) {
                              timed->outcome = std::move(outcome);
                              timed->took = queue.monotonicNow() - started;
                          });
        // 6000 turns of 10 ms make the minute. The outcome is looked at before the first turn, so
        // a step that reports inside execute() leaves the clock untouched and is timed at 0 ms.
        for (int i = 0; i < 6000 && !timed->outcome; ++i) {
            queue.advance(10ms);
        }
        return *timed;
    }
    // A step that stays silent for the minute gives a default Outcome here. Use perform() where
    // silence must be told apart from an answer.
    Outcome outcome(const MacroStep& step) { return perform(step).outcome.value_or(Outcome{}); }

    std::shared_ptr<std::optional<MacroExecutionResult>> start(const MacroDefinition& d,
                                                               std::stop_token cancellation = {}) {
        // Returned empty and filled when the run ends. start() does not move the clock, which lets
        // a test have two runs in flight and look at either between advances.
        auto slot = std::make_shared<std::optional<MacroExecutionResult>>();
        runtime.execute(
            d, {60000}, {}, [slot](MacroExecutionResult r) { *slot = std::move(r); },
            std::move(cancellation));
        return slot;
    }
    MacroExecutionResult run(const MacroDefinition& d) {
        auto slot = start(d);
        // Gives up after 7000 turns of 10 ms, 70 seconds of virtual time. A run that has not ended
        // by then yields a default result.
        for (int i = 0; i < 7000 && !*slot; ++i) {
            queue.advance(10ms);
        }
        return slot->value_or(MacroExecutionResult{});
    }

    void store(const MacroDefinition& d) { library.importDefinition(d, "test"); }
};

// Starts from empty parameters and sets just what the caller names. The rest stay absent, which is
// how the tests build steps with one parameter missing.
MacroParameters with(std::function<void(MacroParameters&)> set) {
    MacroParameters p;
    set(p);
    return p;
}

// An absent key is passed on as absent and not replaced by an empty text. Likewise absent
// modifiers and an empty modifier list remain two different inputs.
MacroStep keyStep(std::optional<std::string> key,
                  std::optional<std::vector<KeyboardModifier>> modifiers = {}) {
    return step("key", MacroAction::sendKeyboardShortcut, with([&](MacroParameters& p) {
                    p.key = key;
                    p.modifiers = modifiers;
                }));
}

MacroStep builtInStep(BuiltInAction action) {
    return step("builtin", MacroAction::builtInAction,
                with([&](MacroParameters& p) { p.builtInAction = action; }));
}

MacroStep openStep(const std::string& bundle) {
    return step("open", MacroAction::openApplication,
                with([&](MacroParameters& p) { p.bundleIdentifier = bundle; }));
}

MacroStep waitStep(const std::string& bundle, ApplicationWaitState state) {
    return step("wait", MacroAction::waitForApplication, with([&](MacroParameters& p) {
                    p.bundleIdentifier = bundle;
                    p.state = state;
                }));
}

// The macro's id is part of the step's id, so steps that run different macros have different ids.
MacroStep nestedStep(const std::string& macroID) {
    return step("nested-" + macroID, MacroAction::runMacro, with([&](MacroParameters& p) {
                    p.nestedMacroID = macroID;
                    p.nestedMacroName = "Nested";
                }));
}

MacroStep urlStep(const std::string& url) {
    return step("url", MacroAction::openURL, with([&](MacroParameters& p) { p.urlString = url; }));
}

// An ordinary window of 400 by 300, which windowBelongs accepts for its process. Tests that need a
// window to be turned down change one property of it, such as its width, layer or visibility.
fake::FakeWindowSystem::Window window(desktop::WindowId id, std::int32_t processId) {
    return {id, processId, desktop::kOrdinaryWindowLayer, desktop::Rect{0, 0, 400, 300}};
}

// Covers absent parameters and also present ones that are no use: a URL with a space in the host,
// a broken percent escape or no text, a wait step with just one of its two conditions, and a key
// label the table lacks.
TEST(StepExecutor, EachMissingParameterFailsTheStepAtOnce) {
    struct Row {
        MacroAction action;
        MacroParameters parameters;
        std::string text;
    };
    const std::vector<Row> rows{
        {MacroAction::openApplication, {}, "缺少 App 标识"},
        {MacroAction::openURL, {}, "网址无效"},
        {MacroAction::openURL, with([](auto& p) { p.urlString = "https://a b"; }), "网址无效"},
        {MacroAction::openURL, with([](auto& p) { p.urlString = "https://x/%zz"; }), "网址无效"},
        {MacroAction::openURL, with([](auto& p) { p.urlString = ""; }), "网址无效"},
        {MacroAction::waitForApplication, {}, "缺少等待条件"},
        {MacroAction::waitForApplication,
         with([](auto& p) { p.bundleIdentifier = "org.example.App"; }), "缺少等待条件"},
        {MacroAction::waitForApplication,
         with([](auto& p) { p.state = ApplicationWaitState::running; }), "缺少等待条件"},
        {MacroAction::focusLearnedTarget, {}, "缺少输入框学习记录"},
        {MacroAction::sendKeyboardShortcut, {}, "不支持的快捷键"},
        {MacroAction::sendKeyboardShortcut, with([](auto& p) { p.key = "f5"; }), "不支持的快捷键"},
        {MacroAction::sendKeyboardShortcut,
         with([](auto& p) { p.modifiers = std::vector{KeyboardModifier::command}; }),
         "不支持的快捷键"},
        {MacroAction::runShortcut, {}, "缺少快捷指令 Identifier"},
        {MacroAction::runMacro, {}, "缺少组合动作 ID"},
        {MacroAction::builtInAction, {}, "缺少系统动作"},
    };
    for (const auto& row : rows) {
        // A new desktop for each row, so the empty logs below speak for this row alone.
        Harness h;
        const auto timed = h.perform(step("s", row.action, row.parameters));
        SCOPED_TRACE(row.text);
        EXPECT_EQ(timed.outcome, Outcome::failed(row.text));
        // Zero virtual time shows that the step was refused before it waited for anything. The
        // wait steps would otherwise run into their time-out and report another text.
        EXPECT_EQ(timed.took, 0ms);
        EXPECT_TRUE(h.poster.log().empty());
        EXPECT_TRUE(h.catalog.requests().empty());
        EXPECT_TRUE(h.urls.opened.empty());
    }
}

// Of the nine statuses, five become a plain failure. Success, an unknown result, a missing
// dependency and a denied permission keep a kind of their own, so the calling macro can end with
// the matching status.
TEST(StepExecutor, NestedOutcomeOfEachStatusWithAndWithoutDetail) {
    struct Row {
        MacroExecutionStatus status;
        Outcome::Kind kind;
        std::optional<std::string> fallback;
    };
    using Kind = Outcome::Kind;
    const std::vector<Row> rows{
        {MacroExecutionStatus::completed, Kind::succeeded, std::nullopt},
        {MacroExecutionStatus::completedWithUnknownResult, Kind::userResultUnknown,
         "嵌套组合动作的结果无法确认"},
        {MacroExecutionStatus::cancelled, Kind::failed, "嵌套组合动作已取消"},
        {MacroExecutionStatus::timedOut, Kind::failed, "嵌套组合动作执行超时"},
        {MacroExecutionStatus::invalidMacro, Kind::failed, "嵌套组合动作配置无效"},
        {MacroExecutionStatus::missingDependency, Kind::missingDependency,
         "嵌套组合动作缺少本机依赖"},
        {MacroExecutionStatus::permissionDenied, Kind::permissionDenied,
         "嵌套组合动作缺少系统权限"},
        {MacroExecutionStatus::stepFailed, Kind::failed, "嵌套组合动作执行失败"},
        {MacroExecutionStatus::alreadyRunning, Kind::failed, "嵌套组合动作正在执行"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.status)));
        MacroExecutionResult result;
        result.status = row.status;
        EXPECT_EQ(nestedMacroOutcome(result), (Outcome{row.kind, row.fallback}));
        // The same result now carries a detail, which must take the place of the general text. A
        // success drops it and stays without one.
        result.safeDetail = "detail";
        const auto withDetail = nestedMacroOutcome(result);
        EXPECT_EQ(withDetail.kind, row.kind);
        EXPECT_EQ(withDetail.detail, row.kind == Kind::succeeded
                                         ? std::nullopt
                                         : std::optional<std::string>("detail"));
    }
}

TEST(StepExecutor, NestedMacrosRefuseCyclesAndAStackDeeperThanEight) {
    Harness h;
    // m1 runs m2 … runs m8; m9 is one level too many.
    auto id = [](int level) { return "com.example.m" + std::to_string(level); };
    // Levels 1 to 8 each run the next one, and level 9 posts Escape. Any posted key would
    // therefore show that the ninth macro had run.
    for (int level = 1; level <= 9; ++level) {
        h.store(
            definition({level < 9 ? nestedStep(id(level + 1)) : builtInStep(BuiltInAction::escape)},
                       id(level)));
    }
    h.store(definition({builtInStep(BuiltInAction::escape)}, "com.example.short"));

    // The run starts as m1, so m8 is the eighth macro on the stack and its step asks for a ninth.
    // The refusal travels up through seven nested steps and keeps its own text.
    auto top = h.run(definition({nestedStep(id(2))}, id(1)));
    EXPECT_EQ(top.status, MacroExecutionStatus::stepFailed);
    EXPECT_EQ(top.safeDetail, "组合动作嵌套不能超过 8 层");
    EXPECT_TRUE(h.poster.log().empty()) << "the ninth macro never ran";

    // Eight levels run: m2 … m8 below the top, the eighth posting Escape.
    h.store(definition({builtInStep(BuiltInAction::escape)}, id(8), "1.0.1"));
    // Version 1.0.1 of m8 posts Escape where the earlier one ran m9. The chain from m1 now ends at
    // exactly eight levels, which is allowed.
    top = h.run(definition({nestedStep(id(2))}, id(1)));
    EXPECT_EQ(top.status, MacroExecutionStatus::completed) << top.safeDetail.value_or("");
    EXPECT_EQ(h.poster.log(), (Strings{"down 1", "up 1"}));

    // The stack as the step sees it, outermost first.
    EXPECT_EQ(h.perform(nestedStep("com.example.short"),
                        {id(1), id(2), id(3), id(4), id(5), id(6), id(7)})
                  .outcome,
              Outcome::succeeded());
    // The macro to be run counts as well. Seven on the stack plus this one make eight and pass
    // just above; eight plus this one make nine and are refused.
    EXPECT_EQ(h.perform(nestedStep("com.example.short"),
                        {id(1), id(2), id(3), id(4), id(5), id(6), id(7), id(8)})
                  .outcome,
              Outcome::failed("组合动作嵌套不能超过 8 层"));

    // A macro that runs itself, directly or through another.
    h.store(definition({nestedStep("com.example.self")}, "com.example.self"));
    // Stored before the macro it refers to, which the library accepts. Whether a nested macro
    // exists is settled when the step runs.
    h.store(definition({nestedStep("com.example.ping")}, "com.example.pong"));
    h.store(definition({nestedStep("com.example.pong")}, "com.example.ping"));
    // The first macro meets itself on the stack at its own step. The second goes ping, pong and
    // then ping again, so the cycle is found one level down and its text comes up unchanged.
    for (const auto& macro : {"com.example.self", "com.example.ping"}) {
        const auto result = h.run(*h.library.latestDefinition(macro));
        EXPECT_EQ(result.status, MacroExecutionStatus::stepFailed) << macro;
        EXPECT_EQ(result.safeDetail, "组合动作存在循环引用") << macro;
    }
}

// Two runs go through the same nested macros at once. The executor object is shared between them,
// so the stack has to travel with each step's context and not live in the executor.
TEST(StepExecutor, ANestedRunSeesOnlyItsOwnStackBesideACancelledRunWindingDown) {
    Harness h;
    // p runs q, whose slow URL step does not stop when cancelled; r runs p as well.
    h.urls.delay = 2s;
    h.store(definition({nestedStep("com.example.q")}, "com.example.p"));
    h.store(definition({urlStep("https://example.com/"), builtInStep(BuiltInAction::escape)},
                       "com.example.q"));
    std::stop_source first;
    auto cancelled =
        h.start(definition({nestedStep("com.example.p")}, "com.example.first"), first.get_token());
    // 500 ms is well within the 2 s the opener takes, so the first run is now waiting inside q for
    // its answer.
    h.queue.advance(500ms);
    ASSERT_EQ(h.urls.opened.size(), 1u);
    first.request_stop();
    // While the first run's q still waits for its URL, the second runs p and q again: a stack
    // shared between the runs would hold p and q already and refuse them as a cycle.
    auto second = h.start(definition({nestedStep("com.example.p")}, "com.example.second"));
    h.queue.advance(10ms);
    // The runtime does not report a cancelled run while one of its steps is still busy. This also
    // proves that the two runs overlap, without which the test would show nothing.
    EXPECT_FALSE(*cancelled) << "still winding down";
    // Enough for both: the first answer is due 2 s after the start, and the second at about 2.5 s
    // because its run began 500 ms later.
    h.queue.advance(5s);
    ASSERT_TRUE(*second);
    EXPECT_EQ((*second)->status, MacroExecutionStatus::completed)
        << (*second)->safeDetail.value_or("");
    ASSERT_TRUE(*cancelled);
    EXPECT_EQ((*cancelled)->status, MacroExecutionStatus::cancelled);
    EXPECT_EQ(h.urls.opened.size(), 2u);
    // In q, Escape follows the URL step. Both runs opened the URL but one Escape was posted, so
    // the cancelled run stopped before its next step.
    EXPECT_EQ(h.poster.log(), (Strings{"down 1", "up 1"})) << "only the second run went on";
}

TEST(StepExecutor, ANestedStepRunsTheLatestVersionAndMapsItsResult) {
    Harness h;
    h.store(definition({builtInStep(BuiltInAction::escape)}, "com.example.inner", "1.0.0"));
    h.store(definition({builtInStep(BuiltInAction::commandTab)}, "com.example.inner", "1.2.0"));
    EXPECT_EQ(h.outcome(nestedStep("com.example.inner")), Outcome::succeeded());
    // These are the keys of version 1.2.0. Version 1.0.0 would have posted "down 1", "up 1".
    EXPECT_EQ(h.poster.log(), (Strings{"down 56", "down 15", "up 15", "up 56"}));
    EXPECT_EQ(h.outcome(nestedStep("com.example.absent")),
              Outcome::missingDependency("引用的组合动作已不存在"));

    // A library folder that is a link to a folder others may write cannot be read.
    std::filesystem::create_directories(h.folder / "broken");
    std::filesystem::create_directories(h.folder / "open");
    std::filesystem::permissions(h.folder / "open", std::filesystem::perms::all);
    std::filesystem::copy(h.folder / "library", h.folder / "open",
                          std::filesystem::copy_options::recursive);
    std::filesystem::create_directory_symlink(h.folder / "open", h.folder / "broken/library");
    // The copy behind the link holds com.example.inner, so the step cannot fail because the macro
    // is absent. What is tested is that an unreadable library gets a text of its own and is not
    // reported as a missing macro.
    macro::MacroLibraryStore linked(h.folder / "broken/library", h.queue);
    auto executor = std::make_shared<FarvoxMacroExecutor>(
        FarvoxMacroExecutor::Collaborators{h.queue, h.profiles, linked, h.focus, h.shortcuts,
                                           h.urls, h.catalog, h.windows, h.keyboard, h.aliases});
    std::optional<Outcome> unreadable;
    executor->execute(nestedStep("com.example.inner"), {{"com.example.top"}}, {},
                      [&](Outcome o) { unreadable = o; });
    // The callback writes to a local variable by reference, so the queue is drained before that
    // variable is read.
    h.queue.runUntilIdle();
    EXPECT_EQ(unreadable, Outcome::failed("无法读取引用的组合动作"));

    // Cancelled before it starts: the step still reports an outcome, since a caller waiting for
    // the callback would otherwise hang.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_EQ(h.perform(nestedStep("com.example.inner"), {"com.example.top"}, stopped.get_token())
                  .outcome,
              Outcome::failed("组合动作执行已取消"));

    // A nested failure reaches the caller with the nested step's own text.
    h.store(definition({urlStep("https://example.com/")}, "com.example.unknown"));
    // The refused URL fails the inner macro with a detail. That text comes through here, not the
    // general one for a failed nested macro.
    h.urls.accepts = false;
    EXPECT_EQ(h.outcome(nestedStep("com.example.unknown")), Outcome::failed("无法打开网址"));
}

// Follows key steps, built-in actions and recorded shortcuts down to the posted codes, and checks
// which of them are marked as the macro engine's own.
TEST(StepExecutor, KeyboardStepsPostThroughTheKeyTable) {
    Harness h;
    struct Row {
        MacroStep step;
        Strings posted;
    };
    // Labels match in any letter case, and a modifier named twice is pressed once. Command, Shift,
    // Command gives 42 and then 29, so the order is fixed and not the step's, and the release runs
    // backwards. In a shortcut Command is posted as 29, but commandTab holds 56, the key that
    // Option gives further down.
    const std::vector<Row> rows{
        {keyStep("RETURN"), {"down 28", "up 28"}},
        {keyStep("Return", std::vector{KeyboardModifier::command, KeyboardModifier::shift,
                                       KeyboardModifier::command}),
         {"down 42", "down 29", "down 28", "up 28", "up 29", "up 42"}},
        {keyStep("`"), {"down 41", "up 41"}},
        {keyStep("k", std::vector<KeyboardModifier>{}), {"down 37", "up 37"}},
        {builtInStep(BuiltInAction::escape), {"down 1", "up 1"}},
        {builtInStep(BuiltInAction::commandTab), {"down 56", "down 15", "up 15", "up 56"}},
        {builtInStep(BuiltInAction::playPause), {"down 164", "up 164"}},
        {builtInStep(BuiltInAction::previousTrack), {"down 165", "up 165"}},
        {builtInStep(BuiltInAction::nextTrack), {"down 163", "up 163"}},
        {builtInStep(BuiltInAction::volumeUp), {"down 115", "up 115"}},
        {builtInStep(BuiltInAction::volumeDown), {"down 114", "up 114"}},
        {builtInStep(BuiltInAction::mute), {"down 113", "up 113"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.posted.front());
        h.poster.clearLog();
        EXPECT_EQ(h.outcome(row.step), Outcome::succeeded());
        EXPECT_EQ(h.poster.log(), row.posted);
        // Keys carry the macro engine's marker; media keys none, so nothing takes them for ours.
        const bool media = row.step.parameters.builtInAction > BuiltInAction::commandTab;
        // Steps with a plain key have no built-in action, and an empty optional compares less than
        // any value, so they count as non-media. The test for media keys relies on the enum
        // listing those actions after commandTab: an action added to the enum must keep to that
        // order.
        for (const auto& event : h.poster.events()) {
            EXPECT_EQ(event.marker, media ? desktop::kNoEventMarker : desktop::kMacroEventMarker);
            EXPECT_EQ(h.poster.ownKeyEventMarker(event.code, event.down, h.queue.monotonicNow()),
                      media ? std::nullopt : std::optional(desktop::kMacroEventMarker));
        }
    }

    macro::RecordedKeyboardShortcut recorded;
    recorded.id = "recorded-1";
    recorded.displayName = "Left";
    recorded.keyCode = 123;
    recorded.keyLabel = "←";
    // Option is posted as 56 and the recorded key 123 as 105. The function modifier adds no key at
    // all, so the log has four entries and not six.
    recorded.modifiers = {KeyboardModifier::option, KeyboardModifier::function};
    h.profiles.saveKeyboardShortcut(recorded);
    const auto recordedStep = [](const std::string& key) {
        return step("recorded", MacroAction::sendKeyboardShortcut,
                    with([&](MacroParameters& p) { p.shortcutProfileKey = key; }));
    };
    h.poster.clearLog();
    EXPECT_EQ(h.outcome(recordedStep("recorded-1")), Outcome::succeeded());
    EXPECT_EQ(h.poster.log(), (Strings{"down 56", "down 105", "up 105", "up 56"}));
    // A step that names a recording this machine does not have is a missing dependency, unlike an
    // unsupported key label, which is a failure.
    EXPECT_EQ(h.outcome(recordedStep("recorded-2")),
              Outcome::missingDependency("未找到快捷键录入记录"));

    // A key the desktop has no key for.
    h.poster.clearLog();
    // Every event is refused from here on. An ordinary key reports that as a failure, but a media
    // key step succeeds all the same, so its success does not show that a key was posted.
    h.poster.setRefusal([](const auto&) { return true; });
    EXPECT_EQ(h.outcome(keyStep("a")), Outcome::failed("无法创建键盘事件"));
    EXPECT_EQ(h.outcome(builtInStep(BuiltInAction::mute)), Outcome::succeeded());
}

// Posting any key, media keys included, depends on the accessibility permission. Opening a URL
// does not, so it must not be caught by the same check.
TEST(StepExecutor, WithoutAccessibilityNoKeyIsPostedButURLsStillOpen) {
    Harness h;
    h.tree.setAvailable(false);
    for (const auto& s :
         {keyStep("a"), builtInStep(BuiltInAction::escape), builtInStep(BuiltInAction::commandTab),
          builtInStep(BuiltInAction::playPause)}) {
        EXPECT_EQ(h.outcome(s), Outcome::permissionDenied("需要辅助功能权限"));
    }
    EXPECT_TRUE(h.poster.log().empty());
    EXPECT_EQ(h.outcome(urlStep("https://example.com/a?b=%20")), Outcome::succeeded());
    h.urls.accepts = false;
    EXPECT_EQ(h.outcome(urlStep("mailto:someone@example.com")), Outcome::failed("无法打开网址"));
    // The URLs reach the opener exactly as written, with the %20 neither decoded nor encoded
    // again. The refused one is listed too, because the opener records it before it answers.
    EXPECT_EQ(h.urls.opened,
              (Strings{"https://example.com/a?b=%20", "mailto:someone@example.com"}));
}

TEST(StepExecutor, OpeningAnApplicationWaitsForItsWindowInFront) {
    Harness h;
    h.catalog.install("org.example.Editor");
    // The window exists from the start but is not in front, and it belongs to the process id the
    // catalog will give the application. The step therefore has to activate it itself.
    h.windows.setWindows({window(7, kStartedProcess)});
    auto timed = h.perform(openStep("org.example.Editor"));
    EXPECT_EQ(timed.outcome, Outcome::succeeded());
    EXPECT_EQ(timed.took, 100ms) << "activated on the first look, in front on the second";
    EXPECT_EQ(h.catalog.requests(), (Strings{"start org.example.Editor pid=4000"}));
    // One activation in all. The second look comes 100 ms later, finds the window in front and
    // does not ask again.
    EXPECT_EQ(h.windows.requests(), (Strings{"activate 7"}));

    // Again: already in front, nothing waits.
    timed = h.perform(openStep("org.example.Editor"));
    EXPECT_EQ(timed.outcome, Outcome::succeeded());
    // With the application running and its window in front, the first look is enough.
    EXPECT_EQ(timed.took, 0ms);

    EXPECT_EQ(h.outcome(openStep("org.example.Missing")),
              Outcome::missingDependency("目标 App 未安装"));
    // The application is installed but its start is refused, which is a failure and not a missing
    // dependency.
    h.catalog.failNextOpen("org.example.Editor", {"test", 1, "refused"});
    EXPECT_EQ(h.outcome(openStep("org.example.Editor")), Outcome::failed("无法打开目标 App"));
}

TEST(StepExecutor, OnlyAFreshStartOfTheSlowMusicApplicationAddsThePause) {
    Harness h;
    h.catalog.install("netease-cloud-music");
    h.windows.setWindows({window(7, kStartedProcess)});
    // The window is in front before the start, so waiting for it takes no time and the 1500 ms
    // measured below are the pause alone.
    h.windows.setFrontmost(7);
    auto timed = h.perform(openStep("com.netease.163music"));
    EXPECT_EQ(timed.outcome, Outcome::succeeded());
    EXPECT_EQ(timed.took, 1500ms);
    timed = h.perform(openStep("com.netease.163music"));
    EXPECT_EQ(timed.outcome, Outcome::succeeded());
    EXPECT_EQ(timed.took, 0ms) << "already running";

    // A second desktop, because on the first one the application is already running and would get
    // no pause to cancel.
    Harness cancelled;
    cancelled.catalog.install("netease-cloud-music");
    cancelled.windows.setWindows({window(7, kStartedProcess)});
    cancelled.windows.setFrontmost(7);
    std::stop_source stop;
    std::optional<Outcome> outcome;
    cancelled.executor->execute(openStep("com.netease.163music"), {{"m"}}, stop.get_token(),
                                [&](Outcome o) { outcome = o; });
    // One second in, the step is still inside its 1.5 s pause. The window has been ready all
    // along, so the stop below must end the pause and not a wait for the window.
    cancelled.queue.advance(1s);
    ASSERT_FALSE(outcome);
    stop.request_stop();
    cancelled.queue.runUntilIdle();
    EXPECT_EQ(outcome, Outcome::failed("等待目标 App 已取消"));
}

TEST(StepExecutor, WaitingLooksFortyFiveTimesInVirtualTime) {
    Harness h;
    // Never starts: the 45th look gives up, 4.5 s in.
    auto timed = h.perform(waitStep("org.example.Never", ApplicationWaitState::running));
    // 45 looks at 100 ms each make the 4500 ms. The clock is virtual, so the test itself does not
    // wait.
    EXPECT_EQ(timed.outcome, Outcome::failed("等待目标 App 超时"));
    EXPECT_EQ(timed.took, 4500ms);

    // Within a macro the step's shorter time-out ends the wait first.
    auto shortWait = waitStep("org.example.Never", ApplicationWaitState::running);
    // 1000 ms is shorter than the wait's own 4500 ms. The runtime ends the step, so the run counts
    // as timed out and not as a failed step with the wait's text.
    shortWait.timeoutMilliseconds = 1000;
    const auto result = h.run(definition({shortWait}));
    EXPECT_EQ(result.status, MacroExecutionStatus::timedOut);
    EXPECT_EQ(result.endedAt - result.startedAt, 1000ms);

    // Cancelled while waiting.
    std::stop_source stop;
    std::optional<Outcome> outcome;
    h.executor->execute(waitStep("org.example.Never", ApplicationWaitState::running), {{"m"}},
                        stop.get_token(), [&](Outcome o) { outcome = o; });
    // Falls between two looks, which come every 100 ms, so the stop arrives while the step is
    // waiting for the next one.
    h.queue.advance(250ms);
    stop.request_stop();
    h.queue.runUntilIdle();
    EXPECT_EQ(outcome, Outcome::failed("等待目标 App 已取消"));
}

// Runs the three wait states against different window arrangements of one running application,
// process 50. Running needs no window, while the other two depend on which window is in front.
TEST(StepExecutor, WaitStatesOfARunningApplication) {
    Harness h;
    h.catalog.install("org.example.Viewer");
    h.catalog.setRunning("org.example.Viewer", 50);
    struct Row {
        std::vector<fake::FakeWindowSystem::Window> windows;
        std::optional<desktop::WindowId> frontmost;
        ApplicationWaitState state;
        bool ready;
    };
    auto tiny = window(8, 50);
    // One unit wide, which is too narrow to count as a window of the application. The panel below
    // is turned down for its layer instead.
    tiny.bounds = desktop::Rect{0, 0, 1, 300};
    auto panel = window(9, 50);
    panel.layer = 20;
    const std::vector<Row> rows{
        {{}, std::nullopt, ApplicationWaitState::running, true},
        {{}, std::nullopt, ApplicationWaitState::frontmost, false},
        {{window(7, 50)}, 7, ApplicationWaitState::frontmost, true},
        {{window(7, 60), tiny, panel}, 7, ApplicationWaitState::frontmostWindow, false},
        {{window(7, 50)}, 7, ApplicationWaitState::frontmostWindow, true},
        {{window(7, 50), window(3, 60)}, 3, ApplicationWaitState::frontmostWindow, false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        h.windows.setWindows(rows[i].windows);
        h.windows.setFrontmost(rows[i].frontmost);
        const auto timed = h.perform(waitStep("org.example.Viewer", rows[i].state));
        EXPECT_EQ(timed.outcome,
                  rows[i].ready ? Outcome::succeeded() : Outcome::failed("等待目标 App 超时"));
        // A state that already holds is seen on the first look. One that does not hold takes the
        // full 45 looks, since nothing on this desktop changes in the meantime.
        EXPECT_EQ(timed.took, rows[i].ready ? 0ms : 4500ms);
    }
    // An open step would have activated the application's window. A wait step just watches, even
    // in the last row, where the application has a window behind another one.
    EXPECT_TRUE(h.windows.requests().empty()) << "a wait step activates nothing";
}

// An instance whose process the desktop does not name runs, but no window is taken for its own,
// not even one whose owner reads as process 0.
TEST(StepExecutor, AnInstanceWithoutANamedProcessRunsButIsNeverInFront) {
    Harness h;
    h.catalog.install("org.example.Viewer");
    h.catalog.setRunningWithoutProcess("org.example.Viewer");
    // The window in front has owner 0. If a missing process id were read as 0, the two would match
    // and the application would wrongly be taken to be in front.
    h.windows.setWindows({window(7, 0)});
    h.windows.setFrontmost(7);
    EXPECT_EQ(h.outcome(waitStep("org.example.Viewer", ApplicationWaitState::running)),
              Outcome::succeeded());
    for (const auto state :
         {ApplicationWaitState::frontmost, ApplicationWaitState::frontmostWindow}) {
        EXPECT_EQ(h.outcome(waitStep("org.example.Viewer", state)),
                  Outcome::failed("等待目标 App 超时"));
    }
}

// Separates the two front states. The first asks just who owns the focused window, and the second
// also wants that window on screen as an ordinary one.
TEST(StepExecutor, FrontmostCountsAWindowlessActiveApplicationFrontmostWindowDoesNot) {
    Harness h;
    h.catalog.install("org.example.Viewer");
    h.catalog.setRunning("org.example.Viewer", 50);
    // The focused window is the application's but not on screen as an ordinary window.
    auto hidden = window(7, 50);
    hidden.onScreen = false;
    h.windows.setWindows({hidden});
    h.windows.setFrontmost(7);
    EXPECT_EQ(h.outcome(waitStep("org.example.Viewer", ApplicationWaitState::frontmost)),
              Outcome::succeeded());
    EXPECT_EQ(h.outcome(waitStep("org.example.Viewer", ApplicationWaitState::frontmostWindow)),
              Outcome::failed("等待目标 App 超时"));
}

// A desktop that lists no windows (a Wayland compositor) still names the window in front: the
// application whose window that is has a window in front; any other waits.
TEST(StepExecutor, WithoutAWindowListTheWindowInFrontIsOnScreen) {
    Harness h;
    h.catalog.install("org.example.Viewer");
    h.catalog.setRunning("org.example.Viewer", 50);
    // The list cannot be read, although the windows set below exist. An unreadable list must not
    // be treated as an empty one, or the wait could never succeed on such a desktop.
    h.windows.setWindowListReadable(false);
    h.windows.setWindows({window(7, 50), window(3, 60)});
    h.windows.setFrontmost(7);
    EXPECT_EQ(h.outcome(waitStep("org.example.Viewer", ApplicationWaitState::frontmostWindow)),
              Outcome::succeeded());
    // The window in front now belongs to process 60. Without a list the owner is still compared,
    // so a window of another application does not end the wait.
    h.windows.setFrontmost(3);
    EXPECT_EQ(h.outcome(waitStep("org.example.Viewer", ApplicationWaitState::frontmostWindow)),
              Outcome::failed("等待目标 App 超时"));
}

// The first row passes, and each later row changes one property of it: another owner, no owner,
// another layer, no layer, no bounds, or a side that is too short. An unknown value counts as no
// match.
TEST(StepExecutor, WindowTest) {
    struct Row {
        desktop::WindowListEntry entry;
        bool belongs;
    };
    // Two by two is accepted, while the last two rows shrink one side to 1 and are turned down.
    // Both sides have to be longer than 1.
    const desktop::Rect frame{0, 0, 2, 2};
    const std::vector<Row> rows{
        {{1, 50, 0, frame}, true},
        {{1, 51, 0, frame}, false},
        {{1, std::nullopt, 0, frame}, false},
        {{1, 50, 3, frame}, false},
        {{1, 50, std::nullopt, frame}, false},
        {{1, 50, 0, std::nullopt}, false},
        {{1, 50, 0, desktop::Rect{0, 0, 1, 2}}, false},
        {{1, 50, 0, desktop::Rect{0, 0, 2, 1}}, false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(windowBelongs(rows[i].entry, 50), rows[i].belongs) << i;
    }
}

// These are the codes a recorded shortcut carries, not the ones that are posted: Return is 36 here
// and goes out as 28 in the keyboard test.
TEST(StepExecutor, KeyLabels) {
    EXPECT_EQ(keyCode("return"), 36);
    EXPECT_EQ(keyCode("ENTER"), 36);
    EXPECT_EQ(keyCode("Up"), 126);
    EXPECT_EQ(keyCode("q"), 12);
    EXPECT_EQ(keyCode("\\"), 42);
    EXPECT_EQ(keyCode("`"), 50);
    // Unicode lower-casing turns the Kelvin sign into an ordinary k. Labels must therefore be
    // matched by ASCII letters alone, or this one would press K.
    EXPECT_EQ(keyCode("\xe2\x84\xaa"), std::nullopt) << "the Kelvin sign is no k";
    for (const auto* label : {"f1", "keypad enter", "", "aa", "home"}) {
        EXPECT_EQ(keyCode(label), std::nullopt) << label;
    }
    // Shift is listed twice and must count once. The flags are combined bit by bit, giving
    // 0x9E0000. Adding them would turn the two 0x20000 into 0x40000, the flag of Control.
    EXPECT_EQ(modifierFlags({KeyboardModifier::command, KeyboardModifier::shift,
                             KeyboardModifier::option, KeyboardModifier::control,
                             KeyboardModifier::function, KeyboardModifier::shift}),
              0x100000u | 0x20000u | 0x80000u | 0x40000u | 0x800000u);
    EXPECT_EQ(modifierFlags({}), 0u);
}

// A shortcut step first looks for its identifier in the list and then runs it. The rows make
// either call fail in either way and also leave the shortcut out of the list.
TEST(StepExecutor, ShortcutsStepsListThenRun) {
    using Failure = ScriptedShortcuts::Failure;
    struct Row {
        Failure list, run;
        bool listed;
        Outcome outcome;
    };
    const std::vector<Row> rows{
        {Failure::none, Failure::none, true, Outcome::succeeded()},
        {Failure::none, Failure::none, false, Outcome::missingDependency("本机快捷指令不可用")},
        {Failure::cancelled, Failure::none, true, Outcome::failed("运行快捷指令已取消")},
        {Failure::failed, Failure::none, true, Outcome::failed("快捷指令运行失败")},
        {Failure::none, Failure::cancelled, true, Outcome::failed("运行快捷指令已取消")},
        {Failure::none, Failure::failed, true, Outcome::failed("快捷指令运行失败")},
    };
    const auto shortcutStep = step("shortcut", MacroAction::runShortcut,
                                   with([](auto& p) { p.shortcutIdentifier = "ABC-1"; }));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        Harness h;
        h.shortcuts.listFailure = rows[i].list;
        h.shortcuts.runFailure = rows[i].run;
        // The lower-case entry is present in every row. In the second row it is the sole entry and
        // the step still reports a missing dependency, so identifiers are compared with their
        // letter case.
        h.shortcuts.listed = {{"abc-1", "Lower"}};
        if (rows[i].listed) {
            h.shortcuts.listed.push_back({"ABC-1", "Upper"});
        }
        EXPECT_EQ(h.outcome(shortcutStep), rows[i].outcome);
        // The identifier is handed on unchanged, and just when the step succeeds. In the rows with
        // a failed listing or a missing entry the run is not attempted.
        EXPECT_EQ(h.shortcuts.ran,
                  rows[i].outcome == Outcome::succeeded() ? Strings{"ABC-1"} : Strings{});
    }

    // Without the tool (a Linux desktop) nothing is started, and the step says why.
    Harness h;
    // The shortcut is in the list, so the refusal comes from the availability check alone. That
    // check has to precede the listing, which the count of zero confirms.
    h.shortcuts.available = false;
    h.shortcuts.listed = {{"ABC-1", "Upper"}};
    EXPECT_EQ(h.outcome(shortcutStep), Outcome::missingDependency("Linux 上不能运行快捷指令步骤"));
    EXPECT_EQ(h.shortcuts.listings, 0);
    EXPECT_TRUE(h.shortcuts.ran.empty());
}

// Two ways for a learned field to be of no use: no record under the key is a missing dependency,
// while a record that no longer matches the desktop is a failure.
TEST(StepExecutor, FocusStepsNeedALearnedProfileThatStillMatches) {
    Harness h;
    const auto focusStep = [](const std::string& key) {
        return step("focus", MacroAction::focusLearnedTarget,
                    with([&](MacroParameters& p) { p.localProfileKey = key; }));
    };
    EXPECT_EQ(h.outcome(focusStep("search-field")),
              Outcome::missingDependency("未找到输入框学习记录"));
    macro::LearnedFocusProfile profile;
    profile.id = "search-field";
    profile.displayName = "Search";
    // Nothing is installed or running on this desktop, so the saved profile names an application
    // that cannot be found and the step reports the record as no longer valid.
    profile.bundleIdentifier = "org.example.Absent";
    profile.target.role = "AXTextField";
    h.profiles.saveFocusProfile(profile);
    EXPECT_EQ(h.outcome(focusStep("search-field")), Outcome::failed("输入框学习记录已失效"));
}

}  // namespace
}  // namespace farvox::macrofarvox
