#pragma once

class QWidget;

namespace farvox::ui {

// The ring around the control that has the keyboard's focus, for Qt's own controls of the
// program's windows (push buttons, check boxes, tool buttons, combo and spin boxes, sliders):
// the style draws no focus that shows on the program's colours (a prominent button is filled
// with the accent colour itself, a flat one has no frame, a check box's is a faint dotted line).
// One ring follows the focus in every window while it moves by the keyboard; the controls the
// program paints itself (cards, the sidebar's rows, the remote's picture) draw their own.
// Installed once, after the application is made.
void installFocusRings();

// Whether the ring is drawn around `widget` when it has the focus.
bool takesFocusRing(const QWidget& widget);

}  // namespace farvox::ui
