/*
 * Turns a symbol into an icon in the caller's colour. shape picks a fragment of SVG elements
 * without an enclosing svg element, and agentAccessSymbol passes it with the colour and a list of
 * sizes to ui::tintedSvgIcon. Nothing is kept between calls, so each call asks for the icon anew.
 */
#include "app/agentaccess/AgentAccessSymbols.h"

#include "app/ui/Symbols.h"

namespace farvox::agentaccess {

namespace {

// Shapes on a 24 × 24 grid; S is the stroke colour and F the fill colour.
const char* shape(AgentAccessSymbol symbol) {
    // There is no default case, so a compiler that checks switches over enums can report a symbol
    // added without a shape.
    switch (symbol) {
        case AgentAccessSymbol::codeBrackets:
            // The brackets mirror each other about x = 12: 8 and 3 on the left become 16 and 21 on
            // the right.
            return R"(<polyline points="8,7 3,12 8,17" fill="none" stroke="S" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/><polyline points="16,7 21,12 16,17" fill="none" stroke="S" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/><path d="M13.5 5 L10.5 19" stroke="S" stroke-width="2" stroke-linecap="round"/>)";
        case AgentAccessSymbol::terminal:
            return R"(<rect x="2.5" y="4" width="19" height="16" rx="3" fill="none" stroke="S" stroke-width="1.8"/><polyline points="6.5,9 9.5,12 6.5,15" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/><path d="M12 15.5 H17" stroke="S" stroke-width="1.8" stroke-linecap="round"/>)";
        case AgentAccessSymbol::cursorArrow:
            return R"(<path d="M8 6 L8 20 L11.5 16.5 L14 21.5 L16 20.5 L13.5 15.5 L18.5 15.5 Z" fill="F" stroke="S" stroke-width="1.2" stroke-linejoin="round"/><path d="M4 3 L5.5 4.5 M2 8 H4 M8 1.5 V3.5" stroke="S" stroke-width="1.5" stroke-linecap="round"/>)";
        case AgentAccessSymbol::curlyBraces:
            return R"(<rect x="2.5" y="2.5" width="19" height="19" rx="4" fill="none" stroke="S" stroke-width="1.8"/><path d="M10 7 C8 7 8.5 8 8.5 10 C8.5 11.5 7.5 12 7 12 C7.5 12 8.5 12.5 8.5 14 C8.5 16 8 17 10 17 M14 7 C16 7 15.5 8 15.5 10 C15.5 11.5 16.5 12 17 12 C16.5 12 15.5 12.5 15.5 14 C15.5 16 16 17 14 17" fill="none" stroke="S" stroke-width="1.6" stroke-linecap="round"/>)";
        case AgentAccessSymbol::key:
            // The hole is a fixed white disc painted over the bow, so it must come after the first
            // circle and does not follow the colour.
            return R"(<circle cx="8" cy="12" r="5" fill="F"/><circle cx="6.5" cy="12" r="1.6" fill="#ffffff"/><path d="M12 10.5 H21.5 V13.5 H19.5 V16 H17 V13.5 H12 Z" fill="F"/>)";
        case AgentAccessSymbol::cpu:
            // The three pins on each side sit at 9, 12 and 15 and end at the body's edges, 6 and
            // 18.
            return R"(<rect x="6" y="6" width="12" height="12" rx="2" fill="none" stroke="S" stroke-width="1.8"/><rect x="9.5" y="9.5" width="5" height="5" rx="0.8" fill="F"/><path d="M9 2.5 V6 M12 2.5 V6 M15 2.5 V6 M9 18 V21.5 M12 18 V21.5 M15 18 V21.5 M2.5 9 H6 M2.5 12 H6 M2.5 15 H6 M18 9 H21.5 M18 12 H21.5 M18 15 H21.5" stroke="S" stroke-width="1.6" stroke-linecap="round"/>)";
        case AgentAccessSymbol::copy:
            // The rear sheet is an open path: the front one has no fill, so a whole outline would
            // show through it.
            return R"(<rect x="8" y="8" width="12" height="13" rx="2" fill="none" stroke="S" stroke-width="1.8"/><path d="M5 16 V5 a2 2 0 0 1 2 -2 H15" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round"/>)";
        case AgentAccessSymbol::checkmark:
            return R"(<polyline points="4.5,12.5 9.5,17.5 19.5,6.5" fill="none" stroke="S" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)";
    }
    // Reached only by a value outside the enumerators; the fragment is then empty.
    return "";
}

}  // namespace

QIcon agentAccessSymbol(AgentAccessSymbol symbol, const QColor& color) {
    return ui::tintedSvgIcon(shape(symbol), color, {14, 16, 22, 24, 30, 32});
}

}  // namespace farvox::agentaccess
