#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <string>

namespace farvox::ui {

// One line of text that shrinks to fit before it is cut: drawn at its font's size when that
// fits, else smaller down to `minimumScale` of it, and only then cut with an ellipsis.
class ShrinkingLabel final : public QWidget {
    Q_OBJECT
  public:
    ShrinkingLabel(const QString& text, const QFont& font, double minimumScale,
                   QWidget* parent = nullptr);

    struct Fit {
        double pixelSize;
        QString text;
    };
    // How the text is drawn in `width` pixels.
    Fit fit(double width) const;
    QString text() const { return text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    double minimumScale_;
};

// One figure: a symbol in a tinted circle, a caption and a large value (which shrinks to 0.75 of
// its size before it is cut), on a card tinted at opacity 0.08. Texts are shown as given.
class UsageStatisticCard final : public QWidget {
    Q_OBJECT
  public:
    UsageStatisticCard(std::string systemImage, const QString& title, const QString& value,
                       const QColor& tint, QWidget* parent = nullptr);

    ShrinkingLabel* valueLabel() const { return value_; }

    static constexpr double kValuePixelSize = 21;
    static constexpr double kMinimumValueScale = 0.75;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor tint_;
    ShrinkingLabel* value_;
};

}  // namespace farvox::ui
