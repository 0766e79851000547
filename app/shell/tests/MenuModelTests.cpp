/*
 * Checks the menus as plain data: the tests call the builders with a status snapshot, version
 * strings and a localization, and compare the titles, commands and flags of the rows that come
 * back. Two tests go further and hand the rows to a QtStatusItem, one to grab pictures of the
 * drawn menu and one to see whether the same QMenu survives an update. The language is state held
 * by the harness's localization, so it is set before rows are built, and rows are built again
 * after it changes. Many expectations address rows by index, so a row added to or taken from a
 * menu shifts them.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <algorithm>
#include <filesystem>
#include <tuple>

#include "app/shell/MenuModel.h"
#include "app/shell/QtStatusItem.h"
#include "app/shell/tests/Fakes.h"

using namespace farvox;
using namespace farvox::shell;
using namespace farvox::shell::testing;

namespace {

// The number is stored in the defaults before makeSettings() runs, so that settings made over
// those defaults find it already there. Swapping the two lines would make the settings from a
// store without it.
struct MenuHarness : ShellHarness {
    MenuHarness() {
        defaults.setInteger("onboarding.migrationVersion", 1);
        makeSettings();
    }
    // The texts are localization keys with their arguments, not finished sentences, so one
    // snapshot serves both languages. For example "bluetooth.status.initializing" becomes
    // "Starting Bluetooth…" in English and "正在启动蓝牙…" in Chinese.
    StatusSnapshot status{{"bluetooth.status.initializing", {}},
                          {"common.value.unknown", {}},
                          {"shell.missing_feature.pill", {}},
                          false};
};

// Separators are written as "---" so that comparing two lists also checks where the separators
// stand. The result has exactly one entry per row, which lets an index found in it be used on the
// rows themselves. Submenus are not entered.
std::vector<std::string> titles(const std::vector<MenuRow>& rows) {
    std::vector<std::string> result;
    for (const auto& row : rows) {
        result.push_back(row.kind == MenuRow::Kind::separator ? "---" : row.title);
    }
    return result;
}

}  // namespace

TEST(StatusMenu, RowsStatesAndTextsInBothLanguages) {
    MenuHarness h;
    struct Language {
        foundation::AppLanguage language;
        std::vector<std::string> titles;
        std::string checked;
    };
    // Each list has 16 entries, separators included. The indices used further down refer to it: 0
    // to 2 are the status rows, 7 is the language submenu, 10 is the version and 15 is the quit
    // row.
    const std::vector<Language> languages = {
        {foundation::AppLanguage::english,
         {"Starting Bluetooth…", "Unknown", "Not available", "---", "Reconnect Remote",
          "Open Farvox…", "Show Logs", "Language", "---", "About Farvox", "Version 1.5.0 (7)",
          "Check for Updates…", "Project Page", "Website", "---", "Quit Farvox"},
         "en"},
        {foundation::AppLanguage::simplifiedChinese,
         {"正在启动蓝牙…", "未知", "不可用", "---", "重新连接遥控器", "打开 Farvox…", "显示日志",
          "语言", "---", "关于 Farvox", "版本 1.5.0（7）", "检查更新…", "项目主页", "官方网站",
          "---", "退出 Farvox"},
         "zh-Hans"},
    };
    for (const auto& language : languages) {
        h.localization->setLanguage(language.language);
        const auto rows = buildStatusMenu(h.status, {"1.5.0", "7"}, *h.localization);
        EXPECT_EQ(titles(rows), language.titles);
        // One list serves both languages, since a command must not depend on the wording. The
        // status rows, the separators, the language row and the version row carry none.
        const std::vector<MenuCommand> commands = {
            MenuCommand::none,       MenuCommand::none,        MenuCommand::none,
            MenuCommand::none,       MenuCommand::reconnect,   MenuCommand::showSettings,
            MenuCommand::showLog,    MenuCommand::none,        MenuCommand::none,
            MenuCommand::showAbout,  MenuCommand::none,        MenuCommand::checkForUpdates,
            MenuCommand::openGitHub, MenuCommand::openWebsite, MenuCommand::none,
            MenuCommand::quit};
        // This has to stop the test on a mismatch, because the loop below uses one index for both
        // vectors.
        ASSERT_EQ(rows.size(), commands.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].command, commands[i]) << i;
            // Having no command does not by itself mean disabled: row 7 has none either, yet it
            // must stay enabled because it opens the language submenu. Only the three status rows
            // and the version row are greyed out.
            const bool disabled = i < 3 || i == 10;
            if (rows[i].kind != MenuRow::Kind::separator) {
                EXPECT_EQ(rows[i].enabled, !disabled) << i;
            }
        }
        const auto& languageMenu = rows[7];
        ASSERT_EQ(languageMenu.kind, MenuRow::Kind::submenu);
        ASSERT_EQ(languageMenu.submenu.size(), 3u);
        std::vector<std::string> objects;
        // The count is needed beside the comparison in the loop: if no row were checked, that
        // comparison would never run and the test would pass unnoticed.
        int checkedCount = 0;
        for (const auto& row : languageMenu.submenu) {
            objects.push_back(row.representedObject);
            if (row.checked) {
                ++checkedCount;
                EXPECT_EQ(row.representedObject, language.checked);
            }
        }
        EXPECT_EQ(objects, (std::vector<std::string>{"system", "zh-Hans", "en"}));
        EXPECT_EQ(checkedCount, 1);
    }
    // Following the system is a choice of its own, so the check mark belongs to the first entry
    // and not to the entry of the language that the system setting leads to.
    h.localization->setLanguage(foundation::AppLanguage::system);
    const auto rows = buildStatusMenu(h.status, {"1.5.0", "7"}, *h.localization);
    EXPECT_TRUE(rows[7].submenu[0].checked);
    EXPECT_EQ(rows[7].submenu[0].title, "System Language");
}

// The status rows and the connect command speak of the user's remote (voice remote, phone or web
// remote), with "Connect Phone" while no phone is connected; in both languages.
TEST(StatusMenu, FollowsTheControlMethodInBothLanguages) {
    using Method = foundation::OnboardingControlMethod;
    using Web = settings::WebRemoteState;
    // The phone flags and the web state are set independently of the method, so a case can hold
    // values that belong to another method and must be ignored. With iPhoneApp and Web::connected
    // the first row still reads "Phone not connected", and with webRemote and both phone flags
    // true it reads "Web remote is off".
    struct Case {
        Method method;
        bool phoneOn;
        bool phoneConnected;
        Web web;
        // The rows before "Open Farvox…", English.
        std::vector<std::string> rows;
        // An empty value means that no connect command is offered, so the separator is the last
        // row before "Open Farvox…".
        std::optional<MenuCommand> command;
    };
    const std::vector<Case> cases = {
        {Method::physicalRemote,
         true,
         true,
         Web::connected,
         {"Starting Bluetooth…", "Unknown", "Not available", "---", "Reconnect Remote"},
         MenuCommand::reconnect},
        {Method::unselected,
         false,
         false,
         Web::disabled,
         {"Starting Bluetooth…", "Unknown", "Not available", "---", "Reconnect Remote"},
         MenuCommand::reconnect},
        {Method::iPhoneApp,
         false,
         false,
         Web::connected,
         {"Phone not connected", "Unknown", "---", "Connect Phone"},
         MenuCommand::connectPhone},
        {Method::iPhoneApp,
         true,
         false,
         Web::disabled,
         {"Waiting for the phone to connect", "Unknown", "---", "Connect Phone"},
         MenuCommand::connectPhone},
        {Method::iPhoneApp,
         true,
         true,
         Web::disabled,
         {"Phone connected", "Unknown", "---"},
         std::nullopt},
        {Method::webRemote,
         true,
         true,
         Web::disabled,
         {"Web remote is off", "Unknown", "---", "Connect Phone"},
         MenuCommand::connectPhone},
        {Method::webRemote,
         false,
         false,
         Web::waitingForPhone,
         {"Waiting for a scan", "Unknown", "---", "Connect Phone"},
         MenuCommand::connectPhone},
        {Method::webRemote,
         false,
         false,
         Web::connected,
         {"Phone connected", "Unknown", "---"},
         std::nullopt},
    };
    MenuHarness h;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(core::rawValue(c.method)) + " " + c.rows.front());
        // A fresh copy for each case keeps the values of one case from leaking into the next.
        auto status = h.status;
        status.controlMethod = c.method;
        status.isPhoneRemoteSwitchedOn = c.phoneOn;
        status.isPhoneConnected = c.phoneConnected;
        status.webRemote = c.web;
        h.localization->setLanguage(foundation::AppLanguage::english);
        const auto rows = buildStatusMenu(status, {"1.5.0", "7"}, *h.localization);
        auto shown = titles(rows);
        // The settings row serves as the end mark because the number of rows before it varies:
        // five for the physical remote, four while a phone can still be connected, three once it
        // is connected.
        const auto settingsRow = std::find(shown.begin(), shown.end(), "Open Farvox…");
        ASSERT_NE(settingsRow, shown.end());
        EXPECT_EQ(std::vector<std::string>(shown.begin(), settingsRow), c.rows);
        // The offset found in the titles is applied to the rows, one step back. For "Phone not
        // connected", "Unknown", "---", "Connect Phone" the settings row is at 4, so this is row
        // 3, the command. With a connected phone the settings row is at 3 and row 2 is the
        // separator, which is turned into an empty optional below.
        const auto commandRow = rows.begin() + (settingsRow - shown.begin()) - 1;
        EXPECT_EQ(commandRow->kind == MenuRow::Kind::separator
                      ? std::nullopt
                      : std::optional<MenuCommand>(commandRow->command),
                  c.command);
        // The status rows are read-only; nothing speaks of the remote to a phone or web user.
        for (auto row = rows.begin(); row->kind != MenuRow::Kind::separator; ++row) {
            EXPECT_FALSE(row->enabled) << row->title;
        }
        // The whole menu is searched here, not just the rows above "Open Farvox…", so a stray
        // mention further down fails too.
        if (foundation::usesPhoneOrWebRemote(c.method)) {
            for (const auto& title : shown) {
                EXPECT_EQ(title.find("Bluetooth"), std::string::npos) << title;
                EXPECT_NE(title, "Reconnect Remote");
            }
        }
        // The same rows in Chinese, each in its own words.
        h.localization->setLanguage(foundation::AppLanguage::simplifiedChinese);
        const auto chinese = titles(buildStatusMenu(status, {"1.5.0", "7"}, *h.localization));
        // Equal lengths make index i stand for the same row in both languages.
        ASSERT_EQ(chinese.size(), shown.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            // Separators have the same "---" in every language and would fail a test for
            // difference.
            if (c.rows[i] != "---") {
                EXPECT_NE(chinese[i], c.rows[i]);
            }
        }
    }
}

// The tray's menu as it is drawn, for each way of controlling Farvox, in both languages: kept in
// build/<preset>/screenshots/tray/ to look at.
TEST(StatusMenu, PicturesOfTheMenuForEachControlMethod) {
    using Method = foundation::OnboardingControlMethod;
    const auto folder = std::filesystem::path(FARVOX_BINARY_DIR) / "screenshots/tray";
    // A folder left by an earlier run is no error; its pictures are written over under the same
    // names, such as "en-phone-connected.png".
    std::filesystem::create_directories(folder);
    MenuHarness h;
    for (const auto language :
         {foundation::AppLanguage::english, foundation::AppLanguage::simplifiedChinese}) {
        h.localization->setLanguage(language);
        // The connected phone gets a picture of its own because its menu has a different shape:
        // the connect command is gone. The other status fields keep the values of the harness's
        // snapshot.
        for (const auto& [name, method, connected] :
             {std::tuple{"remote", Method::physicalRemote, false},
              std::tuple{"phone", Method::iPhoneApp, false},
              std::tuple{"phone-connected", Method::iPhoneApp, true},
              std::tuple{"web", Method::webRemote, false}}) {
            auto status = h.status;
            status.controlMethod = method;
            status.isPhoneConnected = connected;
            // A new item for each picture means that every menu is built from nothing, not updated
            // from the one before.
            QtStatusItem item;
            item.install("Farvox", statusIcon(false, *h.localization), [](bool) {});
            item.setMenu(buildStatusMenu(status, {"1.5.0", "7"}, *h.localization),
                         [](const MenuRow&) {});
            QMenu* menu = item.menu();
            ASSERT_NE(menu, nullptr);
            // The menu is never popped up, so its style and its size are applied by hand before it
            // is grabbed.
            menu->ensurePolished();
            menu->adjustSize();
            const auto path = folder / (h.localization->locale() + "-" + name + ".png");
            // save() reports trouble only through its return value, so a folder that cannot be
            // written to shows up here.
            EXPECT_TRUE(menu->grab().save(QString::fromStdString(path.string()))) << path;
        }
    }
}

TEST(StatusMenu, VoiceSessionChangesTheAudioRowAndTheIcon) {
    MenuHarness h;
    h.localization->setLanguage(foundation::AppLanguage::english);
    // While streaming is on, the audio row ignores the snapshot's audioStatus, which is left
    // unchanged here and would otherwise read "Unknown".
    h.status.isStreaming = true;
    EXPECT_EQ(statusRowTitles(h.status, *h.localization).audio, "Voice input active");
    EXPECT_EQ(statusIcon(true, *h.localization),
              (StatusIconState{true, "Farvox – voice input active"}));
    // The icon depends on the flag passed in, not on the snapshot: h.status is still streaming at
    // this point, and the idle icon comes back all the same.
    EXPECT_EQ(statusIcon(false, *h.localization), (StatusIconState{false, "Farvox"}));
    // Arguments are filled in.
    h.status.isStreaming = false;
    // Streaming had to be switched off first, or its fixed text would hide this one. The key takes
    // one argument, so "9.9" comes out as "Version 9.9".
    h.status.audioStatus = {"app.version", {"9.9"}};
    EXPECT_EQ(statusRowTitles(h.status, *h.localization).audio, "Version 9.9");
}

// A status change rewrites the status rows of the menu in place, so an open menu stays open;
// a change of the menu's shape builds a new one.
TEST(StatusMenu, TrayMenuTakesNewStatusTextsInPlace) {
    MenuHarness h;
    h.localization->setLanguage(foundation::AppLanguage::english);
    QtStatusItem item;
    item.install("Farvox", statusIcon(false, *h.localization), [](bool) {});
    const VersionInfo version{"1.0", "7"};
    item.setMenu(buildStatusMenu(h.status, version, *h.localization), [](const MenuRow&) {});
    QMenu* shown = item.menu();
    ASSERT_NE(shown, nullptr);
    // Qt keeps separators as actions too, so the count equals the number of rows and row indices
    // can be used on actions().
    ASSERT_EQ(shown->actions().size(), 16);

    // Only the text of row 1 changes, while the number and kinds of the rows stay the same. The
    // item must therefore keep its QMenu, which the pointer comparison below proves.
    h.status.isStreaming = true;
    item.setMenu(buildStatusMenu(h.status, version, *h.localization), [](const MenuRow&) {});
    EXPECT_EQ(item.menu(), shown);
    EXPECT_EQ(shown->actions()[1]->text(), QString("Voice input active"));
    EXPECT_FALSE(shown->actions()[1]->isEnabled());

    h.localization->setLanguage(foundation::AppLanguage::simplifiedChinese);
    item.setMenu(buildStatusMenu(h.status, version, *h.localization), [](const MenuRow&) {});
    // The menu is fetched again instead of using the earlier pointer, because this test does not
    // demand that the same QMenu outlives a change of language.
    ASSERT_NE(item.menu(), nullptr);
    EXPECT_EQ(item.menu()->actions()[15]->text().toStdString(),
              h.localization->string("common.action.quit"));
}

// Both parts of the version are optional. Without a build the parentheses go as well, and without
// either part the word for unknown takes the version's place. The row only informs, so it is
// disabled even when both are given.
TEST(StatusMenu, VersionRowForms) {
    MenuHarness h;
    h.localization->setLanguage(foundation::AppLanguage::english);
    EXPECT_EQ(versionMenuRow({"1.5.0", "7"}, *h.localization).title, "Version 1.5.0 (7)");
    EXPECT_EQ(versionMenuRow({"1.5.0", std::nullopt}, *h.localization).title, "Version 1.5.0");
    EXPECT_EQ(versionMenuRow({std::nullopt, std::nullopt}, *h.localization).title,
              "Version Unknown");
    EXPECT_FALSE(versionMenuRow({"1", "2"}, *h.localization).enabled);
}

TEST(MainMenu, MenusAndKeyEquivalents) {
    MenuHarness h;
    h.localization->setLanguage(foundation::AppLanguage::english);
    const auto menus = buildMainMenu(*h.localization);
    EXPECT_EQ(titles(menus), (std::vector<std::string>{"Farvox", "File", "Edit"}));
    // at() throws on an empty submenu, so a missing entry fails the test instead of reading past
    // the end.
    EXPECT_EQ(menus[0].submenu.at(0).command, MenuCommand::quit);
    EXPECT_EQ(menus[0].submenu.at(0).keyEquivalent, "q");
    EXPECT_EQ(titles(menus[1].submenu),
              (std::vector<std::string>{"Show Log File", "---", "Close Window"}));
    EXPECT_EQ(menus[1].submenu[2].keyEquivalent, "w");
    std::vector<std::string> keys;
    for (const auto& row : menus[2].submenu) {
        // The letter and the shift flag are folded into one word, so two rows with the same letter
        // stay distinct: "z" without shift remains "z", and with shift it becomes "S-z".
        keys.push_back(row.kind == MenuRow::Kind::separator
                           ? "---"
                           : (row.shift ? "S-" : "") + row.keyEquivalent);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "S-z", "---", "x", "c", "v", "---", "a"}));
}

// A shortcut counts only when the second flag is set and the other three are not; one more
// modifier turns "q" from quit into pass. The case of the letter does not matter, and an
// unassigned or empty key is passed on.
TEST(KeyMonitor, OnlyExactlyTheCommandModifier) {
    struct Case {
        KeyModifiers modifiers;
        std::string key;
        ShortcutDecision decision;
    };
    for (const auto& c : std::vector<Case>{
             {{false, true, false, false}, "q", ShortcutDecision::quit},
             {{false, true, false, false}, "Q", ShortcutDecision::quit},
             {{false, true, false, false}, "w", ShortcutDecision::closeKeyWindow},
             {{true, true, false, false}, "q", ShortcutDecision::pass},
             {{false, true, true, false}, "q", ShortcutDecision::pass},
             {{false, true, false, true}, "w", ShortcutDecision::pass},
             {{false, false, false, false}, "q", ShortcutDecision::pass},
             {{false, true, false, false}, "x", ShortcutDecision::pass},
             {{false, true, false, false}, "", ShortcutDecision::pass},
         }) {
        EXPECT_EQ(applicationShortcut(c.modifiers, c.key), c.decision) << c.key;
    }
}

TEST(StatusMenu, DelegateRebuildsMenusWhenTheLanguageChanges) {
    // The delegate wiring is covered in AppDelegateTests; here only the language round trip
    // through the menu rows.
    MenuHarness h;
    h.localization->setLanguage(foundation::AppLanguage::english);
    auto rows = buildStatusMenu(h.status, {"1", "2"}, *h.localization);
    // This has to be a copy, since rows is assigned anew below and a reference into it would
    // dangle.
    const auto chinese = rows[7].submenu[1];
    // The row carries the raw value of its language, "zh-Hans" here, which is all that is needed
    // to get back to the enum value. An unknown raw value would leave the optional empty, so the
    // submenu must hold only values the enum knows.
    h.localization->setLanguage(
        *core::fromRawValue<foundation::AppLanguage>(chinese.representedObject));
    rows = buildStatusMenu(h.status, {"1", "2"}, *h.localization);
    EXPECT_TRUE(rows[7].submenu[1].checked);
    EXPECT_EQ(rows.back().title, "退出 Farvox");
    // Setting the language through the localization must also reach the settings, so that both
    // agree on the choice.
    EXPECT_EQ(h.settings->applicationLanguage(), foundation::AppLanguage::simplifiedChinese);
}
