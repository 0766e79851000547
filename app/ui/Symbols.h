#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QRectF>
#include <initializer_list>
#include <string_view>

class QPainter;

namespace farvox::ui {

// The program's own drawings of small symbols, so they look the same on every desktop theme.
// A shape is the body of an SVG picture on a 24 × 24 grid in which the attribute values
// stroke="S" and fill="F" stand for the symbol's colour.

// The whole SVG picture of `shape` in `color` (its alpha becomes the stroke and fill opacity).
QByteArray tintedSvg(std::string_view shape, const QColor& color);
// `shape` in `color` as an icon with one pixmap per side in `sides`, sharp at 1× and 2×.
QIcon tintedSvgIcon(std::string_view shape, const QColor& color, std::initializer_list<int> sides);

// The symbols the settings pages name, by name ("qrcode", "doc.on.doc",
// "checkmark.circle.fill", ...); nullptr for an unknown name.
const char* symbolShape(std::string_view name);
// The named symbol fitted into `box` in `color`; an unknown name draws nothing.
void drawSymbol(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color);
// The named symbol as an icon (12 to 44 pixels), drawn once per name and colour; an empty icon
// for an unknown name.
QIcon symbolIcon(std::string_view name, const QColor& color);

}  // namespace farvox::ui
