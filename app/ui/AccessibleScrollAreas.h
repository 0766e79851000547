#pragma once

namespace farvox::ui {

// Assistive technologies reach the scroll areas of the program's windows through an interface of
// our own. Qt 6.4's hands out a scroll area's children by index without looking at how many it
// has now: a screen reader that counted two children (the view and the scroll bar) and asks for
// the second after the scroll bar went away (the content became short enough) reads past the list
// and ends the program. Ours gives the same children, counted again at each question, and
// nothing for an index past them. Installed once, after the application is made; the windows'
// other widgets keep Qt's own interfaces.
void installAccessibleScrollAreas();

}  // namespace farvox::ui
