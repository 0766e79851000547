// How a Wayland app-id, a process's control group and an Exec line name an installed entry.
#include "platform/linux/DesktopEntryMatching.h"

#include <gtest/gtest.h>

namespace farvox::linux_desktop {
namespace {

using Found = std::optional<std::string>;

const std::vector<DesktopEntryKeys> kInstalled{
    {"org.gnome.TextEditor", "", "gnome-text-editor"},
    {"org.gnome.gedit", "", "gedit"},
    {"code", "Code", "code"},
    {"firefox-esr", "firefox-esr", "firefox-esr"},
    {"Alacritty", "Alacritty", "alacritty"},
    {"org.kde.konsole", "", "konsole"},
    {"konsole-profile", "", "konsole"},
    {"org.example.Viewer", "", "viewer"},
    {"net.example.viewer", "", "viewer2"},
    {"foot", "", "foot"},
    {"footclient", "", "footclient"},
    {"org.example.ShellA", "", "shell"},
    {"org.example.ShellB", "", "shell"},
};

TEST(DesktopEntryMatchingTest, AnAppIdNamesTheEntryItFits) {
    const std::vector<std::pair<std::string, Found>> cases{
        // The desktop-file ID itself, also with its suffix.
        {"org.gnome.TextEditor", "org.gnome.TextEditor"},
        {"org.gnome.TextEditor.desktop", "org.gnome.TextEditor"},
        {"foot", "foot"},
        // The ID in another case, before a class that would fit too.
        {"alacritty", "Alacritty"},
        {"ORG.GNOME.GEDIT", "org.gnome.gedit"},
        // The declared window class.
        {"Code", "code"},
        {"FIREFOX-ESR", "firefox-esr"},
        // The last part of a reverse-DNS ID, or the program, where one entry alone fits.
        {"gedit", "org.gnome.gedit"},
        {"gnome-text-editor", "org.gnome.TextEditor"},
        {"Viewer2", "net.example.viewer"},
        // The reverse-DNS ID's last part before a program that two entries start.
        {"konsole", "org.kde.konsole"},
        // Two entries fit as well as each other: none is guessed.
        {"viewer", std::nullopt},
        {"shell", std::nullopt},
        // Nothing fits.
        {"org.example.Missing", std::nullopt},
        {"", std::nullopt},
        {".desktop", std::nullopt},
    };
    for (const auto& [appId, expected] : cases) {
        EXPECT_EQ(desktopIdForAppId(appId, kInstalled), expected) << appId;
    }
    EXPECT_EQ(desktopIdForAppId("foot", {}), std::nullopt);
}

TEST(DesktopEntryMatchingTest, AnExactIdWinsOverAnEntryListedBeforeItThatFitsOtherwise) {
    const std::vector<DesktopEntryKeys> entries{{"aaa.Term", "term", "term"}, {"term", "", "x"}};
    EXPECT_EQ(desktopIdForAppId("term", entries), "term");
    EXPECT_EQ(desktopIdForAppId("TERM", entries), "term");
}

TEST(DesktopEntryMatchingTest, TheDesktopsUnitNamesTheApplication) {
    const std::vector<std::pair<std::string, Found>> cases{
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-gnome-org.gnome.TextEditor-4242.scope\n",
         "org.gnome.TextEditor"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-org.kde.konsole@0b5c1e.service\n",
         "org.kde.konsole"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-flatpak-org.example.My\\x2dApp-1234.scope\n",
         "org.example.My-App"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-foot.service\n", "foot"},
        // The unified hierarchy's line, after the older controllers' lines.
        {"12:pids:/user.slice\n1:name=systemd:/user.slice/session-2.scope\n"
         "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-sway-firefox\\x2desr-77.scope\n",
         "firefox-esr"},
        // Units that are no application's.
        {"0::/user.slice/user-1000.slice/session-2.scope\n", std::nullopt},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/dbus.service\n", std::nullopt},
        {"0::/system.slice/app-.scope\n", std::nullopt},
        {"0::/\n", std::nullopt},
        {"", std::nullopt},
        {"garbage", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(applicationIdFromCgroup(text), expected) << text;
    }
}

TEST(DesktopEntryMatchingTest, AnExecLineNamesItsProgram) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"gedit %U", "gedit"},
        {"/usr/bin/gnome-text-editor --new-window %U", "gnome-text-editor"},
        {"env GDK_BACKEND=x11 LANG=C /opt/app/bin/app %F", "app"},
        {"\"/opt/My App/run\" --flag", "run"},
        {"/usr/bin/env foo", "foo"},
        {"env A=1", ""},
        // Interpreters and launchers name no one application.
        {"python3 /usr/share/tool/tool.py", ""},
        {"/usr/bin/python3.11 -m tool", ""},
        {"flatpak run org.example.App", ""},
        {"sh -c \"tool --x\"", ""},
        {"%U", ""},
        {"", ""},
    };
    for (const auto& [exec, expected] : cases) {
        EXPECT_EQ(executableOfExecLine(exec), expected) << exec;
    }
}

}  // namespace
}  // namespace farvox::linux_desktop
