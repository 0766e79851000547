/*
 * Computes in one pass where the boxes, press cells and connectors of the mapping picture lie,
 * then answers hit tests from those stored rectangles. remoteMappingGeometry sets the width, the
 * callout width and the photo first, because the callout helper reads all three, and then fills
 * buttons row by row. The lookups walk the placement table and use the same index into buttons, so
 * both arrays must keep one order and one length.
 */
#include "app/settings/RemoteMappingGeometry.h"

#include <algorithm>
#include <cmath>

namespace farvox::settings {

using foundation::ButtonTrigger;
using foundation::RemoteButton;

namespace {

constexpr double kBoxPaddingX = 9;
constexpr double kBoxPaddingY = 6;
constexpr double kBoxSpacing = 5;
constexpr double kHeaderHeight = 17;
constexpr double kCellSpacing = 4;
// How far before its box a connector ends, and the arrowhead's length and half width.
constexpr double kConnectorGap = 7;
constexpr double kArrowLength = 6;
constexpr double kArrowHalfWidth = 4;

MappingConnector connector(QPointF anchor, QPointF end, MappingSide side) {
    // Direction from the photo towards the box, so the same formulas serve both columns by
    // mirroring every horizontal offset.
    const double d = side == MappingSide::right ? 1 : -1;
    // The reach of the control points follows the horizontal distance within bounds, so short
    // curves still bend and long ones do not bulge. A distance of 100 gives c1 = 58 and c2 = 34.8;
    // a distance of 40 gives c1 = 34, and 0.6 * 34 = 20.4 is raised to 24.
    const double c1 = std::clamp(0.58 * std::abs(end.x() - anchor.x()), 34.0, 70.0);
    const double c2 = std::clamp(0.6 * c1, 24.0, 42.0);
    return {anchor,
            {anchor.x() + d * c1, anchor.y()},
            {end.x() - d * c2, end.y()},
            end,
            {end, QPointF(end.x() - kArrowLength * d, end.y() - kArrowHalfWidth),
             QPointF(end.x() - kArrowLength * d, end.y() + kArrowHalfWidth)}};
}

MappingCallout callout(const RemoteMappingGeometry& g, MappingSide side, double centreY,
                       QPointF anchor) {
    const double c = g.calloutWidth;
    const double left = side == MappingSide::left ? 0 : g.width - c;
    MappingCallout result;
    result.box = QRectF(left, centreY - kMappingBoxHeight / 2, c, kMappingBoxHeight);
    const QRectF content =
        result.box.adjusted(kBoxPaddingX, kBoxPaddingY, -kBoxPaddingX, -kBoxPaddingY);
    result.header = QRectF(content.left(), content.top(), content.width(), kHeaderHeight);
    const double cellsTop = result.header.bottom() + kBoxSpacing;
    // Two gaps separate three cells: a callout width of 280 leaves 262 inside the padding, so a
    // cell is (262 - 8) / 3, about 84.7 wide. Its height is what the header leaves: 60 - 17 - 5 =
    // 38.
    const double cellWidth = (content.width() - 2 * kCellSpacing) / 3;
    for (std::size_t i = 0; i < 3; ++i) {
        result.cells[i] =
            QRectF(content.left() + static_cast<double>(i) * (cellWidth + kCellSpacing), cellsTop,
                   cellWidth, content.bottom() - cellsTop);
    }
    const QPointF end(side == MappingSide::right ? g.width - c - kConnectorGap : c + kConnectorGap,
                      centreY);
    // Scales the anchor fraction into picture coordinates. At width 820 the photo starts at (309,
    // 80), so power's anchor (0.386, 0.099) lands near (387, 120.6).
    const QPointF start(g.photo.left() + anchor.x() * g.photo.width(),
                        g.photo.top() + anchor.y() * g.photo.height());
    result.connector = connector(start, end, side);
    return result;
}

}  // namespace

const std::array<RemoteMappingPlacement, 12>& remoteMappingPlacements() {
    using enum MappingSide;
    // Rows on the left are 0.15 * 570 = 85.5 apart, which leaves 13.5 between boxes 72 high; rows
    // on the right are 82.65 apart and leave 10.65. A smaller step in targetY than 72 / 570 would
    // make neighbours overlap.
    static const std::array<RemoteMappingPlacement, 12> placements{{
        {RemoteButton::power, left, {0.386, 0.099}, 0.08},
        {RemoteButton::up, left, {0.502, 0.179}, 0.23},
        {RemoteButton::left, left, {0.362, 0.246}, 0.38},
        {RemoteButton::back, left, {0.406, 0.389}, 0.53},
        {RemoteButton::home, left, {0.406, 0.479}, 0.68},
        {RemoteButton::menu, left, {0.406, 0.569}, 0.83},
        {RemoteButton::right, right, {0.638, 0.246}, 0.215},
        {RemoteButton::ok, right, {0.502, 0.246}, 0.36},
        {RemoteButton::down, right, {0.502, 0.317}, 0.505},
        {RemoteButton::volumeUp, right, {0.604, 0.39}, 0.65},
        {RemoteButton::volumeDown, right, {0.604, 0.48}, 0.795},
        {RemoteButton::tv, right, {0.604, 0.569}, 0.94},
    }};
    return placements;
}

RemoteMappingGeometry remoteMappingGeometry(double width) {
    RemoteMappingGeometry g;
    g.width = width;
    // Follows the width only between 800 and 860: 820 gives 280, while 700 stays at 270 and 1000
    // at 300.
    g.calloutWidth = std::clamp((width - 260) * 0.5, 270.0, 300.0);
    g.photo = QRectF(width / 2 - kMappingPhotoSize.width() / 2,
                     kMappingCanvasHeight / 2 - kMappingPhotoSize.height() / 2,
                     kMappingPhotoSize.width(), kMappingPhotoSize.height());
    const auto& placements = remoteMappingPlacements();
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const auto& placement = placements[i];
        g.buttons[i] =
            callout(g, placement.side, placement.targetY * kMappingCanvasHeight, placement.anchor);
    }
    g.voice = callout(g, MappingSide::right, kVoiceBoxCentreY, kVoiceAnchor);
    return g;
}

const MappingCallout& RemoteMappingGeometry::callout(RemoteButton button) const {
    const auto& placements = remoteMappingPlacements();
    for (std::size_t i = 0; i < placements.size(); ++i) {
        if (placements[i].button == button) {
            return buttons[i];
        }
    }
    // A button without a row in the table gets the first box, power's, so the returned reference
    // is valid for any argument.
    return buttons.front();
}

std::optional<RemoteButton> RemoteMappingGeometry::buttonAt(QPointF point) const {
    // The last drawn is on top.
    const auto& placements = remoteMappingPlacements();
    // The test comes before the decrement, so the body sees 11 down to 0 and the unsigned index
    // never wraps inside it.
    for (std::size_t i = placements.size(); i-- > 0;) {
        if (buttons[i].box.contains(point)) {
            return placements[i].button;
        }
    }
    return std::nullopt;
}

std::optional<std::pair<RemoteButton, ButtonTrigger>> RemoteMappingGeometry::pressCellAt(
    QPointF point) const {
    const auto button = buttonAt(point);
    if (!button) {
        return std::nullopt;
    }
    const auto& cells = callout(*button).cells;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].contains(point)) {
            // The cell's index becomes the trigger's value directly, so the order of the cells and
            // the values of ButtonTrigger must stay in step.
            return std::pair(*button, static_cast<ButtonTrigger>(i));
        }
    }
    // The header, the padding and the gaps between cells belong to the box but to no press, so
    // buttonAt finds a button here and this does not.
    return std::nullopt;
}

}  // namespace farvox::settings
