#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/automation/ApplicationAliases.h"
#include "app/automation/KeyboardInjector.h"
#include "macro-platform/AccessibilityFocusController.h"
#include "macro-platform/LocalAutomationProfileStore.h"
#include "macro-platform/MacOSShortcutsClient.h"
#include "macro-platform/MacroLibraryStore.h"
#include "macro-platform/MacroRuntime.h"
#include "platform/core/Scheduler.h"
#include "platform/desktop/ApplicationCatalog.h"
#include "platform/desktop/WindowSystem.h"

namespace farvox::macrofarvox {

// Opens a URL with the desktop's handler for it.
class FarvoxURLOpening {
  public:
    virtual ~FarvoxURLOpening() = default;
    // Answers once, from any thread (also from inside this call), whether the desktop accepted
    // the URL.
    virtual void open(const std::string& url, std::function<void(bool accepted)> completion) = 0;
};

// The virtual key code of a key label of a macro step, looked up in lower case: the named keys
// "return", "enter", "tab", "space", "escape", "delete", "left", "right", "down", "up" and the
// single characters of the US layout's letter, digit and punctuation keys. None for any other
// label.
std::optional<std::uint16_t> keyCode(std::string_view keyLabel);
// The modifier flags of the stored form, one bit per modifier listed.
std::uint64_t modifierFlags(const std::vector<macro::KeyboardModifier>& modifiers);
// Whether an entry of the on-screen window list is an ordinary window of the process: owned by
// it, on the ordinary layer, and larger than one pixel each way.
bool windowBelongs(const desktop::WindowListEntry& window, std::int32_t processId);
// The outcome of a step that ran a nested macro, from the nested run's result.
macro::MacroActionExecutionOutcome nestedMacroOutcome(const macro::MacroExecutionResult& result);

// Performs the steps of macros on the desktop for the macro runtime. Each step runs on
// `queue`, one piece at a time: the waits and pauses are timers on that queue and its clock, so
// several steps (a new run's beside a cancelled one winding down) take turns without blocking
// each other. Reading the stores, focusing a field and the Shortcuts tool run on the queue as
// well. Macros that a step runs get a runtime of their own over this executor and the same
// queue. Create it with std::make_shared; it must outlive nothing it is given.
class FarvoxMacroExecutor final : public macro::MacroActionExecuting,
                                  public std::enable_shared_from_this<FarvoxMacroExecutor> {
  public:
    // Time between two looks at an awaited application, and how many looks are made.
    static constexpr core::Duration kWaitPollInterval = std::chrono::milliseconds{100};
    static constexpr int kWaitChecks = 45;
    // The extra pause after starting the application that needs it.
    static constexpr core::Duration kSettlingPause = std::chrono::milliseconds{1500};
    static constexpr const char* kSettlingApplication = "com.netease.163music";
    // At most this many macros are on a call stack.
    static constexpr std::size_t kMaximumNestingDepth = 8;
    // The detail of a Run Shortcut step where no Shortcuts tool exists; a macro that runs it,
    // however deeply nested, ends with it.
    static constexpr const char* kShortcutsNotHere = "Linux 上不能运行快捷指令步骤";
    static constexpr std::int64_t kNestedOverallTimeoutMilliseconds = 60000;

    struct Collaborators {
        core::Scheduler& queue;
        macro::LocalAutomationProfileStore& profiles;
        macro::MacroLibraryStore& library;
        macro::AccessibilityFocusController& focusController;
        macro::MacOSShortcutsServing& systemShortcutsClient;
        FarvoxURLOpening& urlOpener;
        desktop::ApplicationCatalog& applications;
        desktop::WindowSystem& windows;
        // Posts the keys, marked as the macro engine's own; media keys go unmarked.
        automation::KeyboardInjector& keyboard;
        const automation::ApplicationAliases& aliases = automation::ApplicationAliases::shared();
    };

    explicit FarvoxMacroExecutor(Collaborators collaborators);

    // macro::MacroActionExecuting
    void execute(const macro::MacroStep& step, const macro::MacroExecutionContext& context,
                 std::stop_token cancellation, Completion completion) override;

  private:
    struct Step;
    using StepPointer = std::shared_ptr<Step>;

    void dispatch(const StepPointer& step);
    void openApplication(const StepPointer& step, const std::string& bundleIdentifier);
    void waitForApplication(const StepPointer& step, const std::string& desktopId,
                            macro::ApplicationWaitState state, bool activate,
                            std::function<void()> then);
    void checkApplication(const StepPointer& step, const std::string& desktopId,
                          macro::ApplicationWaitState state, bool activate, int poll,
                          std::function<void()> then);
    void openURL(const StepPointer& step, const std::string& url);
    void focusLearnedTarget(const StepPointer& step, const std::string& profileKey);
    void sendKeyboardShortcut(const StepPointer& step);
    macro::MacroActionExecutionOutcome postKeyboardShortcut(std::uint16_t keyCode,
                                                            std::uint64_t flags);
    void runShortcut(const StepPointer& step, const std::string& identifier);
    void runNestedMacro(const StepPointer& step, const std::string& nestedMacroID);
    macro::MacroActionExecutionOutcome performBuiltInAction(macro::BuiltInAction action);
    // Waits `delay` on the queue, then goes on with `then`; a cancellation meanwhile ends the
    // step with `cancelledText`.
    void sleep(const StepPointer& step, core::Duration delay, std::string cancelledText,
               std::function<void()> then);

    Collaborators c_;
};

}  // namespace farvox::macrofarvox
