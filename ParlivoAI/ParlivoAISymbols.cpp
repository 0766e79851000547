/*
 * Draws the settings symbols as vector shapes on a painter the caller supplies, so they scale to
 * the box they are given. drawSymbol fits a centre, a radius and a pen to the box, then picks a
 * branch by the symbol's name; the shapes are fractions of that radius. Two shapes have helpers of
 * their own: drawSparkles, which can also be called directly, and checkmark, which the circled,
 * filled and shield symbols share. The painter's state is saved before drawing and restored after
 * it, so the caller's pen, brush and render hints survive.
 */
#include "ParlivoAI/ParlivoAISymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace farvox::ai {

// Fills one large star and two small ones around centre, ignoring the painter's pen and brush.
// Offsets are in units of radius / 7.5: at radius 7.5 the large star sits at (-1.5, 1.5) and the
// small ones have radii 3.2 and 2.2. The group therefore reaches about 1.23 times radius from
// centre, so leave room for that. It sets no render hint; smooth edges depend on the caller.
void drawSparkles(QPainter& painter, QPointF centre, double radius, const QColor& colour) {
    const auto star = [&](QPointF c, double r) {
        QPainterPath path;
        // Control points lie 0.112 r from the centre on both axes, which pulls the four edges
        // inwards and leaves sharp tips.
        const double w = r * 0.28;
        path.moveTo(c.x(), c.y() - r);
        path.quadTo(c.x() + w * 0.4, c.y() - w * 0.4, c.x() + r, c.y());
        path.quadTo(c.x() + w * 0.4, c.y() + w * 0.4, c.x(), c.y() + r);
        path.quadTo(c.x() - w * 0.4, c.y() + w * 0.4, c.x() - r, c.y());
        path.quadTo(c.x() - w * 0.4, c.y() - w * 0.4, c.x(), c.y() - r);
        painter.fillPath(path, colour);
    };
    const double s = radius / 7.5;
    star(centre + QPointF(-1.5 * s, 1.5 * s), radius);
    star(centre + QPointF(6 * s, -6 * s), 3.2 * s);
    star(centre + QPointF(6.5 * s, 5.5 * s), 2.2 * s);
}

namespace {

// Strokes an open tick with whatever pen is current; a brush, if set, would also fill the area the
// path spans.
void checkmark(QPainter& painter, QPointF c, double r) {
    QPainterPath path;
    path.moveTo(c.x() - r * 0.45, c.y() + r * 0.02);
    path.lineTo(c.x() - r * 0.12, c.y() + r * 0.35);
    path.lineTo(c.x() + r * 0.48, c.y() - r * 0.35);
    painter.drawPath(path);
}

}  // namespace

// A name that matches no branch draws nothing. A box that isn't square is treated as its largest
// centred square.
void drawSymbol(QPainter& painter, const std::string& name, const QRectF& box,
                const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(box.width(), box.height());
    const QPointF c = box.center();
    // The 6% margin holds the outer half of the stroke: a side of 20 gives r = 8.8 and a stroke of
    // 1.7, so a circle ends at 9.65 of the 10 available.
    const double r = side / 2 - side * 0.06;
    // The floor of 1.2 keeps lines visible in boxes under about 14 units.
    const double stroke = std::max(1.2, side * 0.085);
    QPen pen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Uses the pen and brush current at the call, which is how the filled variant gets a solid
    // disc.
    const auto circle = [&] { painter.drawEllipse(c, r, r); };

    if (name == "sparkles") {
        // The smaller radius and the shift down and left keep the group, wider than its nominal
        // radius, inside the box.
        drawSparkles(painter, c + QPointF(-r * 0.1, r * 0.1), r * 0.85, colour);
    } else if (name == "pause.circle") {
        circle();
        painter.drawLine(QPointF(c.x() - r * 0.22, c.y() - r * 0.4),
                         QPointF(c.x() - r * 0.22, c.y() + r * 0.4));
        painter.drawLine(QPointF(c.x() + r * 0.22, c.y() - r * 0.4),
                         QPointF(c.x() + r * 0.22, c.y() + r * 0.4));
    } else if (name == "checkmark.circle") {
        circle();
        checkmark(painter, c, r);
    } else if (name == "checkmark.circle.fill") {
        painter.setBrush(colour);
        painter.setPen(Qt::NoPen);
        circle();
        // The pen was switched off for the disc, so the tick needs a new one. The brush is still
        // the disc's colour, so its fill blends in and the white stroke stands out.
        painter.setPen(QPen(Qt::white, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        checkmark(painter, c, r);
    } else if (name == "text.cursor") {
        painter.drawLine(QPointF(c.x(), c.y() - r * 0.8), QPointF(c.x(), c.y() + r * 0.8));
        painter.drawLine(QPointF(c.x() - r * 0.3, c.y() - r * 0.8),
                         QPointF(c.x() + r * 0.3, c.y() - r * 0.8));
        painter.drawLine(QPointF(c.x() - r * 0.3, c.y() + r * 0.8),
                         QPointF(c.x() + r * 0.3, c.y() + r * 0.8));
    } else if (name == "timer") {
        // The dial is lowered and shrunk so that its top, at 0.75 r above the centre, leaves a gap
        // below the button line at r.
        const QPointF dial = c + QPointF(0, r * 0.1);
        const double dr = r * 0.85;
        painter.drawEllipse(dial, dr, dr);
        painter.drawLine(QPointF(c.x() - r * 0.2, c.y() - r), QPointF(c.x() + r * 0.2, c.y() - r));
        painter.drawLine(dial, dial + QPointF(dr * 0.45, -dr * 0.45));
    } else if (name == "forward.end.circle") {
        circle();
        QPainterPath triangle;
        triangle.moveTo(c.x() - r * 0.35, c.y() - r * 0.38);
        triangle.lineTo(c.x() + r * 0.15, c.y());
        triangle.lineTo(c.x() - r * 0.35, c.y() + r * 0.38);
        triangle.closeSubpath();
        painter.fillPath(triangle, colour);
        painter.drawLine(QPointF(c.x() + r * 0.32, c.y() - r * 0.38),
                         QPointF(c.x() + r * 0.32, c.y() + r * 0.38));
    } else if (name == "exclamationmark.triangle") {
        QPainterPath triangle;
        triangle.moveTo(c.x(), c.y() - r * 0.9);
        triangle.lineTo(c.x() + r, c.y() + r * 0.8);
        triangle.lineTo(c.x() - r, c.y() + r * 0.8);
        triangle.closeSubpath();
        painter.drawPath(triangle);
        painter.drawLine(QPointF(c.x(), c.y() - r * 0.3), QPointF(c.x(), c.y() + r * 0.25));
        // The round cap turns this point into a dot as wide as the stroke.
        painter.drawPoint(QPointF(c.x(), c.y() + r * 0.55));
    } else if (name == "waveform") {
        const double heights[] = {0.3, 0.7, 1.0, 0.55, 0.8, 0.35};
        for (int i = 0; i < 6; ++i) {
            // Six bars, 0.34 r apart, run from -0.85 r to 0.85 r; the loop's count must match the
            // heights array.
            const double x = c.x() - r * 0.85 + i * r * 0.34;
            const double h = r * heights[i];
            painter.drawLine(QPointF(x, c.y() - h), QPointF(x, c.y() + h));
        }
    } else if (name == "chevron.right") {
        QPainterPath path;
        path.moveTo(c.x() - r * 0.25, c.y() - r * 0.55);
        path.lineTo(c.x() + r * 0.25, c.y());
        path.lineTo(c.x() - r * 0.25, c.y() + r * 0.55);
        painter.drawPath(path);
    } else if (name == "arrow.up.circle") {
        circle();
        painter.drawLine(QPointF(c.x(), c.y() + r * 0.5), QPointF(c.x(), c.y() - r * 0.5));
        QPainterPath head;
        head.moveTo(c.x() - r * 0.35, c.y() - r * 0.15);
        head.lineTo(c.x(), c.y() - r * 0.5);
        head.lineTo(c.x() + r * 0.35, c.y() - r * 0.15);
        painter.drawPath(head);
    } else if (name == "hand.raised") {
        QPainterPath palm;
        palm.addRoundedRect(QRectF(c.x() - r * 0.55, c.y() - r * 0.1, r * 1.1, r * 0.95), r * 0.3,
                            r * 0.3);
        painter.drawPath(palm);
        for (int i = 0; i < 4; ++i) {
            const double x = c.x() - r * 0.42 + i * r * 0.28;
            // i % 3 is 0 for the first and last finger, which rise 0.6 r; the middle two rise 0.85
            // r.
            painter.drawLine(QPointF(x, c.y() - r * 0.1),
                             QPointF(x, c.y() - r * (0.6 + (i % 3 == 0 ? 0 : 0.25))));
        }
    } else if (name == "checkmark.shield") {
        QPainterPath shield;
        shield.moveTo(c.x(), c.y() - r * 0.95);
        shield.lineTo(c.x() + r * 0.8, c.y() - r * 0.6);
        shield.quadTo(c.x() + r * 0.8, c.y() + r * 0.6, c.x(), c.y() + r * 0.95);
        shield.quadTo(c.x() - r * 0.8, c.y() + r * 0.6, c.x() - r * 0.8, c.y() - r * 0.6);
        shield.closeSubpath();
        painter.drawPath(shield);
        checkmark(painter, c + QPointF(0, r * 0.05), r * 0.8);
    } else if (name == "trash") {
        painter.drawLine(QPointF(c.x() - r * 0.75, c.y() - r * 0.55),
                         QPointF(c.x() + r * 0.75, c.y() - r * 0.55));
        painter.drawLine(QPointF(c.x() - r * 0.25, c.y() - r * 0.8),
                         QPointF(c.x() + r * 0.25, c.y() - r * 0.8));
        // Left open at the top, since the lid line already runs across at the same height.
        QPainterPath can;
        can.moveTo(c.x() - r * 0.55, c.y() - r * 0.55);
        can.lineTo(c.x() - r * 0.45, c.y() + r * 0.85);
        can.lineTo(c.x() + r * 0.45, c.y() + r * 0.85);
        can.lineTo(c.x() + r * 0.55, c.y() - r * 0.55);
        painter.drawPath(can);
    }
    // Every branch must reach this line; an early return would leave the save unmatched.
    painter.restore();
}

}  // namespace farvox::ai
