#pragma once

#include <QString>
#include <QWidget>

namespace farvox::ui {

// A line assistive technologies read out when it is said, wherever the focus is: an object of
// the notification role that comes to show with each text, which is how screen readers on Linux
// learn of a status that changed (Orca speaks a notification that shows). It draws nothing and
// takes no room.
class SpokenNotice final : public QWidget {
    Q_OBJECT
  public:
    explicit SpokenNotice(QWidget* parent = nullptr);
    // Shows the notice again with `text` as its name; an empty text says nothing.
    void say(const QString& text);
    // What it said last.
    QString text() const { return accessibleName(); }
};

}  // namespace farvox::ui
