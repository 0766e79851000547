/*
 * Replaces the clipboard's text and reads it back: true means the clipboard now returns exactly
 * that text, false also covers a missing clipboard.
 */
#include "app/history/view/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace farvox::history::view {

bool QtPasteboard::writeString(const std::string& text) {
    auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        return false;
    }
    const auto written = QString::fromStdString(text);
    clipboard->clear();
    clipboard->setText(written);
    return clipboard->text() == written;
}

}  // namespace farvox::history::view
