#pragma once

#include <QWidget>

namespace farvox::ui {

// A strip by which the window can be dragged: a press inside it asks the window system to move
// the window (nothing happens without a window). The press goes no further.
class WindowDragArea final : public QWidget {
    Q_OBJECT
  public:
    explicit WindowDragArea(QWidget* parent = nullptr);

    // How many presses asked for a move, whether or not the window system took it.
    int moveRequests() const { return moveRequests_; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    int moveRequests_ = 0;
};

}  // namespace farvox::ui
