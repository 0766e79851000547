#pragma once

#include <QLayout>
#include <QWidget>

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
// live one goes; nested layouts likewise. A kept widget keeps its connections: content that acts
// differently must differ in name or text. `fresh` is left empty.
void reconcileLayout(QLayout& live, QLayout& fresh);

}  // namespace farvox::onboarding::view
