#pragma once

#include "app/shell/Neighbours.h"
#include "macro-platform/MacroRuntime.h"

// Stand-ins for the neighbours that are not built yet. They do nothing, and every text they
// give says "Not built yet", so the running application shows what is missing.

namespace farvox::shell {

// The macros' step executor where there is no desktop to run steps on (the screenshots, a
// session without a display): every step is reported as missing.
class StandInStepExecutor final : public macro::MacroActionExecuting {
  public:
    void execute(const macro::MacroStep&, const macro::MacroExecutionContext&, std::stop_token,
                 Completion completion) override {
        completion(macro::MacroActionExecutionOutcome::missingDependency("Not built yet"));
    }
};

}  // namespace farvox::shell
