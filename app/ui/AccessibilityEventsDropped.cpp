/*
 * Swaps Qt's accessibility update handler for one that does nothing while at least one object
 * lives; a count lets lifetimes overlap, so the first swaps and the last restores.
 */
#include "app/ui/AccessibilityEventsDropped.h"

#include <QAccessible>

namespace farvox::ui {

namespace {

int dropping = 0;
QAccessible::UpdateHandler passedOn = nullptr;

void drop(QAccessibleEvent*) {}

}  // namespace

AccessibilityEventsDropped::AccessibilityEventsDropped() {
    if (dropping++ == 0) {
        passedOn = QAccessible::installUpdateHandler(&drop);
    }
}

AccessibilityEventsDropped::~AccessibilityEventsDropped() {
    if (--dropping == 0) {
        QAccessible::installUpdateHandler(passedOn);
        passedOn = nullptr;
    }
}

}  // namespace farvox::ui
