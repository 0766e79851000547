/*
 * Draws a remote control with twelve markers and turns clicks and hovers into button values. The
 * fractions in kMarkers are the one source of position: box() fits a 2 : 3 frame into the widget,
 * markerCenter() scales a fraction into it, and painting, hit testing and the child hotspots all
 * start from that centre. A click only calls onSelect; the drawn selection changes when the caller
 * answers with setSelectedButton(). Painting and hit testing work positions out afresh, but
 * hotspots keep theirs, so resizeEvent() must place them again.
 */
#include "ParlivoMacroFarvox/view/FarvoxRemotePreview.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <array>
#include <utility>

#include "app/ui/GlassLook.h"
#include "app/ui/RC003Photo.h"
#include "app/ui/Symbols.h"
#include "platform/core/RawValueTable.h"

namespace farvox::macrofarvox::view {

namespace {

// Fractions of the box's width and height: in a 200 by 300 box, power lies at (82.2, 30.3). The
// order gives the slots in markerButtons_, the drawing order and the winner where hit areas
// overlap. markerButtons_ is filled with the same index, so both array sizes must change together.
constexpr std::array<std::pair<FarvoxMacroButton, QPointF>, 12> kMarkers{{
    {FarvoxMacroButton::power, {0.411, 0.101}},
    {FarvoxMacroButton::up, {0.502, 0.179}},
    {FarvoxMacroButton::left, {0.390, 0.246}},
    {FarvoxMacroButton::ok, {0.502, 0.246}},
    {FarvoxMacroButton::right, {0.610, 0.246}},
    {FarvoxMacroButton::down, {0.502, 0.317}},
    {FarvoxMacroButton::back, {0.428, 0.384}},
    {FarvoxMacroButton::volumeUp, {0.573, 0.384}},
    {FarvoxMacroButton::home, {0.428, 0.473}},
    {FarvoxMacroButton::volumeDown, {0.573, 0.473}},
    {FarvoxMacroButton::menu, {0.428, 0.560}},
    {FarvoxMacroButton::tv, {0.573, 0.560}},
}};

// The hit area of a marker.
constexpr double kHitSide = 20;

}  // namespace

FarvoxRemotePreview::FarvoxRemotePreview(ButtonTitle buttonTitle, QWidget* parent)
    : QWidget(parent), buttonTitle_(std::move(buttonTitle)) {
    setObjectName("macroRemotePreview");
    setMinimumSize(120, 180);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (std::size_t i = 0; i < kMarkers.size(); ++i) {
        const auto button = kMarkers[i].first;
        // The hotspot is a child of this widget and is deleted with it; markerButtons_ keeps only
        // a plain pointer.
        auto* marker = new ui::PictureHotspot(this);
        marker->setObjectName(QStringLiteral("macroRemoteMarker.") +
                              QString::fromStdString(std::string(core::rawValue(button))));
        if (buttonTitle_) {
            marker->setAccessibleName(QString::fromStdString(buttonTitle_(button)));
        }
        // onSelect is read at the click, so the caller can set or replace it after construction.
        connect(marker, &QAbstractButton::clicked, this, [this, button] {
            if (onSelect) {
                onSelect(button);
            }
        });
        markerButtons_[i] = {button, marker};
    }
    // Must follow the loop: it calls place() through the pointers in markerButtons_, which start
    // out null.
    placeMarkerButtons();
}

// Gives null for a value that has no marker.
ui::PictureHotspot* FarvoxRemotePreview::markerButton(FarvoxMacroButton button) const {
    for (const auto& [candidate, marker] : markerButtons_) {
        if (candidate == button) {
            return marker;
        }
    }
    return nullptr;
}

void FarvoxRemotePreview::placeMarkerButtons() {
    for (const auto& [button, marker] : markerButtons_) {
        const QPointF center = markerCenter(button);
        marker->place(
            QRectF(center.x() - kHitSide / 2, center.y() - kHitSide / 2, kHitSide, kHitSide),
            kHitSide / 2);
    }
}

void FarvoxRemotePreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeMarkerButtons();
}

// Does not call onSelect, so a caller can use this inside its onSelect handler without starting a
// loop.
void FarvoxRemotePreview::setSelectedButton(FarvoxMacroButton button) {
    if (selected_ != button) {
        selected_ = button;
        update();
    }
}

void FarvoxRemotePreview::setHighlightedButtons(std::set<FarvoxMacroButton> buttons) {
    highlighted_ = std::move(buttons);
    update();
}

void FarvoxRemotePreview::setReservedButtons(std::set<FarvoxMacroButton> buttons) {
    reserved_ = std::move(buttons);
    update();
}

// A value without a marker gives (0, 0), which markerCenter() turns into the box's top-left
// corner.
QPointF FarvoxRemotePreview::markerFraction(FarvoxMacroButton button) {
    for (const auto& [candidate, fraction] : kMarkers) {
        if (candidate == button) {
            return fraction;
        }
    }
    return {};
}

// Tries the full width first and falls back to the full height if the box would be too tall. A 300
// by 300 widget would need a height of 450, so the height becomes 300, the width 200, and the box
// starts at (50, 0).
QRectF FarvoxRemotePreview::box() const {
    const QRectF area = rect();
    double width = area.width();
    double height = width * 1.5;
    if (height > area.height()) {
        height = area.height();
        width = height / 1.5;
    }
    return {area.center().x() - width / 2, area.center().y() - height / 2, width, height};
}

QPointF FarvoxRemotePreview::markerCenter(FarvoxMacroButton button) const {
    const QRectF frame = box();
    const QPointF fraction = markerFraction(button);
    return {frame.left() + frame.width() * fraction.x(),
            frame.top() + frame.height() * fraction.y()};
}

// The states can overlap, so the order of the tests ranks them: a button both reserved and
// highlighted gets 14.
double FarvoxRemotePreview::markerDiameter(FarvoxMacroButton button) const {
    if (button == selected_) {
        return 17;
    }
    if (reserved_.contains(button)) {
        return 14;
    }
    return highlighted_.contains(button) ? 11 : 8;
}

// Tests a 20 by 20 square whatever the drawn diameter, so small markers are as easy to hit as
// large ones. In a small widget the squares overlap and the first in kMarkers wins: at 120 by 180,
// left is centred at x 46.8 and ok at 60.2, so x 53 on their row gives left.
std::optional<FarvoxMacroButton> FarvoxRemotePreview::buttonAt(QPointF point) const {
    for (const auto& [button, fraction] : kMarkers) {
        (void)fraction;
        const QPointF center = markerCenter(button);
        if (QRectF(center.x() - kHitSide / 2, center.y() - kHitSide / 2, kHitSide, kHitSide)
                .contains(point)) {
            return button;
        }
    }
    return std::nullopt;
}

void FarvoxRemotePreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = box();
    const QPainterPath clip = ui::continuousRoundedRect(frame, 12);
    const auto& photo = ui::RC003Photo::remotePhoto();
    // The rounded clip is for the picture only; restore() lifts it before the markers are drawn.
    painter.save();
    painter.setClipPath(clip);
    if (photo) {
        // The photo stays whole and centred, with empty bands if it is not 2 : 3: one of 400 by
        // 900 in a 200 by 300 box is drawn at about 133 by 300.
        const QSizeF fitted = QSizeF(photo->size()).scaled(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(frame.center().x() - fitted.width() / 2,
                            frame.center().y() - fitted.height() / 2, fitted.width(),
                            fitted.height());
        painter.drawImage(target, *photo);
    } else {
        const QColor text = palette().color(QPalette::WindowText);
        painter.fillPath(clip, ui::withOpacity(text, 0.05));
        ui::drawSymbol(painter, "appletvremote.gen4.fill",
                       QRectF(frame.center().x() - 20, frame.center().y() - 20, 40, 40),
                       ui::secondaryTextColor(palette()));
    }
    painter.restore();

    const QColor accent = palette().color(QPalette::Highlight);
    for (const auto& [button, fraction] : kMarkers) {
        (void)fraction;
        const bool selected = button == selected_;
        const bool reserved = reserved_.contains(button);
        const bool highlighted = highlighted_.contains(button);
        const double diameter = markerDiameter(button);
        const QPointF center = markerCenter(button);
        const QRectF circle(center.x() - diameter / 2, center.y() - diameter / 2, diameter,
                            diameter);
        // A button that is only reserved gets no shadow. The others get black at alpha 61 or 30,
        // one pixel lower and one pixel larger on every side, drawn first so that the circle lies
        // on top.
        const double shadow = selected ? 0.24 : (highlighted ? 0.12 : 0.0);
        if (shadow > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, int(255 * shadow)));
            painter.drawEllipse(circle.translated(0, 1).adjusted(-1, -1, 1, 1));
        }
        // Ranks the states as markerDiameter() does, so size and colour agree.
        QColor fill = selected      ? accent
                      : reserved    ? ui::withOpacity(accent, 0.82)
                      : highlighted ? ui::withOpacity(accent, 0.72)
                                    : QColor(255, 255, 255, int(255 * 0.18));
        painter.setBrush(fill);
        painter.setPen(selected ? QPen(Qt::white, 2)
                                : QPen(QColor(255, 255, 255, int(255 * 0.55)), 0.7));
        painter.drawEllipse(circle);
        // Tests the set rather than the rank, so a reserved button keeps its lock while selected.
        if (reserved) {
            ui::drawSymbol(painter, "lock.fill", QRectF(center.x() - 3.5, center.y() - 3.5, 7, 7),
                           Qt::white);
        }
    }
}

void FarvoxRemotePreview::mousePressEvent(QMouseEvent* event) {
    if (const auto button = buttonAt(event->position())) {
        if (onSelect) {
            onSelect(*button);
        }
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

// Returns true for a tooltip request whether or not a title was shown, so QWidget's own tooltip
// handling does not run. Off the markers, or without a title function, a title still showing is
// hidden.
bool FarvoxRemotePreview::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto button = buttonAt(help->pos()); button && buttonTitle_) {
            QToolTip::showText(help->globalPos(), QString::fromStdString(buttonTitle_(*button)),
                               this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

}  // namespace farvox::macrofarvox::view
