#pragma once

#include <QVBoxLayout>
#include <QWidget>

#include "app/ui/GlassLook.h"

namespace farvox::ui {

// The rounded panel that holds a group of controls: its content 16 pixels in from every side,
// on a rounded rectangle of radius 20 with a thin outline. Without glass the rectangle is the
// material; in screenshot mode the control background.
class GlassPanel : public QWidget {
    Q_OBJECT
  public:
    explicit GlassPanel(QWidget* parent = nullptr);
    // For tests and previews: the background chosen by hand instead of from the process.
    GlassPanel(PanelBackground background, QWidget* parent);

    // Where the content goes (a column).
    QVBoxLayout* contentLayout() const { return layout_; }
    PanelBackground background() const { return background_; }

    static constexpr int kPadding = 16;
    static constexpr double kCornerRadius = 20;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    PanelBackground background_;
    QVBoxLayout* layout_;
};

}  // namespace farvox::ui
