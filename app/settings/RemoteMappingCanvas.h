#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <set>

#include "app/foundation/RemoteButton.h"
#include "app/settings/RemoteMappingGeometry.h"
#include "app/ui/DrawnTexts.h"
#include "app/ui/PictureHotspot.h"

namespace farvox::settings {

// The picture of the remote on the mapping page: the photo in the middle, a box per button on
// either side with what its single, double and long press do, joined to the button by a curved
// connector, and the voice button's fixed box at the top right. Held buttons are orange; the
// selected one is in the accent colour. One painted widget 570 pixels high over the geometry of
// its width; all thirteen connectors are drawn in one pass. A click on a box selects its button,
// a click on a press cell selects it and asks for its editor. A text too wide for its place is
// drawn a little smaller, down to a floor, and only past that shortened with an ellipsis; the
// canvas reports where it draws each text, so a check can find one that does not fit.
// Each box and press cell is also a PictureHotspot for the keyboard and assistive technologies:
// Tab takes the left column's boxes from the top, then the right's, each box before its cells.
class RemoteMappingCanvas final : public QWidget, public ui::DrawnTexts {
    Q_OBJECT
  public:
    struct Texts {
        // By the buttons' listing order.
        std::array<QString, 12> fullNames;
        // Single, double, long.
        std::array<QString, 3> triggerTitles;
        QString voiceTitle;
        QString voiceFixed;
        QString voiceDetail;
        QString photoMissing;
    };
    // The action summary of each button (listing order) and press kind.
    using Summaries = std::array<std::array<QString, 3>, 12>;

    // Over the program's photo of the remote.
    explicit RemoteMappingCanvas(QWidget* parent = nullptr);
    // Over the given photo, or none (the placeholder).
    RemoteMappingCanvas(std::optional<QImage> photo, QWidget* parent);

    void setTexts(Texts texts);
    // `spoken`: the summaries as assistive technologies read them (the presses' descriptions),
    // where they differ from the drawn ones.
    void setSummaries(const Summaries& summaries, const std::optional<Summaries>& spoken = {});
    void setSelectedButton(foundation::RemoteButton button);
    void setActiveButtons(const std::set<foundation::RemoteButton>& buttons);
    void setVoiceActive(bool active);

    foundation::RemoteButton selectedButton() const { return selected_; }
    const std::set<foundation::RemoteButton>& activeButtons() const { return active_; }
    const Summaries& summaries() const { return summaries_; }
    const RemoteMappingGeometry& geometry() const { return geometry_; }
    bool showsPhoto() const { return photo_.has_value(); }
    ui::PictureHotspot* boxButton(foundation::RemoteButton button) const;
    ui::PictureHotspot* pressButton(foundation::RemoteButton button,
                                    foundation::ButtonTrigger trigger) const;

    // Every text as drawn now: the boxes' titles, press titles and summaries, and the voice box's
    // title, badge and detail, each whole in the font it is drawn in.
    std::vector<ui::DrawnText> drawnTexts() const override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // A box was clicked.
    std::function<void(foundation::RemoteButton)> onSelect;
    // A press cell was clicked (after onSelect).
    std::function<void(foundation::RemoteButton, foundation::ButtonTrigger)> onEdit;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    enum class TextRole { boxTitle, pressTitle, summary, voiceTitle, voiceBadge, voiceDetail };
    struct PlacedText {
        ui::DrawnText drawn;
        TextRole role;
        // The button (listing order) whose box holds it; none for the voice box.
        std::optional<foundation::RemoteButton> button;
        Qt::Alignment alignment;
    };
    // Where each text goes and in which font: what painting draws and drawnTexts() reports.
    std::vector<PlacedText> placedTexts() const;

    void drawPhoto(QPainter& painter) const;
    void drawConnectors(QPainter& painter) const;
    void drawButtonBox(QPainter& painter, std::size_t index) const;
    void drawVoiceBox(QPainter& painter, const QRectF& badge) const;
    void drawText(QPainter& painter, const PlacedText& placed) const;
    // The symbols of the boxes (listing order, then the voice box's), drawn once per colour.
    const QPixmap& symbolPixmap(std::size_t index) const;
    void makeHotspots();
    void placeHotspots();
    void nameHotspots();

    std::optional<QImage> photo_;
    Texts texts_;
    Summaries summaries_;
    Summaries spokenSummaries_;
    foundation::RemoteButton selected_ = foundation::RemoteButton::ok;
    std::set<foundation::RemoteButton> active_;
    bool voiceActive_ = false;
    RemoteMappingGeometry geometry_;
    QPointF pressedAt_{-1, -1};
    // By the buttons' listing order.
    std::array<ui::PictureHotspot*, 12> boxButtons_{};
    std::array<std::array<ui::PictureHotspot*, 3>, 12> pressButtons_{};
    mutable std::array<QPixmap, 13> symbols_;
    mutable QColor symbolColor_;
};

}  // namespace farvox::settings
