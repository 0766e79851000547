#pragma once

namespace farvox::ui {

// Our own accessible interface for scroll areas. Qt 6.4's hands out a scroll area's children by
// index without counting them again: a screen reader that counted the view and the scroll bar and
// asks for the second after the scroll bar went reads past the list and ends the program. Ours
// counts at each question. Installed once, after the application is made.
void installAccessibleScrollAreas();

}  // namespace farvox::ui
