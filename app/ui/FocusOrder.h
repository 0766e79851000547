#pragma once

class QWidget;

namespace farvox::ui {

// Puts the widgets of `root` that Tab reaches into the order in which they are laid out (each
// layout's items in turn, depth first, then the children outside any layout), so Tab follows the
// page as it reads, also after parts of it were replaced.
void orderTabsAsLaidOut(QWidget& root);

}  // namespace farvox::ui
