#pragma once

#include <QAbstractButton>
#include <QPainterPath>

namespace farvox::ui {

// A place of a painted picture that acts as a button of its own (a button of the remote's
// picture, a press of it): a child of the picture over the place it covers, named for assistive
// technologies, reached with Tab and pressed with Space (or Return), with the focus ring around its
// shape. It draws nothing else and lets the mouse through, so the picture keeps drawing and
// answering clicks itself.
class PictureHotspot final : public QAbstractButton {
    Q_OBJECT
  public:
    explicit PictureHotspot(QWidget* picture);

    // Where it lies in the picture, and the outline of its ring there (a rounded box, a circle).
    void place(const QRectF& area, double radius);
    // One's own outline in its own coordinates.
    const QPainterPath& outline() const { return outline_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPainterPath outline_;
};

}  // namespace farvox::ui
