/*
 * Draws the section's pictures from SVG fragments and keeps the finished icons. symbolIcon first
 * looks in a table keyed by symbol and colour; on a miss it takes the fragment from shape(), has
 * ui::tintedSvgIcon render it and stores the result. Entries are not removed, so the table grows
 * with the number of different pairs asked for. Nothing locks the table, so calls belong on the
 * GUI thread.
 */
#include "app/history/view/HistorySymbols.h"

#include <QHash>

#include "app/ui/Symbols.h"

namespace farvox::history::view {

namespace {

// Shapes on a 24 × 24 grid; S is the stroke colour and F the fill colour.
const char* shape(Symbol symbol) {
    // Without a default case the compiler can warn when a new enumerator has no shape; the empty
    // string after the switch is reached only by a value outside the enumeration.
    switch (symbol) {
        case Symbol::chevronUp:
            // SVG's y axis points down, so the middle point at y 9 lies above the ends at 15 and
            // the chevron points up.
            return R"(<polyline points="6,15 12,9 18,15" fill="none" stroke="S" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)";
        case Symbol::chevronDown:
            return R"(<polyline points="6,9 12,15 18,9" fill="none" stroke="S" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)";
        case Symbol::chevronRight:
            return R"(<polyline points="9,6 15,12 9,18" fill="none" stroke="S" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)";
        case Symbol::grid:
            // Squares of 8 at 3 and 13 leave a gap of 2 between them (3 + 8 = 11) and a margin of
            // 3 all round (13 + 8 = 21 of 24).
            return R"(<rect x="3" y="3" width="8" height="8" rx="2" fill="F"/><rect x="13" y="3" width="8" height="8" rx="2" fill="F"/><rect x="3" y="13" width="8" height="8" rx="2" fill="F"/><rect x="13" y="13" width="8" height="8" rx="2" fill="F"/>)";
        case Symbol::application:
            return R"(<rect x="3" y="3" width="18" height="18" rx="5" fill="F"/>)";
        case Symbol::warning:
            // The exclamation mark is fixed white and ignores the requested colour, so it needs a
            // colour that white stands out on.
            return R"(<path d="M12 2.5 L22.5 20.5 H1.5 Z" fill="F" stroke="S" stroke-width="1.5" stroke-linejoin="round"/><rect x="11" y="8.5" width="2" height="6.5" rx="1" fill="#ffffff"/><circle cx="12" cy="17.5" r="1.2" fill="#ffffff"/>)";
        case Symbol::close:
            return R"(<path d="M6 6 L18 18 M18 6 L6 18" stroke="S" stroke-width="2.2" stroke-linecap="round"/>)";
        case Symbol::clockArrow:
            // The arc runs the long way round a centre at 12,12, from the left through the bottom
            // and right to 7,6.4, where the arrowhead sits; the last polyline is the clock's
            // hands.
            return R"(<path d="M4.5 12 A7.5 7.5 0 1 0 7 6.4" fill="none" stroke="S" stroke-width="2" stroke-linecap="round"/><polyline points="3.5,5 7,6.4 6.6,10" fill="none" stroke="S" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/><polyline points="12,8 12,12 15,14" fill="none" stroke="S" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)";
        case Symbol::copy:
            return R"(<rect x="8" y="8" width="12" height="13" rx="2" fill="none" stroke="S" stroke-width="1.8"/><path d="M5 16 V5 a2 2 0 0 1 2 -2 H15" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round"/>)";
        case Symbol::checkmark:
            return R"(<polyline points="5,12.5 10,17.5 19.5,6.5" fill="none" stroke="S" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)";
        case Symbol::trash:
            return R"(<path d="M4 6.5 H20 M9.5 6.5 V4 H14.5 V6.5 M6 6.5 L7.2 20 H16.8 L18 6.5 M10 10 V17 M14 10 V17" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)";
        case Symbol::play:
            return R"(<path d="M7 4.5 L19.5 12 L7 19.5 Z" fill="F" stroke="S" stroke-width="1.5" stroke-linejoin="round"/>)";
        case Symbol::exportRecording:
            return R"(<path d="M3 12 V15 M6.5 9 V18 M10 11 V16" stroke="S" stroke-width="1.8" stroke-linecap="round"/><path d="M17 20 V8 M13.5 11.5 L17 8 L20.5 11.5" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)";
        case Symbol::deleteRecording:
            // The minus spans the disc exactly, 14.5 to 19.5 around its centre at 17, and is white
            // because the disc takes the requested colour.
            return R"(<path d="M3 10 V14 M6.5 7 V17 M10 9 V15" stroke="S" stroke-width="1.8" stroke-linecap="round"/><circle cx="17" cy="14" r="5" fill="F"/><path d="M14.5 14 H19.5" stroke="#ffffff" stroke-width="1.8" stroke-linecap="round"/>)";
        case Symbol::share:
            return R"(<path d="M8 10 H6 V21 H18 V10 H16" fill="none" stroke="S" stroke-width="1.8" stroke-linejoin="round"/><path d="M12 15 V3 M8.5 6.5 L12 3 L15.5 6.5" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)";
        case Symbol::waveform:
            return R"(<path d="M3 10.5 V13.5 M7 7 V17 M11 3.5 V20.5 M15 8 V16 M19 10 V14" stroke="S" stroke-width="2" stroke-linecap="round"/>)";
        case Symbol::bubble:
            return R"(<path d="M4 4 H20 a1.5 1.5 0 0 1 1.5 1.5 V15 a1.5 1.5 0 0 1 -1.5 1.5 H10 L5.5 20.5 V16.5 H4 a1.5 1.5 0 0 1 -1.5 -1.5 V5.5 A1.5 1.5 0 0 1 4 4 Z" fill="none" stroke="S" stroke-width="1.6" stroke-linejoin="round"/><path d="M7 8.5 H17 M7 12 H14" stroke="S" stroke-width="1.6" stroke-linecap="round"/>)";
        case Symbol::bubbleFill:
            // The outline equals that of `bubble`; only the filling and the white text lines
            // differ, so a change to one outline belongs in both.
            return R"(<path d="M4 4 H20 a1.5 1.5 0 0 1 1.5 1.5 V15 a1.5 1.5 0 0 1 -1.5 1.5 H10 L5.5 20.5 V16.5 H4 a1.5 1.5 0 0 1 -1.5 -1.5 V5.5 A1.5 1.5 0 0 1 4 4 Z" fill="F" stroke="S" stroke-width="1.6" stroke-linejoin="round"/><path d="M7 8.5 H17 M7 12 H14" stroke="#ffffff" stroke-width="1.6" stroke-linecap="round"/>)";
    }
    return "";
}

}  // namespace

QIcon symbolIcon(Symbol symbol, const QColor& color) {
    // Rows ask for the same few icons again and again.
    static QHash<QPair<int, QRgb>, QIcon> drawn;
    // rgba() includes the alpha, so the same colour at half opacity gets an entry of its own.
    const auto key = qMakePair(int(symbol), color.rgba());
    if (const auto found = drawn.constFind(key); found != drawn.constEnd()) {
        return *found;
    }
    // The sizes are 12, 14 and 16 with their doubles 24, 28 and 32, so those three stay sharp at
    // 2×.
    const QIcon icon = ui::tintedSvgIcon(shape(symbol), color, {12, 14, 16, 24, 28, 32});
    drawn.insert(key, icon);
    return icon;
}

}  // namespace farvox::history::view
