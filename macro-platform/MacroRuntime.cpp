/*
 * Runs macros step by step on a scheduler and reports one result per run through a completion
 * callback. Each step is a race between the executor's answer, a time limit and the caller's
 * cancellation; the first to settle it fixes the outcome, and the run then moves to the next step
 * or finishes. Executor answers and cancellations are posted back to the scheduler, which is where
 * a run's state changes. The runtime's shared state owns the active runs, while timers and
 * callbacks hold weak pointers and a generation number, so those that arrive late do nothing.
 */
#include "macro-platform/MacroRuntime.h"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/core/Json.h"

namespace farvox::macro {

using Json = nlohmann::json;

void to_json(Json& json, MacroExecutionStatus status) {
    core::rawValueToJson(json, status);
}
void to_json(Json& json, MacroStepExecutionStatus status) {
    core::rawValueToJson(json, status);
}

// An unknown string is reported at "$" because the value is decoded without knowing its place in a
// larger document. A value that is not a string already fails inside get with nlohmann's own type
// error. The target is assigned last, so it stays unchanged on either failure.
void from_json(const Json& json, MacroExecutionStatus& status) {
    auto value = fromRawValue<MacroExecutionStatus>(json.get<std::string>());
    if (!value) {
        throw MacroDecodingError("$", "无效的取值 " + json.get<std::string>());
    }
    status = *value;
}

void from_json(const Json& json, MacroStepExecutionStatus& status) {
    auto value = fromRawValue<MacroStepExecutionStatus>(json.get<std::string>());
    if (!value) {
        throw MacroDecodingError("$", "无效的取值 " + json.get<std::string>());
    }
    status = *value;
}

// Answers before returning and performs nothing, so the context and stop token are ignored.
// Actions in unknownResultActions_ report an unknown result, which lets the run continue but end
// as completedWithUnknownResult if no later step stops it.
void DryRunMacroExecutor::execute(const MacroStep& step, const MacroExecutionContext&,
                                  std::stop_token, Completion completion) {
    if (unknownResultActions_.contains(step.action)) {
        completion(MacroActionExecutionOutcome::userResultUnknown(
            "模拟器只确认动作边界，不确认第三方 App 内结果"));
    } else {
        completion(MacroActionExecutionOutcome::succeeded());
    }
}

namespace {

constexpr const char* kCancelledByCaller = "执行已取消";
// Used both when the executor drops its completion and when it throws.
constexpr const char* kNoOutcome = "执行器未返回结果";

// Hands an executor's outcome back to the scheduler once. When the executor drops the
// completion without calling it, the step ends with "no outcome".
class StepCompletion {
  public:
    using Deliver = std::function<void(MacroActionExecutionOutcome)>;
    explicit StepCompletion(Deliver deliver) : deliver_(std::move(deliver)) {}
    // Runs when the last copy of the callback given to the executor is destroyed. Without it, a
    // dropped callback would leave the step waiting for its time limit.
    ~StepCompletion() {
        if (!called_.exchange(true)) {
            deliver_(MacroActionExecutionOutcome::failed(kNoOutcome));
        }
    }
    void complete(MacroActionExecutionOutcome outcome) {
        // The atomic exchange lets one caller through even when answers come from several threads;
        // later calls, and the destructor, find the flag set and deliver nothing.
        if (!called_.exchange(true)) {
            deliver_(std::move(outcome));
        }
    }

  private:
    Deliver deliver_;
    std::atomic<bool> called_{false};
};

}  // namespace

struct MacroRuntime::State {
    // Held by reference, so the scheduler must outlive the runtime.
    core::Scheduler& scheduler;
    std::shared_ptr<MacroActionExecuting> executor;
    MacroValidator validator;
    core::Duration abandonAfter;
    // This set and the map below have no lock. Runs change them from scheduler tasks, so those
    // tasks must not overlap.
    std::set<std::string> runningMacroIDs;
    // Owns each run from the moment it starts until finish() erases it.
    std::map<std::uint64_t, std::shared_ptr<Run>> runs;
    std::uint64_t nextRunKey = 1;

    State(core::Scheduler& s, std::shared_ptr<MacroActionExecuting> e, MacroValidator v,
          core::Duration a)
        : scheduler(s), executor(std::move(e)), validator(v), abandonAfter(a) {}
};

struct MacroRuntime::Run : std::enable_shared_from_this<Run> {
    // What the step race settled on: the executor's outcome, or the timer's.
    struct RaceValue {
        // When true, outcome is a default value and endRace() does not read it.
        bool timedOut = false;
        MacroActionExecutionOutcome outcome;
    };

    // Weak because State owns the run through its map; a strong pointer back would form a cycle
    // and keep both alive.
    std::weak_ptr<State> state;
    std::uint64_t key = 0;
    MacroDefinition definition;
    MacroExecutionOptions options;
    MacroExecutionContext context;  // what each step of this run gets
    Completion completion;
    std::stop_token cancellation;
    std::unique_ptr<std::stop_callback<std::function<void()>>> onCancel;

    MacroExecutionResult result;
    // Set after this run has claimed the ID. A run refused as alreadyRunning leaves it false, so
    // its finish() does not release the claim of the run still in progress.
    bool holdsMacroID = false;
    bool unknownResult = false;
    // Measured on the monotonic clock, so setting the system time neither shortens nor extends a
    // run. The timestamps in the result use wall time instead.
    core::MonotonicTime deadline;
    std::size_t stepIndex = 0;

    // The step race in progress.
    std::uint64_t raceGeneration = 0;
    bool raceActive = false;
    bool executorFinished = false;
    // The first decision stands; an answer that arrives afterwards ends the wait but does not
    // replace it.
    std::optional<RaceValue> decided;
    std::stop_source stepStop;
    // In both timer fields, 0 means that no timer is pending.
    core::TaskId limitTimer = 0;
    core::TaskId abandonTimer = 0;
    core::WallTime stepStartedAt;

    State& shared() { return *state.lock(); }
    core::Scheduler& scheduler() { return shared().scheduler; }
    const core::Clock& clock() { return scheduler().clock(); }

    // Posts work for this run onto the runtime's scheduler; a no-op once the run is gone.
    void post(std::function<void(Run&)> work) {
        auto owner = state.lock();
        if (!owner) {
            return;
        }
        owner->scheduler.post([weak = weak_from_this(), work = std::move(work)] {
            if (auto run = weak.lock()) {
                work(*run);
            }
        });
    }

    // The checks come before the macro ID is claimed, so a rejected definition or option blocks
    // nobody. Every early return goes through finish(), which also removes the run from the map.
    void start() {
        State& s = shared();
        result.startedAt = clock().now();
        result.runID = core::Uuid::random();
        result.reference = MacroReference{definition.macroID, definition.version};

        const MacroValidationReport report = s.validator.validate(definition);
        if (!report.isValid()) {
            std::string detail;
            for (std::size_t i = 0; i < report.issues.size(); ++i) {
                detail += (i > 0 ? "; " : "") + report.issues[i].description();
            }
            finish(MacroExecutionStatus::invalidMacro, detail);
            return;
        }
        // Both ends are allowed: 100 and 300000 pass, 99 and 300001 are refused.
        if (options.overallTimeoutMilliseconds < 100 ||
            options.overallTimeoutMilliseconds > 300000) {
            finish(MacroExecutionStatus::invalidMacro, "整宏超时必须在 100–300000 毫秒之间");
            return;
        }
        // insert() tests and claims in one step; second is false when the ID is already present.
        // The version plays no part, so two versions of one macro cannot run at the same time.
        if (!s.runningMacroIDs.insert(definition.macroID).second) {
            finish(MacroExecutionStatus::alreadyRunning, "同一宏正在运行");
            return;
        }
        holdsMacroID = true;
        deadline =
            clock().monotonicNow() + std::chrono::milliseconds{options.overallTimeoutMilliseconds};
        if (definition.steps.empty()) {
            finish(MacroExecutionStatus::completed, std::nullopt);
            return;
        }
        if (cancellation.stop_possible()) {
            std::function<void()> callback = [weak = weak_from_this()] {
                if (auto run = weak.lock()) {
                    run->post([](Run& r) { r.cancelRequested(); });
                }
            };
            // If cancellation was requested earlier, the constructor calls the callback at once.
            // That is harmless, since it posts a task that acts on an active, undecided race, and
            // nextStep() checks the token itself before starting a step.
            onCancel = std::make_unique<std::stop_callback<std::function<void()>>>(
                cancellation, std::move(callback));
        }
        nextStep();
    }

    void nextStep() {
        // Tested before cancellation and deadline, so a macro whose last step has succeeded still
        // counts as completed when either arrives just afterwards.
        if (stepIndex >= definition.steps.size()) {
            if (unknownResult) {
                finish(MacroExecutionStatus::completedWithUnknownResult,
                       "系统调用已完成，但第三方 App 内结果无法确认");
            } else {
                finish(MacroExecutionStatus::completed, std::nullopt);
            }
            return;
        }
        if (cancellation.stop_requested()) {
            finish(MacroExecutionStatus::cancelled, "宏已取消");
            return;
        }
        const core::Duration remaining = deadline - clock().monotonicNow();
        if (remaining <= core::Duration::zero()) {
            finish(MacroExecutionStatus::timedOut, "整宏执行超时");
            return;
        }
        const MacroStep& step = definition.steps[stepIndex];
        stepStartedAt = clock().now();
        const core::Duration stepTimeout =
            std::chrono::milliseconds{step.effectiveTimeoutMilliseconds()};
        // A step never gets more than the time left for the whole macro. With 5000 ms overall,
        // 4200 ms used and a step timeout of 2000 ms, the limit is 800 ms.
        const core::Duration limit = remaining < stepTimeout ? remaining : stepTimeout;
        startRace(step, limit);
    }

    // Arms the limit timer before calling the executor, so time spent inside execute() counts
    // against the step.
    void startRace(const MacroStep& step, core::Duration limit) {
        const std::uint64_t generation = ++raceGeneration;
        raceActive = true;
        executorFinished = false;
        decided.reset();
        // A stop request cannot be withdrawn, so each step needs a fresh source; a reused one
        // would start the next step already stopped.
        stepStop = std::stop_source{};

        auto weak = weak_from_this();
        limitTimer = scheduler().postAfter(limit, [weak, generation] {
            if (auto run = weak.lock(); run && run->raceGeneration == generation) {
                run->limitTimer = 0;
                run->decide({true, {}}, false);
            }
        });
        // The executor may answer from any thread; its answer always comes back through the
        // scheduler.
        auto completion = std::make_shared<StepCompletion>(
            [weak, generation](MacroActionExecutionOutcome outcome) {
                auto run = weak.lock();
                if (!run) {
                    return;
                }
                run->post([generation, outcome = std::move(outcome)](Run& r) {
                    if (r.raceGeneration == generation) {
                        r.executorReturned(outcome);
                    }
                });
            });
        // The local copy keeps the executor alive for the length of the call.
        auto executor = shared().executor;
        try {
            executor->execute(step, context, stepStop.get_token(),
                              [completion](MacroActionExecutionOutcome outcome) {
                                  completion->complete(std::move(outcome));
                              });
        } catch (...) {
            // Has no effect if the executor answered before it threw, because the first answer
            // wins.
            completion->complete(MacroActionExecutionOutcome::failed(kNoOutcome));
        }
    }

    void cancelRequested() {
        // Does nothing once the step is decided. If the limit came first, the run ends as timed
        // out; if the executor did, nextStep() or the failed case sees the cancellation.
        if (raceActive && !decided) {
            // The limit timer's wait ends at once when the caller cancels.
            decide({false, MacroActionExecutionOutcome::failed(kCancelledByCaller)}, false);
        }
    }

    // When the step was already decided by the limit or by a cancellation, this answer serves as
    // the acknowledgement being waited for, and its content is discarded.
    void executorReturned(const MacroActionExecutionOutcome& outcome) {
        executorFinished = true;
        if (!decided) {
            decide({false, outcome}, true);
        } else {
            endRace();
        }
    }

    // Fixes the step's outcome, stops the limit timer and asks the executor to stop. The race ends
    // here if the executor has answered; otherwise it stays open for up to abandonAfter.
    void decide(RaceValue value, bool fromExecutor) {
        decided = std::move(value);
        if (limitTimer != 0) {
            scheduler().cancel(limitTimer);
            limitTimer = 0;
        }
        stepStop.request_stop();
        if (fromExecutor || executorFinished) {
            endRace();
            return;
        }
        // Wait for the executor to acknowledge the cancellation, but not for ever.
        const std::uint64_t generation = raceGeneration;
        // Waiting keeps the next step, or a new run of the same macro, from starting while the old
        // action may still be winding down. An executor that does not react in time is left
        // behind, and its later answer carries an outdated generation.
        abandonTimer =
            scheduler().postAfter(shared().abandonAfter, [weak = weak_from_this(), generation] {
                if (auto run = weak.lock(); run && run->raceGeneration == generation) {
                    run->abandonTimer = 0;
                    run->endRace();
                }
            });
    }

    // Reached after decide() has set a value, which the dereference below relies on. Cancelling
    // the pending abandon timer keeps it from outliving the race.
    void endRace() {
        if (abandonTimer != 0) {
            scheduler().cancel(abandonTimer);
            abandonTimer = 0;
        }
        raceActive = false;
        ++raceGeneration;  // a late answer of this step's executor is ignored
        // Copied because the success path calls nextStep(), whose startRace() clears decided
        // before this method returns.
        const RaceValue value = *decided;
        const MacroStep& step = definition.steps[stepIndex];
        MacroStepExecutionRecord record{
            step.stepID,   step.action,   MacroStepExecutionStatus::completed,
            stepStartedAt, clock().now(), std::nullopt};
        // Advanced before nextStep() reads it. The step reference above is already bound, so the
        // messages below still name the step that just ended.
        ++stepIndex;
        using Kind = MacroActionExecutionOutcome::Kind;
        // Covers the step's own limit and the overall deadline alike, since startRace() received
        // the smaller of the two.
        if (value.timedOut) {
            record.status = MacroStepExecutionStatus::timedOut;
            record.safeDetail = "步骤执行超时";
            result.steps.push_back(record);
            finish(MacroExecutionStatus::timedOut, "步骤 " + step.stepID + " 超时");
            return;
        }
        const auto& detail = value.outcome.detail;
        switch (value.outcome.kind) {
            case Kind::succeeded:
                result.steps.push_back(record);
                nextStep();
                return;
            case Kind::userResultUnknown:
                record.status = MacroStepExecutionStatus::userResultUnknown;
                record.safeDetail = detail;
                result.steps.push_back(record);
                // Remembered for the whole run: later successes do not clear it, and nextStep()
                // uses it to choose the final status.
                unknownResult = true;
                nextStep();
                return;
            case Kind::missingDependency:
                record.status = MacroStepExecutionStatus::missingDependency;
                record.safeDetail = detail;
                result.steps.push_back(record);
                finish(MacroExecutionStatus::missingDependency, detail);
                return;
            case Kind::permissionDenied:
                record.status = MacroStepExecutionStatus::permissionDenied;
                record.safeDetail = detail;
                result.steps.push_back(record);
                finish(MacroExecutionStatus::permissionDenied, detail);
                return;
            case Kind::failed: {
                // The token decides the label, not the executor's wording. A failure that arrives
                // after the caller cancelled is therefore recorded as cancelled, including one the
                // executor reports itself in reaction to the stop request.
                const bool cancelled = cancellation.stop_requested();
                record.status = cancelled ? MacroStepExecutionStatus::cancelled
                                          : MacroStepExecutionStatus::failed;
                record.safeDetail = detail;
                result.steps.push_back(record);
                finish(
                    cancelled ? MacroExecutionStatus::cancelled : MacroExecutionStatus::stepFailed,
                    detail);
                return;
            }
        }
    }

    // Single exit for runs that report a result. The macro ID is released and the run removed
    // before the completion is called, so the completion can start the same macro again without
    // being told it is already running.
    void finish(MacroExecutionStatus status, std::optional<std::string> detail) {
        auto owner = state.lock();
        if (holdsMacroID) {
            owner->runningMacroIDs.erase(definition.macroID);
            holdsMacroID = false;
        }
        // Destroying the callback waits for one in progress on another thread, so no cancellation
        // callback is running past this point.
        onCancel.reset();
        result.status = status;
        result.safeDetail = std::move(detail);
        result.endedAt = clock().now();
        // Keeps the run alive through the rest of this method, as erasing the map entry may drop
        // its last other owner.
        auto self = shared_from_this();
        owner->runs.erase(key);
        if (completion) {
            // Moved out first, leaving the member empty, and called last, when the run has nothing
            // more to do.
            auto done = std::move(completion);
            done(std::move(result));
        }
    }
};

MacroRuntime::MacroRuntime(core::Scheduler& scheduler,
                           std::shared_ptr<MacroActionExecuting> executor, MacroValidator validator,
                           core::Duration abandonAfter)
    : state_(std::make_shared<State>(scheduler, std::move(executor), validator, abandonAfter)) {}

MacroRuntime::~MacroRuntime() {
    // Runs in progress end silently; their pending timers and answers find nothing.
    auto runs = std::move(state_->runs);
    runs.clear();
}

void MacroRuntime::execute(MacroDefinition definition, MacroExecutionOptions options,
                           MacroExecutionContext context, Completion completion,
                           std::stop_token cancellation) {
    auto run = std::make_shared<Run>();
    run->state = state_;
    run->context = std::move(context);
    // Adds this macro to the call stack its steps receive. It has to happen before definition is
    // moved from on the next line.
    run->context.callStack.push_back(definition.macroID);
    run->definition = std::move(definition);
    run->options = options;
    run->completion = std::move(completion);
    run->cancellation = std::move(cancellation);
    // The task holds the run strongly, since the map does not own it yet, but the state weakly, so
    // a runtime destroyed before the task runs drops the request without calling the completion.
    state_->scheduler.post([weak = std::weak_ptr<State>(state_), run] {
        auto state = weak.lock();
        if (!state) {
            return;
        }
        run->key = state->nextRunKey++;
        // Registered before start(), because a run rejected at once erases itself by this key.
        state->runs.emplace(run->key, run);
        run->start();
    });
}

}  // namespace farvox::macro
