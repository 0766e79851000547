#pragma once

#include <QColor>
#include <QFrame>

namespace farvox::ui {

// A rounded box in the plain tinted look: the rectangle filled with `fill`, outlined thinly, for
// the cards, notes and banners inside a panel. The caller lays out its content.
class TintedBox final : public QFrame {
    Q_OBJECT
  public:
    TintedBox(const QColor& fill, double cornerRadius, QWidget* parent = nullptr);

    QColor fill() const { return fill_; }
    void setFill(const QColor& fill);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor fill_;
    double cornerRadius_;
};

}  // namespace farvox::ui
