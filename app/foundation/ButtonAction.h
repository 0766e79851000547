#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/RawValueJson.h"

namespace farvox::foundation {

// The group an action is listed under in the pickers.
enum class ButtonActionCategory : std::uint8_t { basicKeys, systemAndMedia, custom, applications };

}  // namespace farvox::foundation

template <>
struct farvox::core::RawValueTable<farvox::foundation::ButtonActionCategory> {
    using ButtonActionCategory = foundation::ButtonActionCategory;
    static constexpr std::array<std::pair<ButtonActionCategory, std::string_view>, 4> entries{{
        {ButtonActionCategory::basicKeys, "basicKeys"},
        {ButtonActionCategory::systemAndMedia, "systemAndMedia"},
        {ButtonActionCategory::custom, "custom"},
        {ButtonActionCategory::applications, "applications"},
    }};
};

namespace farvox::foundation {

FARVOX_RAW_VALUE_JSON(ButtonActionCategory)

// The 49 built-in actions a press can be bound to; the raw value is the case name.
enum class ButtonAction : std::uint8_t {
    disabled,
    escape,
    returnKey,
    commandReturn,
    shiftReturn,
    commandCopy,
    commandPaste,
    commandClose,
    commandQuit,
    commandCut,
    commandSelectAll,
    commandUndo,
    commandRedo,
    commandFind,
    commandSave,
    commandDelete,
    arrowUp,
    arrowDown,
    arrowLeft,
    arrowRight,
    scrollUp,
    scrollDown,
    deleteBackward,
    showDesktop,
    contextMenu,
    appSwitcher,
    volumeUp,
    volumeDown,
    volumeMute,
    playPause,
    previousCommandLeft,
    nextCommandRight,
    customShortcut,
    focusInput,
    openCustomApplication,
    toggleLongRecording,
    openFarvox,
    openCodex,
    openClaude,
    openCmux,
    openWeChat,
    openCursor,
    openXcode,
    openSlack,
    openWeCom,
    openNeteaseMusic,
    openChrome,
    openSafari,
    openZed,
};

}  // namespace farvox::foundation

template <>
struct farvox::core::RawValueTable<farvox::foundation::ButtonAction> {
    using ButtonAction = foundation::ButtonAction;
    static constexpr std::array<std::pair<ButtonAction, std::string_view>, 49> entries{{
        {ButtonAction::disabled, "disabled"},
        {ButtonAction::escape, "escape"},
        {ButtonAction::returnKey, "returnKey"},
        {ButtonAction::commandReturn, "commandReturn"},
        {ButtonAction::shiftReturn, "shiftReturn"},
        {ButtonAction::commandCopy, "commandCopy"},
        {ButtonAction::commandPaste, "commandPaste"},
        {ButtonAction::commandClose, "commandClose"},
        {ButtonAction::commandQuit, "commandQuit"},
        {ButtonAction::commandCut, "commandCut"},
        {ButtonAction::commandSelectAll, "commandSelectAll"},
        {ButtonAction::commandUndo, "commandUndo"},
        {ButtonAction::commandRedo, "commandRedo"},
        {ButtonAction::commandFind, "commandFind"},
        {ButtonAction::commandSave, "commandSave"},
        {ButtonAction::commandDelete, "commandDelete"},
        {ButtonAction::arrowUp, "arrowUp"},
        {ButtonAction::arrowDown, "arrowDown"},
        {ButtonAction::arrowLeft, "arrowLeft"},
        {ButtonAction::arrowRight, "arrowRight"},
        {ButtonAction::scrollUp, "scrollUp"},
        {ButtonAction::scrollDown, "scrollDown"},
        {ButtonAction::deleteBackward, "deleteBackward"},
        {ButtonAction::showDesktop, "showDesktop"},
        {ButtonAction::contextMenu, "contextMenu"},
        {ButtonAction::appSwitcher, "appSwitcher"},
        {ButtonAction::volumeUp, "volumeUp"},
        {ButtonAction::volumeDown, "volumeDown"},
        {ButtonAction::volumeMute, "volumeMute"},
        {ButtonAction::playPause, "playPause"},
        {ButtonAction::previousCommandLeft, "previousCommandLeft"},
        {ButtonAction::nextCommandRight, "nextCommandRight"},
        {ButtonAction::customShortcut, "customShortcut"},
        {ButtonAction::focusInput, "focusInput"},
        {ButtonAction::openCustomApplication, "openCustomApplication"},
        {ButtonAction::toggleLongRecording, "toggleLongRecording"},
        {ButtonAction::openFarvox, "openFarvox"},
        {ButtonAction::openCodex, "openCodex"},
        {ButtonAction::openClaude, "openClaude"},
        {ButtonAction::openCmux, "openCmux"},
        {ButtonAction::openWeChat, "openWeChat"},
        {ButtonAction::openCursor, "openCursor"},
        {ButtonAction::openXcode, "openXcode"},
        {ButtonAction::openSlack, "openSlack"},
        {ButtonAction::openWeCom, "openWeCom"},
        {ButtonAction::openNeteaseMusic, "openNeteaseMusic"},
        {ButtonAction::openChrome, "openChrome"},
        {ButtonAction::openSafari, "openSafari"},
        {ButtonAction::openZed, "openZed"},
    }};
};

namespace farvox::foundation {

FARVOX_RAW_VALUE_JSON(ButtonAction)

// Why an action can never run on this desktop: a Wayland session lets no program show the
// desktop, nor scroll or click at a point. The raw value is the log's word for it.
enum class ButtonActionUnavailableReason : std::uint8_t { noShowDesktop, noPointerEvents };

}  // namespace farvox::foundation

template <>
struct farvox::core::RawValueTable<farvox::foundation::ButtonActionUnavailableReason> {
    using Reason = foundation::ButtonActionUnavailableReason;
    static constexpr std::array<std::pair<Reason, std::string_view>, 2> entries{{
        {Reason::noShowDesktop, "no_show_desktop"},
        {Reason::noPointerEvents, "no_pointer_events"},
    }};
};

namespace farvox::foundation {

std::string_view unavailableHereNoteKey(ButtonActionUnavailableReason reason);

// The display title of an action: a fixed text shown unchanged in every language, or a
// localisation key to look up.
struct ButtonActionTitle {
    bool isLocalizationKey = false;
    std::string_view text;
    friend bool operator==(const ButtonActionTitle&, const ButtonActionTitle&) = default;
};

ButtonActionTitle title(ButtonAction action);
ButtonActionCategory category(ButtonAction action);
// Whether the action works on whatever application is in front (keys, arrows, media keys).
bool targetsFrontmostApplication(ButtonAction action);
// 0...12 for the application-launch actions, none for every other action.
std::optional<int> applicationActionIndex(ButtonAction action);
// The application identifier of the launch action with that index (0...12).
std::string_view applicationActionBundleIdentifier(int index);

// Our own application identifier, always counted as installed.
inline constexpr std::string_view kOwnApplicationIdentifier = "com.quobel.Farvox";

// The identifiers of the launch actions' applications that `isInstalled` finds, always with our
// own. Asks `isInstalled` anew for each of the thirteen identifiers.
std::set<std::string> installedApplicationActionBundleIdentifiers(
    const std::function<bool(std::string_view identifier)>& isInstalled);

// The actions a picker offers, in declaration order: every action that launches no application
// and is not the long recording; the long recording when included or selected; a launch action
// when its application is installed or it is the selected one.
std::vector<ButtonAction> filterInstalledApplicationActions(const std::set<std::string>& installed,
                                                            ButtonAction selected,
                                                            bool includeLongRecording);

}  // namespace farvox::foundation
