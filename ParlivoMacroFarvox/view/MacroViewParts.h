#pragma once

// Small widget makers the macro page's files share.
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <functional>
#include <string_view>

#include "app/ui/GlassLook.h"

class QGridLayout;

namespace farvox::macrofarvox::view::parts {

QLabel* label(const QString& text, int pixelSize, QFont::Weight weight = QFont::Normal,
              bool secondary = false, QWidget* parent = nullptr);
// A push button named for tests; `accent` tints it with the accent colour.
QPushButton* button(const QString& text, const QString& objectName,
                    ui::CompatibilityButtonStyle style = ui::CompatibilityButtonStyle::standard,
                    std::string_view symbol = {});
// An icon-only button with its text as tooltip and accessible name.
QPushButton* iconButton(const QString& text, const QString& objectName, std::string_view symbol);
// A bordered button that shows it is the chosen one by the accent tint.
QPushButton* choiceButton(const QString& text, const QString& objectName, bool chosen);
// A one-pixel line across or down.
QFrame* divider(bool vertical = false);
// A panel: a rounded rectangle filled with `fill`.
class Panel : public QFrame {
  public:
    Panel(QColor fill, double radius, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor fill_;
    double radius_;
};
// Lays `widgets` out `columns` to a row.
void fillGrid(QGridLayout& grid, const std::vector<QWidget*>& widgets, int columns);
// The colours of the status texts.
QColor orange();
QColor green();
QColor red();

}  // namespace farvox::macrofarvox::view::parts
