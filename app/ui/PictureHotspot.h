#pragma once

#include <QAbstractButton>
#include <QPainterPath>

namespace farvox::ui {

// A place of a painted picture that acts as a button of its own for assistive technologies and
// the keyboard, with the focus ring around its shape. It draws nothing else and lets the mouse
// through, so the picture keeps answering clicks itself.
class PictureHotspot final : public QAbstractButton {
    Q_OBJECT
  public:
    explicit PictureHotspot(QWidget* picture);

    void place(const QRectF& area, double radius);
    // In its own coordinates.
    const QPainterPath& outline() const { return outline_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPainterPath outline_;
};

}  // namespace farvox::ui
