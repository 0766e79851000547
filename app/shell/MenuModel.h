#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/foundation/LocalizationStore.h"
#include "app/foundation/LocalizedMessage.h"
#include "app/foundation/OnboardingVocabulary.h"
#include "app/settings/ConnectionRows.h"
#include "remote-transports/WebRemoteProtocol.h"

// The menus of the application as plain data: what each row reads, whether it is enabled or
// checked and which command it sends. The tray and the window's menu bar draw these rows; tests
// read them directly.

namespace farvox::shell {

enum class MenuCommand {
    none,
    reconnect,
    connectPhone,
    showSettings,
    showLog,
    selectLanguage,
    showAbout,
    checkForUpdates,
    openGitHub,
    openWebsite,
    quit,
    closeKeyWindow,
    undo,
    redo,
    cut,
    copy,
    paste,
    selectAll,
};

struct MenuRow {
    enum class Kind { item, separator, submenu };
    Kind kind = Kind::item;
    std::string title;
    MenuCommand command = MenuCommand::none;
    bool enabled = true;
    bool checked = false;
    // The language raw value of a language row.
    std::string representedObject;
    // Key equivalent: a lower-case letter with the platform's command modifier (Control here),
    // plus Shift when `shift` is set; empty for none.
    std::string keyEquivalent;
    bool shift = false;
    std::vector<MenuRow> submenu;

    static MenuRow separator() { return MenuRow{Kind::separator}; }
    friend bool operator==(const MenuRow&, const MenuRow&) = default;
};

// The version texts of this build.
struct VersionInfo {
    std::optional<std::string> shortVersion;
    std::optional<std::string> build;
    static VersionInfo current();
};

struct StatusSnapshot {
    foundation::LocalizedMessage connectionStatus;
    foundation::LocalizedMessage audioStatus;
    foundation::LocalizedMessage hidStatus;
    bool isStreaming = false;
    // How the user controls Farvox; the rows and the connect command speak of that remote.
    foundation::OnboardingControlMethod controlMethod =
        foundation::OnboardingControlMethod::unselected;
    bool isPhoneRemoteSwitchedOn = false;
    bool isPhoneConnected = false;
    settings::WebRemoteState webRemote = settings::WebRemoteState::disabled;
};

// The web remote's session as the settings pages and the status menu tell its states apart.
settings::WebRemoteState webRemoteStateOf(const transports::WebRemoteSessionState& state);

// The status rows' texts. The connection row tells of the remote the user controls Farvox with;
// the buttons row is the voice remote's, none for a phone or web user.
struct StatusRowTitles {
    std::string connection;
    std::string audio;
    std::optional<std::string> hid;
    friend bool operator==(const StatusRowTitles&, const StatusRowTitles&) = default;
};
StatusRowTitles statusRowTitles(const StatusSnapshot& status,
                                const foundation::LocalizationStore& localization);

// The status menu. Its connect command is the user's remote's: reconnect for the voice remote,
// "Connect Phone" for a phone or web user while no phone is connected.
std::vector<MenuRow> buildStatusMenu(const StatusSnapshot& status, const VersionInfo& version,
                                     const foundation::LocalizationStore& localization);
MenuRow buildLanguageMenu(const foundation::LocalizationStore& localization);
MenuRow versionMenuRow(const VersionInfo& version,
                       const foundation::LocalizationStore& localization);
// The application, File and Edit menus.
std::vector<MenuRow> buildMainMenu(const foundation::LocalizationStore& localization);

// The short version for texts, or the localised "unknown".
std::string shortVersionText(const VersionInfo& version,
                             const foundation::LocalizationStore& localization);

struct StatusIconState {
    bool active = false;
    std::string accessibilityLabel;
    friend bool operator==(const StatusIconState&, const StatusIconState&) = default;
};
StatusIconState statusIcon(bool active, const foundation::LocalizationStore& localization);

// The application-wide key monitor: exactly the command modifier (Control here) among Shift,
// Control, Alt and Meta, with Q quits and with W closes the key window; everything else passes.
enum class ShortcutDecision { pass, quit, closeKeyWindow };
struct KeyModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool meta = false;
};
ShortcutDecision applicationShortcut(KeyModifiers modifiers, const std::string& keyText);

}  // namespace farvox::shell
