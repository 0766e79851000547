/*
 * Holds a voice session back until the focus has landed in a safe text field of wherever a button
 * action led. prepare() records the focus as it stands and starts the time limit; request() then
 * judges a fresh snapshot and either answers at once or keeps the caller's completion and starts
 * polling. Both request() and poll() decide through evaluate(), and success, cancellation,
 * supersession and timeout all end in finish(), which clears the shared pendingRequest_. prepare()
 * has to run before the action moves the focus, because a shortcut is judged by what changed since
 * that first snapshot.
 */
#include "app/voice/VoiceInputDestinationCoordinator.h"

#include <array>
#include <utility>

#include "app/automation/ApplicationAliases.h"
#include "app/foundation/ConfiguredButtonAction.h"
#include "app/foundation/CustomApplicationProfile.h"
#include "platform/core/Text.h"

namespace farvox::voice {

namespace {

// Matched as substrings of lower-cased text, so Latin entries must be lower case to match. The
// size has to equal the number of entries: a larger one would add empty views, which are found in
// every text and would rule out every field.
constexpr std::array<std::string_view, 24> kSensitiveWords = {
    "password", "passcode", "secret", "api key",     "apikey",   "token",       "credit card",
    "search",   "find",     "filter", "address bar", "settings", "preferences", "command palette",
    "密码",     "口令",     "密钥",   "令牌",        "信用卡",   "搜索",        "查找",
    "筛选",     "设置",     "偏好",
};

using State = VoiceInputDestinationState;
using Result = VoiceInputDestinationWaitResult;

// An unsafe field means waiting, not cancelled, because the focus may still move on to a suitable
// field of the same application.
State stateOfSafety(const VoiceInputDestinationSnapshot& snapshot) {
    return isSafeEditableDestination(snapshot) ? State::ready() : State::waiting();
}

}  // namespace

std::span<const std::string_view> sensitiveDestinationWords() {
    return kSensitiveWords;
}

bool isSafeEditableDestination(const VoiceInputDestinationSnapshot& snapshot) {
    if (!snapshot.enabled || !snapshot.editable || snapshot.protectedContent) {
        return false;
    }
    if (snapshot.role != "AXTextArea" && snapshot.role != "AXTextField" &&
        snapshot.role != "AXComboBox") {
        return false;
    }
    if (snapshot.role == "AXSecureTextField" || snapshot.subrole == "AXSecureTextField") {
        return false;
    }
    // For example, "Search Messages" becomes "search messages", which contains "search", so the
    // field is refused.
    const std::string text = core::lowercase(snapshot.semanticText);
    for (const auto word : kSensitiveWords) {
        if (text.find(word) != std::string::npos) {
            return false;
        }
    }
    return true;
}

std::optional<VoiceInputDestinationIntent> knownApplicationBundleIdentifier(
    const foundation::ConfiguredButtonAction& action,
    const foundation::CustomApplicationProfile* profile) {
    using foundation::ButtonAction;
    if (const auto index = foundation::applicationActionIndex(action.action)) {
        return VoiceInputDestinationIntent::application(
            std::string(foundation::applicationActionBundleIdentifier(*index)));
    }
    // A custom application is known only through its profile; without one there is nothing to wait
    // for, so the caller gets no intent.
    if (action.action == ButtonAction::openCustomApplication) {
        if (profile == nullptr) {
            return std::nullopt;
        }
        return VoiceInputDestinationIntent::application(profile->bundleIdentifier);
    }
    if (action.action == ButtonAction::customShortcut && action.shortcut) {
        return VoiceInputDestinationIntent::shortcut();
    }
    return std::nullopt;
}

VoiceInputDestinationCoordinator::VoiceInputDestinationCoordinator(
    double pollIntervalSeconds, double maximumWaitSeconds, remote::VoiceFnTapScheduler schedule,
    VoiceInputDestinationSnapshotReader& reader, std::function<void(State)> onStateChange,
    core::Logger& logger, const automation::ApplicationAliases& aliases)
    : pollInterval_(pollIntervalSeconds),
      maximumWait_(maximumWaitSeconds),
      schedule_(std::move(schedule)),
      reader_(reader),
      onStateChange_(std::move(onStateChange)),
      logger_(logger),
      aliases_(aliases) {}

std::uint64_t VoiceInputDestinationCoordinator::prepare(const VoiceInputDestinationIntent& intent) {
    // Ending the old request first tells its waiter and cancels its timers before the members
    // below are overwritten.
    if (pendingRequest_) {
        finish(Result::cancelled(VoiceInputDestinationCancellation::superseded));
    }
    const std::uint64_t id = ++generation_;
    const auto snapshot = reader_.readDestinationSnapshot();
    pendingRequest_ = PendingRequest{
        .id = id,
        .intent = intent,
        .initialBundleIdentifier = snapshot.bundleIdentifier,
        .initialFocusIdentity = snapshot.focusIdentity,
        .initialWasSafeEditable = isSafeEditableDestination(snapshot),
        .adoptedShortcutBundleIdentifier = std::nullopt,
        .observedExpectedApplication = false,
        .waiter = nullptr,
    };
    // The limit runs from prepare(), not from request(), so time spent before a session asks
    // counts too. The captured id keeps a late timer from ending a newer request.
    timeoutTask_ = schedule_(maximumWait_, guard_.wrap([this, id] {
        if (pendingRequest_ && pendingRequest_->id == id) {
            finish(Result::cancelled(VoiceInputDestinationCancellation::timedOut));
        }
    }));
    // The identifier may come from a user's profile: only plain identifier characters reach
    // the log.
    logger_.log("VOICE DESTINATION pending request=" + std::to_string(id) + " intent=" +
                (intent.bundleIdentifier
                     ? "application:" + core::sanitizeLogField(*intent.bundleIdentifier)
                     : std::string("shortcut")));
    return id;
}

VoiceInputDestinationWait VoiceInputDestinationCoordinator::request(
    std::function<void(Result)> completion) {
    // Nothing was announced, or the request has already ended, for instance by timing out, so the
    // session isn't held back.
    if (!pendingRequest_) {
        return VoiceInputDestinationWait::immediate();
    }
    const auto state = evaluate(reader_.readDestinationSnapshot(), *pendingRequest_);
    switch (state.kind) {
        case State::Kind::ready:
            finish(Result::ready());
            return VoiceInputDestinationWait::immediate();
        case State::Kind::cancelled:
            finish(Result::cancelled(*state.reason));
            return VoiceInputDestinationWait::cancelled(*state.reason);
        case State::Kind::waiting:
            break;
    }
    const std::uint64_t id = pendingRequest_->id;
    // The waiter is stored before the state change is reported, so a callback that ends the
    // request still reaches it; startPolling() then finds no request and schedules nothing.
    pendingRequest_->waiter = std::move(completion);
    onStateChange_(State::waiting());
    startPolling();
    // The caller's cancel handle is tied to this id, so using it after the request has ended
    // leaves a later one alone.
    return VoiceInputDestinationWait::waiting({guard_.wrap([this, id] {
        if (pendingRequest_ && pendingRequest_->id == id) {
            finish(Result::cancelled(VoiceInputDestinationCancellation::superseded));
        }
    })});
}

void VoiceInputDestinationCoordinator::finish(const Result& result) {
    if (!pendingRequest_) {
        return;
    }
    if (auto task = std::exchange(timeoutTask_, std::nullopt)) {
        task->cancellation();
    }
    if (auto task = std::exchange(pollTask_, std::nullopt)) {
        task->cancellation();
    }
    // The request is moved out and cleared before any callback runs, so a callback may call
    // prepare() without its new request being wiped here.
    PendingRequest request = std::move(*pendingRequest_);
    pendingRequest_.reset();
    const std::string id = std::to_string(request.id);
    if (result.isReady()) {
        logger_.log("VOICE DESTINATION ready request=" + id);
        onStateChange_(State::ready());
        if (request.waiter) {
            request.waiter(Result::ready());
        }
        return;
    }
    logger_.log("VOICE DESTINATION cancelled request=" + id +
                " reason=" + std::string(core::rawValue(*result.cancellation)));
    // Without a waiter no session is being held, so the cancellation is logged but not reported as
    // a state change.
    if (request.waiter) {
        onStateChange_(State::cancelled(*result.cancellation));
        request.waiter(result);
    }
}

bool VoiceInputDestinationCoordinator::sameApplication(const std::string& a,
                                                       const std::string& b) const {
    return a == b || aliases_.identifierForDesktopId(a) == aliases_.identifierForDesktopId(b);
}

// Judges one snapshot and also records progress in the request, so the result depends on earlier
// calls. Application intents wait for the expected application; shortcut intents accept the first
// change of application, or of field, since prepare().
State VoiceInputDestinationCoordinator::evaluate(const VoiceInputDestinationSnapshot& snapshot,
                                                 PendingRequest& request) const {
    const auto& current = snapshot.bundleIdentifier;
    if (const auto& expected = request.intent.bundleIdentifier) {
        if (current && sameApplication(*current, *expected)) {
            request.observedExpectedApplication = true;
            return stateOfSafety(snapshot);
        }
        // Before the expected application has been seen, another one in front just means it is
        // still opening. Once it has been seen, leaving it cancels the wait.
        return request.observedExpectedApplication
                   ? State::cancelled(VoiceInputDestinationCancellation::targetChanged)
                   : State::waiting();
    }
    if (const auto& adopted = request.adoptedShortcutBundleIdentifier) {
        if (current && sameApplication(*current, *adopted)) {
            return stateOfSafety(snapshot);
        }
        return State::cancelled(VoiceInputDestinationCancellation::targetChanged);
    }
    // The first application that differs from the initial one is adopted as the shortcut's target.
    // If A was in front and B appears, B is adopted, and a later snapshot showing A or C cancels
    // with targetChanged.
    if (current && (!request.initialBundleIdentifier ||
                    !sameApplication(*current, *request.initialBundleIdentifier))) {
        request.adoptedShortcutBundleIdentifier = *current;
        return stateOfSafety(snapshot);
    }
    if (!isSafeEditableDestination(snapshot)) {
        return State::waiting();
    }
    if (!request.initialWasSafeEditable) {
        return State::ready();
    }
    // Still in the initial application, which already had a safe field focused: the same focus
    // identity means the shortcut has had no visible effect yet, so only a different field counts
    // as ready.
    return snapshot.focusIdentity == request.initialFocusIdentity ? State::waiting()
                                                                  : State::ready();
}

void VoiceInputDestinationCoordinator::startPolling() {
    // Each task is a single shot that poll() renews while waiting; dropping the previous one keeps
    // at most one poll outstanding.
    if (auto task = std::exchange(pollTask_, std::nullopt)) {
        task->cancellation();
    }
    if (!pendingRequest_) {
        return;
    }
    const std::uint64_t id = pendingRequest_->id;
    pollTask_ = schedule_(pollInterval_, guard_.wrap([this, id] { poll(id); }));
}

void VoiceInputDestinationCoordinator::poll(std::uint64_t id) {
    if (!pendingRequest_ || pendingRequest_->id != id) {
        return;
    }
    const auto state = evaluate(reader_.readDestinationSnapshot(), *pendingRequest_);
    switch (state.kind) {
        case State::Kind::waiting:
            startPolling();
            break;
        case State::Kind::ready:
            finish(Result::ready());
            break;
        case State::Kind::cancelled:
            finish(Result::cancelled(*state.reason));
            break;
    }
}

}  // namespace farvox::voice
