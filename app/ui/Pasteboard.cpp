/*
 * Writes text to the desktop clipboard and compares what the clipboard then holds with the
 * converted string; without a clipboard the write fails.
 */
#include "app/ui/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace farvox::ui {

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

}  // namespace farvox::ui
