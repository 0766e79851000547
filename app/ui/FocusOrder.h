#pragma once

class QWidget;

namespace farvox::ui {

// Orders Tab as the widgets are laid out (depth first, then children outside any layout), so Tab
// follows the page as it reads, also after parts of it were replaced.
void orderTabsAsLaidOut(QWidget& root);

}  // namespace farvox::ui
