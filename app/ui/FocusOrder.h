#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace farvox::ui {

// Orders Tab as the widgets are laid out (depth first, then children outside any layout), so Tab
// follows the page as it reads, also after parts of it were replaced.
void orderTabsAsLaidOut(QWidget& root);

// Gives the focus to the first control of `root` that Tab reaches, in the order it is laid out
// (shown, enabled); whether there was one.
bool focusFirstControl(QWidget& root);

// Keeps the keyboard focus where it is while parts of `root` are made anew, from its making to
// its end: when the control with the focus went or no longer shows, the focus goes to the one
// that took its place (the shown control of the same object name, else the one at its place in
// the order of Tab) instead of wherever the toolkit moved it. A focus moved on purpose meanwhile,
// from a control that still shows, stays where it was moved.
class FocusKeeper {
  public:
    explicit FocusKeeper(QWidget& root);
    ~FocusKeeper();
    FocusKeeper(const FocusKeeper&) = delete;
    FocusKeeper& operator=(const FocusKeeper&) = delete;

  private:
    QWidget& root_;
    QPointer<QWidget> focused_;
    QString name_;
    int place_ = -1;
};

}  // namespace farvox::ui
