#pragma once

#include <QColor>
#include <QWidget>

namespace farvox::ui {

// A tinted capsule label: the text in 12-pixel semibold in `tint`, 9 pixels in from the left and
// right and 5 from the top and bottom, on a capsule filled with the tint at opacity 0.14 and
// outlined thinly.
class StatusPill final : public QWidget {
    Q_OBJECT
  public:
    StatusPill(const QString& text, const QColor& tint, QWidget* parent = nullptr);

    QString text() const { return text_; }
    QColor tint() const { return tint_; }
    void setText(const QString& text);
    void setTint(const QColor& tint);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int kHorizontalPadding = 9;
    static constexpr int kVerticalPadding = 5;
    static constexpr double kFillOpacity = 0.14;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    QColor tint_;
};

}  // namespace farvox::ui
