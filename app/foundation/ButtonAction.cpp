/*
 * Answers questions about button actions from one constant table whose rows follow the order of
 * the enum. The small lookup functions turn an action into its row and return one column. The
 * launch actions form the end of the table and have a second numbering from 0, which leads to
 * their application identifiers. The picker functions build on that numbering: one collects the
 * identifiers found installed, and the other uses such a set to decide which launch actions to
 * offer.
 */
#include "app/foundation/ButtonAction.h"

#include <array>

namespace farvox::foundation {

namespace {

// One row of the table. The text views refer to string literals, so what the lookup functions
// return stays valid for the whole run.
struct ActionInfo {
    // Tells whether title is a localisation key to look up or a text to show as it stands.
    bool titleIsKey;
    std::string_view title;
    ButtonActionCategory category;
    // Set row by row and not derivable from the category: Return has true and Ctrl+Return false,
    // though both are basicKeys.
    bool targetsFrontmost;
    // Filled only in the launch rows; empty in the others.
    std::string_view bundleIdentifier;
};

// Rows are found by position alone, so each must stand where its action stands in ButtonAction.
// Swapping two rows still compiles but exchanges their titles and other properties. A new action
// needs a row at the matching place here, an entry in its RawValueTable and a larger array size.
constexpr std::array<ActionInfo, 49> kActions{{
    {true, "action.disabled", ButtonActionCategory::basicKeys, true, {}},
    {false, "Escape", ButtonActionCategory::basicKeys, true, {}},
    {false, "Return", ButtonActionCategory::basicKeys, true, {}},
    {false, "Ctrl+Return", ButtonActionCategory::basicKeys, false, {}},
    {false, "Shift+Return", ButtonActionCategory::basicKeys, false, {}},
    {false, "Ctrl+C", ButtonActionCategory::basicKeys, false, {}},
    {false, "Ctrl+V", ButtonActionCategory::basicKeys, false, {}},
    {false, "Ctrl+W", ButtonActionCategory::basicKeys, false, {}},
    {false, "Ctrl+Q", ButtonActionCategory::basicKeys, false, {}},
    {false, "Ctrl+X", ButtonActionCategory::basicKeys, false, {}},
    {false, "Ctrl+A", ButtonActionCategory::basicKeys, false, {}},
    {false, "Ctrl+Z", ButtonActionCategory::basicKeys, false, {}},
    {false, "Shift+Ctrl+Z", ButtonActionCategory::basicKeys, false, {}},
    {false, "Ctrl+F", ButtonActionCategory::basicKeys, false, {}},
    {false, "Ctrl+S", ButtonActionCategory::basicKeys, false, {}},
    {true, "action.command_delete", ButtonActionCategory::basicKeys, false, {}},
    {true, "action.arrow_up", ButtonActionCategory::basicKeys, true, {}},
    {true, "action.arrow_down", ButtonActionCategory::basicKeys, true, {}},
    {true, "action.arrow_left", ButtonActionCategory::basicKeys, true, {}},
    {true, "action.arrow_right", ButtonActionCategory::basicKeys, true, {}},
    {true, "action.scroll_up", ButtonActionCategory::basicKeys, true, {}},
    {true, "action.scroll_down", ButtonActionCategory::basicKeys, true, {}},
    {true, "action.delete_backspace", ButtonActionCategory::basicKeys, true, {}},
    {true, "action.show_desktop", ButtonActionCategory::systemAndMedia, true, {}},
    {true, "action.context_menu", ButtonActionCategory::systemAndMedia, true, {}},
    {false, "Alt+Tab", ButtonActionCategory::systemAndMedia, true, {}},
    {true, "action.system_volume_up", ButtonActionCategory::systemAndMedia, true, {}},
    {true, "action.system_volume_down", ButtonActionCategory::systemAndMedia, true, {}},
    {true, "action.system_mute", ButtonActionCategory::systemAndMedia, true, {}},
    {true, "action.play_pause", ButtonActionCategory::systemAndMedia, true, {}},
    {true, "action.previous_command_left", ButtonActionCategory::systemAndMedia, false, {}},
    {true, "action.next_command_right", ButtonActionCategory::systemAndMedia, false, {}},
    {true, "action.custom_shortcut", ButtonActionCategory::custom, false, {}},
    {true, "action.focus_input", ButtonActionCategory::custom, false, {}},
    {true, "action.open_custom_application", ButtonActionCategory::custom, false, {}},
    {true, "action.toggle_long_recording", ButtonActionCategory::systemAndMedia, false, {}},
    {true, "action.open_farvox", ButtonActionCategory::applications, false, "com.quobel.Farvox"},
    {true, "action.open_codex", ButtonActionCategory::applications, false, "com.openai.codex"},
    {true, "action.open_claude", ButtonActionCategory::applications, false,
     "com.anthropic.claudefordesktop"},
    {true, "action.open_cmux", ButtonActionCategory::applications, false, "com.cmuxterm.app"},
    {true, "action.open_wechat", ButtonActionCategory::applications, false,
     "com.tencent.xinWeChat"},
    {true, "action.open_cursor", ButtonActionCategory::applications, false,
     "com.todesktop.230313mzl4w4u92"},
    {true, "action.open_xcode", ButtonActionCategory::applications, false, "com.apple.dt.Xcode"},
    {true, "action.open_slack", ButtonActionCategory::applications, false,
     "com.tinyspeck.slackmacgap"},
    {true, "action.open_wecom", ButtonActionCategory::applications, false, "com.tencent.WeWorkMac"},
    {true, "action.open_netease_music", ButtonActionCategory::applications, false,
     "com.netease.163music"},
    {true, "action.open_chrome", ButtonActionCategory::applications, false, "com.google.Chrome"},
    {true, "action.open_safari", ButtonActionCategory::applications, false, "com.apple.Safari"},
    {true, "action.open_zed", ButtonActionCategory::applications, false, "dev.zed.Zed"},
}};

// The number of rows before openFarvox. With 49 rows this leaves 13 launch actions, which must
// stay together at the end. An action added ahead of them raises this by one.
constexpr std::size_t kFirstApplicationAction = 36;

const ActionInfo& info(ButtonAction action) {
    return kActions[caseIndex(action)];
}

}  // namespace

ButtonActionTitle title(ButtonAction action) {
    return {info(action).titleIsKey, info(action).title};
}

ButtonActionCategory category(ButtonAction action) {
    return info(action).category;
}

bool targetsFrontmostApplication(ButtonAction action) {
    return info(action).targetsFrontmost;
}

// Shifts the table position so that openFarvox, at 36, becomes 0 and openZed, at 48, becomes 12.
// toggleLongRecording, at 35, is the last action without an index. openCustomApplication also has
// none, as it names no fixed application.
std::optional<int> applicationActionIndex(ButtonAction action) {
    const std::size_t index = caseIndex(action);
    if (index < kFirstApplicationAction) {
        return std::nullopt;
    }
    return static_cast<int>(index - kFirstApplicationAction);
}

std::string_view applicationActionBundleIdentifier(int index) {
    // The negative test must come before the cast: -1 made unsigned and added to 36 wraps round to
    // 35, which would pass the size check and reach a row that is no launch action. At the other
    // end, 13 gives 49 and is refused with an empty view.
    if (index < 0 || static_cast<std::size_t>(index) + kFirstApplicationAction >= kActions.size()) {
        return {};
    }
    return kActions[kFirstApplicationAction + static_cast<std::size_t>(index)].bundleIdentifier;
}

std::string_view unavailableHereNoteKey(ButtonActionUnavailableReason reason) {
    switch (reason) {
        case ButtonActionUnavailableReason::noShowDesktop:
            return "button_mapping.unavailable_here.no_show_desktop";
        case ButtonActionUnavailableReason::noPointerEvents:
            return "button_mapping.unavailable_here.no_pointer_events";
    }
    // Reached only by a value outside the enum, as both reasons return above.
    return "button_mapping.unavailable_here.no_show_desktop";
}

std::set<std::string> installedApplicationActionBundleIdentifiers(
    const std::function<bool(std::string_view identifier)>& isInstalled) {
    // Our own identifier goes in before any question is asked, so it is there whatever isInstalled
    // answers; finding it again adds nothing to a set.
    std::set<std::string> installed{std::string(kOwnApplicationIdentifier)};
    // 12 is the last launch index, 48 - 36. It has to grow with the table, or a new launch
    // action's application would never be looked for.
    for (int index = 0; index <= 12; ++index) {
        const auto identifier = applicationActionBundleIdentifier(index);
        // An empty std::function would throw when called, so it is tested first; the result then
        // holds just our own identifier.
        if (isInstalled && isInstalled(identifier)) {
            installed.insert(std::string(identifier));
        }
    }
    return installed;
}

std::vector<ButtonAction> filterInstalledApplicationActions(const std::set<std::string>& installed,
                                                            ButtonAction selected,
                                                            bool includeLongRecording) {
    std::vector<ButtonAction> result;
    for (ButtonAction action : allCases<ButtonAction>()) {
        const auto index = applicationActionIndex(action);
        bool keep = false;
        // Must be tested before the index. The long recording has no launch index, so the last
        // branch would keep it in every case.
        if (action == ButtonAction::toggleLongRecording) {
            keep = includeLongRecording || action == selected;
        } else if (index) {
            // Keeping the selected action lets a picker go on showing the current choice after its
            // application is gone. openFarvox gets no special treatment here: it relies on the set
            // containing our own identifier, as installedApplicationActionBundleIdentifiers
            // ensures.
            keep = action == selected ||
                   installed.contains(std::string(applicationActionBundleIdentifier(*index)));
        } else {
            keep = true;
        }
        if (keep) {
            result.push_back(action);
        }
    }
    return result;
}

}  // namespace farvox::foundation
