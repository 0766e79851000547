#include "ParlivoAI/PostDictationPolishCoordinator.h"

#include "platform/core/Text.h"

namespace farvox::ai {

namespace {

constexpr const char* kRecording = "post_dictation.status.recording";
constexpr const char* kUnsupportedTarget = "post_dictation.status.unsupported_target";
constexpr const char* kMissingKey = "post_dictation.status.missing_key";
constexpr const char* kWaitingForText = "post_dictation.status.waiting_for_text";
constexpr const char* kWaitingForStability = "post_dictation.status.waiting_for_stability";
constexpr const char* kTimeout = "post_dictation.status.timeout";
constexpr const char* kTargetChanged = "post_dictation.status.target_changed";
constexpr const char* kRangeUnavailable = "post_dictation.status.range_unavailable";
constexpr const char* kRequesting = "post_dictation.status.requesting";
constexpr const char* kRequestFailed = "post_dictation.status.request_failed";
constexpr const char* kCompleted = "post_dictation.status.completed";
constexpr const char* kResultAvailable = "post_dictation.status.result_available";
constexpr const char* kReady = "post_dictation.status.ready";

bool containsSecure(const std::string& text) {
    return core::containsFolded(text, "secure");
}

// What one round reads of the field.
struct Snapshot {
    bool focused = false;
    std::optional<std::string> value;
    std::optional<Utf16Range> selection;
};

// Equal as Unicode text; the byte comparison settles the usual case without normalising.
bool sameText(std::string_view a, std::string_view b) {
    return a == b || core::nfcEquals(a, b);
}
bool sameText(std::u16string_view a, std::u16string_view b) {
    return a == b || core::nfcEquals(core::fromUtf16(a), core::fromUtf16(b));
}

}  // namespace

std::optional<PostDictationTextChange> dictatedChange(const std::string& recorded,
                                                      const std::string& current,
                                                      Utf16Range selection) {
    const auto recorded16 = core::toUtf16(recorded);
    const auto current16 = core::toUtf16(current);
    if (selection.end() > recorded16.size()) {
        return std::nullopt;
    }
    const auto prefix = recorded16.substr(0, selection.location);
    const auto suffix = recorded16.substr(selection.end());
    if (current16.size() < prefix.size() + suffix.size()) {
        return std::nullopt;
    }
    const auto inserted = current16.size() - prefix.size() - suffix.size();
    // Compared as Unicode text: canonically equivalent prefixes and suffixes match.
    const std::u16string_view currentView(current16);
    if (!sameText(currentView.substr(0, prefix.size()), std::u16string_view(prefix)) ||
        !sameText(currentView.substr(prefix.size() + inserted), std::u16string_view(suffix))) {
        return std::nullopt;
    }
    if (inserted == 0 && selection.length == 0) {
        return std::nullopt;
    }
    return PostDictationTextChange{selection,
                                   {prefix.size(), inserted},
                                   core::fromUtf16(current16.substr(prefix.size(), inserted))};
}

struct PostDictationPolishCoordinator::Run {
    Target target;
    std::uint64_t generation = 0;
    bool cancelled = false;
    core::MonotonicTime deadline;
    std::optional<std::string> lastValue;
    std::optional<PostDictationTextChange> lastChange;
    std::optional<core::MonotonicTime> lastChangeAt;
    core::ScheduledTask nextRound;
    qtplatform::CancellableHandle request;
};

PostDictationPolishCoordinator::PostDictationPolishCoordinator(PolishFieldAccess& field,
                                                               core::Scheduler& main,
                                                               core::Scheduler& worker, Hooks hooks)
    : field_(field),
      main_(main),
      worker_(worker),
      hooks_(std::move(hooks)),
      alive_(std::make_shared<bool>(true)) {}

PostDictationPolishCoordinator::~PostDictationPolishCoordinator() {
    *alive_ = false;
    cancelRun();
}

void PostDictationPolishCoordinator::publishStatus(PostDictationPolishState state,
                                                   std::string key) {
    main_.post([weak = std::weak_ptr<bool>(alive_), hook = hooks_.statusChanged, state, key] {
        if (weak.lock() && hook) {
            hook(state, key);
        }
    });
}

void PostDictationPolishCoordinator::publishResult(std::optional<std::string> text) {
    main_.post([weak = std::weak_ptr<bool>(alive_), hook = hooks_.resultChanged, text] {
        if (weak.lock() && hook) {
            hook(text);
        }
    });
}

std::optional<std::string> PostDictationPolishCoordinator::apiKey() {
    try {
        auto key = hooks_.loadAPIKey ? hooks_.loadAPIKey() : std::nullopt;
        if (key && !key->empty()) {
            return key;
        }
    } catch (...) {
    }
    return std::nullopt;
}

void PostDictationPolishCoordinator::cancelRun() {
    if (run_) {
        run_->cancelled = true;
        run_->nextRound.cancel();
        run_->request.reset();
        run_.reset();
    }
}

bool PostDictationPolishCoordinator::current(const std::shared_ptr<Run>& run) const {
    return !run->cancelled && run_ == run && run->generation == generation_;
}

void PostDictationPolishCoordinator::end(const std::shared_ptr<Run>& run,
                                         PostDictationPolishState state, const std::string& key) {
    if (!current(run)) {
        return;
    }
    run_.reset();
    target_.reset();
    publishStatus(state, key);
}

std::optional<PostDictationPolishCoordinator::Target>
PostDictationPolishCoordinator::captureTarget() {
    const auto application = field_.frontmostApplication();
    if (!application || application->terminated) {
        return std::nullopt;
    }
    const auto element = field_.focusedElement(application->processId);
    if (!element) {
        return std::nullopt;
    }
    const auto role = field_.role(*element);
    const auto value = field_.value(*element);
    const auto selection = field_.selectedRange(*element);
    if (!role || !value || !selection || selection->end() > core::utf16Length(*value)) {
        return std::nullopt;
    }
    if (!field_.isSelectedRangeSettable(*element) || !field_.isSelectedTextSettable(*element)) {
        return std::nullopt;
    }
    if (containsSecure(*role) || containsSecure(field_.subrole(*element).value_or(""))) {
        return std::nullopt;
    }
    const auto before = core::utf8OffsetForUtf16Offset(*value, selection->location);
    const auto after = core::utf8OffsetForUtf16Offset(*value, selection->end());
    if (!before || !after) {
        return std::nullopt;
    }
    return Target{*application,
                  *element,
                  *value,
                  *selection,
                  core::lastGraphemes(value->substr(0, *before), kPolishContextCharacters),
                  core::truncateGraphemes(value->substr(*after), kPolishContextCharacters)};
}

void PostDictationPolishCoordinator::beginVoiceSession() {
    if (!hooks_.isEnabled || !hooks_.isEnabled()) {
        return;
    }
    ++generation_;
    cancelRun();
    target_.reset();
    publishResult(std::nullopt);
    if (!apiKey()) {
        publishStatus(PostDictationPolishState::failed, kMissingKey);
        return;
    }
    auto target = captureTarget();
    if (!target) {
        publishStatus(PostDictationPolishState::skipped, kUnsupportedTarget);
        return;
    }
    ++generation_;
    target_ = std::move(target);
    publishStatus(PostDictationPolishState::waitingForText, kRecording);
}

void PostDictationPolishCoordinator::finishVoiceSession() {
    if (!hooks_.isEnabled || !hooks_.isEnabled() || !target_) {
        return;
    }
    publishStatus(PostDictationPolishState::waitingForText, kWaitingForText);
    cancelRun();
    auto run = std::make_shared<Run>();
    run->target = *target_;
    run->generation = generation_;
    run->deadline = main_.clock().monotonicNow() + kWaitLimit;
    run_ = run;
    round(run);
}

bool PostDictationPolishCoordinator::isTargetFocused(const Target& target) {
    const auto application = field_.frontmostApplication();
    if (!application || application->processId != target.application.processId) {
        return false;
    }
    const auto element = field_.focusedElement(application->processId);
    return element && *element == target.element;
}

void PostDictationPolishCoordinator::round(const std::shared_ptr<Run>& run) {
    if (run->cancelled) {
        return;
    }
    if (main_.clock().monotonicNow() >= run->deadline) {
        end(run, PostDictationPolishState::skipped, kTimeout);
        return;
    }
    if (!current(run)) {
        return;
    }
    if (!hooks_.isEnabled()) {
        end(run, PostDictationPolishState::skipped, kTargetChanged);
        return;
    }
    const auto next = [this, run] {
        run->nextRound =
            core::ScheduledTask(main_, main_.postAfter(kPollInterval, [this, run] { round(run); }));
    };
    // The field is read on the worker; the decision is taken back here.
    std::weak_ptr<bool> alive = alive_;
    worker_.post([this, run, alive, next] {
        if (!alive.lock() || run->cancelled) {
            return;
        }
        Snapshot snapshot;
        snapshot.focused = isTargetFocused(run->target);
        if (snapshot.focused) {
            snapshot.value = field_.value(run->target.element);
            snapshot.selection = field_.selectedRange(run->target.element);
        }
        main_.post([this, run, alive, next, snapshot] {
            if (!alive.lock() || !current(run)) {
                return;
            }
            if (!snapshot.focused || !snapshot.value) {
                end(run, PostDictationPolishState::skipped, kTargetChanged);
                return;
            }
            const auto& value = *snapshot.value;
            if (sameText(value, run->target.originalText)) {
                run->lastValue.reset();
                run->lastChange.reset();
                run->lastChangeAt.reset();
                next();
                return;
            }
            const auto change =
                dictatedChange(run->target.originalText, value, run->target.originalSelection);
            if (!change || change->newText.empty() ||
                core::graphemeCount(change->newText) > kMaximumDictation) {
                end(run, PostDictationPolishState::skipped, kRangeUnavailable);
                return;
            }
            const auto now = main_.clock().monotonicNow();
            if (!run->lastValue || !sameText(*run->lastValue, value)) {
                run->lastValue = value;
                run->lastChange = change;
                run->lastChangeAt = now;
                publishStatus(PostDictationPolishState::waitingForStability, kWaitingForStability);
                next();
                return;
            }
            if (now - *run->lastChangeAt < kStableAfter) {
                next();
                return;
            }
            if (!snapshot.selection || snapshot.selection->length != 0 ||
                snapshot.selection->location != run->lastChange->newRange.end()) {
                end(run, PostDictationPolishState::skipped, kTargetChanged);
                return;
            }
            requestPolish(run);
        });
    });
}

void PostDictationPolishCoordinator::requestPolish(const std::shared_ptr<Run>& run) {
    const auto key = apiKey();
    if (!key) {
        end(run, PostDictationPolishState::failed, kMissingKey);
        return;
    }
    publishStatus(PostDictationPolishState::requesting, kRequesting);
    DeepSeekPolishInput input{
        run->target.application.name,
        run->target.application.bundleIdentifier,
        run->target.contextBefore,
        run->target.contextAfter,
        run->lastChange->newText,
        hooks_.enabledTerms ? hooks_.enabledTerms() : std::vector<ProgrammingTerm>{}};
    std::weak_ptr<bool> alive = alive_;
    run->request = hooks_.polish(
        input, *key, [this, alive, run](std::optional<std::string> refined, std::exception_ptr) {
            if (!alive.lock()) {
                return;
            }
            if (!refined) {
                end(run, PostDictationPolishState::failed, kRequestFailed);
                return;
            }
            applyResult(run, *refined);
        });
}

void PostDictationPolishCoordinator::applyResult(const std::shared_ptr<Run>& run,
                                                 const std::string& refined) {
    if (!current(run)) {
        return;
    }
    if (!hooks_.isEnabled()) {
        end(run, PostDictationPolishState::skipped, kTargetChanged);
        return;
    }
    enum class Outcome { targetChanged, completed, writeFailed };
    std::weak_ptr<bool> alive = alive_;
    worker_.post([this, alive, run, refined] {
        if (!alive.lock() || run->cancelled) {
            return;
        }
        const auto& target = run->target;
        const auto& currentText = *run->lastValue;
        const auto range = run->lastChange->newRange;
        Outcome outcome = Outcome::completed;
        const auto value = isTargetFocused(target) ? field_.value(target.element) : std::nullopt;
        const auto selection = value ? field_.selectedRange(target.element) : std::nullopt;
        if (!value || !sameText(*value, currentText) || !selection || selection->length != 0 ||
            selection->location != range.end()) {
            outcome = Outcome::targetChanged;
        } else {
            const auto text16 = core::toUtf16(currentText);
            const auto expected = core::fromUtf16(text16.substr(0, range.location)) + refined +
                                  core::fromUtf16(text16.substr(range.end()));
            const bool selected = field_.setSelectedRange(target.element, range);
            const bool written = selected && field_.setSelectedText(target.element, refined);
            const auto after = written ? field_.value(target.element) : std::nullopt;
            if (!after || !sameText(*after, expected)) {
                outcome = Outcome::writeFailed;
                // Leave no dictation selected for the next keystroke to replace: while the
                // field still holds it, the caret goes back after it.
                if (selected) {
                    const auto now = field_.value(target.element);
                    if (now && sameText(*now, currentText)) {
                        field_.setSelectedRange(target.element, {range.end(), 0});
                    }
                }
            }
        }
        main_.post([this, alive, run, refined, outcome] {
            if (!alive.lock()) {
                return;
            }
            switch (outcome) {
                case Outcome::targetChanged:
                    end(run, PostDictationPolishState::skipped, kTargetChanged);
                    break;
                case Outcome::completed:
                    end(run, PostDictationPolishState::completed, kCompleted);
                    break;
                case Outcome::writeFailed:
                    // Only the current run offers its text for copying.
                    if (current(run)) {
                        publishResult(refined);
                    }
                    end(run, PostDictationPolishState::skipped, kResultAvailable);
                    break;
            }
        });
    });
}

void PostDictationPolishCoordinator::stop(bool publishReadyStatus) {
    ++generation_;
    cancelRun();
    target_.reset();
    publishResult(std::nullopt);
    if (publishReadyStatus) {
        publishStatus(PostDictationPolishState::idle, kReady);
    }
}

}  // namespace farvox::ai
