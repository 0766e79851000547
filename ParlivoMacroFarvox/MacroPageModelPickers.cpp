/*
 * Feeds the pickers in the step editors and carries out what is chosen in them. The step queries
 * build a fresh result on each call from the step's parameters, the engine's current lists and the
 * step's own search text in state_. The setters change the expanded sets and search texts, which
 * are keyed by step ID, and then notify. A choice runs in a fixed order: rewrite the step's
 * parameters through applyDraftEdit, close the picker, then notify, so that listeners see the new
 * target and the closed picker together.
 */
#include <algorithm>
#include <map>
#include <set>

#include "ParlivoMacroFarvox/MacroPageModel.h"
#include "ParlivoMacroFarvox/MacroPageModelInternal.h"
#include "platform/core/Text.h"

// The pickers of the macro page's steps: the application of an open, wait or focus step, the
// Shortcut of a Shortcuts step and the macro of a nested-macro step.
namespace farvox::macrofarvox {

using detail::currentSchema;

namespace {

// Preferred by defaultApplicationBundleIdentifier whenever it is installed, ahead of the order of
// the preset table.
constexpr std::string_view kCodexBundleIdentifier = "com.openai.codex";

using StepIDs = std::set<std::string, std::less<>>;
using TextByStepID = std::map<std::string, std::string, std::less<>>;

void markExpanded(StepIDs& expanded, const std::string& stepID, bool isExpanded) {
    if (isExpanded) {
        expanded.insert(stepID);
    } else {
        expanded.erase(stepID);
    }
}

// Uses find rather than operator[], so asking for a step that has never been searched adds no
// entry. Such a step reads as an empty search.
std::string textOf(const TextByStepID& texts, const std::string& stepID) {
    const auto found = texts.find(stepID);
    return found == texts.end() ? std::string() : found->second;
}

// An empty search lists every entry; otherwise the name or the identifier holds the search.
bool matchesSearch(const std::string& search, const std::string& name,
                   const std::string& identifier) {
    return search.empty() || core::containsFolded(name, search) ||
           core::containsFolded(identifier, search);
}

// A choice made in a step's picker closes the picker and clears its search.
void closePicker(StepIDs& expanded, TextByStepID& searchTexts, const std::string& stepID) {
    // The entry stays with an empty text instead of being removed; textOf answers the same for
    // both.
    searchTexts[stepID] = std::string();
    expanded.erase(stepID);
}

// A step given another target starts again from empty parameters under the current schema.
macro::MacroParameters& freshParameters(macro::MacroDefinition& draft, std::size_t stepIndex) {
    // The caller must have checked stepIndex, since operator[] below does no bounds check. The
    // returned reference points into draft.steps and holds only until that vector changes size.
    draft.schemaVersion = currentSchema();
    auto& parameters = draft.steps[stepIndex].parameters;
    // Resetting the whole struct keeps values of the former target, such as its identifier or
    // name, from lingering beside the new ones.
    parameters = macro::MacroParameters{};
    return parameters;
}

}  // namespace

// MARK: applications

std::vector<FarvoxPresetApplication> MacroPageModel::installedPresetApplications() const {
    std::vector<FarvoxPresetApplication> installed;
    for (const auto& preset : presetApplications()) {
        // A preset counts as installed when the lookup finds a name for its identifier. The
        // table's order is kept, and defaultApplicationBundleIdentifier relies on it when it takes
        // the first entry.
        if (applications_.installedApplicationName(std::string(preset.bundleIdentifier))) {
            installed.push_back(preset);
        }
    }
    return installed;
}

std::optional<std::string> MacroPageModel::applicationDisplayName(
    const std::string& bundleIdentifier) const {
    // The presets are asked first, so a preset has its display name even where it is not
    // installed, and the preset's name wins over the one the system reports.
    for (const auto& preset : presetApplications()) {
        if (preset.bundleIdentifier == bundleIdentifier) {
            return std::string(preset.displayName);
        }
    }
    return applications_.installedApplicationName(bundleIdentifier);
}

std::string MacroPageModel::defaultApplicationBundleIdentifier() const {
    const auto installed = installedPresetApplications();
    if (std::any_of(installed.begin(), installed.end(), [](const auto& preset) {
            return preset.bundleIdentifier == kCodexBundleIdentifier;
        })) {
        return std::string(kCodexBundleIdentifier);
    }
    // The result is empty when no preset is installed, so callers must be ready for an empty
    // identifier.
    return installed.empty() ? std::string() : std::string(installed.front().bundleIdentifier);
}

std::string MacroPageModel::suggestedApplicationBundleIdentifier() const {
    if (state_.draft) {
        const auto& steps = state_.draft->steps;
        // Walks from the last step to the first, so the most recently placed application is
        // suggested. With steps holding "com.apple.Safari", then blanks, then no identifier, the
        // last two are passed over and "com.apple.Safari" is returned.
        for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
            if (const auto& identifier = step->parameters.bundleIdentifier) {
                auto trimmed = core::trimWhiteSpace(*identifier);
                if (!trimmed.empty()) {
                    return trimmed;
                }
            }
        }
    }
    return defaultApplicationBundleIdentifier();
}

bool MacroPageModel::isApplicationPickerExpanded(const std::string& stepID) const {
    return state_.expandedApplicationStepIDs.contains(stepID);
}

void MacroPageModel::setApplicationPickerExpanded(const std::string& stepID, bool expanded) {
    markExpanded(state_.expandedApplicationStepIDs, stepID, expanded);
    notify();
}

// MARK: Shortcuts steps

MacroPageModel::SystemShortcutStep MacroPageModel::systemShortcutStep(
    const macro::MacroStep& step) const {
    SystemShortcutStep result;
    result.identifier = step.parameters.shortcutIdentifier.value_or(std::string());
    // The list is used twice: first to resolve the selected shortcut, then to filter by the
    // search. The selected one may therefore be missing from filteredShortcuts while still being
    // available.
    const auto& listed = engine_.systemShortcuts();
    const auto match = std::find_if(listed.begin(), listed.end(), [&](const auto& shortcut) {
        return shortcut.identifier == result.identifier;
    });
    result.isAvailable = match != listed.end();
    if (result.isAvailable) {
        // The listed name comes first, so a shortcut renamed since it was chosen shows its present
        // name. The name saved in the step serves only when the list no longer holds the
        // identifier.
        result.title = match->name;
    } else if (step.parameters.shortcutName) {
        result.title = *step.parameters.shortcutName;
    } else {
        result.title = localizedString("macro.system_shortcut.not_selected");
    }
    result.canRunHere = engine_.canRunSystemShortcuts();
    // The comparison is by identifier, not by step, so two steps that use the same shortcut both
    // show as testing.
    result.isTesting = engine_.testingSystemShortcutIdentifier() == result.identifier;
    const auto search = systemShortcutSearchText(step.stepID);
    for (const auto& shortcut : listed) {
        if (matchesSearch(search, shortcut.name, shortcut.identifier)) {
            result.filteredShortcuts.push_back(shortcut);
        }
    }
    return result;
}

bool MacroPageModel::isSystemShortcutPickerExpanded(const std::string& stepID) const {
    return state_.expandedSystemShortcutStepIDs.contains(stepID);
}

void MacroPageModel::setSystemShortcutPickerExpanded(const std::string& stepID, bool expanded) {
    markExpanded(state_.expandedSystemShortcutStepIDs, stepID, expanded);
    notify();
}

std::string MacroPageModel::systemShortcutSearchText(const std::string& stepID) const {
    return textOf(state_.systemShortcutSearchTextByStepID, stepID);
}

void MacroPageModel::setSystemShortcutSearchText(const std::string& stepID,
                                                 const std::string& text) {
    state_.systemShortcutSearchTextByStepID[stepID] = text;
    notify();
}

void MacroPageModel::chooseSystemShortcut(const macro::MacOSShortcut& shortcut,
                                          std::size_t stepIndex, const std::string& stepID) {
    // A stale index skips the edit but still closes the picker below.
    if (isValidIndex(stepIndex)) {
        applyDraftEdit([&](macro::MacroDefinition& draft) {
            auto& parameters = freshParameters(draft, stepIndex);
            // The identifier is what finds the shortcut again; the name is kept so that
            // systemShortcutStep has a title if the shortcut disappears from the list.
            parameters.shortcutIdentifier = shortcut.identifier;
            parameters.shortcutName = shortcut.name;
        });
    }
    closePicker(state_.expandedSystemShortcutStepIDs, state_.systemShortcutSearchTextByStepID,
                stepID);
    notify();
}

void MacroPageModel::testSelectedSystemShortcut(const std::string& identifier) {
    // The outcome is not handled here. While a test runs, systemShortcutStep reads its identifier
    // back from the engine.
    engine_.testSystemShortcut(identifier, {});
}

void MacroPageModel::refreshSystemShortcutList() {
    engine_.refreshSystemShortcuts(true, {});
}

// MARK: nested-macro steps

bool MacroPageModel::isNestedMacroCandidate(const macro::MacroDefinition& macro) const {
    // Keeps the macro being edited out of its own list of choices. The comparison is by ID, so the
    // stored copy is recognised even when the draft has been renamed. Without a draft every macro
    // qualifies.
    return !state_.draft || state_.draft->macroID != macro.macroID;
}

MacroPageModel::NestedMacroStep MacroPageModel::nestedMacroStep(
    const macro::MacroStep& step) const {
    NestedMacroStep result;
    result.nestedMacroID = step.parameters.nestedMacroID.value_or(std::string());
    // A step with nothing chosen looks up an empty ID. The title then follows the same order as
    // for Shortcuts: the stored macro's current name, the name saved in the step, the "not
    // selected" text.
    if (const auto* stored = storedMacro(result.nestedMacroID)) {
        result.resolvedMacro = *stored;
        result.title = stored->name;
    } else if (step.parameters.nestedMacroName) {
        result.title = *step.parameters.nestedMacroName;
    } else {
        result.title = localizedString("macro.nested.not_selected");
    }
    const auto search = nestedMacroSearchText(step.stepID);
    for (const auto& macro : engine_.macros()) {
        if (!isNestedMacroCandidate(macro)) {
            continue;
        }
        // Filled before the search is applied, so the two lists tell "nothing to choose from"
        // apart from "nothing matches". With three macros, one of them the draft, and a search
        // matching one other, this list holds two and filteredMacros one.
        result.candidateMacros.push_back(macro);
        if (matchesSearch(search, macro.name, macro.macroID)) {
            result.filteredMacros.push_back(macro);
        }
    }
    return result;
}

bool MacroPageModel::isNestedMacroPickerExpanded(const std::string& stepID) const {
    return state_.expandedNestedMacroStepIDs.contains(stepID);
}

void MacroPageModel::setNestedMacroPickerExpanded(const std::string& stepID, bool expanded) {
    markExpanded(state_.expandedNestedMacroStepIDs, stepID, expanded);
    notify();
}

std::string MacroPageModel::nestedMacroSearchText(const std::string& stepID) const {
    return textOf(state_.nestedMacroSearchTextByStepID, stepID);
}

void MacroPageModel::setNestedMacroSearchText(const std::string& stepID, const std::string& text) {
    state_.nestedMacroSearchTextByStepID[stepID] = text;
    notify();
}

// Does not repeat the candidate test; nestedMacroStep has already left the draft out of the lists
// it offers.
void MacroPageModel::chooseNestedMacro(const macro::MacroDefinition& macro, std::size_t stepIndex,
                                       const std::string& stepID) {
    if (isValidIndex(stepIndex)) {
        applyDraftEdit([&](macro::MacroDefinition& draft) {
            auto& parameters = freshParameters(draft, stepIndex);
            parameters.nestedMacroID = macro.macroID;
            parameters.nestedMacroName = macro.name;
        });
    }
    closePicker(state_.expandedNestedMacroStepIDs, state_.nestedMacroSearchTextByStepID, stepID);
    notify();
}

}  // namespace farvox::macrofarvox
