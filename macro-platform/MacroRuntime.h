#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "macro-platform/MacroModel.h"
#include "macro-platform/MacroValidator.h"
#include "platform/core/Clock.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Uuid.h"

namespace farvox::macro {

// What an executor reports for one step.
struct MacroActionExecutionOutcome {
    enum class Kind { succeeded, userResultUnknown, missingDependency, permissionDenied, failed };

    Kind kind = Kind::succeeded;
    std::optional<std::string> detail;

    static MacroActionExecutionOutcome succeeded() { return {Kind::succeeded, std::nullopt}; }
    static MacroActionExecutionOutcome userResultUnknown(std::optional<std::string> detail = {}) {
        return {Kind::userResultUnknown, std::move(detail)};
    }
    static MacroActionExecutionOutcome missingDependency(std::string detail) {
        return {Kind::missingDependency, std::move(detail)};
    }
    static MacroActionExecutionOutcome permissionDenied(std::string detail) {
        return {Kind::permissionDenied, std::move(detail)};
    }
    static MacroActionExecutionOutcome failed(std::string detail) {
        return {Kind::failed, std::move(detail)};
    }

    friend bool operator==(const MacroActionExecutionOutcome&,
                           const MacroActionExecutionOutcome&) = default;
};

struct MacroExecutionOptions {
    std::int64_t overallTimeoutMilliseconds = 0;
    friend bool operator==(const MacroExecutionOptions&, const MacroExecutionOptions&) = default;
};

enum class MacroExecutionStatus {
    completed,
    completedWithUnknownResult,
    cancelled,
    timedOut,
    invalidMacro,
    missingDependency,
    permissionDenied,
    stepFailed,
    alreadyRunning,
};

enum class MacroStepExecutionStatus {
    completed,
    userResultUnknown,
    cancelled,
    timedOut,
    missingDependency,
    permissionDenied,
    failed,
};

}  // namespace farvox::macro

template <>
struct farvox::core::RawValueTable<farvox::macro::MacroExecutionStatus> {
    using MacroExecutionStatus = macro::MacroExecutionStatus;
    static constexpr std::array<std::pair<MacroExecutionStatus, std::string_view>, 9> entries{{
        {MacroExecutionStatus::completed, "completed"},
        {MacroExecutionStatus::completedWithUnknownResult, "completedWithUnknownResult"},
        {MacroExecutionStatus::cancelled, "cancelled"},
        {MacroExecutionStatus::timedOut, "timedOut"},
        {MacroExecutionStatus::invalidMacro, "invalidMacro"},
        {MacroExecutionStatus::missingDependency, "missingDependency"},
        {MacroExecutionStatus::permissionDenied, "permissionDenied"},
        {MacroExecutionStatus::stepFailed, "stepFailed"},
        {MacroExecutionStatus::alreadyRunning, "alreadyRunning"},
    }};
};

template <>
struct farvox::core::RawValueTable<farvox::macro::MacroStepExecutionStatus> {
    using MacroStepExecutionStatus = macro::MacroStepExecutionStatus;
    static constexpr std::array<std::pair<MacroStepExecutionStatus, std::string_view>, 7> entries{{
        {MacroStepExecutionStatus::completed, "completed"},
        {MacroStepExecutionStatus::userResultUnknown, "userResultUnknown"},
        {MacroStepExecutionStatus::cancelled, "cancelled"},
        {MacroStepExecutionStatus::timedOut, "timedOut"},
        {MacroStepExecutionStatus::missingDependency, "missingDependency"},
        {MacroStepExecutionStatus::permissionDenied, "permissionDenied"},
        {MacroStepExecutionStatus::failed, "failed"},
    }};
};

namespace farvox::macro {

void to_json(nlohmann::json& json, MacroExecutionStatus status);
void from_json(const nlohmann::json& json, MacroExecutionStatus& status);
void to_json(nlohmann::json& json, MacroStepExecutionStatus status);
void from_json(const nlohmann::json& json, MacroStepExecutionStatus& status);

struct MacroStepExecutionRecord {
    std::string stepID;
    MacroAction action = MacroAction::openApplication;
    MacroStepExecutionStatus status = MacroStepExecutionStatus::completed;
    core::WallTime startedAt;
    core::WallTime endedAt;
    std::optional<std::string> safeDetail;
    friend bool operator==(const MacroStepExecutionRecord&,
                           const MacroStepExecutionRecord&) = default;
};

struct MacroExecutionResult {
    core::Uuid runID;
    MacroReference reference;
    MacroExecutionStatus status = MacroExecutionStatus::completed;
    core::WallTime startedAt;
    core::WallTime endedAt;
    std::vector<MacroStepExecutionRecord> steps;
    std::optional<std::string> safeDetail;
    friend bool operator==(const MacroExecutionResult&, const MacroExecutionResult&) = default;
};

// Where a run or a step stands among nested macros. Each run carries its own, so runs side by
// side (a new one beside a cancelled one still winding down) never see each other's.
struct MacroExecutionContext {
    // The ids of the macros that enclose a step, outermost first; the step's own macro is last.
    // Empty outside any run.
    std::vector<std::string> callStack;
    friend bool operator==(const MacroExecutionContext&, const MacroExecutionContext&) = default;
};

// Performs the steps of a macro. The runtime never performs an action itself.
class MacroActionExecuting {
  public:
    using Completion = std::function<void(MacroActionExecutionOutcome)>;
    virtual ~MacroActionExecuting() = default;

    // Starts one step and reports its outcome through `completion`, once, from any thread
    // (also from inside this call). `context` is the step's own: its call stack ends with the
    // macro the step belongs to. Stop is requested on `cancellation` when the runtime no longer
    // waits for the outcome: the step's time limit passed or the run was cancelled.
    virtual void execute(const MacroStep& step, const MacroExecutionContext& context,
                         std::stop_token cancellation, Completion completion) = 0;
};

// Performs nothing: reports every step as succeeded, or as of unknown result for the chosen
// actions.
class DryRunMacroExecutor final : public MacroActionExecuting {
  public:
    explicit DryRunMacroExecutor(std::set<MacroAction> unknownResultActions = {})
        : unknownResultActions_(std::move(unknownResultActions)) {}
    void execute(const MacroStep& step, const MacroExecutionContext& context,
                 std::stop_token cancellation, Completion completion) override;
    const std::set<MacroAction>& unknownResultActions() const { return unknownResultActions_; }

  private:
    std::set<MacroAction> unknownResultActions_;
};

// Runs macros step by step on its scheduler: validation, one run per macroID at a time, a
// whole-run deadline and a time limit per step, measured on the scheduler's monotonic clock
// (which keeps running through system sleep).
//
// A step whose executor does not return once the runtime has stopped waiting for it (time limit
// or cancellation) is given `abandonAfter` to finish; after that the run goes on without it and
// a late outcome is ignored, so a stuck executor never holds its macro for ever.
class MacroRuntime {
  public:
    using Completion = std::function<void(MacroExecutionResult)>;

    static constexpr core::Duration defaultAbandonAfter = std::chrono::seconds{1};

    MacroRuntime(core::Scheduler& scheduler, std::shared_ptr<MacroActionExecuting> executor,
                 MacroValidator validator = {}, core::Duration abandonAfter = defaultAbandonAfter);
    ~MacroRuntime();
    MacroRuntime(const MacroRuntime&) = delete;
    MacroRuntime& operator=(const MacroRuntime&) = delete;

    // Runs the definition; `completion` is called once, on the scheduler, with the result.
    // `context` is where the run is started from: empty for a macro run on its own, a step's
    // context for a macro that step runs. The run's steps get it with the definition's macroID
    // added. Requesting stop on `cancellation` cancels the run. May be called from any thread;
    // the runtime must be destroyed on its scheduler's thread.
    void execute(MacroDefinition definition, MacroExecutionOptions options,
                 MacroExecutionContext context, Completion completion,
                 std::stop_token cancellation = {});

  private:
    struct State;
    struct Run;
    std::shared_ptr<State> state_;
};

}  // namespace farvox::macro
