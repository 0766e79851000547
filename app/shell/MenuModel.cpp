/*
 * Turns the connection state, the version and the localisation into menu rows, status texts and
 * shortcut decisions, all plain values with no widget involved. The status menu is put together
 * from the status titles, the language submenu and the version row, and the small row helpers
 * below give its entries their texts and commands. Nothing is kept between calls, so a new
 * language or state shows only in rows built afterwards. A row merely names its command; whoever
 * draws the rows has to carry it out.
 */
#include "app/shell/MenuModel.h"

#include <cctype>
#include <variant>

#include "app/foundation/AppLanguage.h"
#include "farvox/BuildInfo.h"

namespace farvox::shell {

using foundation::LocalizationStore;

// An empty build string leaves its field unset instead of storing an empty text, so
// shortVersionText can fall back to "unknown" and versionMenuRow can leave the build out.
VersionInfo VersionInfo::current() {
    VersionInfo info;
    if (build_info::kVersionString[0] != '\0') {
        info.shortVersion = build_info::kVersionString;
    }
    if (build_info::kBuildNumber[0] != '\0') {
        info.build = build_info::kBuildNumber;
    }
    return info;
}

// Converts by position: the index of the variant's active alternative becomes the enum value, so
// both lists must keep the same order. The asserts pin the count and the last alternative; the
// order of the first six has to be kept by hand when either list changes.
settings::WebRemoteState webRemoteStateOf(const transports::WebRemoteSessionState& state) {
    using Value = transports::WebRemoteSessionState::Value;
    static_assert(std::variant_size_v<Value> == 7, "one settings state per web state");
    static_assert(std::is_same_v<std::variant_alternative_t<6, Value>,
                                 transports::WebRemoteSessionState::Connecting>);
    return static_cast<settings::WebRemoteState>(state.value.index());
}

namespace {

// False for the voice remote and for no choice at all. With no default case, a compiler that warns
// about unhandled enum values can point here when a control method is added.
bool isPhoneOrWebConnected(const StatusSnapshot& status) {
    switch (status.controlMethod) {
        case foundation::OnboardingControlMethod::iPhoneApp:
            return status.isPhoneConnected;
        case foundation::OnboardingControlMethod::webRemote:
            // Any web state other than connected counts as not connected, so the menu keeps
            // offering the connect command until the session is up.
            return status.webRemote == settings::WebRemoteState::connected;
        case foundation::OnboardingControlMethod::physicalRemote:
        case foundation::OnboardingControlMethod::unselected:
            break;
    }
    return false;
}

}  // namespace

// Leaves `hid` unset for a phone or web user, which is how buildStatusMenu knows to drop that row.
StatusRowTitles statusRowTitles(const StatusSnapshot& status,
                                const LocalizationStore& localization) {
    StatusRowTitles titles;
    // While voice is streaming, its text replaces whatever audioStatus says.
    titles.audio = status.isStreaming ? localization.string("connection.status.voice_active")
                                      : localization.render(status.audioStatus);
    switch (status.controlMethod) {
        case foundation::OnboardingControlMethod::iPhoneApp:
            // Connected is tested first, so a connected phone reads as connected whatever the
            // switch flag says; the flag only decides between waiting and off.
            titles.connection =
                localization.string(status.isPhoneConnected          ? "menu.status.phone.connected"
                                    : status.isPhoneRemoteSwitchedOn ? "menu.status.phone.waiting"
                                                                     : "menu.status.phone.off");
            break;
        case foundation::OnboardingControlMethod::webRemote:
            titles.connection =
                localization.string(settings::webRemoteStatus(status.webRemote).key);
            break;
        // Without a choice the rows read as for the voice remote, buttons row included.
        case foundation::OnboardingControlMethod::physicalRemote:
        case foundation::OnboardingControlMethod::unselected:
            titles.connection = localization.render(status.connectionStatus);
            titles.hid = localization.render(status.hidStatus);
            break;
    }
    return titles;
}

namespace {
// Takes a localisation key for the title. Inside the body `command` means the parameter, which
// hides the function's own name.
MenuRow command(const LocalizationStore& localization, const char* key, MenuCommand command,
                std::string keyEquivalent = {}, bool shift = false) {
    MenuRow row;
    row.title = localization.string(key);
    row.command = command;
    row.keyEquivalent = std::move(keyEquivalent);
    row.shift = shift;
    return row;
}
// Takes the finished text, not a key. The command stays `none`, so the row only informs.
MenuRow disabled(std::string title) {
    MenuRow row;
    row.title = std::move(title);
    row.enabled = false;
    return row;
}
}  // namespace

std::string shortVersionText(const VersionInfo& version, const LocalizationStore& localization) {
    return version.shortVersion ? *version.shortVersion
                                : localization.string("common.value.unknown");
}

MenuRow versionMenuRow(const VersionInfo& version, const LocalizationStore& localization) {
    const auto shortVersion = shortVersionText(version, localization);
    // Short version "1.2" with build "34" passes both to the longer text; without a build only
    // "1.2" is passed. A build without a short version still shows, next to "unknown".
    if (version.build) {
        return disabled(
            localization.format("app.version_with_build", {shortVersion, *version.build}));
    }
    return disabled(localization.format("app.version", {shortVersion}));
}

MenuRow buildLanguageMenu(const LocalizationStore& localization) {
    MenuRow menu;
    menu.kind = MenuRow::Kind::submenu;
    menu.title = localization.string("menu.language");
    for (const auto language :
         {foundation::AppLanguage::system, foundation::AppLanguage::simplifiedChinese,
          foundation::AppLanguage::english}) {
        // All language rows send the same command, so the receiver can tell them apart only by the
        // raw value in representedObject.
        MenuRow row;
        row.title = language == foundation::AppLanguage::system
                        ? localization.string("language.system")
                        : foundation::displayName(language);
        row.command = MenuCommand::selectLanguage;
        row.representedObject = std::string(core::rawValue(language));
        row.checked = language == localization.language();
        menu.submenu.push_back(std::move(row));
    }
    return menu;
}

std::vector<MenuRow> buildStatusMenu(const StatusSnapshot& status, const VersionInfo& version,
                                     const LocalizationStore& localization) {
    const auto titles = statusRowTitles(status, localization);
    std::vector<MenuRow> rows{disabled(titles.connection), disabled(titles.audio)};
    if (titles.hid) {
        rows.push_back(disabled(*titles.hid));
    }
    rows.push_back(MenuRow::separator());
    // Three outcomes: reconnect for the voice remote, connect for a phone or web user who is not
    // connected, and no row at all once connected, where the separator is followed directly by the
    // settings row.
    if (!foundation::usesPhoneOrWebRemote(status.controlMethod)) {
        rows.push_back(
            command(localization, "connection.action.reconnect", MenuCommand::reconnect));
    } else if (!isPhoneOrWebConnected(status)) {
        rows.push_back(
            command(localization, "connection.phone.connect", MenuCommand::connectPhone));
    }
    // The part that is the same for every status, added after the rows that vary.
    const std::vector<MenuRow> rest{
        command(localization, "menu.open_settings", MenuCommand::showSettings),
        command(localization, "menu.show_logs", MenuCommand::showLog),
        buildLanguageMenu(localization),
        MenuRow::separator(),
        command(localization, "menu.about", MenuCommand::showAbout),
        versionMenuRow(version, localization),
        command(localization, "menu.check_for_updates", MenuCommand::checkForUpdates),
        command(localization, "about.support.github", MenuCommand::openGitHub),
        command(localization, "about.support.website", MenuCommand::openWebsite),
        MenuRow::separator(),
        command(localization, "common.action.quit", MenuCommand::quit),
    };
    rows.insert(rows.end(), rest.begin(), rest.end());
    return rows;
}

std::vector<MenuRow> buildMainMenu(const LocalizationStore& localization) {
    MenuRow application;
    application.kind = MenuRow::Kind::submenu;
    application.title = localization.string("app.name");
    application.submenu = {command(localization, "common.action.quit", MenuCommand::quit, "q")};

    MenuRow file;
    file.kind = MenuRow::Kind::submenu;
    file.title = localization.string("menu.file");
    file.submenu = {command(localization, "menu.open_log_folder", MenuCommand::showLog),
                    MenuRow::separator(),
                    command(localization, "common.action.close", MenuCommand::closeKeyWindow, "w")};

    MenuRow edit;
    edit.kind = MenuRow::Kind::submenu;
    edit.title = localization.string("menu.edit");
    // Undo and redo share the letter "z"; only the shift flag keeps their shortcuts apart.
    edit.submenu = {command(localization, "common.action.undo", MenuCommand::undo, "z"),
                    command(localization, "common.action.redo", MenuCommand::redo, "z", true),
                    MenuRow::separator(),
                    command(localization, "common.action.cut", MenuCommand::cut, "x"),
                    command(localization, "common.action.copy", MenuCommand::copy, "c"),
                    command(localization, "common.action.paste", MenuCommand::paste, "v"),
                    MenuRow::separator(),
                    command(localization, "common.action.select_all", MenuCommand::selectAll, "a")};
    return {application, file, edit};
}

StatusIconState statusIcon(bool active, const LocalizationStore& localization) {
    return {active, localization.string(active ? "status_item.voice_active_accessibility"
                                               : "status_item.accessibility_label")};
}

ShortcutDecision applicationShortcut(KeyModifiers modifiers, const std::string& keyText) {
    // Control must be the only modifier: Control+Q goes on, Control+Shift+Q passes.
    if (!modifiers.control || modifiers.shift || modifiers.alt || modifiers.meta) {
        return ShortcutDecision::pass;
    }
    // Counts bytes, so an empty text, a key name such as "F4" or a letter of two UTF-8 bytes
    // passes. It also makes reading keyText[0] below valid.
    if (keyText.size() != 1) {
        return ShortcutDecision::pass;
    }
    // "Q" and "q" count alike. The cast comes first because std::tolower is undefined for negative
    // char values other than EOF.
    const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(keyText[0])));
    if (key == 'q') {
        return ShortcutDecision::quit;
    }
    if (key == 'w') {
        return ShortcutDecision::closeKeyWindow;
    }
    return ShortcutDecision::pass;
}

}  // namespace farvox::shell
