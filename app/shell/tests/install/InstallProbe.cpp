// What an installed Farvox works out from its own place and from the installed icon theme, asked
// from outside the running program so that scripts/tests/check-install can hold it against the
// installed tree:
//   farvox_install_probe server <program>          the agent history server beside <program>
//   farvox_install_probe login-exec <program>      the Exec value of the login item's entry
//   farvox_install_probe readme <program>          the README beside <program>, its help
//   farvox_install_probe icon <icons folder> <name> whether the hicolor theme there has <name>
#include <QGuiApplication>
#include <QIcon>
#include <iostream>
#include <string>
#include <string_view>

#include "app/agentaccess/AgentAccessServices.h"
#include "app/foundation/AppLinks.h"
#include "app/foundation/LoginItemService.h"

namespace {

int usage() {
    std::cerr << "usage: farvox_install_probe server|login-exec|readme <program>\n"
                 "       farvox_install_probe icon <icons folder> <name>\n";
    return 2;
}

std::string execValue(const std::string& entry) {
    constexpr std::string_view key = "\nExec=";
    const auto start = entry.find(key);
    if (start == std::string::npos) {
        return {};
    }
    const auto value = start + key.size();
    return entry.substr(value, entry.find('\n', value) - value);
}

// The icon as a desktop finds it: by name in the hicolor theme, whose folders are the icons
// folder's and the system's (the theme's index comes from the system, as on a desktop).
int findIcon(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QIcon::setThemeSearchPaths(
        {QString::fromLocal8Bit(argv[2]), QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    const QIcon icon = QIcon::fromTheme(QString::fromLocal8Bit(argv[3]));
    const QImage image = icon.pixmap(64, 64).toImage();
    if (icon.isNull() || image.isNull()) {
        std::cout << "missing\n";
        return 1;
    }
    std::cout << "found " << image.width() << "x" << image.height() << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "server" && argc == 3) {
        std::cout << farvox::agentaccess::serverBesideProgram(argv[2]).string() << "\n";
        return 0;
    }
    if (command == "login-exec" && argc == 3) {
        std::cout << execValue(
                         farvox::foundation::XdgAutostartLoginItemController::desktopEntry(argv[2]))
                  << "\n";
        return 0;
    }
    if (command == "readme" && argc == 3) {
        const auto readme = farvox::foundation::readmeBesideProgram(argv[2]);
        std::cout << (readme ? readme->string() : "none") << "\n";
        return readme ? 0 : 1;
    }
    if (command == "icon" && argc == 4) {
        return findIcon(argc, argv);
    }
    return usage();
}
