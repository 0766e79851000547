/*
 * Keeps the checkable buttons of an exclusive set reachable with Tab by adding Tab focus to the
 * whole set each time a ChoiceButton takes focus.
 */
#include "app/ui/ChoiceButton.h"

#include <QButtonGroup>

namespace farvox::ui {

void keepChoicesTabbable(QAbstractButton& focused) {
    QList<QAbstractButton*> set;
    // A button group comes first; without one, auto-exclusive siblings form the set. With neither,
    // nothing changes.
    if (QButtonGroup* group = focused.group()) {
        set = group->buttons();
    } else if (focused.autoExclusive() && focused.parentWidget() != nullptr) {
        set = focused.parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
    }
    for (QAbstractButton* choice : set) {
        if (choice->isCheckable() && (choice->focusPolicy() & Qt::TabFocus) == 0) {
            // Adds the Tab bit and keeps the others: ClickFocus, 2, becomes 3.
            choice->setFocusPolicy(
                static_cast<Qt::FocusPolicy>(choice->focusPolicy() | Qt::TabFocus));
        }
    }
}

ChoiceButton::ChoiceButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setCheckable(true);
    setAutoExclusive(true);
}

void ChoiceButton::focusInEvent(QFocusEvent* event) {
    QPushButton::focusInEvent(event);
    keepChoicesTabbable(*this);
}

}  // namespace farvox::ui
