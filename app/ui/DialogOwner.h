#pragma once

class QWidget;

namespace farvox::ui {

// The window a dialog opened now belongs to: the active window, else the program's window that
// shows (not minimised); none while the program shows no window (a question asked from the
// tray).
QWidget* dialogOwner();

// Makes `dialog` (a window not yet shown) a transient dialog of `owner`'s window: the window
// manager keeps it above that window (X11: WM_TRANSIENT_FOR), and a tiling compositor (sway)
// floats it over the window instead of giving it a tile beside it. The owner does not own it:
// each lives as long as it would without the other. Nothing without an owner.
void makeTransientFor(QWidget& dialog, QWidget* owner);

}  // namespace farvox::ui
