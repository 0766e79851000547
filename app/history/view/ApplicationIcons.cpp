/*
 * Turns a desktop id into an icon: the id leads to its .desktop file, the file's Icon key to an
 * image path or a theme name. Each lookup's result is kept by id, so the file is read once.
 */
#include "app/history/view/ApplicationIcons.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

namespace farvox::history::view {

namespace {

// The Icon key of the entry's [Desktop Entry] group.
QString iconName(const QString& entryPath) {
    QFile file(entryPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    QTextStream lines(&file);
    bool inMainGroup = false;
    while (!lines.atEnd()) {
        const QString line = lines.readLine().trimmed();
        if (line.startsWith('[')) {
            // Every group header sets this anew, so an Icon key in a later group, such as a
            // desktop action's, is not taken.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
        } else if (inMainGroup && line.startsWith(QLatin1String("Icon"))) {
            // The prefix also fits "Icon[de]"; comparing the whole key rules that out.
            const auto equals = line.indexOf('=');
            if (equals > 0 && line.left(equals).trimmed() == QLatin1String("Icon")) {
                return line.mid(equals + 1).trimmed();
            }
        }
    }
    return {};
}

}  // namespace

QIcon DesktopEntryIcons::icon(const std::string& desktopId) {
    const QString id = QString::fromStdString(desktopId);
    // The id must be a plain file name, not a path.
    if (id.isEmpty() || id.contains('/')) {
        return {};
    }
    if (const auto found = known_.constFind(id); found != known_.constEnd()) {
        return *found;
    }
    QIcon icon;
    const QString entry =
        QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id + ".desktop");
    const QString name = entry.isEmpty() ? QString() : iconName(entry);
    if (QFileInfo(name).isAbsolute()) {
        if (QFileInfo(name).isFile()) {
            icon = QIcon(name);
        }
    } else if (!name.isEmpty()) {
        icon = QIcon::fromTheme(name);
    }
    // An empty icon is remembered too, which spares repeated searches for a missing entry.
    known_.insert(id, icon);
    return icon;
}

}  // namespace farvox::history::view
