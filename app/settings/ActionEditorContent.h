#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/ButtonAction.h"
#include "app/foundation/ConfiguredButtonAction.h"
#include "app/foundation/CustomApplicationProfile.h"
#include "app/settings/SettingsState.h"

namespace farvox::settings {

// One choice of the action picker.
struct ActionEditorOption {
    foundation::ButtonAction action = foundation::ButtonAction::disabled;
    // The action's title, with the not-installed or experiment-off suffix when one applies.
    std::string title;
    bool selected = false;
    // A launch action whose application is not installed.
    bool notInstalled = false;
    // The long recording while its experiment is off.
    bool experimentalDisabled = false;
    // Why the action can never run on this desktop (Wayland: showing the desktop, scrolling at a
    // point): not offered, and the note says why where a button keeps it.
    std::optional<foundation::ButtonActionUnavailableReason> unavailableReason;
    // Clickable: not power-managed, installed, not experiment-off and possible on this desktop.
    bool enabled = true;
    friend bool operator==(const ActionEditorOption&, const ActionEditorOption&) = default;
};

// The options of one category, in declaration order; a category without options is left out.
struct ActionEditorGroup {
    foundation::ButtonActionCategory category = foundation::ButtonActionCategory::basicKeys;
    std::string titleKey;
    std::vector<ActionEditorOption> options;
    friend bool operator==(const ActionEditorGroup&, const ActionEditorGroup&) = default;
};

// The note under the editor: a text key in orange or in the secondary colour.
struct ActionEditorNote {
    std::string key;
    StatusTint tint = StatusTint::secondary;
    friend bool operator==(const ActionEditorNote&, const ActionEditorNote&) = default;
};

// What the action editor of one button and press kind shows, from the settings and the window's
// state.
struct ButtonActionEditorContent {
    ShortcutEditingTarget pair;
    foundation::ConfiguredButtonAction configured;
    // The power button's single click while continuous recording manages it: nothing can be
    // picked.
    bool powerManaged = false;
    std::vector<ActionEditorGroup> groups;
    bool showsShortcutBlock = false;
    bool showsApplicationBlock = false;
    // None of the applications the launches name is installed (our own aside): the applications
    // group says why its list holds no launch of them.
    bool noApplicationsFound = false;
    bool showsRapidPressBlock = false;
    bool rapidPressEnabled = false;
    // This pair's shortcut is being recorded.
    bool isRecording = false;
    std::optional<ActionEditorNote> note;
    friend bool operator==(const ButtonActionEditorContent&,
                           const ButtonActionEditorContent&) = default;
};

// The line that tells how a recording ended: its text key, symbol and tint, and whether it wraps.
struct CaptureFeedbackLine {
    std::string key;
    std::string symbol;
    StatusTint tint = StatusTint::green;
    bool wraps = false;
    friend bool operator==(const CaptureFeedbackLine&, const CaptureFeedbackLine&) = default;
};
CaptureFeedbackLine captureFeedbackLine(ShortcutCaptureFeedback::Result result);

// How a learning state shows: text key, symbol and tint.
struct LearningStateLine {
    std::string key;
    std::string symbol;
    StatusTint tint = StatusTint::orange;
    friend bool operator==(const LearningStateLine&, const LearningStateLine&) = default;
};
LearningStateLine learningStateLine(CustomApplicationLearningState state);

// What the custom application section of one button and press kind shows.
struct CustomApplicationEditorContent {
    std::vector<foundation::CustomApplicationProfile> profiles;
    // The profile the pair opens; none when its id is unset or names no stored profile.
    std::optional<foundation::CustomApplicationProfile> bound;
    // The bound profile's focus shortcut is being recorded.
    bool isRecording = false;
    // The bound profile's last learning, if any.
    std::optional<CustomApplicationLearningState> learning;
    // The bound profile's capture context ("application-<UUID>"), empty without one.
    std::string contextID;
    friend bool operator==(const CustomApplicationEditorContent&,
                           const CustomApplicationEditorContent&) = default;
};

// "application-" followed by the profile id in upper-case hyphenated form.
std::string applicationCaptureContextID(const core::Uuid& profileID);

}  // namespace farvox::settings
