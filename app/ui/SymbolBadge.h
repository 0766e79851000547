#pragma once

#include <QColor>
#include <QWidget>
#include <string>

namespace farvox::ui {

// A symbol in its tint, centred in a circle filled with the tint at opacity 0.14 (with the thin
// outline of the plain look); `side` is the circle's, `symbolSide` the symbol's.
class SymbolBadge final : public QWidget {
    Q_OBJECT
  public:
    SymbolBadge(std::string symbol, const QColor& tint, int side, int symbolSide,
                QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string symbol_;
    QColor tint_;
    int symbolSide_;
};

}  // namespace farvox::ui
