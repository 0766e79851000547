/*
 * Carries out one macro step at a time and reports its end through a completion. Each call to
 * execute makes a Step object, which the pending callbacks keep alive; dispatch checks the
 * parameters the action needs and picks the handler, and whatever the path, the step ends in
 * Step::finish. Work that takes time, such as opening an application or polling for its window,
 * comes back through the executor's queue, where the step's state is touched. A step that runs
 * another macro starts a runtime of its own on the same queue, with this executor serving its
 * steps.
 */
#include "ParlivoMacroFarvox/StepExecutor.h"

#include <algorithm>
#include <array>
#include <utility>

namespace farvox::macrofarvox {

using macro::ApplicationWaitState;
using macro::BuiltInAction;
using macro::KeyboardModifier;
using macro::MacroAction;
using macro::MacroExecutionStatus;
using Outcome = macro::MacroActionExecutionOutcome;

namespace {

// Labels are lower case because keyCode lowers its input before comparing. The array size must
// equal the number of rows: a larger one would leave empty labels with code 0 at the end, and an
// empty key would then match and send the code of "a". Two labels may share a code, as return and
// enter do.
constexpr std::array<std::pair<std::string_view, std::uint16_t>, 57> kKeyLabels{{
    {"return", 36}, {"enter", 36},  {"tab", 48},   {"space", 49}, {"escape", 53}, {"delete", 51},
    {"left", 123},  {"right", 124}, {"down", 125}, {"up", 126},   {"a", 0},       {"s", 1},
    {"d", 2},       {"f", 3},       {"h", 4},      {"g", 5},      {"z", 6},       {"x", 7},
    {"c", 8},       {"v", 9},       {"b", 11},     {"q", 12},     {"w", 13},      {"e", 14},
    {"r", 15},      {"y", 16},      {"t", 17},     {"1", 18},     {"2", 19},      {"3", 20},
    {"4", 21},      {"6", 22},      {"5", 23},     {"=", 24},     {"9", 25},      {"7", 26},
    {"-", 27},      {"8", 28},      {"0", 29},     {"]", 30},     {"o", 31},      {"u", 32},
    {"[", 33},      {"i", 34},      {"p", 35},     {"l", 37},     {"j", 38},      {"'", 39},
    {"k", 40},      {";", 41},      {"\\", 42},    {",", 43},     {"/", 44},      {"n", 45},
    {"m", 46},      {".", 47},      {"`", 50},
}};

// These codes repeat the table's entries for escape and tab, so the built-in actions need no
// lookup.
constexpr std::uint16_t kEscapeKey = 53;
constexpr std::uint16_t kTabKey = 48;
// The same bit that modifierFlags sets for command.
constexpr std::uint64_t kCommandFlag = 0x100000;

// The texts a step ends with.
constexpr const char* kMissingBundle = "缺少 App 标识";
constexpr const char* kInvalidURL = "网址无效";
constexpr const char* kMissingWaitCondition = "缺少等待条件";
constexpr const char* kMissingFocusProfile = "缺少输入框学习记录";
constexpr const char* kUnsupportedShortcut = "不支持的快捷键";
constexpr const char* kMissingShortcutIdentifier = "缺少快捷指令 Identifier";
constexpr const char* kMissingMacroID = "缺少组合动作 ID";
constexpr const char* kMissingBuiltInAction = "缺少系统动作";
constexpr const char* kNotInstalled = "目标 App 未安装";
constexpr const char* kCannotOpen = "无法打开目标 App";
constexpr const char* kWaitCancelled = "等待目标 App 已取消";
constexpr const char* kWaitTimedOut = "等待目标 App 超时";
constexpr const char* kCannotOpenURL = "无法打开网址";
constexpr const char* kFocusProfileNotFound = "未找到输入框学习记录";
constexpr const char* kFocusProfileStale = "输入框学习记录已失效";
constexpr const char* kRecordedShortcutNotFound = "未找到快捷键录入记录";
constexpr const char* kNeedsAccessibility = "需要辅助功能权限";
constexpr const char* kCannotMakeKeyEvents = "无法创建键盘事件";
constexpr const char* kShortcutCancelled = "运行快捷指令已取消";
constexpr const char* kShortcutFailed = "快捷指令运行失败";
constexpr const char* kShortcutUnavailable = "本机快捷指令不可用";
constexpr const char* kMacroCycle = "组合动作存在循环引用";
// The 8 is written into the text, while the check uses kMaximumNestingDepth; a change of one needs
// the other.
constexpr const char* kMacroTooDeep = "组合动作嵌套不能超过 8 层";
constexpr const char* kNestedReadCancelled = "组合动作执行已取消";
constexpr const char* kNestedReadFailed = "无法读取引用的组合动作";
constexpr const char* kNestedMissing = "引用的组合动作已不存在";

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A URL or relative reference made only of the characters a URL may hold, with well-formed
// percent escapes; spaces, controls and other characters make it no URL.
bool parsesAsURL(std::string_view text) {
    static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=";
    if (text.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alphanumeric =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alphanumeric || kAllowed.find(c) != std::string_view::npos) {
            continue;
        }
        // Both digits must lie inside the text: "%20" passes, while "%2" at the end fails the
        // length test and is rejected.
        if (c == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
            // Together with the loop's own increment this passes the whole escape, three
            // characters.
            i += 2;
            continue;
        }
        return false;
    }
    // No scheme is asked for, so a bare word such as "example" gets here too.
    return true;
}

// None means that the action is a key combination, which performBuiltInAction posts by another
// way.
std::optional<automation::MediaKey> mediaKey(BuiltInAction action) {
    switch (action) {
        case BuiltInAction::playPause:
            return automation::MediaKey::play;
        case BuiltInAction::previousTrack:
            return automation::MediaKey::previous;
        case BuiltInAction::nextTrack:
            return automation::MediaKey::next;
        case BuiltInAction::volumeUp:
            return automation::MediaKey::soundUp;
        case BuiltInAction::volumeDown:
            return automation::MediaKey::soundDown;
        case BuiltInAction::mute:
            return automation::MediaKey::mute;
        case BuiltInAction::escape:
        case BuiltInAction::commandTab:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// "K" becomes "k" and gives 40. Blanks are not trimmed, so " k" gives none.
std::optional<std::uint16_t> keyCode(std::string_view keyLabel) {
    std::string lowered(keyLabel);
    // Only A to Z are changed, whatever the locale; other bytes stay as they are.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
    for (const auto& [label, code] : kKeyLabels) {
        if (label == lowered) {
            return code;
        }
    }
    return std::nullopt;
}

// The bits are joined with OR, so order and repeats do not matter: command and shift give 0x100000
// | 0x20000 = 0x120000, and an empty list gives 0.
std::uint64_t modifierFlags(const std::vector<KeyboardModifier>& modifiers) {
    std::uint64_t flags = 0;
    for (const auto modifier : modifiers) {
        switch (modifier) {
            case KeyboardModifier::command:
                flags |= 0x100000;
                break;
            case KeyboardModifier::shift:
                flags |= 0x20000;
                break;
            case KeyboardModifier::option:
                flags |= 0x80000;
                break;
            case KeyboardModifier::control:
                flags |= 0x40000;
                break;
            case KeyboardModifier::function:
                flags |= 0x800000;
                break;
        }
    }
    return flags;
}

// A window counts only if its bounds are known and both sides are larger than 1, so a 1 by 1
// window does not make an application look visible.
bool windowBelongs(const desktop::WindowListEntry& window, std::int32_t processId) {
    return window.ownerProcessId == processId && window.layer == desktop::kOrdinaryWindowLayer &&
           window.bounds && window.bounds->width > 1 && window.bounds->height > 1;
}

// Folds the result of a whole nested run into the outcome of the single step that started it.
// Missing dependencies, refused permissions and unknown results keep their kind, so the outer
// macro can still tell them apart; the remaining unsuccessful ends all become a plain failure and
// differ only in their text.
Outcome nestedMacroOutcome(const macro::MacroExecutionResult& result) {
    // The nested run's own detail wins; the fallback text serves only when there is none.
    const auto detail = [&](const char* fallback) { return result.safeDetail.value_or(fallback); };
    switch (result.status) {
        case MacroExecutionStatus::completed:
            return Outcome::succeeded();
        case MacroExecutionStatus::completedWithUnknownResult:
            return Outcome::userResultUnknown(detail("嵌套组合动作的结果无法确认"));
        case MacroExecutionStatus::cancelled:
            return Outcome::failed(detail("嵌套组合动作已取消"));
        case MacroExecutionStatus::timedOut:
            return Outcome::failed(detail("嵌套组合动作执行超时"));
        case MacroExecutionStatus::invalidMacro:
            return Outcome::failed(detail("嵌套组合动作配置无效"));
        case MacroExecutionStatus::missingDependency:
            return Outcome::missingDependency(detail("嵌套组合动作缺少本机依赖"));
        case MacroExecutionStatus::permissionDenied:
            return Outcome::permissionDenied(detail("嵌套组合动作缺少系统权限"));
        case MacroExecutionStatus::stepFailed:
            return Outcome::failed(detail("嵌套组合动作执行失败"));
        case MacroExecutionStatus::alreadyRunning:
            return Outcome::failed(detail("嵌套组合动作正在执行"));
    }
    // Reached only by a status value outside the enumeration.
    return Outcome::failed(detail("嵌套组合动作执行失败"));
}

// One step in progress. Everything but the stop callback runs on the executor's queue.
struct FarvoxMacroExecutor::Step : std::enable_shared_from_this<Step> {
    // Keeps the executor alive as long as the step, which is why callbacks that hold the step may
    // also capture the bare executor pointer.
    std::shared_ptr<FarvoxMacroExecutor> executor;
    macro::MacroStep step;
    macro::MacroExecutionContext context;
    std::stop_token cancellation;
    Completion completion;
    // Set by the first finish; later ones are ignored, so a late callback cannot report twice.
    bool done = false;

    // The pause in progress, ended early by a cancellation.
    core::TaskId timer = 0;
    // Holds a value only during a pause. It doubles as the sign that cancelled may end the step at
    // once; at other times the running handler has to notice the stop itself.
    std::optional<std::string> sleepCancelledText;
    // Owned by the step, so its callable holds the step weakly; a strong pointer would make the
    // step keep itself alive.
    std::unique_ptr<std::stop_callback<std::function<void()>>> onStop;

    // The runtime of a nested macro; it lives until its run has reported.
    std::unique_ptr<macro::MacroRuntime> nestedRuntime;

    core::Scheduler& queue() { return executor->c_.queue; }

    // The one way a step ends. It marks the step done before reporting, so a call made from within
    // the report does nothing, and it clears the pause so that neither the timer nor a
    // cancellation acts afterwards.
    void finish(Outcome outcome) {
        if (done) {
            return;
        }
        done = true;
        if (timer != 0) {
            queue().cancel(timer);
            timer = 0;
        }
        sleepCancelledText.reset();
        if (nestedRuntime) {
            // This may be called from inside that runtime: it goes away on a later turn.
            queue().post(
                [runtime = std::shared_ptr<macro::MacroRuntime>(std::move(nestedRuntime))] {});
        }
        // Moved out before the call, so it can run only once and what it captured is released when
        // this function returns.
        auto report = std::move(completion);
        if (report) {
            report(std::move(outcome));
        }
        // Destroying a stop callback waits for one that is running on another thread; that wait
        // stays short because the callback only posts to the queue.
        onStop.reset();
    }

    // Ends the step early only while it is pausing. During an application launch, for example,
    // there is no text yet and nothing happens here; the next check in checkApplication sees the
    // stop.
    void cancelled() {
        if (!done && sleepCancelledText) {
            finish(Outcome::failed(*sleepCancelledText));
        }
    }
};

FarvoxMacroExecutor::FarvoxMacroExecutor(Collaborators collaborators)
    : c_(std::move(collaborators)) {}

// Step and context are copied, so the caller's objects need not outlive the call. The work itself
// is posted to the queue.
void FarvoxMacroExecutor::execute(const macro::MacroStep& step,
                                  const macro::MacroExecutionContext& context,
                                  std::stop_token cancellation, Completion completion) {
    auto state = std::make_shared<Step>();
    // The executor must be owned by a shared_ptr; otherwise this throws std::bad_weak_ptr.
    state->executor = shared_from_this();
    state->step = step;
    state->context = context;
    state->cancellation = std::move(cancellation);
    state->completion = std::move(completion);
    c_.queue.post([this, state] {
        // A token that can never be stopped needs no callback.
        if (state->cancellation.stop_possible()) {
            // Runs on whichever thread requests the stop, or right inside the registration if the
            // stop has already been requested. It therefore touches no step state and only posts.
            std::function<void()> onStop = [this, weak = std::weak_ptr<Step>(state)] {
                c_.queue.post([weak] {
                    if (auto step = weak.lock()) {
                        step->cancelled();
                    }
                });
            };
            state->onStop = std::make_unique<std::stop_callback<std::function<void()>>>(
                state->cancellation, std::move(onStop));
        }
        // Comes after the registration because dispatch may finish the step at once, and finish is
        // what removes the callback.
        dispatch(state);
    });
}

// Checks that the parameters an action cannot do without are present, then hands over. A handler
// may return with the step still open, to be finished by a later callback.
void FarvoxMacroExecutor::dispatch(const StepPointer& s) {
    const auto& p = s->step.parameters;
    switch (s->step.action) {
        case MacroAction::openApplication:
            if (!p.bundleIdentifier) {
                return s->finish(Outcome::failed(kMissingBundle));
            }
            return openApplication(s, *p.bundleIdentifier);
        case MacroAction::openURL:
            // A missing address and a malformed one end with the same text.
            if (!p.urlString || !parsesAsURL(*p.urlString)) {
                return s->finish(Outcome::failed(kInvalidURL));
            }
            return openURL(s, *p.urlString);
        case MacroAction::waitForApplication: {
            if (!p.bundleIdentifier || !p.state) {
                return s->finish(Outcome::failed(kMissingWaitCondition));
            }
            // An application that is not installed never runs: the wait runs out.
            const auto desktopId =
                c_.aliases.installedDesktopId(*p.bundleIdentifier, c_.applications);
            // The false means that the step only watches: unlike openApplication, it never brings
            // the application to the front.
            return waitForApplication(s, desktopId.value_or(*p.bundleIdentifier), *p.state, false,
                                      [s] { s->finish(Outcome::succeeded()); });
        }
        case MacroAction::focusLearnedTarget:
            if (!p.localProfileKey) {
                return s->finish(Outcome::failed(kMissingFocusProfile));
            }
            return focusLearnedTarget(s, *p.localProfileKey);
        case MacroAction::sendKeyboardShortcut:
            return sendKeyboardShortcut(s);
        case MacroAction::runShortcut:
            if (!p.shortcutIdentifier) {
                return s->finish(Outcome::failed(kMissingShortcutIdentifier));
            }
            return runShortcut(s, *p.shortcutIdentifier);
        case MacroAction::runMacro:
            if (!p.nestedMacroID) {
                return s->finish(Outcome::failed(kMissingMacroID));
            }
            return runNestedMacro(s, *p.nestedMacroID);
        case MacroAction::builtInAction:
            if (!p.builtInAction) {
                return s->finish(Outcome::failed(kMissingBuiltInAction));
            }
            return s->finish(performBuiltInAction(*p.builtInAction));
    }
    s->finish(Outcome::failed(kMissingBuiltInAction));
}

// Opening goes in stages: find the installed application, ask the desktop to open it, then poll
// until it is in front with a window. The step succeeds only after the last stage, so the next
// step can count on a window to act on.
void FarvoxMacroExecutor::openApplication(const StepPointer& s,
                                          const std::string& bundleIdentifier) {
    const auto desktopId = c_.aliases.installedDesktopId(bundleIdentifier, c_.applications);
    if (!desktopId) {
        return s->finish(Outcome::missingDependency(kNotInstalled));
    }
    // Must be read before the open request, which would itself make the application count as
    // running.
    const bool wasRunning = !c_.applications.runningApplications(*desktopId).empty();
    c_.applications.open(*desktopId, [this, s, desktopId = *desktopId, bundleIdentifier,
                                      wasRunning](desktop::OpenApplicationResult result) {
        // The answer may arrive elsewhere, so the rest of the step moves to the queue before it
        // touches any state.
        c_.queue.post([this, s, desktopId, bundleIdentifier, wasRunning, result] {
            if (result.error) {
                return s->finish(Outcome::failed(kCannotOpen));
            }
            waitForApplication(s, desktopId, ApplicationWaitState::frontmostWindow, true,
                               [this, s, bundleIdentifier, wasRunning] {
                                   // The extra pause applies only to a fresh start of this one
                                   // application. The comparison uses the identifier given in the
                                   // step, not the desktop id found for it.
                                   if (!wasRunning && bundleIdentifier == kSettlingApplication) {
                                       sleep(s, kSettlingPause, kWaitCancelled,
                                             [s] { s->finish(Outcome::succeeded()); });
                                   } else {
                                       s->finish(Outcome::succeeded());
                                   }
                               });
        });
    });
}

void FarvoxMacroExecutor::waitForApplication(const StepPointer& s, const std::string& desktopId,
                                             ApplicationWaitState state, bool activate,
                                             std::function<void()> then) {
    checkApplication(s, desktopId, state, activate, 0, std::move(then));
}

// One round of the wait: look at the application, go on if the wanted state is reached, otherwise
// nudge it if asked to, pause and look again. Each round is a separate turn of the queue, so other
// work can run in between.
void FarvoxMacroExecutor::checkApplication(const StepPointer& s, const std::string& desktopId,
                                           ApplicationWaitState state, bool activate, int poll,
                                           std::function<void()> then) {
    if (s->cancellation.stop_requested()) {
        return s->finish(Outcome::failed(kWaitCancelled));
    }
    // With no process listed, the round goes straight to the pause, whatever state is wanted.
    const auto running = c_.applications.runningApplications(desktopId);
    if (!running.empty()) {
        // A listed process has finished launching. Its windows that are hidden are not on the
        // screen, so an application without a window on screen counts as hidden. Where the
        // desktop does not name its process, no window is its own: it is never in front.
        const auto processId = running.front().processId;
        const auto frontmost = c_.windows.frontmostWindow();
        // An unknown process or no known front window makes this false, never a match of two
        // missing values.
        const bool active = processId && frontmost && frontmost->processId == processId;
        std::optional<desktop::WindowId> window;
        // No list and an empty list differ: an empty one means that nothing is on screen, so the
        // application is hidden.
        const auto list = c_.windows.onScreenWindows();
        if (processId && list) {
            for (const auto& entry : *list) {
                if (windowBelongs(entry, *processId)) {
                    // The first fitting window in the list's order is the one activated below.
                    window = entry.window;
                    break;
                }
            }
        }
        // Where the desktop lists no windows (Wayland), the window in front is the only one known
        // to be on screen.
        const bool hidden = list ? !window : !active;
        bool ready = false;
        switch (state) {
            case ApplicationWaitState::running:
                // A listed process is enough here, even without a window.
                ready = true;
                break;
            case ApplicationWaitState::frontmost:
                ready = active;
                break;
            case ApplicationWaitState::frontmostWindow:
                // Where windows cannot be listed, hidden is just the opposite of active, so this
                // comes down to being in front.
                ready = active && !hidden;
                break;
        }
        if (ready) {
            return then();
        }
        // Repeated in each round until the state is reached, since one request may not bring the
        // application forward.
        if (activate && state != ApplicationWaitState::running && (hidden || !active)) {
            if (window) {
                c_.windows.activateWindow(*window);
            } else {
                // Brings back a window that is minimised.
                c_.applications.open(desktopId, [](desktop::OpenApplicationResult) {});
            }
        }
    }
    sleep(s, kWaitPollInterval, kWaitCancelled,
          [this, s, desktopId, state, activate, poll, then = std::move(then)]() mutable {
              // The test comes after the pause, so the last check also gets its full interval. If
              // kWaitChecks were 3, polls 0, 1 and 2 would each look and pause, and the third
              // pause would end in the timeout.
              if (poll == kWaitChecks - 1) {
                  return s->finish(Outcome::failed(kWaitTimedOut));
              }
              // The continuation is moved from round to round, which is why the lambda is mutable.
              checkApplication(s, desktopId, state, activate, poll + 1, std::move(then));
          });
}

// Pauses the step without blocking the queue. It ends either by the timer, which calls the
// continuation, or by Step::cancelled, which finishes the step with the given text. A step has one
// timer and one text, so two pauses must not overlap.
void FarvoxMacroExecutor::sleep(const StepPointer& s, core::Duration delay,
                                std::string cancelledText, std::function<void()> then) {
    // Covers a stop requested before the pause. One that comes later is posted to the queue and
    // finds the text set below.
    if (s->cancellation.stop_requested()) {
        return s->finish(Outcome::failed(cancelledText));
    }
    s->sleepCancelledText = std::move(cancelledText);
    // The timer's callback holds the step, which keeps it alive through the pause; the stop
    // callback alone would not.
    s->timer = c_.queue.postAfter(delay, [s, then = std::move(then)] {
        // Cleared first, so that a finish called from the continuation does not try to cancel the
        // task that is now running.
        s->timer = 0;
        s->sleepCancelledText.reset();
        if (!s->done) {
            then();
        }
    });
}

// Success means that the opener accepted the address, not that a page has loaded. No pause is set,
// so a stop request does not end the step before the opener answers.
void FarvoxMacroExecutor::openURL(const StepPointer& s, const std::string& url) {
    c_.urlOpener.open(url, [this, s](bool accepted) {
        c_.queue.post([s, accepted] {
            s->finish(accepted ? Outcome::succeeded() : Outcome::failed(kCannotOpenURL));
        });
    });
}

void FarvoxMacroExecutor::focusLearnedTarget(const StepPointer& s, const std::string& profileKey) {
    std::optional<macro::LearnedFocusProfile> profile;
    try {
        profile = c_.profiles.focusProfile(profileKey);
    } catch (...) {
        // Any exception from the store counts as a missing record, whatever its cause.
        return s->finish(Outcome::missingDependency(kFocusProfileNotFound));
    }
    // Runs within this turn of the queue; the token is passed along because Step::cancelled cannot
    // cut in here.
    const auto result = c_.focusController.focus(*profile, true, s->cancellation);
    s->finish(result.isSuccessful ? Outcome::succeeded() : Outcome::failed(kFocusProfileStale));
}

// A recorded shortcut takes precedence: when a profile key is present, the step's own key and
// modifiers are ignored, even if the record cannot be read.
void FarvoxMacroExecutor::sendKeyboardShortcut(const StepPointer& s) {
    const auto& p = s->step.parameters;
    if (p.shortcutProfileKey) {
        std::optional<macro::RecordedKeyboardShortcut> recorded;
        try {
            recorded = c_.profiles.keyboardShortcut(*p.shortcutProfileKey);
        } catch (...) {
            return s->finish(Outcome::missingDependency(kRecordedShortcutNotFound));
        }
        // The recorded key code is used directly, without a look at the label table.
        return s->finish(
            postKeyboardShortcut(recorded->keyCode, modifierFlags(recorded->effectiveModifiers())));
    }
    const auto code = p.key ? keyCode(*p.key) : std::nullopt;
    // Tests whether there is a code, not its value: "a" has code 0 and is valid. A missing key and
    // an unknown label both end here.
    if (!code) {
        return s->finish(Outcome::failed(kUnsupportedShortcut));
    }
    // Key "K" with command and shift posts code 40 with flags 0x120000; missing modifiers post
    // flags 0.
    s->finish(postKeyboardShortcut(
        *code, modifierFlags(p.modifiers.value_or(std::vector<KeyboardModifier>{}))));
}

Outcome FarvoxMacroExecutor::postKeyboardShortcut(std::uint16_t code, std::uint64_t flags) {
    // Checked on each post, so a permission granted or withdrawn between two steps takes effect at
    // once.
    if (!c_.focusController.isAccessibilityTrusted()) {
        return Outcome::permissionDenied(kNeedsAccessibility);
    }
    // These events carry the macro marker, unlike the media keys in performBuiltInAction.
    if (!c_.keyboard.postKeyCombo(code, flags, desktop::kMacroEventMarker)) {
        return Outcome::failed(kCannotMakeKeyEvents);
    }
    return Outcome::succeeded();
}

void FarvoxMacroExecutor::runShortcut(const StepPointer& s, const std::string& identifier) {
    // Linux desktops have no Shortcuts tool: nothing is started, and the step says why.
    if (!c_.systemShortcutsClient.isAvailable()) {
        return s->finish(Outcome::missingDependency(FarvoxMacroExecutor::kShortcutsNotHere));
    }
    try {
        // Listing first lets an identifier that does not exist here be reported as a missing
        // dependency instead of a failed run.
        const auto shortcuts = c_.systemShortcutsClient.listShortcuts(s->cancellation);
        if (std::none_of(shortcuts.begin(), shortcuts.end(),
                         [&](const auto& shortcut) { return shortcut.identifier == identifier; })) {
            return s->finish(Outcome::missingDependency(kShortcutUnavailable));
        }
        // A last look before the shortcut starts, since listing may have taken time.
        if (s->cancellation.stop_requested()) {
            return s->finish(Outcome::failed(kShortcutCancelled));
        }
        c_.systemShortcutsClient.runShortcut(identifier, s->cancellation);
    } catch (const macro::MacOSShortcutsCancelled&) {
        // This handler has to stand before the catch-all, or a cancellation would be reported as a
        // failure.
        return s->finish(Outcome::failed(kShortcutCancelled));
    } catch (...) {
        return s->finish(Outcome::failed(kShortcutFailed));
    }
    s->finish(Outcome::succeeded());
}

// Guards against endless recursion before anything is read, then runs the macro as a whole inside
// this step. The cycle test comes before the depth test, so a loop met at full depth is still
// named as a loop.
void FarvoxMacroExecutor::runNestedMacro(const StepPointer& s, const std::string& nestedMacroID) {
    const auto& stack = s->context.callStack;
    // With A and B on the stack, a step asking for A fails here, while one asking for C goes on.
    if (std::find(stack.begin(), stack.end(), nestedMacroID) != stack.end()) {
        return s->finish(Outcome::failed(kMacroCycle));
    }
    // With a limit of 8, a stack of 7 entries may still start a macro and one of 8 may not.
    if (stack.size() >= kMaximumNestingDepth) {
        return s->finish(Outcome::failed(kMacroTooDeep));
    }
    std::optional<macro::MacroDefinition> definition;
    try {
        if (s->cancellation.stop_requested()) {
            return s->finish(Outcome::failed(kNestedReadCancelled));
        }
        // Read each time the step runs, not kept from an earlier run.
        definition = c_.library.latestDefinition(nestedMacroID);
    } catch (...) {
        return s->finish(Outcome::failed(kNestedReadFailed));
    }
    // Asked again because the stop may have come during the read.
    if (s->cancellation.stop_requested()) {
        return s->finish(Outcome::failed(kNestedReadCancelled));
    }
    if (!definition) {
        return s->finish(Outcome::missingDependency(kNestedMissing));
    }
    // The step owns the runtime until finish hands it to a later turn of the queue.
    s->nestedRuntime = std::make_unique<macro::MacroRuntime>(c_.queue, shared_from_this());
    // The outer context goes along so that the nested steps can be checked against the same call
    // stack, and the outer token so that a stop reaches them. This step sets no pause text, so
    // after a stop it ends only when the nested run reports.
    s->nestedRuntime->execute(
        std::move(*definition), {kNestedOverallTimeoutMilliseconds}, s->context,
        [s](macro::MacroExecutionResult result) { s->finish(nestedMacroOutcome(result)); },
        s->cancellation);
}

Outcome FarvoxMacroExecutor::performBuiltInAction(BuiltInAction action) {
    const auto media = mediaKey(action);
    if (!media) {
        // Only escape and commandTab have no media key, so whatever is not commandTab is sent as a
        // plain escape.
        return action == BuiltInAction::commandTab ? postKeyboardShortcut(kTabKey, kCommandFlag)
                                                   : postKeyboardShortcut(kEscapeKey, 0);
    }
    // The media path does not go through postKeyboardShortcut and needs its own permission check.
    if (!c_.focusController.isAccessibilityTrusted()) {
        return Outcome::permissionDenied(kNeedsAccessibility);
    }
    // Media keys go out unmarked, as the user's own. One that cannot be posted is left out; the
    // step still succeeds.
    c_.keyboard.postMediaKey(*media, desktop::kNoEventMarker);
    return Outcome::succeeded();
}

}  // namespace farvox::macrofarvox
