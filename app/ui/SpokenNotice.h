#pragma once

#include <QString>
#include <QWidget>

namespace farvox::ui {

// A line assistive technologies read out when it is said, wherever the focus is: an object of
// the notification role that comes to show with each text, which is how screen readers on Linux
// learn of a status that changed (Orca speaks a notification that shows). It draws nothing and
// takes no room. Said while its window is not active (another window is in front), it shows
// once the window is active again: screen readers pass over what an inactive window shows.
class SpokenNotice final : public QWidget {
    Q_OBJECT
  public:
    explicit SpokenNotice(QWidget* parent = nullptr);
    // Shows the notice again with `text` as its name; an empty text says nothing.
    void say(const QString& text);
    // What it said last.
    QString text() const { return accessibleName(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void present(const QString& text);
    QWidget* waitingFor_ = nullptr;
    QMetaObject::Connection afterFocus_;
};

}  // namespace farvox::ui
