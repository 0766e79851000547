#pragma once

#include <QPushButton>

namespace farvox::ui {

// Qt gives the keyboard's Tab only the checked one of a set of exclusive buttons (a radio group's
// rule: the arrow keys move between them). The program's choices are all reached with Tab, so a
// keyboard alone with Tab, Space and Return chooses any of them: called when one of them has
// taken the focus (after Qt's own focus-in handling), it lets Tab reach its siblings again.
void keepChoicesTabbable(QAbstractButton& focused);

// A push button that is one choice of several (checkable, in an exclusive button group):
// assistive technologies read it as a radio button, and Tab reaches every choice of the set.
class ChoiceButton final : public QPushButton {
    Q_OBJECT
  public:
    explicit ChoiceButton(const QString& text = {}, QWidget* parent = nullptr);

  protected:
    void focusInEvent(QFocusEvent* event) override;
};

}  // namespace farvox::ui
