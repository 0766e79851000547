#pragma once

#include <QPushButton>

namespace farvox::ui {

// Qt lets Tab reach only the checked one of a set of exclusive buttons (a radio group's rule). Our
// choices are all reached with Tab, so Tab, Space and Return alone choose any: called after Qt's
// own focus-in handling, it lets Tab reach the siblings again.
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
