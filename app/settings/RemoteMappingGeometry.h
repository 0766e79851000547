#pragma once

#include <QPointF>
#include <QRectF>
#include <array>
#include <optional>
#include <utility>

#include "app/foundation/RemoteButton.h"

namespace farvox::settings {

// Where the boxes, the photo and the connectors of the remote mapping picture lie: a function of
// the picture's width alone, so the drawing, the clicks and the tests read the same numbers.

enum class MappingSide { left, right };

// One button's box column, the point on the photo (a fraction of its width and height) where its
// connector starts, and the height of the box's centre as a fraction of the picture's height.
struct RemoteMappingPlacement {
    foundation::RemoteButton button;
    MappingSide side;
    QPointF anchor;
    double targetY;
};

// The twelve placements in drawing order.
const std::array<RemoteMappingPlacement, 12>& remoteMappingPlacements();

// The voice button has no placement: its box is fixed at the top right.
inline constexpr QPointF kVoiceAnchor{0.63, 0.099};
inline constexpr double kVoiceBoxCentreY = 39.9;

inline constexpr double kMappingCanvasHeight = 570;
inline constexpr double kMappingBoxHeight = 72;
inline constexpr QRectF kMappingPhotoSize{0, 0, 202, 410};

// A curve from the anchor on the photo to 7 points before its box, leaving and arriving
// horizontally, with an arrowhead at the box.
struct MappingConnector {
    QPointF start;
    QPointF control1;
    QPointF control2;
    QPointF end;
    std::array<QPointF, 3> arrowhead;
};

// One box: its rectangle, its header row, its three press cells (single, double, long) and its
// connector.
struct MappingCallout {
    QRectF box;
    QRectF header;
    std::array<QRectF, 3> cells;
    MappingConnector connector;
};

struct RemoteMappingGeometry {
    double width = 0;
    // min(max((width − 260) × 0.5, 270), 300).
    double calloutWidth = 0;
    QRectF photo;
    // In placement order.
    std::array<MappingCallout, 12> buttons;
    MappingCallout voice;

    // The box of `button`.
    const MappingCallout& callout(foundation::RemoteButton button) const;
    // The button whose box holds `point`, if any (the voice box takes no clicks).
    std::optional<foundation::RemoteButton> buttonAt(QPointF point) const;
    // The press cell under `point`, if any.
    std::optional<std::pair<foundation::RemoteButton, foundation::ButtonTrigger>> pressCellAt(
        QPointF point) const;
};

RemoteMappingGeometry remoteMappingGeometry(double width);

}  // namespace farvox::settings
