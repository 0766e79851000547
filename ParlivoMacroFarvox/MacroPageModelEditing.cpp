/*
 * Changes the open draft by running a small function on a copy of it, through applyDraftEdit,
 * which records the previous draft for undo and notifies when the copy really differs. The step
 * methods check the draft and index first and then hand over such a function. Undo and
 * synchronizeDraftWithSelection replace the draft directly instead, so they add no edit to the
 * history. Everything stays in memory until the draft is saved.
 */
#include <algorithm>
#include <utility>

#include "ParlivoMacroFarvox/MacroPageModel.h"
#include "ParlivoMacroFarvox/MacroPageModelInternal.h"
#include "platform/core/Text.h"

// The macro page's draft editing: the edit protocol with its undo history, the steps' list and
// their parameters.
namespace farvox::macrofarvox {

using detail::currentSchema;
using detail::lowerUuid;

// MARK: draft editing

bool MacroPageModel::isValidIndex(std::size_t index) const {
    // True also means that a draft exists, so callers may dereference state_.draft right after it.
    return state_.draft && index < state_.draft->steps.size();
}

const macro::MacroStep* MacroPageModel::draftStep(const std::string& stepID) const {
    if (!state_.draft) {
        return nullptr;
    }
    const auto& steps = state_.draft->steps;
    // The pointer refers into the draft's own step list, so it must not be kept across an edit, an
    // undo or the opening of another macro.
    const auto found = std::find_if(steps.begin(), steps.end(),
                                    [&](const auto& step) { return step.stepID == stepID; });
    return found == steps.end() ? nullptr : &*found;
}

void MacroPageModel::applyDraftEdit(const std::function<void(macro::MacroDefinition&)>& change) {
    if (!state_.draft) {
        return;
    }
    auto copy = *state_.draft;
    change(copy);
    // An edit that changes nothing leaves no undo step and sends no notification. Callers that
    // also change other state must therefore notify on their own.
    if (copy == *state_.draft) {
        return;
    }
    // The exchange installs the edited copy and passes the draft it replaced to the history in one
    // step.
    state_.editHistory.record(std::exchange(*state_.draft, std::move(copy)));
    notify();
}

void MacroPageModel::applyStepEdit(const std::string& macroID, const std::string& stepID,
                                   const std::function<void(macro::MacroParameters&)>& change) {
    // A change meant for a macro that is no longer open is dropped. An unknown step ID is harmless
    // too: the copy stays equal and applyDraftEdit ignores it.
    if (!state_.draft || state_.draft->macroID != macroID) {
        return;
    }
    applyDraftEdit([&](macro::MacroDefinition& draft) {
        for (auto& step : draft.steps) {
            if (step.stepID == stepID) {
                change(step.parameters);
                return;
            }
        }
    });
}

bool MacroPageModel::offersStep(macro::MacroAction action) const {
    return action != macro::MacroAction::runShortcut || engine_.canRunSystemShortcuts();
}

void MacroPageModel::addStep(macro::MacroAction action) {
    if (!state_.draft || !offersStep(action)) {
        return;
    }
    using macro::MacroAction;
    // Makes the profile keys of this step unique, so two steps of the same kind never share a
    // focus or shortcut profile. The step ID gets a UUID of its own below.
    const auto key = lowerUuid();
    macro::MacroParameters parameters;
    switch (action) {
        case MacroAction::openApplication:
            parameters.bundleIdentifier = defaultApplicationBundleIdentifier();
            break;
        case MacroAction::openURL:
            parameters.urlString = "https://";
            break;
        case MacroAction::waitForApplication:
            parameters.bundleIdentifier = suggestedApplicationBundleIdentifier();
            parameters.state = macro::ApplicationWaitState::frontmostWindow;
            break;
        case MacroAction::focusLearnedTarget:
            parameters.bundleIdentifier = suggestedApplicationBundleIdentifier();
            parameters.localProfileKey = "focus." + key;
            break;
        case MacroAction::sendKeyboardShortcut:
            parameters.shortcutProfileKey = "shortcut." + key;
            break;
        case MacroAction::runShortcut:
        case MacroAction::runMacro:
            break;
        case MacroAction::builtInAction:
            parameters.builtInAction = macro::BuiltInAction::escape;
            break;
    }
    // Adding one of these actions raises the draft to the current schema version; the other
    // actions leave the version as it was.
    const bool needsCurrentSchema = action == MacroAction::openURL ||
                                    action == MacroAction::runShortcut ||
                                    action == MacroAction::runMacro;
    applyDraftEdit([&](macro::MacroDefinition& draft) {
        if (needsCurrentSchema) {
            draft.schemaVersion = currentSchema();
        }
        // The parameters are moved out, which is fine because applyDraftEdit runs the function
        // only once.
        draft.steps.push_back(
            macro::MacroStep{"step-" + lowerUuid(), action, std::nullopt, std::move(parameters)});
    });
}

void MacroPageModel::moveStep(std::size_t index, int offset) {
    if (!isValidIndex(index)) {
        return;
    }
    // Computed in a signed type: index 0 with offset -1 gives -1 and is refused, where an unsigned
    // sum would wrap to a huge index.
    const auto target = static_cast<long long>(index) + offset;
    if (target < 0 || target >= static_cast<long long>(state_.draft->steps.size())) {
        return;
    }
    applyDraftEdit([&](macro::MacroDefinition& draft) {
        // The two steps trade places and those between them stay: in A B C, moving index 0 by 2
        // gives C B A.
        std::swap(draft.steps[index], draft.steps[static_cast<std::size_t>(target)]);
    });
}

bool MacroPageModel::moveStep(const std::vector<std::string>& droppedTexts,
                              const std::string& ontoStepID) {
    if (droppedTexts.empty()) {
        return false;
    }
    const auto& dragged = droppedTexts.front();
    // Dropping a step onto itself counts as handled, but changes nothing.
    if (dragged == ontoStepID) {
        return true;
    }
    applyDraftEdit([&](macro::MacroDefinition& draft) {
        auto& steps = draft.steps;
        const auto byID = [&](const std::string& id) {
            return std::find_if(steps.begin(), steps.end(),
                                [&](const auto& step) { return step.stepID == id; });
        };
        const auto from = byID(dragged);
        const auto onto = byID(ontoStepID);
        if (from == steps.end() || onto == steps.end()) {
            return;
        }
        // Taken before the erase shifts the list, so the moved step ends at the index the target
        // had. In A B C D, dropping A onto C gives B C A D, and dropping D onto B gives A D B C.
        // Dropping onto the last step makes the index equal to the shortened size, which appends.
        const auto target = static_cast<std::size_t>(onto - steps.begin());
        auto moved = std::move(*from);
        steps.erase(from);
        steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(std::min(target, steps.size())),
                     std::move(moved));
    });
    return true;
}

void MacroPageModel::forgetStep(const std::string& stepID) {
    state_.expandedApplicationStepIDs.erase(stepID);
    state_.expandedSystemShortcutStepIDs.erase(stepID);
    state_.systemShortcutSearchTextByStepID.erase(stepID);
    state_.expandedNestedMacroStepIDs.erase(stepID);
    state_.nestedMacroSearchTextByStepID.erase(stepID);
}

void MacroPageModel::removeStep(std::size_t index) {
    if (!isValidIndex(index)) {
        return;
    }
    // Copied because the erase below destroys the step, while its ID is needed for the clean-up
    // before it. An undo brings the step back, but not its expanded rows or search texts.
    const auto stepID = state_.draft->steps[index].stepID;
    forgetStep(stepID);
    if (state_.shortcutCaptureStepID == stepID) {
        // Its recorder goes with it: the keyboard is let go and undo brings no recording back.
        endShortcutCapture();
    }
    applyDraftEdit([&](macro::MacroDefinition& draft) {
        draft.steps.erase(draft.steps.begin() + static_cast<std::ptrdiff_t>(index));
    });
    notify();
}

std::string MacroPageModel::draftName() const {
    return state_.draft ? state_.draft->name : std::string();
}

void MacroPageModel::setDraftName(const std::string& name) {
    if (!state_.draft) {
        return;
    }
    // Cut before the comparison in applyDraftEdit: typing one more character at the end of a name
    // already at the limit yields the same name, so no undo step is made.
    auto cut = core::truncateGraphemes(name, kMacroNameLength);
    applyDraftEdit([&](macro::MacroDefinition& draft) { draft.name = std::move(cut); });
}

std::string MacroPageModel::urlText(std::size_t index) const {
    if (!isValidIndex(index)) {
        return {};
    }
    return state_.draft->steps[index].parameters.urlString.value_or(std::string());
}

void MacroPageModel::setURLText(const std::string& text, std::size_t index) {
    if (!isValidIndex(index)) {
        return;
    }
    applyDraftEdit([&](macro::MacroDefinition& draft) {
        draft.schemaVersion = currentSchema();
        draft.steps[index].parameters.urlString = text;
    });
}

void MacroPageModel::setPresetApplication(const FarvoxPresetApplication& preset,
                                          const std::string& stepID, std::size_t index) {
    if (isValidIndex(index)) {
        applyDraftEdit([&](macro::MacroDefinition& draft) {
            draft.steps[index].parameters.bundleIdentifier = std::string(preset.bundleIdentifier);
        });
    }
    // Outside the edit, so the list closes even when the chosen application was already set. In
    // that case applyDraftEdit stays silent, which is why notify follows here.
    state_.expandedApplicationStepIDs.erase(stepID);
    notify();
}

void MacroPageModel::chooseOtherApplication(std::size_t index) {
    if (!chooseApplication_) {
        return;
    }
    const auto chosen = chooseApplication_();
    // The index is checked only after the chooser has returned, against the draft as it is then.
    // No choice or an empty one leaves the step alone.
    if (!chosen || chosen->empty() || !isValidIndex(index)) {
        return;
    }
    applyDraftEdit([&](macro::MacroDefinition& draft) {
        draft.steps[index].parameters.bundleIdentifier = *chosen;
    });
}

void MacroPageModel::setBuiltInAction(macro::BuiltInAction action, std::size_t index) {
    if (!isValidIndex(index)) {
        return;
    }
    applyDraftEdit([&](macro::MacroDefinition& draft) {
        draft.steps[index].parameters.builtInAction = action;
    });
}

void MacroPageModel::undoLastEdit() {
    if (!state_.draft) {
        return;
    }
    // Looked up by the draft's macro ID, so undo never brings in a state of another macro. The
    // draft is assigned directly because applyDraftEdit would record the undo as a new edit.
    if (auto previous = state_.editHistory.popLast(state_.draft->macroID)) {
        state_.draft = std::move(*previous);
        notify();
    }
}

void MacroPageModel::synchronizeDraftWithSelection() {
    if (state_.draft && state_.selectedMacroID == state_.draft->macroID) {
        if (const auto* stored = storedMacro(state_.draft->macroID)) {
            if (*stored != *state_.draft || !state_.pendingBindingChanges.empty()) {
                // Unsaved edits or binding changes: the working copy stays.
                return notify();
            }
            seedEditHistory(*state_.draft);
            return notify();
        }
    }
    // Reached when the draft belongs to another macro than the selected one, when there is no
    // draft, or when the library no longer holds the draft's macro. The stored selection is tried
    // first.
    if (state_.selectedMacroID) {
        if (const auto* stored = storedMacro(*state_.selectedMacroID)) {
            openMacro(macro::MacroDefinition(*stored));
            return notify();
        }
    }
    const auto& macros = engine_.macros();
    // Nothing selected can be opened, so the first macro takes its place. With an empty library,
    // selection and draft are cleared together.
    if (macros.empty()) {
        state_.selectedMacroID.reset();
        state_.draft.reset();
    } else {
        openMacro(macro::MacroDefinition(macros.front()));
    }
    notify();
}

}  // namespace farvox::macrofarvox
