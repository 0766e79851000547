/*
 * Picks a visible window for a dialog to belong to, and ties the two together at the level of
 * their native windows.
 */
#include "app/ui/DialogOwner.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace farvox::ui {

QWidget* dialogOwner() {
    if (auto* active = QApplication::activeWindow();
        active != nullptr && active->isVisible() && !active->isMinimized()) {
        return active;
    }
    for (auto* window : QApplication::topLevelWidgets()) {
        // Dialogs, popups and tooltips have other window types and are passed over here, though
        // the active window above may be one.
        if (window->windowType() == Qt::Window && window->isVisible() && !window->isMinimized()) {
            return window;
        }
    }
    return nullptr;
}

void makeTransientFor(QWidget& dialog, QWidget* owner) {
    QWidget* window = owner != nullptr ? owner->window() : nullptr;
    if (window == nullptr || window == &dialog) {
        return;
    }
    // Both need their native windows for the one to name the other.
    window->winId();
    // Until winId() has made the native window, windowHandle() can be null.
    dialog.winId();
    dialog.windowHandle()->setTransientParent(window->windowHandle());
}

}  // namespace farvox::ui
