#include "ParlivoMacroFarvox/MacroPageModel.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <utility>

#include "ParlivoMacroFarvox/MacroStrings.h"
#include "app/foundation/LocalizationStore.h"
#include "platform/core/Text.h"

namespace farvox::macrofarvox {

namespace {

constexpr std::string_view kCodexBundleIdentifier = "com.openai.codex";
constexpr auto kLearningTick = std::chrono::seconds{1};

std::string lowerUuid() {
    return core::Uuid::random().toLowerString();
}

void call(const std::function<void()>& done) {
    if (done) {
        done();
    }
}

void answer(const std::function<void(bool)>& done, bool value) {
    if (done) {
        done(value);
    }
}

std::string currentSchema() {
    return std::string(macro::MacroSchema::currentVersion);
}

using StepIDs = std::set<std::string, std::less<>>;
using TextByStepID = std::map<std::string, std::string, std::less<>>;

void markExpanded(StepIDs& expanded, const std::string& stepID, bool isExpanded) {
    if (isExpanded) {
        expanded.insert(stepID);
    } else {
        expanded.erase(stepID);
    }
}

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
    searchTexts[stepID] = std::string();
    expanded.erase(stepID);
}

// A step given another target starts again from empty parameters under the current schema.
macro::MacroParameters& freshParameters(macro::MacroDefinition& draft, std::size_t stepIndex) {
    draft.schemaVersion = currentSchema();
    auto& parameters = draft.steps[stepIndex].parameters;
    parameters = macro::MacroParameters{};
    return parameters;
}

}  // namespace

MacroPageModel::MacroPageModel(Parts parts)
    : engine_(parts.engine),
      scheduler_(parts.scheduler),
      applications_(parts.applications),
      configuredActionTitle_(std::move(parts.configuredActionTitle)),
      onBindingEditorActivityChanged_(std::move(parts.onBindingEditorActivityChanged)),
      chooseApplication_(std::move(parts.chooseApplication)) {
    state_.selectedRemoteProfileID = parts.selectedRemoteProfileID;
    state_.localeIdentifier = std::move(parts.localeIdentifier);
    for (const auto& macro : engine_.macros()) {
        seenMacros_.push_back({macro.macroID, macro.version});
    }
    engineChanges_ = engine_.changed().connect(guard_.wrap([this] { engineChanged(); }));
    buttonInteractions_ = engine_.buttonInteractions().connect(
        guard_.wrap([this](FarvoxMacroButton button) { buttonInteracted(button); }));
}

MacroPageModel::~MacroPageModel() = default;

void MacroPageModel::notify() {
    changed.notify();
}

void MacroPageModel::setLocaleIdentifier(const std::string& localeIdentifier) {
    state_.localeIdentifier = localeIdentifier;
    notify();
}

void MacroPageModel::setApplicationChooser(ApplicationChooser chooser) {
    chooseApplication_ = std::move(chooser);
}

// MARK: page hooks

bool MacroPageModel::libraryChanged() const {
    const auto& macros = engine_.macros();
    return macros.size() != seenMacros_.size() ||
           !std::equal(macros.begin(), macros.end(), seenMacros_.begin(),
                       [](const auto& macro, const auto& seen) {
                           return macro.macroID == seen.macroID && macro.version == seen.version;
                       });
}

void MacroPageModel::engineChanged() {
    if (!libraryChanged()) {
        return notify();
    }
    seenMacros_.clear();
    for (const auto& macro : engine_.macros()) {
        seenMacros_.push_back({macro.macroID, macro.version});
    }
    synchronizeDraftWithSelection();
}

void MacroPageModel::buttonInteracted(FarvoxMacroButton button) {
    if (state_.isBindingEditorActive) {
        setSelectedBindingButton(button);
    }
}

void MacroPageModel::appear() {
    synchronizeDraftWithSelection();
    if (onBindingEditorActivityChanged_) {
        onBindingEditorActivityChanged_(state_.isBindingEditorActive);
    }
    engine_.reload({});
}

void MacroPageModel::disappear() {
    cancelLearning();
    state_.learningStepID.reset();
    state_.learningCountdown = 0;
    endShortcutCapture();
    if (onBindingEditorActivityChanged_) {
        onBindingEditorActivityChanged_(false);
    }
    notify();
}

void MacroPageModel::applicationDidBecomeActive() {
    engine_.refreshSystemShortcuts(false, {});
}

void MacroPageModel::applicationDidHide() {
    setBindingEditorActive(false);
}

// MARK: derived values

const macro::MacroDefinition* MacroPageModel::storedMacro(const std::string& macroID) const {
    const auto& macros = engine_.macros();
    const auto found = std::find_if(macros.begin(), macros.end(),
                                    [&](const auto& macro) { return macro.macroID == macroID; });
    return found == macros.end() ? nullptr : &*found;
}

bool MacroPageModel::hasUnsavedChanges() const {
    if (!state_.draft) {
        return false;
    }
    const auto* stored = storedMacro(state_.draft->macroID);
    return stored == nullptr || *stored != *state_.draft;
}

bool MacroPageModel::showsUnsavedMarker() const {
    return hasUnsavedChanges() || !state_.pendingBindingChanges.empty();
}

bool MacroPageModel::canUndo() const {
    return state_.draft && state_.editHistory.depth(state_.draft->macroID) > 0;
}

bool MacroPageModel::canSaveDraft() const {
    return state_.draft && (hasUnsavedChanges() || !state_.pendingBindingChanges.empty()) &&
           !core::trimWhiteSpace(state_.draft->name).empty() && !state_.draft->steps.empty();
}

bool MacroPageModel::canTestDraft() const {
    return state_.draft && !state_.draft->steps.empty() && !engine_.isRunning();
}

std::string MacroPageModel::localizedString(std::string_view key) const {
    return macroLocalizedString(key, state_.localeIdentifier);
}

std::optional<std::string> MacroPageModel::statusText() const {
    const auto& message = engine_.statusMessage();
    if (message.empty()) {
        return std::nullopt;
    }
    auto text = localizedString(message);
    // A failure the engine threw is told in the page's language; its own text stays its own.
    const auto& failure = engine_.statusFailure();
    const auto* draft = state_.draft ? &*state_.draft : nullptr;
    const auto detail =
        failure ? std::optional(macroFailureText(*failure, draft, state_.localeIdentifier))
                : macroStatusDetail(message, engine_.statusMessageDetail(), draft,
                                    state_.localeIdentifier);
    if (detail && !detail->empty()) {
        return foundation::formatLocalized(localizedString("macro.status.detail_format"),
                                           {text, *detail});
    }
    return text;
}

std::string MacroPageModel::stepCountText(std::size_t count) const {
    return foundation::formatLocalized(
        localizedString(count == 1 ? "macro.step.count.one" : "macro.step.count.other"),
        {std::to_string(count)});
}

// MARK: saving and library commands

void MacroPageModel::saveChanges(std::function<void(bool)> done) {
    const bool unsaved = hasUnsavedChanges();
    if (!unsaved && state_.pendingBindingChanges.empty()) {
        return answer(done, true);
    }
    if (!state_.draft) {
        return answer(done, false);
    }
    if (!unsaved) {
        // Only binding changes: they refer to the draft as it is stored.
        const auto current = *state_.draft;
        return applyPendingBindingChanges(current, done);
    }
    auto sent = *state_.draft;
    engine_.saveDraft(sent, guard_.wrap([this, sent, done = std::move(done)](
                                            std::optional<macro::MacroDefinition> saved) {
        if (!saved) {
            notify();
            return answer(done, false);
        }
        adoptSavedDraft(sent, *saved);
        applyPendingBindingChanges(*saved, done);
    }));
}

void MacroPageModel::adoptSavedDraft(const macro::MacroDefinition& sent,
                                     const macro::MacroDefinition& saved) {
    if (!state_.draft || state_.draft->macroID != saved.macroID) {
        // Another macro was opened meanwhile; it stays.
        return;
    }
    if (*state_.draft == sent) {
        state_.draft = saved;
    } else {
        // Typed while the save was on its way: the edits stay, on top of the stored version.
        state_.draft->version = saved.version;
        state_.draft->schemaVersion = saved.schemaVersion;
    }
    state_.selectedMacroID = saved.macroID;
}

void MacroPageModel::applyPendingBindingChanges(const macro::MacroDefinition& saved,
                                                const std::function<void(bool)>& done) {
    if (!state_.pendingBindingChanges.empty()) {
        if (!engine_.applyBindingChanges(state_.pendingBindingChanges, saved)) {
            notify();
            return answer(done, false);
        }
        state_.pendingBindingChanges.clear();
    }
    notify();
    answer(done, true);
}

void MacroPageModel::submitDraft() {
    saveChanges(guard_.wrap([this](bool saved) {
        if (saved) {
            state_.isMacroNameFocused = false;
            notify();
        }
    }));
}

void MacroPageModel::testDraft() {
    if (state_.draft) {
        engine_.execute(*state_.draft);
    }
}

void MacroPageModel::openMacro(const macro::MacroDefinition& macro) {
    state_.selectedMacroID = macro.macroID;
    state_.draft = macro;
    seedEditHistory(macro);
}

void MacroPageModel::selectMacro(const std::optional<std::string>& macroID) {
    if (!macroID || macroID == state_.selectedMacroID || state_.isChangingSelection) {
        return;
    }
    state_.isChangingSelection = true;
    notify();
    saveChanges(guard_.wrap([this, id = *macroID](bool saved) {
        if (saved) {
            if (const auto* stored = storedMacro(id)) {
                ++openings_;
                openMacro(macro::MacroDefinition(*stored));
            }
        }
        state_.isChangingSelection = false;
        notify();
    }));
}

void MacroPageModel::startMacroCreation() {
    state_.isCreatingMacro = true;
    state_.isNewMacroNameFocused = true;
    notify();
}

void MacroPageModel::cancelMacroCreation() {
    state_.isCreatingMacro = false;
    state_.newMacroName.clear();
    notify();
}

void MacroPageModel::setNewMacroName(const std::string& name) {
    state_.newMacroName = core::truncateGraphemes(name, kNameLength);
    notify();
}

bool MacroPageModel::canSubmitNewMacro() const {
    return !core::trimWhiteSpace(state_.newMacroName).empty();
}

void MacroPageModel::submitNewMacro() {
    if (canSubmitNewMacro()) {
        createAndOpenMacro();
    }
}

void MacroPageModel::createAndOpenMacro(std::function<void()> done) {
    saveChanges(guard_.wrap([this, done = std::move(done)](bool saved) {
        if (!saved) {
            return call(done);
        }
        engine_.createMacro(state_.newMacroName,
                            guard_.wrap([this, done](std::optional<macro::MacroDefinition> made) {
                                if (made) {
                                    state_.newMacroName.clear();
                                    state_.isCreatingMacro = false;
                                    state_.isNewMacroNameFocused = false;
                                    state_.pendingBindingChanges.clear();
                                    ++openings_;
                                    openMacro(*made);
                                }
                                notify();
                                call(done);
                            }));
    }));
}

void MacroPageModel::duplicateAndOpenMacro(const macro::MacroDefinition& macro,
                                           std::function<void()> done) {
    const bool isDraft = state_.draft && state_.draft->macroID == macro.macroID;
    auto duplicate = [this, source = isDraft ? *state_.draft : macro, done] {
        engine_.duplicateMacro(
            source, guard_.wrap([this, done](std::optional<macro::MacroDefinition> copy) {
                if (copy) {
                    state_.pendingBindingChanges.clear();
                    ++openings_;
                    openMacro(*copy);
                }
                notify();
                call(done);
            }));
    };
    if (isDraft || !state_.draft) {
        return duplicate();
    }
    // Copying another macro leaves this one: its edits and binding changes are saved first.
    saveChanges(guard_.wrap([duplicate, done](bool saved) {
        if (!saved) {
            return call(done);
        }
        duplicate();
    }));
}

void MacroPageModel::removeMacro(const std::string& macroID, std::function<void()> done) {
    const bool selectedAtStart = state_.selectedMacroID == macroID;
    const auto openingsAtStart = openings_;
    engine_.deleteMacro(macroID, guard_.wrap([this, macroID, selectedAtStart, openingsAtStart,
                                              done = std::move(done)](bool deleted) {
        // The library's refresh may already have moved the selection off the deleted macro;
        // it still counts as the selected one unless the user opened another meanwhile.
        const bool wasSelected =
            state_.selectedMacroID == macroID || (selectedAtStart && openings_ == openingsAtStart);
        if (deleted && wasSelected) {
            state_.pendingBindingChanges.clear();
            ++openings_;
            const auto& macros = engine_.macros();
            if (macros.empty()) {
                state_.selectedMacroID.reset();
                state_.draft.reset();
            } else {
                openMacro(macro::MacroDefinition(macros.front()));
            }
        }
        notify();
        call(done);
    }));
}

void MacroPageModel::seedEditHistory(const macro::MacroDefinition& macro) {
    if (state_.editHistory.hasEntry(macro.macroID)) {
        return;
    }
    state_.editHistory.undoStatesByMacroID[macro.macroID] = engine_.earlierVersions(macro);
}

void MacroPageModel::setNewMacroNameFocused(bool focused) {
    state_.isNewMacroNameFocused = focused;
    notify();
}

void MacroPageModel::setMacroNameFocused(bool focused) {
    state_.isMacroNameFocused = focused;
    notify();
}

// MARK: draft editing

bool MacroPageModel::isValidIndex(std::size_t index) const {
    return state_.draft && index < state_.draft->steps.size();
}

const macro::MacroStep* MacroPageModel::draftStep(const std::string& stepID) const {
    if (!state_.draft) {
        return nullptr;
    }
    const auto& steps = state_.draft->steps;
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
    if (copy == *state_.draft) {
        return;
    }
    state_.editHistory.record(std::exchange(*state_.draft, std::move(copy)));
    notify();
}

void MacroPageModel::applyStepEdit(const std::string& macroID, const std::string& stepID,
                                   const std::function<void(macro::MacroParameters&)>& change) {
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

void MacroPageModel::addStep(macro::MacroAction action) {
    if (!state_.draft) {
        return;
    }
    using macro::MacroAction;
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
    const bool needsCurrentSchema = action == MacroAction::openURL ||
                                    action == MacroAction::runShortcut ||
                                    action == MacroAction::runMacro;
    applyDraftEdit([&](macro::MacroDefinition& draft) {
        if (needsCurrentSchema) {
            draft.schemaVersion = currentSchema();
        }
        draft.steps.push_back(
            macro::MacroStep{"step-" + lowerUuid(), action, std::nullopt, std::move(parameters)});
    });
}

void MacroPageModel::moveStep(std::size_t index, int offset) {
    if (!isValidIndex(index)) {
        return;
    }
    const auto target = static_cast<long long>(index) + offset;
    if (target < 0 || target >= static_cast<long long>(state_.draft->steps.size())) {
        return;
    }
    applyDraftEdit([&](macro::MacroDefinition& draft) {
        std::swap(draft.steps[index], draft.steps[static_cast<std::size_t>(target)]);
    });
}

bool MacroPageModel::moveStep(const std::vector<std::string>& droppedTexts,
                              const std::string& ontoStepID) {
    if (droppedTexts.empty()) {
        return false;
    }
    const auto& dragged = droppedTexts.front();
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
    auto cut = core::truncateGraphemes(name, kNameLength);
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
    state_.expandedApplicationStepIDs.erase(stepID);
    notify();
}

void MacroPageModel::chooseOtherApplication(std::size_t index) {
    if (!chooseApplication_) {
        return;
    }
    const auto chosen = chooseApplication_();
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
    if (state_.selectedMacroID) {
        if (const auto* stored = storedMacro(*state_.selectedMacroID)) {
            openMacro(macro::MacroDefinition(*stored));
            return notify();
        }
    }
    const auto& macros = engine_.macros();
    if (macros.empty()) {
        state_.selectedMacroID.reset();
        state_.draft.reset();
    } else {
        openMacro(macro::MacroDefinition(macros.front()));
    }
    notify();
}

// MARK: applications

std::vector<FarvoxPresetApplication> MacroPageModel::installedPresetApplications() const {
    std::vector<FarvoxPresetApplication> installed;
    for (const auto& preset : presetApplications()) {
        if (applications_.installedApplicationName(std::string(preset.bundleIdentifier))) {
            installed.push_back(preset);
        }
    }
    return installed;
}

std::optional<std::string> MacroPageModel::applicationDisplayName(
    const std::string& bundleIdentifier) const {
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
    return installed.empty() ? std::string() : std::string(installed.front().bundleIdentifier);
}

std::string MacroPageModel::suggestedApplicationBundleIdentifier() const {
    if (state_.draft) {
        const auto& steps = state_.draft->steps;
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

// MARK: keyboard-shortcut steps

std::optional<macro::RecordedKeyboardShortcut> MacroPageModel::recordedShortcut(
    const macro::MacroStep& step) const {
    const auto& key = step.parameters.shortcutProfileKey;
    if (!key) {
        return std::nullopt;
    }
    for (const auto& shortcut : engine_.shortcuts()) {
        if (shortcut.id == *key) {
            return shortcut;
        }
    }
    return std::nullopt;
}

void MacroPageModel::beginShortcutCapture(const std::string& stepID) {
    state_.shortcutCaptureFailureKey.reset();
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

bool MacroPageModel::isShortcutCaptureWaiting(const std::string& stepID) const {
    return state_.shortcutCaptureStepID == stepID;
}

void MacroPageModel::endShortcutCapture() {
    state_.shortcutCaptureStepID.reset();
    state_.isSavingCapturedShortcut = false;
    ++captureGeneration_;
}

bool MacroPageModel::isKeySharedWithAnotherMacro(const std::string& key) const {
    for (const auto& macro : engine_.macros()) {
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
    const auto generation = captureGeneration_;
    notify();
    engine_.saveShortcut(
        id, displayName, shortcut,
        guard_.wrap([this, macroID, stepID,
                     generation](std::optional<macro::RecordedKeyboardShortcut> recorded) {
            if (recorded && macroID) {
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

// MARK: Shortcuts steps

MacroPageModel::SystemShortcutStep MacroPageModel::systemShortcutStep(
    const macro::MacroStep& step) const {
    SystemShortcutStep result;
    result.identifier = step.parameters.shortcutIdentifier.value_or(std::string());
    const auto& listed = engine_.systemShortcuts();
    const auto match = std::find_if(listed.begin(), listed.end(), [&](const auto& shortcut) {
        return shortcut.identifier == result.identifier;
    });
    result.isAvailable = match != listed.end();
    if (result.isAvailable) {
        result.title = match->name;
    } else if (step.parameters.shortcutName) {
        result.title = *step.parameters.shortcutName;
    } else {
        result.title = localizedString("macro.system_shortcut.not_selected");
    }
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
    if (isValidIndex(stepIndex)) {
        applyDraftEdit([&](macro::MacroDefinition& draft) {
            auto& parameters = freshParameters(draft, stepIndex);
            parameters.shortcutIdentifier = shortcut.identifier;
            parameters.shortcutName = shortcut.name;
        });
    }
    closePicker(state_.expandedSystemShortcutStepIDs, state_.systemShortcutSearchTextByStepID,
                stepID);
    notify();
}

void MacroPageModel::testSelectedSystemShortcut(const std::string& identifier) {
    engine_.testSystemShortcut(identifier, {});
}

void MacroPageModel::refreshSystemShortcutList() {
    engine_.refreshSystemShortcuts(true, {});
}

// MARK: nested-macro steps

bool MacroPageModel::isNestedMacroCandidate(const macro::MacroDefinition& macro) const {
    return !state_.draft || state_.draft->macroID != macro.macroID;
}

MacroPageModel::NestedMacroStep MacroPageModel::nestedMacroStep(
    const macro::MacroStep& step) const {
    NestedMacroStep result;
    result.nestedMacroID = step.parameters.nestedMacroID.value_or(std::string());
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
    cancelLearning();
    Learning learning;
    learning.generation = learningGeneration_;
    const auto& key = step->parameters.localProfileKey;
    if (key && !key->empty() && !isKeySharedWithAnotherMacro(*key)) {
        learning.key = *key;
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

void MacroPageModel::countDown(std::uint64_t generation, int remaining) {
    if (generation != learningGeneration_ || !learning_) {
        return;
    }
    if (remaining == 0) {
        learningTask_ = core::ScheduledTask();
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

// MARK: binding editor

bool MacroPageModel::isReservedBindingButton(FarvoxMacroButton button) {
    return button == FarvoxMacroButton::tv;
}

const std::vector<FarvoxMacroTrigger>& MacroPageModel::bindingTriggers() {
    static const std::vector<FarvoxMacroTrigger> triggers{FarvoxMacroTrigger::singleClick,
                                                          FarvoxMacroTrigger::doubleClick,
                                                          FarvoxMacroTrigger::longPress};
    return triggers;
}

void MacroPageModel::setSelectedBindingButton(FarvoxMacroButton button) {
    state_.selectedBindingButton = button;
    notify();
}

void MacroPageModel::setBindingEditorActive(bool active) {
    if (active && !state_.draft) {
        return;
    }
    if (state_.isBindingEditorActive == active) {
        return;
    }
    state_.isBindingEditorActive = active;
    if (onBindingEditorActivityChanged_) {
        onBindingEditorActivityChanged_(active);
    }
    notify();
}

FarvoxMacroBindingKey MacroPageModel::bindingKey(FarvoxMacroTrigger trigger) const {
    return {state_.selectedRemoteProfileID, state_.selectedBindingButton, trigger};
}

std::optional<macro::MacroDefinition> MacroPageModel::storedBoundMacro(
    const FarvoxMacroBindingKey& key) const {
    const auto profile = engine_.activeButtonProfileID(key.remoteProfileID);
    if (!profile) {
        return std::nullopt;
    }
    return engine_.boundMacro(*profile, key.button, key.trigger);
}

bool MacroPageModel::storedBindingState(const FarvoxMacroBindingKey& key) const {
    if (!state_.draft) {
        return false;
    }
    const auto bound = storedBoundMacro(key);
    return bound && bound->macroID == state_.draft->macroID;
}

bool MacroPageModel::isBindingTicked(FarvoxMacroTrigger trigger) const {
    const auto key = bindingKey(trigger);
    if (const auto pending = state_.pendingBindingChanges.find(key);
        pending != state_.pendingBindingChanges.end()) {
        return pending->second;
    }
    return storedBindingState(key);
}

bool MacroPageModel::isBindingTickable() const {
    return state_.draft && !isReservedBindingButton(state_.selectedBindingButton);
}

void MacroPageModel::tickBinding(FarvoxMacroTrigger trigger, bool ticked) {
    if (!isBindingTickable()) {
        return;
    }
    const auto key = bindingKey(trigger);
    if (ticked == storedBindingState(key)) {
        state_.pendingBindingChanges.erase(key);
    } else {
        state_.pendingBindingChanges[key] = ticked;
    }
    notify();
}

std::string MacroPageModel::hostActionTitle(const FarvoxMacroBindingKey& key) const {
    if (configuredActionTitle_) {
        if (auto title =
                configuredActionTitle_(core::rawValue(key.button), core::rawValue(key.trigger))) {
            return *title;
        }
    }
    return localizedString("macro.binding.action.not_set");
}

std::vector<MacroPageModel::BindingChangeRow> MacroPageModel::bindingChangeRows() const {
    std::vector<BindingChangeRow> rows;
    if (!state_.draft) {
        return rows;
    }
    for (const auto trigger : bindingTriggers()) {
        const auto key = bindingKey(trigger);
        const auto pending = state_.pendingBindingChanges.find(key);
        if (pending == state_.pendingBindingChanges.end()) {
            continue;
        }
        const auto host = hostActionTitle(key);
        const auto bound = storedBoundMacro(key);
        const auto current = bound ? bound->name : host;
        const auto after = pending->second ? state_.draft->name : host;
        rows.push_back(BindingChangeRow{
            trigger,
            foundation::formatLocalized(localizedString("macro.binding.change.current"),
                                        {buttonTitle(key.button), triggerTitle(trigger), current}),
            foundation::formatLocalized(localizedString("macro.binding.change.after_save"),
                                        {after}),
        });
    }
    return rows;
}

std::string MacroPageModel::buttonTitle(FarvoxMacroButton button) const {
    if (button == FarvoxMacroButton::ok) {
        return "OK";
    }
    if (button == FarvoxMacroButton::tv) {
        return "TV";
    }
    return localizedString("remote.button." + std::string(core::rawValue(button)));
}

std::string MacroPageModel::triggerTitle(FarvoxMacroTrigger trigger) const {
    switch (trigger) {
        case FarvoxMacroTrigger::singleClick:
            return localizedString("macro.trigger.single");
        case FarvoxMacroTrigger::doubleClick:
            return localizedString("macro.trigger.double");
        case FarvoxMacroTrigger::longPress:
            return localizedString("macro.trigger.long");
    }
    return {};
}

}  // namespace farvox::macrofarvox
