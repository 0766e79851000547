/*
 * Keeps the macro page's state in step with the engine and works out what the widgets show. The
 * engine's change signal leads to a comparison of macro ids and versions with those last seen; a
 * difference there synchronizes the draft again, while any other change just notifies the views.
 * Derived values such as the status text are computed from the state and the engine on each call,
 * so there is no cached copy to refresh.
 */
#include "ParlivoMacroFarvox/MacroPageModel.h"

#include <algorithm>
#include <utility>

#include "ParlivoMacroFarvox/MacroStrings.h"
#include "app/foundation/LocalizationStore.h"
#include "platform/core/Text.h"

namespace farvox::macrofarvox {

MacroPageModel::MacroPageModel(Parts parts)
    : engine_(parts.engine),
      scheduler_(parts.scheduler),
      applications_(parts.applications),
      configuredActionTitle_(std::move(parts.configuredActionTitle)),
      onBindingEditorActivityChanged_(std::move(parts.onBindingEditorActivityChanged)),
      chooseApplication_(std::move(parts.chooseApplication)) {
    state_.selectedRemoteProfileID = parts.selectedRemoteProfileID;
    state_.localeIdentifier = std::move(parts.localeIdentifier);
    // Taken before the connections below, so the first signal is not mistaken for a library change
    // when the macros are still the same.
    for (const auto& macro : engine_.macros()) {
        seenMacros_.push_back({macro.macroID, macro.version});
    }
    // Connected in the body, not the initializer list: `guard_` is declared after the
    // subscriptions and would not be built yet while they are initialized.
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
    // The size test comes first because this form of std::equal reads as many seen entries as
    // there are macros. Order counts too: A, B seen and B, A now is a change.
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

// The host is told false, but the editor's flag is not written here; `appear` reports whatever the
// flag then holds.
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
    // Points into the engine's own list, so use it at once and do not keep it across a change of
    // the library.
    return found == macros.end() ? nullptr : &*found;
}

bool MacroPageModel::hasUnsavedChanges() const {
    if (!state_.draft) {
        return false;
    }
    const auto* stored = storedMacro(state_.draft->macroID);
    // The null test must stay in front of the dereference. Whole definitions are compared, so an
    // edit taken back to the stored value no longer counts as unsaved.
    return stored == nullptr || *stored != *state_.draft;
}

bool MacroPageModel::showsUnsavedMarker() const {
    return hasUnsavedChanges() || !state_.pendingBindingChanges.empty();
}

bool MacroPageModel::canUndo() const {
    return state_.draft && state_.editHistory.depth(state_.draft->macroID) > 0;
}

bool MacroPageModel::canSaveDraft() const {
    // A pending binding change is enough, even with an unedited draft. A name of spaces alone
    // trims to empty and blocks saving, as does a draft without steps.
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
    // An empty detail counts as none, so the plain text is returned instead of the format filled
    // with a blank.
    if (detail && !detail->empty()) {
        return foundation::formatLocalized(localizedString("macro.status.detail_format"),
                                           {text, *detail});
    }
    return text;
}

std::string MacroPageModel::stepCountText(std::size_t count) const {
    // Zero takes the plural form: 0 and 2 use the "other" text, 1 the "one" text.
    return foundation::formatLocalized(
        localizedString(count == 1 ? "macro.step.count.one" : "macro.step.count.other"),
        {std::to_string(count)});
}

}  // namespace farvox::macrofarvox
