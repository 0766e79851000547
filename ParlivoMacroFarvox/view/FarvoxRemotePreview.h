#pragma once

#include <QPointF>
#include <QWidget>
#include <array>
#include <functional>
#include <set>
#include <string>

#include "ParlivoMacroFarvox/MacroVocabulary.h"
#include "app/ui/PictureHotspot.h"

namespace farvox::macrofarvox::view {

// The remote as a picture with one round marker on each of its twelve buttons, in a 2 : 3 box
// fitted into the widget. Clicking a marker (a reserved one too) selects its button; the
// selection itself lives with the caller, which hears of each click and passes the selection
// back. Without the picture a rounded placeholder stands in and the markers keep their places.
// Each marker is also a PictureHotspot for the keyboard and assistive technologies.
class FarvoxRemotePreview final : public QWidget {
  public:
    using ButtonTitle = std::function<std::string(FarvoxMacroButton)>;

    explicit FarvoxRemotePreview(ButtonTitle buttonTitle, QWidget* parent = nullptr);

    void setSelectedButton(FarvoxMacroButton button);
    FarvoxMacroButton selectedButton() const { return selected_; }
    void setHighlightedButtons(std::set<FarvoxMacroButton> buttons);
    void setReservedButtons(std::set<FarvoxMacroButton> buttons);
    // A marker was clicked.
    std::function<void(FarvoxMacroButton)> onSelect;

    // Where a marker's centre lies as fractions of the box, from its top-left corner.
    static QPointF markerFraction(FarvoxMacroButton button);
    // The 2 : 3 box inside the widget, and a marker's centre in widget coordinates.
    QRectF box() const;
    QPointF markerCenter(FarvoxMacroButton button) const;
    // The marker's diameter: 17 selected, 14 reserved, 11 highlighted, else 8.
    double markerDiameter(FarvoxMacroButton button) const;
    ui::PictureHotspot* markerButton(FarvoxMacroButton button) const;

    QSize sizeHint() const override { return {200, 300}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 3 / 2; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    std::optional<FarvoxMacroButton> buttonAt(QPointF point) const;
    void placeMarkerButtons();

    ButtonTitle buttonTitle_;
    FarvoxMacroButton selected_ = FarvoxMacroButton::menu;
    std::set<FarvoxMacroButton> highlighted_;
    std::set<FarvoxMacroButton> reserved_;
    // In the markers' order.
    std::array<std::pair<FarvoxMacroButton, ui::PictureHotspot*>, 12> markerButtons_{};
};

}  // namespace farvox::macrofarvox::view
