#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ParlivoMacroFarvox/MacroApplicationDirectory.h"
#include "ParlivoMacroFarvox/MacroPageEngine.h"
#include "ParlivoMacroFarvox/MacroPageState.h"
#include "ParlivoMacroFarvox/MacroVocabulary.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Signal.h"

namespace farvox::macrofarvox {

// The macro page without its widgets: it edits one macro at a time as a working copy (the draft)
// with an undo history per macro, collects binding changes for the remote's buttons, and saves,
// tests, switches, creates, duplicates and deletes through the engine. Every operation of the
// page is here under one name; the widgets draw `state()` and the derived values below and call
// these operations.
//
// Main scheduler only. `changed` fires after the state or the engine's published values changed;
// a view coalesces and reads again. Operations that wait for the engine take an optional
// completion and read the page state again when they resume.
class MacroPageModel {
  public:
    // (button raw value, press-kind raw value) → the title of the host's own action for that
    // press, none when nothing is configured.
    using ConfiguredActionTitle = std::function<std::optional<std::string>(
        std::string_view button, std::string_view trigger)>;
    // Modal: the identifier of an application the user chose; none when cancelled or when the
    // chosen entry has no identifier.
    using ApplicationChooser = std::function<std::optional<std::string>()>;

    struct Parts {
        MacroPageEngine& engine;
        // Where the learning countdown waits.
        core::Scheduler& scheduler;
        MacroApplicationDirectory& applications;
        std::optional<core::Uuid> selectedRemoteProfileID;
        ConfiguredActionTitle configuredActionTitle;
        std::function<void(bool)> onBindingEditorActivityChanged;
        ApplicationChooser chooseApplication;
        std::string localeIdentifier = "en";
    };

    static constexpr int kLearningCountdownSeconds = 10;

    explicit MacroPageModel(Parts parts);
    ~MacroPageModel();
    MacroPageModel(const MacroPageModel&) = delete;
    MacroPageModel& operator=(const MacroPageModel&) = delete;

    const MacroPageState& state() const { return state_; }
    MacroPageEngine& engine() { return engine_; }
    const MacroPageEngine& engine() const { return engine_; }
    core::Signal<> changed;

    void setLocaleIdentifier(const std::string& localeIdentifier);
    // The host's chooser of other applications (an open panel).
    void setApplicationChooser(ApplicationChooser chooser);

    // MARK: page hooks

    // The page comes on screen: loads the draft, reports the binding editor's mode to the host,
    // then reloads the engine once.
    void appear();
    // The page leaves the screen: a learning stops without learning, a recording ends, and the
    // host hears that the binding editor no longer takes presses.
    void disappear();
    // The application became active: the user's Shortcuts are listed again, without a status.
    void applicationDidBecomeActive();
    // The application hid: the binding editor stops taking presses.
    void applicationDidHide();

    // MARK: derived values

    // The draft differs from its stored macro (or has never been stored under its id).
    bool hasUnsavedChanges() const;
    // The unsaved marker: unsaved edits or pending binding changes.
    bool showsUnsavedMarker() const;
    bool canUndo() const;
    bool canSaveDraft() const;
    // The test button: a draft with steps while no run is going.
    bool canTestDraft() const;
    // The status line's text: none while the engine has no status.
    std::optional<std::string> statusText() const;
    // The engine's text of a key in the page's language.
    std::string localizedString(std::string_view key) const;

    // MARK: saving and library commands

    // Saves the draft when it has unsaved edits, then applies the pending binding changes to the
    // saved version. True when nothing is left to save.
    void saveChanges(std::function<void(bool)> done = {});
    // The save button and Return in the name field: saves, and on success the name field gives up
    // the keyboard.
    void submitDraft();
    void testDraft();
    // The library list's selection: saves first; stays on the draft when that fails; a click
    // while a switch is saving is dropped.
    void selectMacro(const std::optional<std::string>& macroID);
    void startMacroCreation();
    void cancelMacroCreation();
    const std::string& newMacroName() const { return state_.newMacroName; }
    // Keeps the first 20 user-perceived characters, trims nothing.
    void setNewMacroName(const std::string& name);
    bool canSubmitNewMacro() const;
    void submitNewMacro();
    void createAndOpenMacro(std::function<void()> done = {});
    // Copies the row's macro (the draft when it is that macro, with its edits) and opens the
    // copy. Another macro's copy saves the draft first and stops when that fails.
    void duplicateAndOpenMacro(const macro::MacroDefinition& macro,
                               std::function<void()> done = {});
    void removeMacro(const std::string& macroID, std::function<void()> done = {});
    void seedEditHistory(const macro::MacroDefinition& macro);
    void setNewMacroNameFocused(bool focused);
    void setMacroNameFocused(bool focused);
    // The row's step count line: "macro.step.count.one" for one, else "macro.step.count.other".
    std::string stepCountText(std::size_t count) const;

    // MARK: draft editing

    // The edit protocol: the change runs on a copy of the draft; a copy equal to the draft
    // records nothing; else the draft before the edit is recorded and the copy stored.
    void applyDraftEdit(const std::function<void(macro::MacroDefinition&)>& change);
    // The same for one step of one macro, for results that arrive later: nothing unless that
    // macro is the draft and has that step.
    void applyStepEdit(const std::string& macroID, const std::string& stepID,
                       const std::function<void(macro::MacroParameters&)>& change);
    // Not a Shortcut step where Shortcuts cannot run; stored steps of any kind stay.
    bool offersStep(macro::MacroAction action) const;
    void addStep(macro::MacroAction action);
    // Offset -1 (up) or +1 (down); nothing outside the list.
    void moveStep(std::size_t index, int offset);
    // A drop of texts on the step `ontoStepID`: the first text names the dragged step. False
    // (refused) only when nothing was dropped.
    bool moveStep(const std::vector<std::string>& droppedTexts, const std::string& ontoStepID);
    void removeStep(std::size_t index);
    std::string draftName() const;
    // Keeps the first 20 user-perceived characters, trims nothing.
    void setDraftName(const std::string& name);
    // One optional parameter of a step (the wait condition): the default when it is absent, when
    // there is no draft or the index is outside the list.
    template <typename T>
    T stepParameter(std::size_t index, std::optional<T> macro::MacroParameters::*field,
                    T defaultValue) const;
    template <typename T>
    void setStepParameter(T value, std::size_t index,
                          std::optional<T> macro::MacroParameters::*field);
    std::string urlText(std::size_t index) const;
    // Raises the schema and stores the text as typed, one undo state per change.
    void setURLText(const std::string& text, std::size_t index);
    // Stores the preset's identifier and closes the step's application list.
    void setPresetApplication(const FarvoxPresetApplication& preset, const std::string& stepID,
                              std::size_t index);
    // Asks the chooser; a chosen identifier becomes the step's application. The list stays open.
    void chooseOtherApplication(std::size_t index);
    void setBuiltInAction(macro::BuiltInAction action, std::size_t index);
    void undoLastEdit();
    // Loads the draft from the library: keeps one with unsaved edits or pending binding changes.
    void synchronizeDraftWithSelection();

    // MARK: applications

    // The preset applications installed here, in preset order.
    std::vector<FarvoxPresetApplication> installedPresetApplications() const;
    // A preset's name, installed or not; else the installed application's; none otherwise.
    std::optional<std::string> applicationDisplayName(const std::string& bundleIdentifier) const;
    // The application a new open-application step names: Codex when installed, else the first
    // installed preset, else empty.
    std::string defaultApplicationBundleIdentifier() const;
    // The application a new wait or focus step names: the last step's non-blank identifier,
    // trimmed, else the default application.
    std::string suggestedApplicationBundleIdentifier() const;
    bool isApplicationPickerExpanded(const std::string& stepID) const;
    void setApplicationPickerExpanded(const std::string& stepID, bool expanded);

    // MARK: keyboard-shortcut steps

    // The recorded shortcut the step names, if the engine has it.
    std::optional<macro::RecordedKeyboardShortcut> recordedShortcut(
        const macro::MacroStep& step) const;
    // The record button: a recording for that step starts (or moves there).
    void beginShortcutCapture(const std::string& stepID);
    // Whether the step's recorder should hold the keyboard now: it records and has not yet taken
    // its key.
    bool isShortcutCaptureArmed(const std::string& stepID) const;
    // Whether the step shows that it waits (recording, or storing what it took).
    bool isShortcutCaptureWaiting(const std::string& stepID) const;
    // The recorder took a combination: the keyboard is let go at once, the shortcut is stored
    // and the step pointed at it.
    void saveCapturedShortcut(const FarvoxKeyboardShortcut& shortcut, const std::string& stepID,
                              std::size_t stepIndex);
    void showShortcutCaptureFailure(FarvoxShortcutCaptureStartFailure failure);
    // The step uses an already recorded shortcut.
    void useRecordedShortcut(const std::string& shortcutID, const std::string& stepID);

    // MARK: Shortcuts steps

    struct SystemShortcutStep {
        std::string identifier;
        // The listed name, else the stored name, else the text of "not selected".
        std::string title;
        bool isAvailable = false;
        // False where Shortcuts cannot run at all: the step is shown and kept, not run.
        bool canRunHere = true;
        bool isTesting = false;
        std::vector<macro::MacOSShortcut> filteredShortcuts;
    };
    SystemShortcutStep systemShortcutStep(const macro::MacroStep& step) const;
    bool isSystemShortcutPickerExpanded(const std::string& stepID) const;
    void setSystemShortcutPickerExpanded(const std::string& stepID, bool expanded);
    std::string systemShortcutSearchText(const std::string& stepID) const;
    void setSystemShortcutSearchText(const std::string& stepID, const std::string& text);
    // Raises the schema, names the Shortcut in the step, clears the search and closes the list.
    void chooseSystemShortcut(const macro::MacOSShortcut& shortcut, std::size_t stepIndex,
                              const std::string& stepID);
    void testSelectedSystemShortcut(const std::string& identifier);
    void refreshSystemShortcutList();

    // MARK: nested-macro steps

    struct NestedMacroStep {
        std::string nestedMacroID;
        // The listed name, else the stored name, else the text of "not selected".
        std::string title;
        std::optional<macro::MacroDefinition> resolvedMacro;
        std::vector<macro::MacroDefinition> candidateMacros;
        std::vector<macro::MacroDefinition> filteredMacros;
    };
    NestedMacroStep nestedMacroStep(const macro::MacroStep& step) const;
    // Never the draft's own macro.
    bool isNestedMacroCandidate(const macro::MacroDefinition& macro) const;
    bool isNestedMacroPickerExpanded(const std::string& stepID) const;
    void setNestedMacroPickerExpanded(const std::string& stepID, bool expanded);
    std::string nestedMacroSearchText(const std::string& stepID) const;
    void setNestedMacroSearchText(const std::string& stepID, const std::string& text);
    void chooseNestedMacro(const macro::MacroDefinition& macro, std::size_t stepIndex,
                           const std::string& stepID);

    // MARK: focus steps

    std::optional<macro::LearnedFocusProfile> learnedFocusProfile(
        const macro::MacroStep& step) const;
    // The learn button: ten seconds on the scheduler, then one learning of the frontmost
    // application's focused field; the result lands in that macro's step only.
    void startFocusLearning(const std::string& stepID, std::size_t stepIndex);
    void testLearnedFocus(const std::string& stepID);

    // MARK: binding editor

    // The buttons the editor offers no binding for: tv.
    static bool isReservedBindingButton(FarvoxMacroButton button);
    void setSelectedBindingButton(FarvoxMacroButton button);
    void setBindingEditorActive(bool active);
    FarvoxMacroBindingKey bindingKey(FarvoxMacroTrigger trigger) const;
    // What the press kind's checkbox shows for the selected button.
    bool isBindingTicked(FarvoxMacroTrigger trigger) const;
    // Whether the checkbox can be used: a draft exists and the button is not reserved.
    bool isBindingTickable() const;
    // A tick differing from what is stored becomes a pending change; one equal to it removes it.
    void tickBinding(FarvoxMacroTrigger trigger, bool ticked);
    // The stored state of a key: the draft's macro is bound there in the remote's active profile.
    bool storedBindingState(const FarvoxMacroBindingKey& key) const;

    struct BindingChangeRow {
        FarvoxMacroTrigger trigger = FarvoxMacroTrigger::singleClick;
        std::string currentLine;
        std::string afterSaveLine;
    };
    // The change rows of the selected button, in press-kind order.
    std::vector<BindingChangeRow> bindingChangeRows() const;
    // "OK" and "TV" in every language, else the button's text.
    std::string buttonTitle(FarvoxMacroButton button) const;
    std::string triggerTitle(FarvoxMacroTrigger trigger) const;
    // The press kinds in the order the editor offers them.
    static const std::vector<FarvoxMacroTrigger>& bindingTriggers();

  private:
    // One focus learning: what it learns, and for which macro and step.
    struct Learning {
        std::uint64_t generation = 0;
        std::string key;
        std::string displayName;
        std::string bundleIdentifier;
        std::optional<macro::LearnedFocusProfile> replacing;
        std::string macroID;
        std::string stepID;
    };

    void notify();
    void engineChanged();
    bool libraryChanged() const;
    void buttonInteracted(FarvoxMacroButton button);
    // Makes the macro the draft and its id the selection, and seeds its history.
    void openMacro(const macro::MacroDefinition& macro);
    // A saved version came back for the draft that was sent: it becomes the draft, or, when the
    // draft was edited meanwhile, the edits are kept on top of the saved version.
    void adoptSavedDraft(const macro::MacroDefinition& sent, const macro::MacroDefinition& saved);
    void applyPendingBindingChanges(const macro::MacroDefinition& saved,
                                    const std::function<void(bool)>& done);
    bool isValidIndex(std::size_t index) const;
    const macro::MacroStep* draftStep(const std::string& stepID) const;
    const macro::MacroDefinition* storedMacro(const std::string& macroID) const;
    // Removes the step's id from the five per-step collections.
    void forgetStep(const std::string& stepID);
    // Whether a step of another stored macro names this key (a shortcut or a focus target).
    bool isKeySharedWithAnotherMacro(const std::string& key) const;
    // The draft's name (or "Macro"), " - " and the step's position from 1.
    std::string displayNameForStep(std::size_t index) const;
    void endShortcutCapture();
    void countDown(std::uint64_t generation, int remaining);
    void learn(Learning learning);
    void cancelLearning();
    std::string hostActionTitle(const FarvoxMacroBindingKey& key) const;
    std::optional<macro::MacroDefinition> storedBoundMacro(const FarvoxMacroBindingKey& key) const;

    MacroPageEngine& engine_;
    core::Scheduler& scheduler_;
    MacroApplicationDirectory& applications_;
    ConfiguredActionTitle configuredActionTitle_;
    std::function<void(bool)> onBindingEditorActivityChanged_;
    ApplicationChooser chooseApplication_;
    MacroPageState state_;

    // The macro versions last seen, to tell when the library changed (a stored version never
    // changes).
    std::vector<macro::MacroReference> seenMacros_;
    // Counts the user's own openings of a macro (switch, create, duplicate, delete), which a
    // library refresh does not.
    std::uint64_t openings_ = 0;
    std::optional<Learning> learning_;
    std::uint64_t learningGeneration_ = 0;
    core::ScheduledTask learningTask_;
    std::uint64_t captureGeneration_ = 0;
    core::Subscription engineChanges_;
    core::Subscription buttonInteractions_;
    core::LivenessGuard guard_;
};

template <typename T>
T MacroPageModel::stepParameter(std::size_t index, std::optional<T> macro::MacroParameters::*field,
                                T defaultValue) const {
    if (!state_.draft || index >= state_.draft->steps.size()) {
        return defaultValue;
    }
    const auto& value = state_.draft->steps[index].parameters.*field;
    return value ? *value : defaultValue;
}

template <typename T>
void MacroPageModel::setStepParameter(T value, std::size_t index,
                                      std::optional<T> macro::MacroParameters::*field) {
    if (!isValidIndex(index)) {
        return;
    }
    applyDraftEdit([&](macro::MacroDefinition& draft) {
        draft.steps[index].parameters.*field = std::move(value);
    });
}

}  // namespace farvox::macrofarvox
