#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "ParlivoMacroFarvox/FarvoxMacroEditHistory.h"
#include "ParlivoMacroFarvox/MacroVocabulary.h"
#include "macro-platform/MacroModel.h"
#include "platform/core/Uuid.h"

namespace farvox::macrofarvox {

// Binding changes not yet applied: true binds the draft's macro to the press, false removes its
// binding there.
using FarvoxPendingBindingChanges =
    std::unordered_map<FarvoxMacroBindingKey, bool, FarvoxMacroBindingKeyHash>;

// Why a shortcut recording could not start.
enum class FarvoxShortcutCaptureStartFailure {
    // The desktop does not let us read and drive other applications: no grab is tried.
    accessibilityPermissionRequired,
    // The keyboard cannot be grabbed.
    eventTapUnavailable,
};

// Everything the macro page holds besides its collaborators: the selection and the working copy,
// the library's create form, the step editors' per-step lists and searches, the recording and
// learning in progress, the binding editor and the undo history. Plain data; MacroPageModel
// changes it.
struct MacroPageState {
    // The remote whose buttons the binding editor edits; none means the global set. Given when
    // the page is made.
    std::optional<core::Uuid> selectedRemoteProfileID;
    // The language of every text ("en", "zh-Hans").
    std::string localeIdentifier = "en";

    // The macro chosen in the library; the draft's id once it is loaded.
    std::optional<std::string> selectedMacroID;
    // The working copy being edited.
    std::optional<macro::MacroDefinition> draft;
    // The name typed in the library's create row and in the empty library's panel (one value).
    std::string newMacroName;
    bool isCreatingMacro = false;

    // The step whose keyboard shortcut is being recorded: one for the page.
    std::optional<std::string> shortcutCaptureStepID;
    // The key has been taken and the shortcut is being stored: the keyboard is free again, the
    // step still shows that it waits.
    bool isSavingCapturedShortcut = false;
    // Text key of the last failure to start a recording.
    std::optional<std::string> shortcutCaptureFailureKey;

    // The step whose focus target is being learned, and the seconds left before it is.
    std::optional<std::string> learningStepID;
    int learningCountdown = 0;

    // The binding editor: the button shown, the changes collected, and whether remote presses
    // select buttons.
    FarvoxMacroButton selectedBindingButton = FarvoxMacroButton::menu;
    FarvoxPendingBindingChanges pendingBindingChanges;
    bool isBindingEditorActive = false;

    // Per-step lists and searches, keyed by step id; removing a step removes its id from all five.
    std::set<std::string, std::less<>> expandedApplicationStepIDs;
    std::set<std::string, std::less<>> expandedSystemShortcutStepIDs;
    std::map<std::string, std::string, std::less<>> systemShortcutSearchTextByStepID;
    std::set<std::string, std::less<>> expandedNestedMacroStepIDs;
    std::map<std::string, std::string, std::less<>> nestedMacroSearchTextByStepID;

    FarvoxMacroEditHistory editHistory;
    // A switch to another macro is saving first; another click meanwhile is dropped.
    bool isChangingSelection = false;

    // Keyboard focus of the create row's name field and of the draft's name field.
    bool isNewMacroNameFocused = false;
    bool isMacroNameFocused = false;
};

}  // namespace farvox::macrofarvox
