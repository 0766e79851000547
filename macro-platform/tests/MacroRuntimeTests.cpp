#include <gtest/gtest.h>

#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "macro-platform/MacroRuntime.h"
#include "macro-platform/tests/MacroTestSupport.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/SerialQueue.h"

using namespace farvox::macro;
using namespace farvox::macro::testing;
using namespace std::chrono_literals;
using farvox::core::Duration;
using farvox::core::ManualScheduler;
using Outcome = MacroActionExecutionOutcome;

namespace {

// Answers each step after a scripted delay in virtual time. A cooperative step answers
// failed("executor stopped") as soon as the runtime stops waiting; a stuck one never answers
// until the test releases it.
class ScriptedExecutor final : public MacroActionExecuting {
  public:
    struct Script {
        Outcome outcome = Outcome::succeeded();
        Duration delay = 0ms;
        bool cooperative = true;
        bool stuck = false;
    };

    explicit ScriptedExecutor(ManualScheduler& scheduler) : scheduler_(scheduler) {}

    std::map<std::string, Script> scripts;
    std::vector<std::string> started;
    std::vector<MacroExecutionContext> contexts;
    std::vector<std::string> answered;
    std::vector<Completion> stuck;

    void execute(const MacroStep& step, const MacroExecutionContext& context,
                 std::stop_token cancellation, Completion completion) override {
        started.push_back(step.stepID);
        contexts.push_back(context);
        const Script script = scripts[step.stepID];
        if (script.stuck) {
            stuck.push_back(std::move(completion));
            return;
        }
        auto pending = std::make_shared<Pending>(Pending{step.stepID, std::move(completion)});
        scheduler_.postAfter(
            script.delay, [this, pending, outcome = script.outcome] { answer(*pending, outcome); });
        if (script.cooperative) {
            callbacks_.push_back(std::make_unique<std::stop_callback<std::function<void()>>>(
                cancellation, std::function<void()>([this, pending] {
                    scheduler_.post(
                        [this, pending] { answer(*pending, Outcome::failed("executor stopped")); });
                })));
        }
    }

  private:
    struct Pending {
        std::string stepID;
        Completion completion;
        bool done = false;
    };
    void answer(Pending& pending, const Outcome& outcome) {
        if (!pending.done) {
            pending.done = true;
            answered.push_back(pending.stepID);
            pending.completion(outcome);
        }
    }
    ManualScheduler& scheduler_;
    std::vector<std::unique_ptr<std::stop_callback<std::function<void()>>>> callbacks_;
};

struct Harness {
    ManualScheduler scheduler;
    std::shared_ptr<ScriptedExecutor> executor = std::make_shared<ScriptedExecutor>(scheduler);
    MacroRuntime runtime{scheduler, executor};

    std::shared_ptr<std::optional<MacroExecutionResult>> start(const MacroDefinition& d,
                                                               std::int64_t overall = 300000,
                                                               std::stop_token token = {}) {
        auto slot = std::make_shared<std::optional<MacroExecutionResult>>();
        runtime.execute(
            d, {overall}, {}, [slot](MacroExecutionResult r) { *slot = std::move(r); },
            std::move(token));
        return slot;
    }

    MacroExecutionResult run(const MacroDefinition& d, std::int64_t overall = 300000) {
        auto slot = start(d, overall);
        while (!*slot && scheduler.pendingCount() > 0) {
            scheduler.advance(10ms);
        }
        EXPECT_TRUE(*slot);
        return slot->value_or(MacroExecutionResult{});
    }
};

std::vector<std::string> stepStatuses(const MacroExecutionResult& r) {
    std::vector<std::string> out;
    for (const auto& s : r.steps) {
        out.push_back(std::string(rawValue(s.status)) + "/" + s.safeDetail.value_or("-"));
    }
    return out;
}

}  // namespace

TEST(MacroRuntime, StatusOfEachOutcome) {
    struct Case {
        const char* name;
        std::vector<Outcome> outcomes;
        MacroExecutionStatus status;
        std::optional<std::string> detail;
        std::vector<std::string> steps;
    };
    const std::vector<Case> cases{
        {"all succeed",
         {Outcome::succeeded(), Outcome::succeeded()},
         MacroExecutionStatus::completed,
         std::nullopt,
         {"completed/-", "completed/-"}},
        {"unknown in the middle",
         {Outcome::succeeded(), Outcome::userResultUnknown(), Outcome::succeeded()},
         MacroExecutionStatus::completedWithUnknownResult,
         "系统调用已完成，但第三方 App 内结果无法确认",
         {"completed/-", "userResultUnknown/-", "completed/-"}},
        {"unknown last",
         {Outcome::succeeded(), Outcome::userResultUnknown("maybe")},
         MacroExecutionStatus::completedWithUnknownResult,
         "系统调用已完成，但第三方 App 内结果无法确认",
         {"completed/-", "userResultUnknown/maybe"}},
        {"missing dependency wins over unknown",
         {Outcome::userResultUnknown(), Outcome::missingDependency("no app"), Outcome::succeeded()},
         MacroExecutionStatus::missingDependency,
         "no app",
         {"userResultUnknown/-", "missingDependency/no app"}},
        {"permission denied",
         {Outcome::permissionDenied("no access")},
         MacroExecutionStatus::permissionDenied,
         "no access",
         {"permissionDenied/no access"}},
        {"failure after unknown",
         {Outcome::succeeded(), Outcome::userResultUnknown(), Outcome::failed("broke")},
         MacroExecutionStatus::stepFailed,
         "broke",
         {"completed/-", "userResultUnknown/-", "failed/broke"}},
    };
    for (const auto& c : cases) {
        Harness h;
        std::vector<MacroStep> steps;
        for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
            steps.push_back(builtIn("s" + std::to_string(i)));
            h.executor->scripts["s" + std::to_string(i)] = {c.outcomes[i], 100ms};
        }
        const auto r = h.run(definition(steps));
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.safeDetail, c.detail) << c.name;
        EXPECT_EQ(stepStatuses(r), c.steps) << c.name;
        EXPECT_EQ(r.reference, (MacroReference{"com.example.macro", "1.0.0"}));
    }
}

TEST(MacroRuntime, EmptyMacroCompletesAndReleasesItsID) {
    Harness h;
    const auto start = h.scheduler.now();
    const auto r = h.run(definition());
    EXPECT_EQ(r.status, MacroExecutionStatus::completed);
    EXPECT_FALSE(r.safeDetail);
    EXPECT_TRUE(r.steps.empty());
    EXPECT_EQ(r.startedAt, start);
    EXPECT_EQ(h.run(definition()).status, MacroExecutionStatus::completed);
    EXPECT_NE(h.run(definition()).runID, r.runID);
}

TEST(MacroRuntime, InvalidMacrosNeverReachTheExecutor) {
    Harness h;
    MacroDefinition bad = definition({builtIn("a")});
    bad.version = "1";
    bad.name = "";
    auto r = h.run(bad);
    EXPECT_EQ(r.status, MacroExecutionStatus::invalidMacro);
    EXPECT_EQ(r.safeDetail,
              "error: version: 必须是语义版本，例如 1.0.0; error: name: 名称必须为 1–80 个字符");
    EXPECT_TRUE(r.steps.empty());
    // Validation comes before the range check of the whole-run time-out.
    EXPECT_EQ(h.run(bad, 99).safeDetail, r.safeDetail);

    for (std::int64_t overall : {99, 300001, -5}) {
        r = h.run(definition({builtIn("a")}), overall);
        EXPECT_EQ(r.status, MacroExecutionStatus::invalidMacro);
        EXPECT_EQ(r.safeDetail, "整宏超时必须在 100–300000 毫秒之间");
    }
    EXPECT_TRUE(h.executor->started.empty());
    for (std::int64_t overall : {100, 300000}) {
        EXPECT_EQ(h.run(definition({builtIn("a")}), overall).status,
                  MacroExecutionStatus::completed);
    }
}

TEST(MacroRuntime, SameMacroRunsOnceAtATimeOthersInParallel) {
    Harness h;
    h.executor->scripts["a"] = {Outcome::succeeded(), 500ms};
    auto first = h.start(definition({builtIn("a")}));
    h.scheduler.advance(100ms);
    ASSERT_FALSE(*first);
    auto sameOtherVersion = h.start(definition({builtIn("a")}, "com.example.macro", "2.0.0"));
    auto other = h.start(definition({builtIn("a")}, "com.example.other"));
    h.scheduler.runUntilIdle();
    ASSERT_TRUE(*sameOtherVersion);
    EXPECT_EQ((*sameOtherVersion)->status, MacroExecutionStatus::alreadyRunning);
    EXPECT_EQ((*sameOtherVersion)->safeDetail, "同一宏正在运行");
    EXPECT_TRUE((*sameOtherVersion)->steps.empty());
    EXPECT_FALSE(*other);
    h.scheduler.advance(500ms);
    ASSERT_TRUE(*first);
    ASSERT_TRUE(*other);
    EXPECT_EQ((*first)->status, MacroExecutionStatus::completed);
    EXPECT_EQ((*other)->status, MacroExecutionStatus::completed);
    EXPECT_EQ(h.run(definition({builtIn("a")})).status, MacroExecutionStatus::completed);
}

TEST(MacroRuntime, EachStepGetsTheCallStackOfItsOwnRun) {
    Harness h;
    h.executor->scripts["a"] = {Outcome::succeeded(), 100ms};
    h.start(definition({builtIn("a"), builtIn("b")}, "com.example.outer"));
    const MacroExecutionContext enclosing{{"com.example.top", "com.example.middle"}};
    std::optional<MacroExecutionResult> nested;
    h.runtime.execute(definition({builtIn("c")}, "com.example.inner"), {1000}, enclosing,
                      [&](MacroExecutionResult r) { nested = std::move(r); });
    h.scheduler.advance(1s);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->status, MacroExecutionStatus::completed);
    EXPECT_EQ(h.executor->started, (std::vector<std::string>{"a", "c", "b"}));
    const std::vector<std::string> outer{"com.example.outer"};
    const std::vector<std::string> inner{"com.example.top", "com.example.middle",
                                         "com.example.inner"};
    ASSERT_EQ(h.executor->contexts.size(), 3u);
    EXPECT_EQ(h.executor->contexts[0].callStack, outer);
    EXPECT_EQ(h.executor->contexts[1].callStack, inner);
    EXPECT_EQ(h.executor->contexts[2].callStack, outer);
}

TEST(MacroRuntime, StepLimitIsTheStepTimeoutCutToTheRemainingTime) {
    Harness h;
    // A step without its own time-out gets its action's default (2000 ms for a built-in).
    h.executor->scripts["slow"] = {Outcome::succeeded(), 5000ms};
    auto slot = h.start(definition({builtIn("slow"), builtIn("next")}));
    h.scheduler.advance(1999ms);
    EXPECT_FALSE(*slot);
    h.scheduler.advance(1ms);
    ASSERT_TRUE(*slot);
    EXPECT_EQ((*slot)->status, MacroExecutionStatus::timedOut);
    EXPECT_EQ((*slot)->safeDetail, "步骤 slow 超时");
    EXPECT_EQ(stepStatuses(**slot), (std::vector<std::string>{"timedOut/步骤执行超时"}));
    EXPECT_EQ((*slot)->steps[0].endedAt - (*slot)->steps[0].startedAt, 2000ms);

    // 700 ms into a 1000 ms run, a step of 5000 ms gets 300 ms.
    Harness cut;
    cut.executor->scripts["first"] = {Outcome::succeeded(), 700ms};
    cut.executor->scripts["second"] = {Outcome::succeeded(), 5000ms};
    const auto started = cut.scheduler.monotonicNow();
    auto r = cut.start(definition({builtIn("first"), builtIn("second", 5000)}), 1000);
    while (!*r) {
        cut.scheduler.advance(1ms);
    }
    EXPECT_EQ(cut.scheduler.monotonicNow() - started, 1000ms);
    EXPECT_EQ((*r)->safeDetail, "步骤 second 超时");
    EXPECT_EQ(stepStatuses(**r),
              (std::vector<std::string>{"completed/-", "timedOut/步骤执行超时"}));
}

// Virtual time in which the code under test can also see time pass without any task running,
// as handling an answer takes time on a real machine.
class SlowHandsScheduler final : public farvox::core::Scheduler, public farvox::core::Clock {
  public:
    explicit SlowHandsScheduler(ManualScheduler& inner) : inner_(inner) {}
    farvox::core::TaskId post(farvox::core::Task task) override {
        return inner_.post(std::move(task));
    }
    farvox::core::TaskId postAfter(Duration delay, farvox::core::Task task) override {
        return inner_.postAfter(delay, std::move(task));
    }
    bool cancel(farvox::core::TaskId id) override { return inner_.cancel(id); }
    const farvox::core::Clock& clock() const override { return *this; }
    farvox::core::WallTime now() const override { return inner_.now() + lost; }
    farvox::core::MonotonicTime monotonicNow() const override {
        return inner_.monotonicNow() + lost;
    }
    Duration lost{};

  private:
    ManualScheduler& inner_;
};

TEST(MacroRuntime, DeadlineReachedBetweenSteps) {
    // The step answers 100 ms before the deadline and handling its answer takes those 100 ms:
    // the next step never starts.
    for (bool lastStep : {false, true}) {
        ManualScheduler manual;
        SlowHandsScheduler scheduler(manual);
        auto executor = std::make_shared<ScriptedExecutor>(manual);
        executor->scripts["a"] = {Outcome::succeeded(), 0ms, false, true};
        MacroRuntime runtime(scheduler, executor);
        std::vector<MacroStep> steps{builtIn("a", 5000)};
        if (!lastStep) {
            steps.push_back(builtIn("b"));
        }
        std::optional<MacroExecutionResult> r;
        runtime.execute(definition(steps), {1000}, {}, [&](MacroExecutionResult x) { r = x; });
        manual.runUntilIdle();
        manual.advance(900ms);
        executor->stuck[0](Outcome::succeeded());
        scheduler.lost = 100ms;
        manual.runUntilIdle();
        ASSERT_TRUE(r);
        EXPECT_EQ(stepStatuses(*r), (std::vector<std::string>{"completed/-"}));
        if (lastStep) {
            EXPECT_EQ(r->status, MacroExecutionStatus::completed);
        } else {
            EXPECT_EQ(r->status, MacroExecutionStatus::timedOut);
            EXPECT_EQ(r->safeDetail, "整宏执行超时");
            EXPECT_EQ(executor->started, (std::vector<std::string>{"a"}));
        }
    }
}

TEST(MacroRuntime, CancellationOfACooperativeStep) {
    Harness h;
    h.executor->scripts["a"] = {Outcome::succeeded(), 5000ms};
    std::stop_source stop;
    auto r = h.start(definition({builtIn("a"), builtIn("b")}), 300000, stop.get_token());
    h.scheduler.advance(100ms);
    stop.request_stop();
    h.scheduler.runUntilIdle();
    ASSERT_TRUE(*r);
    EXPECT_EQ((*r)->status, MacroExecutionStatus::cancelled);
    EXPECT_EQ((*r)->safeDetail, "执行已取消");
    EXPECT_EQ(stepStatuses(**r), (std::vector<std::string>{"cancelled/执行已取消"}));
    // The run returned only once the executor had acknowledged.
    EXPECT_EQ(h.executor->answered, (std::vector<std::string>{"a"}));
    EXPECT_EQ(h.run(definition({builtIn("a", 100)})).status, MacroExecutionStatus::timedOut);
}

TEST(MacroRuntime, CancellationSeenBetweenStepsAndFailuresWhileCancelled) {
    struct Case {
        Outcome answer;
        MacroExecutionStatus status;
        std::string detail;
        std::vector<std::string> steps;
    };
    const std::vector<Case> cases{
        // The answer is queued ahead of the cancellation: the step completes, and the check
        // before the next step ends the run.
        {Outcome::succeeded(), MacroExecutionStatus::cancelled, "宏已取消", {"completed/-"}},
        // A failure reported while the caller is cancelled counts as the cancellation.
        {Outcome::failed("interrupted"),
         MacroExecutionStatus::cancelled,
         "interrupted",
         {"cancelled/interrupted"}},
    };
    for (const auto& c : cases) {
        Harness h;
        h.executor->scripts["a"] = {Outcome::succeeded(), 0ms, false, true};
        std::stop_source stop;
        auto r = h.start(definition({builtIn("a"), builtIn("b")}), 300000, stop.get_token());
        h.scheduler.runUntilIdle();
        h.executor->stuck[0](c.answer);
        stop.request_stop();
        h.scheduler.runUntilIdle();
        ASSERT_TRUE(*r);
        EXPECT_EQ((*r)->status, c.status);
        EXPECT_EQ((*r)->safeDetail, c.detail);
        EXPECT_EQ(stepStatuses(**r), c.steps);
        EXPECT_EQ(h.executor->started, (std::vector<std::string>{"a"}));
    }

    // Cancelled before it began: no step starts.
    Harness early;
    std::stop_source stop3;
    stop3.request_stop();
    auto r3 = early.start(definition({builtIn("a")}), 300000, stop3.get_token());
    early.scheduler.runUntilIdle();
    ASSERT_TRUE(*r3);
    EXPECT_EQ((*r3)->safeDetail, "宏已取消");
    EXPECT_TRUE(early.executor->started.empty());
}

TEST(MacroRuntime, StuckStepIsAbandonedAfterTheGrace) {
    // Time limit: the step is recorded timed out and the run ends one grace period later,
    // without the executor ever answering.
    Harness h;
    h.executor->scripts["a"] = {Outcome::succeeded(), 0ms, false, true};
    const auto started = h.scheduler.monotonicNow();
    auto r = h.start(definition({builtIn("a", 500)}));
    h.scheduler.advance(500ms);
    EXPECT_FALSE(*r);
    h.scheduler.advance(MacroRuntime::defaultAbandonAfter);
    ASSERT_TRUE(*r);
    EXPECT_EQ(h.scheduler.monotonicNow() - started, 1500ms);
    EXPECT_EQ((*r)->status, MacroExecutionStatus::timedOut);
    EXPECT_EQ((*r)->safeDetail, "步骤 a 超时");

    // The macro is free again; the stuck executor's late answer changes nothing.
    h.executor->scripts["a"] = {Outcome::failed("second"), 10ms};
    auto again = h.start(definition({builtIn("a", 500)}));
    h.scheduler.runUntilIdle();
    h.executor->stuck[0](Outcome::failed("late"));
    h.scheduler.advance(10ms);
    ASSERT_TRUE(*again);
    EXPECT_EQ((*again)->status, MacroExecutionStatus::stepFailed);
    EXPECT_EQ((*again)->safeDetail, "second");

    // Cancellation of a stuck step ends the run the same way.
    Harness c;
    c.executor->scripts["a"] = {Outcome::succeeded(), 0ms, false, true};
    std::stop_source stop;
    auto rc = c.start(definition({builtIn("a")}), 300000, stop.get_token());
    c.scheduler.runUntilIdle();
    stop.request_stop();
    c.scheduler.runUntilIdle();
    EXPECT_FALSE(*rc);
    c.scheduler.advance(MacroRuntime::defaultAbandonAfter);
    ASSERT_TRUE(*rc);
    EXPECT_EQ((*rc)->status, MacroExecutionStatus::cancelled);
    EXPECT_EQ(stepStatuses(**rc), (std::vector<std::string>{"cancelled/执行已取消"}));
}

TEST(MacroRuntime, ExecutorThatDropsItsCompletionFailsTheStep) {
    class Dropping final : public MacroActionExecuting {
      public:
        void execute(const MacroStep&, const MacroExecutionContext&, std::stop_token,
                     Completion) override {}
    };
    ManualScheduler scheduler;
    MacroRuntime runtime(scheduler, std::make_shared<Dropping>());
    std::optional<MacroExecutionResult> result;
    runtime.execute(definition({builtIn("a")}), {1000}, {},
                    [&](MacroExecutionResult r) { result = std::move(r); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, MacroExecutionStatus::stepFailed);
    EXPECT_EQ(result->safeDetail, "执行器未返回结果");
}

TEST(MacroRuntime, DryRunExecutor) {
    ManualScheduler scheduler;
    auto executor = std::make_shared<DryRunMacroExecutor>(std::set{MacroAction::runShortcut});
    MacroRuntime runtime(scheduler, executor);
    MacroParameters shortcut;
    shortcut.shortcutIdentifier = "ID";
    shortcut.shortcutName = "Name";
    std::optional<MacroExecutionResult> result;
    runtime.execute(definition({builtIn("a"), step("b", MacroAction::runShortcut, shortcut)}),
                    {1000}, {}, [&](MacroExecutionResult r) { result = std::move(r); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, MacroExecutionStatus::completedWithUnknownResult);
    EXPECT_EQ(
        stepStatuses(*result),
        (std::vector<std::string>{
            "completed/-", "userResultUnknown/模拟器只确认动作边界，不确认第三方 App 内结果"}));
}

TEST(MacroRuntime, StatusRawValues) {
    EXPECT_EQ(rawValue(MacroExecutionStatus::completedWithUnknownResult),
              "completedWithUnknownResult");
    EXPECT_EQ(fromRawValue<MacroExecutionStatus>("alreadyRunning"),
              MacroExecutionStatus::alreadyRunning);
    EXPECT_EQ(fromRawValue<MacroExecutionStatus>("done"), std::nullopt);
    EXPECT_EQ(nlohmann::json(MacroStepExecutionStatus::userResultUnknown).dump(),
              "\"userResultUnknown\"");
}

TEST(MacroRuntime, RunsOnASerialQueueWithAnswersFromOtherThreads) {
    // Executors answer from threads of their own; the runtime's bookkeeping stays on its queue.
    class Threaded final : public MacroActionExecuting {
      public:
        void execute(const MacroStep& step, const MacroExecutionContext&, std::stop_token,
                     Completion completion) override {
            if (step.stepID == "stuck") {
                held.push_back(std::move(completion));
                return;
            }
            threads.emplace_back(
                [completion = std::move(completion)] { completion(Outcome::succeeded()); });
        }
        std::vector<std::thread> threads;
        std::vector<Completion> held;
    };
    farvox::core::SerialQueue queue("Farvox.macroRuntimeTest");
    auto executor = std::make_shared<Threaded>();
    auto runtime = std::make_unique<MacroRuntime>(queue, executor, MacroValidator{}, 50ms);
    std::promise<MacroExecutionResult> promise;
    runtime->execute(definition({builtIn("a"), builtIn("b"), builtIn("stuck", 100)}), {5000}, {},
                     [&](MacroExecutionResult r) { promise.set_value(std::move(r)); });
    auto future = promise.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    const auto result = future.get();
    EXPECT_EQ(result.status, MacroExecutionStatus::timedOut);
    EXPECT_EQ(result.safeDetail, "步骤 stuck 超时");
    EXPECT_EQ(stepStatuses(result),
              (std::vector<std::string>{"completed/-", "completed/-", "timedOut/步骤执行超时"}));
    EXPECT_GE(result.steps[2].endedAt - result.steps[2].startedAt, 100ms);
    queue.sync([&] { runtime.reset(); });
    for (auto& thread : executor->threads) {
        thread.join();
    }
}
