/*
 * Runs two jobs that finish later: storing a captured keyboard shortcut and learning a focus
 * target after a countdown. Both end in an engine callback that writes the resulting ID into the
 * step. Each job has a generation counter, and raising it makes earlier callbacks stale. A stale
 * callback may still edit the step it was started for, found by macro ID and step ID, but it
 * leaves the page's progress fields to the newer job.
 */
#include <chrono>
#include <utility>

#include "ParlivoMacroFarvox/MacroPageModel.h"
#include "ParlivoMacroFarvox/MacroPageModelInternal.h"

// What the macro page records: a keyboard shortcut taken by a step's recorder, and a focus target
// learned after the countdown.
namespace farvox::macrofarvox {

using detail::lowerUuid;

namespace {

constexpr auto kLearningTick = std::chrono::seconds{1};

}  // namespace

// MARK: keyboard-shortcut steps

std::optional<macro::RecordedKeyboardShortcut> MacroPageModel::recordedShortcut(
    const macro::MacroStep& step) const {
    const auto& key = step.parameters.shortcutProfileKey;
    if (!key) {
        return std::nullopt;
    }
    // A key whose shortcut is no longer stored gives the same answer as a step without a key.
    for (const auto& shortcut : engine_.shortcuts()) {
        if (shortcut.id == *key) {
            return shortcut;
        }
    }
    return std::nullopt;
}

void MacroPageModel::beginShortcutCapture(const std::string& stepID) {
    state_.shortcutCaptureFailureKey.reset();
    // Beginning again on the step that is already armed changes nothing but the failure message.
    // Another step, or one still saving, starts a new generation: if step A saves under 4 and B
    // begins, the counter becomes 5, and A's callback sees 4 and leaves B armed.
    if (state_.shortcutCaptureStepID != stepID || state_.isSavingCapturedShortcut) {
        state_.shortcutCaptureStepID = stepID;
        state_.isSavingCapturedShortcut = false;
        ++captureGeneration_;
    }
    notify();
}

bool MacroPageModel::isShortcutCaptureArmed(const std::string& stepID) const {
    return state_.shortcutCaptureStepID == stepID && !state_.isSavingCapturedShortcut;
}

// Stays true while the captured key is being saved, when isShortcutCaptureArmed has already turned
// false.
bool MacroPageModel::isShortcutCaptureWaiting(const std::string& stepID) const {
    return state_.shortcutCaptureStepID == stepID;
}

// Raises the generation so that a save still under way cannot clear a later recording. It does not
// notify; the caller does that.
void MacroPageModel::endShortcutCapture() {
    state_.shortcutCaptureStepID.reset();
    state_.isSavingCapturedShortcut = false;
    ++captureGeneration_;
}

bool MacroPageModel::isKeySharedWithAnotherMacro(const std::string& key) const {
    for (const auto& macro : engine_.macros()) {
        // The stored copy of the draft is skipped, or a step's own key would count as shared. Both
        // kinds of profile key are compared, so one check serves shortcuts and focus targets.
        if (state_.draft && macro.macroID == state_.draft->macroID) {
            continue;
        }
        for (const auto& step : macro.steps) {
            if (step.parameters.shortcutProfileKey == key ||
                step.parameters.localProfileKey == key) {
                return true;
            }
        }
    }
    return false;
}

std::string MacroPageModel::displayNameForStep(std::size_t index) const {
    // The index counts from zero and the name from one: index 2 in a macro named "Demo" gives
    // "Demo - 3".
    return (state_.draft ? state_.draft->name : std::string("Macro")) + " - " +
           std::to_string(index + 1);
}

void MacroPageModel::saveCapturedShortcut(const FarvoxKeyboardShortcut& shortcut,
                                          const std::string& stepID, std::size_t stepIndex) {
    if (!isShortcutCaptureArmed(stepID)) {
        // A late delivery for a recording that ended or moved elsewhere.
        return;
    }
    std::string id;
    if (const auto* step = draftStep(stepID)) {
        const auto& key = step->parameters.shortcutProfileKey;
        // A key used by this macro alone is kept, so recording again saves under the same ID. A
        // key that another macro uses is left alone and a new ID is made, or that macro's shortcut
        // would change too.
        if (key && !key->empty() && !isKeySharedWithAnotherMacro(*key)) {
            id = *key;
        }
    }
    if (id.empty()) {
        id = "shortcut." + lowerUuid();
    }
    std::optional<std::string> macroID;
    if (state_.draft) {
        macroID = state_.draft->macroID;
    }
    const auto displayName = displayNameForStep(stepIndex);
    // The key is taken: the recorder lets the keyboard go while the step keeps waiting.
    state_.isSavingCapturedShortcut = true;
    // Taken before the call and captured by value, so the callback can tell whether its recording
    // is still the current one.
    const auto generation = captureGeneration_;
    notify();
    engine_.saveShortcut(
        id, displayName, shortcut,
        guard_.wrap([this, macroID, stepID,
                     generation](std::optional<macro::RecordedKeyboardShortcut> recorded) {
            if (recorded && macroID) {
                // The step is found by IDs, not by stepIndex, because steps may be moved or
                // removed while the save runs. A failed save leaves the parameters as they were
                // and only ends the waiting.
                applyStepEdit(*macroID, stepID, [&](macro::MacroParameters& parameters) {
                    parameters = macro::MacroParameters{};
                    parameters.shortcutProfileKey = recorded->id;
                });
            }
            if (generation == captureGeneration_) {
                state_.shortcutCaptureStepID.reset();
                state_.isSavingCapturedShortcut = false;
            }
            notify();
        }));
}

void MacroPageModel::showShortcutCaptureFailure(FarvoxShortcutCaptureStartFailure failure) {
    state_.shortcutCaptureFailureKey =
        failure == FarvoxShortcutCaptureStartFailure::accessibilityPermissionRequired
            ? "macro.shortcut.capture_permission"
            : "macro.shortcut.capture_unavailable";
    // Ends the recording but keeps the failure key just set; the next beginShortcutCapture clears
    // it.
    endShortcutCapture();
    notify();
}

void MacroPageModel::useRecordedShortcut(const std::string& shortcutID, const std::string& stepID) {
    if (!state_.draft) {
        return;
    }
    applyStepEdit(state_.draft->macroID, stepID, [&](macro::MacroParameters& parameters) {
        parameters = macro::MacroParameters{};
        parameters.shortcutProfileKey = shortcutID;
    });
}

// MARK: focus steps

std::optional<macro::LearnedFocusProfile> MacroPageModel::learnedFocusProfile(
    const macro::MacroStep& step) const {
    const auto& key = step.parameters.localProfileKey;
    if (!key) {
        return std::nullopt;
    }
    for (const auto& profile : engine_.focusProfiles()) {
        if (profile.id == *key) {
            return profile;
        }
    }
    return std::nullopt;
}

// Cancels the pending tick, and the raised generation also disarms a tick or engine answer that
// arrives anyway. The learning fields of state_ are not reset here.
void MacroPageModel::cancelLearning() {
    learningTask_.cancel();
    learning_.reset();
    ++learningGeneration_;
}

void MacroPageModel::startFocusLearning(const std::string& stepID, std::size_t stepIndex) {
    if (!isValidIndex(stepIndex)) {
        return;
    }
    const auto* step = draftStep(stepID);
    if (step == nullptr) {
        return;
    }
    // Must come before learningGeneration_ is read, since it raises the counter and the new
    // learning has to carry the new number.
    cancelLearning();
    Learning learning;
    learning.generation = learningGeneration_;
    const auto& key = step->parameters.localProfileKey;
    if (key && !key->empty() && !isKeySharedWithAnotherMacro(*key)) {
        learning.key = *key;
        // Set only when the key is reused; it stays empty if no stored profile has that key any
        // more.
        learning.replacing = learnedFocusProfile(*step);
    } else {
        learning.key = "focus." + lowerUuid();
    }
    learning.displayName = displayNameForStep(stepIndex);
    learning.bundleIdentifier = step->parameters.bundleIdentifier.value_or(std::string());
    learning.macroID = state_.draft->macroID;
    learning.stepID = stepID;
    learning_ = std::move(learning);
    state_.learningStepID = stepID;
    countDown(learningGeneration_, kLearningCountdownSeconds);
}

// Handles one second per call and schedules the next. Started with 3, it shows 3, 2 and 1, and the
// call with 0 begins learning three ticks after the start.
void MacroPageModel::countDown(std::uint64_t generation, int remaining) {
    if (generation != learningGeneration_ || !learning_) {
        return;
    }
    if (remaining == 0) {
        learningTask_ = core::ScheduledTask();
        // Moved out and cleared before learning begins, so learning_ is set only during the
        // countdown. The generation stays the same, which keeps the engine's answer current.
        auto learning = std::move(*learning_);
        learning_.reset();
        return learn(std::move(learning));
    }
    state_.learningCountdown = remaining;
    notify();
    learningTask_ = core::ScheduledTask(
        scheduler_, scheduler_.postAfter(kLearningTick, guard_.wrap([this, generation, remaining] {
            countDown(generation, remaining - 1);
        })));
}

void MacroPageModel::learn(Learning learning) {
    const auto generation = learning.generation;
    engine_.learnFocus(
        learning.key, learning.displayName, learning.bundleIdentifier, learning.replacing,
        guard_.wrap([this, generation, macroID = learning.macroID,
                     stepID = learning.stepID](std::optional<macro::LearnedFocusProfile> learned) {
            if (learned) {
                applyStepEdit(macroID, stepID, [&](macro::MacroParameters& parameters) {
                    // Only the profile key changes, so the step keeps its application. A captured
                    // shortcut, by contrast, replaces all parameters.
                    parameters.localProfileKey = learned->id;
                });
            }
            if (generation == learningGeneration_) {
                state_.learningStepID.reset();
                state_.learningCountdown = 0;
            }
            notify();
        }));
}

void MacroPageModel::testLearnedFocus(const std::string& stepID) {
    const auto* step = draftStep(stepID);
    if (step == nullptr) {
        return;
    }
    if (const auto profile = learnedFocusProfile(*step)) {
        engine_.testFocus(*profile, {});
    }
}

}  // namespace farvox::macrofarvox
