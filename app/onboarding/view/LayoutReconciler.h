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

// Brings the widgets that `live` lays out to what `fresh` lays out: the same content made afresh
// from the current state, in a hidden widget beside them. Item by item, in order, a live widget
// of the same class and name (a button also of the same text) stays where it is and takes over
// the fresh one's texts, states, colours and sizes, keeping its keyboard focus and the object an
// assistive technology holds of it; a fresh widget without a live counterpart moves over; a live
// one without a fresh counterpart goes. Nested layouts are brought along the same way. A kept
// widget keeps its connections too: content that acts differently must differ in name or text.
// `fresh` is left empty; the fresh widgets that were not taken stay children of its widget.
void reconcileLayout(QLayout& live, QLayout& fresh);

}  // namespace farvox::onboarding::view
