#pragma once

#include <QLayout>
#include <QWidget>
#include <functional>

class QAbstractButton;

namespace farvox::onboarding::view {

// A widget drawn by the onboarding's own code (a symbol, a card) that can take over the look of
// the same widget made afresh, so the one on screen stays.
class TakesLook {
  public:
    virtual ~TakesLook() = default;
    // Takes the look of `fresh`, a widget of the same class; false when it cannot, and the fresh
    // one replaces it.
    virtual bool takeLook(const QWidget& fresh) = 0;
};

// Brings `live` to `fresh`, the same content made afresh in a hidden widget, so that the widgets on
// screen keep their keyboard focus and the objects assistive technologies hold of them. Item by
// item, a live widget of the same class and name (a button also of the same text) takes over the
// fresh one's texts, states, colours and sizes; an unmatched fresh widget moves over, an unmatched
// live one goes; nested layouts likewise. A kept control runs what the fresh one would have run
// (the actions given with onClicked and onToggled are handed over); a fresh widget whose own
// signals are connected any other way is never kept but replaces the live one, so that no kept
// widget runs a closure of an earlier render. `fresh` is left empty.
void reconcileLayout(QLayout& live, QLayout& fresh);

// The way content gives a control something to do when it is clicked, or toggled (by a click,
// the keyboard or an assistive technology). One action of each kind; a later one replaces it. An
// action never holds a widget of its render: the control it was given to may be a fresh copy that
// goes once the live one takes its action over. A toggled action is given the live control.
void onClicked(QAbstractButton& button, std::function<void()> action);
void onToggled(QAbstractButton& button,
               std::function<void(QAbstractButton& control, bool checked)> action);

}  // namespace farvox::onboarding::view
