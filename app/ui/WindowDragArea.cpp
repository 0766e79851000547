/*
 * Hands a left-button press on a fixed-height strip over to the window system as a window move.
 */
#include "app/ui/WindowDragArea.h"

#include <QMouseEvent>
#include <QWindow>

namespace farvox::ui {

WindowDragArea::WindowDragArea(QWidget* parent) : QWidget(parent) {
    setObjectName("windowDragArea");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(28);
}

void WindowDragArea::mousePressEvent(QMouseEvent* event) {
    // Accepted before the button is checked, so other buttons' presses stop here too.
    event->accept();
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (auto* handle = window()->windowHandle()) {
        ++moveRequests_;
        handle->startSystemMove();
    }
}

}  // namespace farvox::ui
