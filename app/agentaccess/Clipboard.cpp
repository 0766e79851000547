/*
 * Puts text on Qt's clipboard, which needs a running QGuiApplication.
 */
#include "app/agentaccess/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace farvox::agentaccess {

void QtClipboard::writeText(const std::string& text) {
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // fromStdString reads the bytes as UTF-8.
    clipboard->setText(QString::fromStdString(text));
}

}  // namespace farvox::agentaccess
