#pragma once

class QWidget;

namespace farvox::ui {

// A focus ring for Qt's own controls: the style's focus does not show on our colours (a prominent
// button is filled with the accent colour, a flat one has no frame, a check box's is a faint
// dotted line). One ring follows keyboard focus in every window; the controls we paint draw their
// own. Installed once, after the application is made.
void installFocusRings();

bool takesFocusRing(const QWidget& widget);

}  // namespace farvox::ui
