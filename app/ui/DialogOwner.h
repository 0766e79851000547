#pragma once

class QWidget;

namespace farvox::ui {

// The window a dialog opened now belongs to: the active window, else the program's window that
// shows (not minimised); none while the program shows no window (a question asked from the
// tray).
QWidget* dialogOwner();

// Makes `dialog` (not yet shown) a transient dialog of `owner`'s window: the window manager keeps
// it above (X11: WM_TRANSIENT_FOR), and sway floats it instead of tiling it. Neither owns the
// other. Nothing without an owner.
void makeTransientFor(QWidget& dialog, QWidget* owner);

}  // namespace farvox::ui
