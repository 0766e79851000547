#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <string>

class QPainter;

namespace farvox::ai {

// Our own drawings of the small symbols the AI pages show, by name ("sparkles", "timer",
// "checkmark.circle", ...), fitted into `box` in one colour. An unknown name draws nothing.
void drawSymbol(QPainter& painter, const std::string& name, const QRectF& box,
                const QColor& colour);

// The three four-pointed stars of "sparkles" around `centre`, the largest `radius` tall.
void drawSparkles(QPainter& painter, QPointF centre, double radius, const QColor& colour);

}  // namespace farvox::ai
