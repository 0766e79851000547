/*
 * Turns named vector shapes into tinted drawings and icons. A name is looked up in a constant
 * table of SVG fragments, the colour is written into the fragment's placeholders, and the finished
 * document is rendered by Qt. drawSymbol renders straight onto a caller's painter at any size,
 * while symbolIcon renders a set of pixmaps and keeps the icon for the next request. tintedSvg and
 * tintedSvgIcon take the fragment itself, so they also work for shapes that are not in the table.
 * The icon cache is the one piece of state that changes, and it has no lock.
 */
#include "app/ui/Symbols.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QSvgRenderer>
#include <array>
#include <utility>

namespace farvox::ui {

namespace {

// Shapes on a 24 × 24 grid; S is the stroke colour and F the fill colour.
constexpr std::pair<std::string_view, const char*>
    kShapes[] =
        {
            {"qrcode",
             R"(<path d="M3 3 H10 V10 H3 Z M14 3 H21 V10 H14 Z M3 14 H10 V21 H3 Z" fill="none" stroke="S" stroke-width="1.8" stroke-linejoin="round"/><path d="M5.5 5.5 H7.5 V7.5 H5.5 Z M16.5 5.5 H18.5 V7.5 H16.5 Z M5.5 16.5 H7.5 V18.5 H5.5 Z M14 14 H16.5 V16.5 H14 Z M18.5 14 H21 V16.5 H18.5 Z M16.5 16.5 H18.5 V18.5 H16.5 Z M14 18.5 H16.5 V21 H14 Z M18.5 18.5 H21 V21 H18.5 Z" fill="F"/>)"},
            {"doc.on.doc",
             R"(<rect x="8" y="8" width="12" height="13" rx="2" fill="none" stroke="S" stroke-width="1.8"/><path d="M5 16 V5 a2 2 0 0 1 2 -2 H15" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round"/>)"},
            {"checkmark.circle.fill",
             R"(<circle cx="12" cy="12" r="10" fill="F"/><polyline points="7,12.5 10.5,16 17,8.5" fill="none" stroke="#ffffff" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"exclamationmark.triangle.fill",
             R"(<path d="M12 2.5 L22.5 20.5 H1.5 Z" fill="F" stroke="S" stroke-width="1.5" stroke-linejoin="round"/><rect x="11" y="8.5" width="2" height="6.5" rx="1" fill="#ffffff"/><circle cx="12" cy="17.5" r="1.2" fill="#ffffff"/>)"},
            {"keyboard.fill",
             R"(<rect x="1.5" y="5" width="21" height="14" rx="2.5" fill="F"/><path d="M5 9 H6.5 M8.5 9 H10 M12 9 H13.5 M15.5 9 H17 M19 9 H19.5 M5 12 H6.5 M8.5 12 H10 M12 12 H13.5 M15.5 12 H17 M7 15.5 H17" stroke="#ffffff" stroke-width="1.5" stroke-linecap="round"/>)"},
            {"lock.trianglebadge.exclamationmark",
             R"(<rect x="2.5" y="10" width="12" height="10" rx="2" fill="F"/><path d="M5 10 V7 a3.5 3.5 0 0 1 7 0 V10" fill="none" stroke="S" stroke-width="1.8"/><path d="M18 10.5 L23 20.5 H13 Z" fill="F" stroke="S" stroke-width="1" stroke-linejoin="round"/><path d="M18 13.5 V17" stroke="#ffffff" stroke-width="1.4" stroke-linecap="round"/><circle cx="18" cy="18.8" r="0.8" fill="#ffffff"/>)"},
            {"button.programmable",
             R"(<circle cx="12" cy="12" r="9.5" fill="none" stroke="S" stroke-width="1.8"/><circle cx="12" cy="12" r="5" fill="F"/>)"},
            {"waveform",
             R"(<path d="M3 10.5 V13.5 M7 7 V17 M11 3.5 V20.5 M15 8 V16 M19 10 V14" stroke="S" stroke-width="2" stroke-linecap="round"/>)"},
            {"arrow.counterclockwise.circle", R"(<circle cx="12" cy="12" r="10" fill="none" stroke="S" stroke-width="1.6"/><path d="M8 9.5 A5 5 0 1 1 7.2 13.5" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round"/><polyline points="7.5,6.5 8,9.8 11.2,9.2" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"checkmark",
             R"(<polyline points="5,12.5 10,17.5 19.5,6.5" fill="none" stroke="S" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"remote",
             R"(<rect x="7.5" y="1.5" width="9" height="21" rx="4.5" fill="none" stroke="S" stroke-width="1.6"/><circle cx="12" cy="8" r="2.6" fill="none" stroke="S" stroke-width="1.4"/><circle cx="12" cy="14" r="0.9" fill="F"/><circle cx="12" cy="17.5" r="0.9" fill="F"/>)"},
            {"link",
             R"(<path d="M10 14 a4 4 0 0 0 5.7 0 l3.5 -3.5 a4 4 0 0 0 -5.7 -5.7 l-1.2 1.2 M14 10 a4 4 0 0 0 -5.7 0 l-3.5 3.5 a4 4 0 0 0 5.7 5.7 l1.2 -1.2" fill="none" stroke="S" stroke-width="1.9" stroke-linecap="round"/>)"},
            {"sparkles",
             R"(<path d="M10 3 L11.8 8.2 L17 10 L11.8 11.8 L10 17 L8.2 11.8 L3 10 L8.2 8.2 Z" fill="F"/><path d="M18 14 L18.9 16.1 L21 17 L18.9 17.9 L18 20 L17.1 17.9 L15 17 L17.1 16.1 Z" fill="F"/>)"},
            {"square.stack.3d.up",
             R"(<path d="M12 3 L21 7.5 L12 12 L3 7.5 Z" fill="none" stroke="S" stroke-width="1.7" stroke-linejoin="round"/><path d="M3 12 L12 16.5 L21 12 M3 16.5 L12 21 L21 16.5" fill="none" stroke="S" stroke-width="1.7" stroke-linejoin="round" stroke-linecap="round"/>)"},
            {"keyboard",
             R"(<rect x="1.5" y="5" width="21" height="14" rx="2.5" fill="none" stroke="S" stroke-width="1.7"/><path d="M5 9 H6.5 M8.5 9 H10 M12 9 H13.5 M15.5 9 H17 M19 9 H19.5 M5 12 H6.5 M8.5 12 H10 M12 12 H13.5 M15.5 12 H17 M7 15.5 H17" stroke="S" stroke-width="1.6" stroke-linecap="round"/>)"},
            {"chart.bar.xaxis",
             R"(<path d="M3 21 H21" stroke="S" stroke-width="1.8" stroke-linecap="round"/><rect x="5" y="11" width="3.5" height="7.5" rx="1" fill="F"/><rect x="10.25" y="5" width="3.5" height="13.5" rx="1" fill="F"/><rect x="15.5" y="8.5" width="3.5" height="10" rx="1" fill="F"/>)"},
            {"text.bubble.fill",
             R"(<path d="M4 3.5 H20 a2 2 0 0 1 2 2 V15 a2 2 0 0 1 -2 2 H10 L5.5 21 V17 H4 a2 2 0 0 1 -2 -2 V5.5 a2 2 0 0 1 2 -2 Z" fill="F"/><path d="M6.5 8 H17.5 M6.5 12 H14" stroke="#ffffff" stroke-width="1.7" stroke-linecap="round"/>)"},
            {"shield.lefthalf.filled",
             R"(<path d="M12 2.5 L20 5.5 V11 C20 16 16.5 19.8 12 21.5 C7.5 19.8 4 16 4 11 V5.5 Z" fill="none" stroke="S" stroke-width="1.7" stroke-linejoin="round"/><path d="M12 2.5 V21.5 C7.5 19.8 4 16 4 11 V5.5 Z" fill="F"/>)"},
            {"info.circle",
             R"(<circle cx="12" cy="12" r="9.5" fill="none" stroke="S" stroke-width="1.7"/><rect x="11" y="10.5" width="2" height="7" rx="1" fill="F"/><circle cx="12" cy="7.3" r="1.3" fill="F"/>)"},
            {"square.and.arrow.up",
             R"(<path d="M8 9.5 H6.5 a1.5 1.5 0 0 0 -1.5 1.5 V19.5 a1.5 1.5 0 0 0 1.5 1.5 H17.5 a1.5 1.5 0 0 0 1.5 -1.5 V11 a1.5 1.5 0 0 0 -1.5 -1.5 H16 M12 14.5 V2.5 M8.5 6 L12 2.5 L15.5 6" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"square.and.arrow.down",
             R"(<path d="M8 9.5 H6.5 a1.5 1.5 0 0 0 -1.5 1.5 V19.5 a1.5 1.5 0 0 0 1.5 1.5 H17.5 a1.5 1.5 0 0 0 1.5 -1.5 V11 a1.5 1.5 0 0 0 -1.5 -1.5 H16 M12 2.5 V14.5 M8.5 11 L12 14.5 L15.5 11" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"antenna.radiowaves.left.and.right",
             R"(<circle cx="12" cy="10" r="2" fill="F"/><path d="M12 12 V21 M8 6.5 a5 5 0 0 0 0 7 M16 6.5 a5 5 0 0 1 0 7 M5 3.5 a9 9 0 0 0 0 13 M19 3.5 a9 9 0 0 1 0 13" fill="none" stroke="S" stroke-width="1.7" stroke-linecap="round"/>)"},
            {"accessibility",
             R"(<circle cx="12" cy="12" r="10" fill="none" stroke="S" stroke-width="1.6"/><circle cx="12" cy="6.8" r="1.6" fill="F"/><path d="M7 9.5 L12 10.5 L17 9.5 M12 10.5 V14 L9.5 18.5 M12 14 L14.5 18.5" fill="none" stroke="S" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"arrow.triangle.2.circlepath",
             R"(<path d="M19 9 A7.5 7.5 0 0 0 5.5 8 M5 15 A7.5 7.5 0 0 0 18.5 16" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round"/><path d="M4.5 4 V8.5 H9" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/><path d="M19.5 20 V15.5 H15" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"doc.text.magnifyingglass",
             R"(<path d="M13 21 H6 a1.5 1.5 0 0 1 -1.5 -1.5 V4.5 A1.5 1.5 0 0 1 6 3 H14 L19 8 V11" fill="none" stroke="S" stroke-width="1.7" stroke-linejoin="round"/><path d="M8 8 H12 M8 11.5 H13" stroke="S" stroke-width="1.6" stroke-linecap="round"/><circle cx="16.5" cy="16" r="3" fill="none" stroke="S" stroke-width="1.7"/><path d="M18.7 18.2 L21 20.5" stroke="S" stroke-width="1.8" stroke-linecap="round"/>)"},
            {"trophy.fill",
             R"(<path d="M7 3 H17 V9 a5 5 0 0 1 -10 0 Z" fill="F"/><path d="M7 5 H4 V7 a3 3 0 0 0 3 3 M17 5 H20 V7 a3 3 0 0 1 -3 3" fill="none" stroke="S" stroke-width="1.6"/><rect x="11" y="13.5" width="2" height="4" fill="F"/><rect x="7.5" y="17.5" width="9" height="3" rx="1" fill="F"/>)"},
            {"globe",
             R"(<circle cx="12" cy="12" r="9.5" fill="none" stroke="S" stroke-width="1.6"/><ellipse cx="12" cy="12" rx="4" ry="9.5" fill="none" stroke="S" stroke-width="1.5"/><path d="M2.5 12 H21.5 M4 7 H20 M4 17 H20" stroke="S" stroke-width="1.4"/>)"},
            {"bubble.left.and.bubble.right",
             R"(<path d="M3.5 3.5 H13.5 a1.5 1.5 0 0 1 1.5 1.5 V10.5 a1.5 1.5 0 0 1 -1.5 1.5 H7.5 L4.5 14.5 V12 H3.5 A1.5 1.5 0 0 1 2 10.5 V5 A1.5 1.5 0 0 1 3.5 3.5 Z" fill="none" stroke="S" stroke-width="1.6" stroke-linejoin="round"/><path d="M17.5 8.5 H20.5 A1.5 1.5 0 0 1 22 10 V15.5 A1.5 1.5 0 0 1 20.5 17 H19.5 V19.5 L16.5 17 H10.5 A1.5 1.5 0 0 1 9 15.5 V14.5" fill="none" stroke="S" stroke-width="1.6" stroke-linejoin="round"/>)"},
            {"arrow.up.right",
             R"(<path d="M6 18 L18 6 M9 6 H18 V15" fill="none" stroke="S" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"chevron.up",
             R"(<polyline points="5,15.5 12,8.5 19,15.5" fill="none" stroke="S" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"wifi.exclamationmark",
             R"(<path d="M2.5 9 a13.5 13.5 0 0 1 14 -3 M6 12.5 a8.5 8.5 0 0 1 9 -2 M9.5 16 a3.5 3.5 0 0 1 3.5 -1" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round"/><rect x="18.5" y="8" width="2" height="8" rx="1" fill="F"/><circle cx="19.5" cy="19" r="1.3" fill="F"/>)"},
            {"dock.rectangle",
             R"(<rect x="2.5" y="3.5" width="19" height="17" rx="2.5" fill="none" stroke="S" stroke-width="1.7"/><rect x="6" y="15" width="12" height="3" rx="1" fill="F"/>)"},
            {"rectangle.portrait.and.arrow.forward",
             R"(<path d="M13 7 V5 a1.5 1.5 0 0 0 -1.5 -1.5 H5 A1.5 1.5 0 0 0 3.5 5 V19 a1.5 1.5 0 0 0 1.5 1.5 H11.5 A1.5 1.5 0 0 0 13 19 V17 M9 12 H21 M17.5 8.5 L21 12 L17.5 15.5" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"macwindow",
             R"(<rect x="2.5" y="4" width="19" height="16" rx="2.5" fill="none" stroke="S" stroke-width="1.7"/><path d="M2.5 8.5 H21.5" stroke="S" stroke-width="1.6"/><circle cx="5.5" cy="6.3" r="0.9" fill="F"/><circle cx="8.2" cy="6.3" r="0.9" fill="F"/>)"},
            {"circle.fill", R"(<circle cx="12" cy="12" r="9" fill="F"/>)"},
            {"bolt.fill",
             R"(<path d="M13.5 1.5 L4.5 13.5 H11 L9.5 22.5 L19.5 9.5 H13 Z" fill="F"/>)"},
            {"battery.0percent",
             R"(<rect x="1.5" y="7" width="18.5" height="10" rx="2.5" fill="none" stroke="S" stroke-width="1.6"/><path d="M21.5 10.5 V13.5" stroke="S" stroke-width="1.8" stroke-linecap="round"/>)"},
            {"battery.25percent",
             R"(<rect x="1.5" y="7" width="18.5" height="10" rx="2.5" fill="none" stroke="S" stroke-width="1.6"/><path d="M21.5 10.5 V13.5" stroke="S" stroke-width="1.8" stroke-linecap="round"/><rect x="3.5" y="9" width="3.6" height="6" rx="1" fill="F"/>)"},
            {"battery.50percent",
             R"(<rect x="1.5" y="7" width="18.5" height="10" rx="2.5" fill="none" stroke="S" stroke-width="1.6"/><path d="M21.5 10.5 V13.5" stroke="S" stroke-width="1.8" stroke-linecap="round"/><rect x="3.5" y="9" width="7.2" height="6" rx="1" fill="F"/>)"},
            {"battery.75percent",
             R"(<rect x="1.5" y="7" width="18.5" height="10" rx="2.5" fill="none" stroke="S" stroke-width="1.6"/><path d="M21.5 10.5 V13.5" stroke="S" stroke-width="1.8" stroke-linecap="round"/><rect x="3.5" y="9" width="10.8" height="6" rx="1" fill="F"/>)"},
            {"battery.100percent",
             R"(<rect x="1.5" y="7" width="18.5" height="10" rx="2.5" fill="none" stroke="S" stroke-width="1.6"/><path d="M21.5 10.5 V13.5" stroke="S" stroke-width="1.8" stroke-linecap="round"/><rect x="3.5" y="9" width="14.5" height="6" rx="1" fill="F"/>)"},
            {"appletvremote.gen4.fill",
             R"(<rect x="7" y="1.5" width="10" height="21" rx="5" fill="F"/><circle cx="12" cy="7.5" r="3" fill="none" stroke="#ffffff" stroke-width="1.3"/><circle cx="10" cy="14" r="1" fill="#ffffff"/><circle cx="14" cy="14" r="1" fill="#ffffff"/><circle cx="12" cy="18" r="1" fill="#ffffff"/>)"},
            {"iphone",
             R"(<rect x="6" y="1.5" width="12" height="21" rx="3" fill="none" stroke="S" stroke-width="1.7"/><path d="M10 4.2 H14" stroke="S" stroke-width="1.5" stroke-linecap="round"/>)"},
            {"applewatch",
             R"(<rect x="5.5" y="5.5" width="13" height="13" rx="3.5" fill="none" stroke="S" stroke-width="1.7"/><path d="M8.5 5.5 L9.3 1.8 H14.7 L15.5 5.5 M8.5 18.5 L9.3 22.2 H14.7 L15.5 18.5" fill="none" stroke="S" stroke-width="1.5" stroke-linejoin="round"/>)"},
            {"mic.fill",
             R"(<rect x="8.5" y="1.5" width="7" height="12.5" rx="3.5" fill="F"/><path d="M5 11 A7 7 0 0 0 19 11 M12 18 V22 M8.5 22 H15.5" fill="none" stroke="S" stroke-width="1.7" stroke-linecap="round"/>)"},
            {"checkmark.shield",
             R"(<path d="M12 1.8 L20.5 5 V11.5 C20.5 16.5 16.8 20.3 12 22.2 C7.2 20.3 3.5 16.5 3.5 11.5 V5 Z" fill="none" stroke="S" stroke-width="1.6" stroke-linejoin="round"/><polyline points="8,12 11,15 16.5,8.8" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"qrcode.viewfinder",
             R"(<path d="M2 7 V2 H7 M17 2 H22 V7 M22 17 V22 H17 M7 22 H2 V17" fill="none" stroke="S" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round"/><path d="M6 6 H10.5 V10.5 H6 Z M13.5 6 H18 V10.5 H13.5 Z M6 13.5 H10.5 V18 H6 Z M13.5 13.5 H15.5 V15.5 H13.5 Z M16 16 H18 V18 H16 Z" fill="F"/>)"},
            {"circle",
             R"(<circle cx="12" cy="12" r="9.5" fill="none" stroke="S" stroke-width="1.6"/>)"},
            {"keyboard.badge.checkmark",
             R"(<rect x="1.5" y="4" width="16" height="11" rx="2.2" fill="none" stroke="S" stroke-width="1.6"/><path d="M4.5 7.5 H5.5 M7.5 7.5 H8.5 M10.5 7.5 H11.5 M13.5 7.5 H14.5 M6 11.5 H13" stroke="S" stroke-width="1.5" stroke-linecap="round"/><circle cx="17.5" cy="17" r="5.5" fill="F"/><polyline points="15,17 17,19 20.2,15.2" fill="none" stroke="#ffffff" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"app",
             R"(<rect x="3" y="3" width="18" height="18" rx="5" fill="none" stroke="S" stroke-width="1.7"/>)"},
            {"plus",
             R"(<path d="M12 4.5 V19.5 M4.5 12 H19.5" fill="none" stroke="S" stroke-width="2" stroke-linecap="round"/>)"},
            {"timer",
             R"(<circle cx="12" cy="13" r="8.5" fill="none" stroke="S" stroke-width="1.7"/><path d="M12 13 L15.5 9.5 M12 2 V4.5 M9.5 2 H14.5" fill="none" stroke="S" stroke-width="1.7" stroke-linecap="round"/>)"},
            {"chevron.down",
             R"(<polyline points="5,9 12,16 19,9" fill="none" stroke="S" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"chevron.right",
             R"(<polyline points="9,5 16,12 9,19" fill="none" stroke="S" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"arrow.up.right.square",
             R"(<rect x="3" y="3" width="18" height="18" rx="3.5" fill="none" stroke="S" stroke-width="1.6"/><path d="M9 15 L15.5 8.5 M10 8.5 H15.5 V14" fill="none" stroke="S" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"lock.fill",
             R"(<path d="M8 11 V8 A4 4 0 0 1 16 8 V11" fill="none" stroke="S" stroke-width="2"/><rect x="5" y="11" width="14" height="10" rx="2" fill="F"/>)"},
            {"trash",
             R"(<path d="M4 7 H20 M9 7 V4.5 H15 V7 M6.5 7 L7.5 20 H16.5 L17.5 7 M10 11 V16.5 M14 11 V16.5" fill="none" stroke="S" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"plus.square.on.square",
             R"(<rect x="8" y="8" width="13" height="13" rx="2.5" fill="none" stroke="S" stroke-width="1.6"/><path d="M5 16 H4.5 A1.5 1.5 0 0 1 3 14.5 V4.5 A1.5 1.5 0 0 1 4.5 3 H14.5 A1.5 1.5 0 0 1 16 4.5 V5 M14.5 11.5 V17.5 M11.5 14.5 H17.5" fill="none" stroke="S" stroke-width="1.6" stroke-linecap="round"/>)"},
            {"arrow.up",
             R"(<path d="M12 20 V5 M6 11 L12 5 L18 11" fill="none" stroke="S" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"arrow.down",
             R"(<path d="M12 4 V19 M6 13 L12 19 L18 13" fill="none" stroke="S" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"arrow.uturn.backward",
             R"(<path d="M9 14 L4 9 L9 4 M4 9 H14 A6 6 0 0 1 14 21 H10" fill="none" stroke="S" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"line.3.horizontal",
             R"(<path d="M4 6 H20 M4 12 H20 M4 18 H20" fill="none" stroke="S" stroke-width="2" stroke-linecap="round"/>)"},
            {"arrow.clockwise",
             R"(<path d="M19 12 A7 7 0 1 1 16.5 6.6 M17 3 V7 H13" fill="none" stroke="S" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"power",
             R"(<path d="M7.5 6.5 A7.5 7.5 0 1 0 16.5 6.5" fill="none" stroke="S" stroke-width="2" stroke-linecap="round"/><path d="M12 2.5 V11.5" stroke="S" stroke-width="2" stroke-linecap="round"/>)"},
            {"chevron.left",
             R"(<polyline points="15.5,5 8.5,12 15.5,19" fill="none" stroke="S" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"circle.circle",
             R"(<circle cx="12" cy="12" r="9.5" fill="none" stroke="S" stroke-width="1.8"/><circle cx="12" cy="12" r="4.5" fill="none" stroke="S" stroke-width="1.8"/>)"},
            {"house",
             R"(<path d="M3 11 L12 3.5 L21 11 M5.5 9 V20.5 H10 V14.5 H14 V20.5 H18.5 V9" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"speaker.plus",
             R"(<path d="M3 9 H6.5 L11.5 4.5 V19.5 L6.5 15 H3 Z" fill="none" stroke="S" stroke-width="1.7" stroke-linejoin="round"/><path d="M18 8.5 V15.5 M14.5 12 H21.5" stroke="S" stroke-width="1.9" stroke-linecap="round"/>)"},
            {"speaker.minus",
             R"(<path d="M3 9 H6.5 L11.5 4.5 V19.5 L6.5 15 H3 Z" fill="none" stroke="S" stroke-width="1.7" stroke-linejoin="round"/><path d="M14.5 12 H21.5" stroke="S" stroke-width="1.9" stroke-linecap="round"/>)"},
            {"tv",
             R"(<rect x="2.5" y="4" width="19" height="13" rx="2" fill="none" stroke="S" stroke-width="1.8"/><path d="M8 20.5 H16" stroke="S" stroke-width="1.8" stroke-linecap="round"/>)"},
            {"arrow.left",
             R"(<path d="M20 12 H4.5 M10.5 5.5 L4 12 L10.5 18.5" fill="none" stroke="S" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"arrow.triangle.2.circlepath.circle.fill",
             R"(<circle cx="12" cy="12" r="10.5" fill="F"/><path d="M16.5 10 A5 5 0 0 0 7.6 9 M7.5 14 A5 5 0 0 0 16.4 15" fill="none" stroke="#ffffff" stroke-width="1.6" stroke-linecap="round"/><path d="M7 6.3 V9.3 H10" fill="none" stroke="#ffffff" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/><path d="M17 17.7 V14.7 H14" fill="none" stroke="#ffffff" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"rectangle.and.hand.point.up.left",
             R"(<rect x="2" y="3" width="17" height="12" rx="2" fill="none" stroke="S" stroke-width="1.6"/><path d="M12.5 21.5 L10.8 17.2 a1.1 1.1 0 0 1 2 -0.9 L13.5 17.5 V10.5 a1.2 1.2 0 0 1 2.4 0 V14.5 L19.6 15.3 a1.6 1.6 0 0 1 1.3 1.8 L20.3 21.5" fill="F" stroke="S" stroke-width="1.3" stroke-linejoin="round"/>)"},
            {"gearshape",
             R"(<path d="M10.3 2.5 H13.7 L14.2 5.1 L16.3 6.3 L18.8 5.4 L20.5 8.3 L18.5 10.1 V12.5 V13.9 L20.5 15.7 L18.8 18.6 L16.3 17.7 L14.2 18.9 L13.7 21.5 H10.3 L9.8 18.9 L7.7 17.7 L5.2 18.6 L3.5 15.7 L5.5 13.9 V10.1 L3.5 8.3 L5.2 5.4 L7.7 6.3 L9.8 5.1 Z" fill="none" stroke="S" stroke-width="1.6" stroke-linejoin="round"/><circle cx="12" cy="12" r="3.2" fill="none" stroke="S" stroke-width="1.6"/>)"},
            {"quote.bubble.fill",
             R"(<path d="M4 3 H20 a2 2 0 0 1 2 2 V15 a2 2 0 0 1 -2 2 H10 L5.5 21 V17 H4 a2 2 0 0 1 -2 -2 V5 a2 2 0 0 1 2 -2 Z" fill="F"/><path d="M7.5 12.5 C8.8 12 9.5 11 9.5 9.5 H7.5 V7 H10.5 V9.5 M13.5 12.5 C14.8 12 15.5 11 15.5 9.5 H13.5 V7 H16.5 V9.5" fill="none" stroke="#ffffff" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"message.fill",
             R"(<path d="M12 2.5 C6.2 2.5 2 6.4 2 11 C2 13.6 3.3 15.8 5.5 17.3 L4.5 21.5 L9 19.1 C10 19.4 11 19.5 12 19.5 C17.8 19.5 22 15.6 22 11 C22 6.4 17.8 2.5 12 2.5 Z" fill="F"/>)"},
            {"waveform.badge.mic",
             R"(<path d="M2.5 10.5 V13.5 M6 7.5 V16.5 M9.5 4.5 V19.5 M13 8.5 V15.5" stroke="S" stroke-width="1.9" stroke-linecap="round"/><rect x="16.5" y="3" width="4.5" height="9" rx="2.25" fill="F"/><path d="M15 10 a3.75 3.75 0 0 0 7.5 0 M18.75 13.8 V16" fill="none" stroke="S" stroke-width="1.4" stroke-linecap="round"/>)"},
            {"ellipsis.circle.fill",
             R"(<circle cx="12" cy="12" r="10.5" fill="F"/><circle cx="7.2" cy="12" r="1.5" fill="#ffffff"/><circle cx="12" cy="12" r="1.5" fill="#ffffff"/><circle cx="16.8" cy="12" r="1.5" fill="#ffffff"/>)"},
            {"mic.badge.xmark",
             R"(<rect x="6" y="1.5" width="6.5" height="11.5" rx="3.25" fill="none" stroke="S" stroke-width="1.6"/><path d="M3 10 A6.25 6.25 0 0 0 15.5 10 M9.25 16.5 V21 M6 21 H12.5" fill="none" stroke="S" stroke-width="1.6" stroke-linecap="round"/><path d="M17 14 L22 19 M22 14 L17 19" stroke="S" stroke-width="1.8" stroke-linecap="round"/>)"},
            {"keyboard.badge.ellipsis",
             R"(<rect x="1.5" y="7" width="16" height="11" rx="2" fill="none" stroke="S" stroke-width="1.6"/><path d="M4.5 10.5 H5.5 M7.5 10.5 H8.5 M10.5 10.5 H11.5 M13.5 10.5 H14.5 M6 14.5 H13" stroke="S" stroke-width="1.5" stroke-linecap="round"/><circle cx="19.5" cy="5.5" r="4" fill="F"/><circle cx="17.8" cy="5.5" r="0.7" fill="#ffffff"/><circle cx="19.5" cy="5.5" r="0.7" fill="#ffffff"/><circle cx="21.2" cy="5.5" r="0.7" fill="#ffffff"/>)"},
            {"exclamationmark.circle.fill",
             R"(<circle cx="12" cy="12" r="10.5" fill="F"/><rect x="10.9" y="6" width="2.2" height="8" rx="1.1" fill="#ffffff"/><circle cx="12" cy="17.2" r="1.3" fill="#ffffff"/>)"},
            {"iphone.and.arrow.forward",
             R"(<rect x="3" y="1.5" width="10.5" height="21" rx="2.5" fill="none" stroke="S" stroke-width="1.6"/><path d="M6.5 4 H10" stroke="S" stroke-width="1.4" stroke-linecap="round"/><path d="M11 12 H22 M18.5 8.5 L22 12 L18.5 15.5" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"safari.fill",
             R"(<circle cx="12" cy="12" r="10.5" fill="F"/><path d="M16.5 7.5 L13.6 13.6 L7.5 16.5 L10.4 10.4 Z" fill="#ffffff"/><circle cx="12" cy="12" r="1.1" fill="F"/>)"},
            {"hand.point.up.left",
             R"(<path d="M9 21.5 L6.2 15.8 a1.5 1.5 0 0 1 2.6 -1.4 L10 16 V4.5 a1.6 1.6 0 0 1 3.2 0 V11 L18.2 12 a2.2 2.2 0 0 1 1.8 2.5 L19 21.5" fill="none" stroke="S" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"network",
             R"(<circle cx="12" cy="4.5" r="2.5" fill="F"/><circle cx="4.5" cy="19" r="2.5" fill="F"/><circle cx="19.5" cy="19" r="2.5" fill="F"/><path d="M12 7 V12.5 M12 12.5 L5.5 17 M12 12.5 L18.5 17" fill="none" stroke="S" stroke-width="1.7" stroke-linecap="round"/>)"},
            {"waveform.badge.magnifyingglass",
             R"(<path d="M2.5 10.5 V13.5 M6 7 V17 M9.5 4 V20 M13 8 V14" stroke="S" stroke-width="1.9" stroke-linecap="round"/><circle cx="17.5" cy="14.5" r="3.3" fill="none" stroke="S" stroke-width="1.6"/><path d="M19.9 16.9 L22.5 19.5" stroke="S" stroke-width="1.8" stroke-linecap="round"/>)"},
            {"speaker.wave.2",
             R"(<path d="M3 9 H6.5 L11.5 4.5 V19.5 L6.5 15 H3 Z" fill="none" stroke="S" stroke-width="1.6" stroke-linejoin="round"/><path d="M15 9 a4 4 0 0 1 0 6 M17.8 6.2 a8 8 0 0 1 0 11.6" fill="none" stroke="S" stroke-width="1.7" stroke-linecap="round"/>)"},
            {"1.circle.fill",
             R"(<circle cx="12" cy="12" r="10" fill="F"/><path d="M10 8.5 L12.8 6.8 V17.5 M10 17.5 H15.5" fill="none" stroke="#ffffff" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"2.circle.fill",
             R"(<circle cx="12" cy="12" r="10" fill="F"/><path d="M8.8 9.2 a3.2 3.2 0 0 1 6.3 0.6 c0 2.2 -6.2 5 -6.2 7.7 H15.3" fill="none" stroke="#ffffff" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"dot.radiowaves.left.and.right",
             R"(<circle cx="12" cy="12" r="2.2" fill="F"/><path d="M8.3 8.3 a5.2 5.2 0 0 0 0 7.4 M15.7 8.3 a5.2 5.2 0 0 1 0 7.4 M5.2 5.2 a9.6 9.6 0 0 0 0 13.6 M18.8 5.2 a9.6 9.6 0 0 1 0 13.6" fill="none" stroke="S" stroke-width="1.7" stroke-linecap="round"/>)"},
            {"iphone.radiowaves.left.and.right",
             R"(<rect x="8.5" y="3" width="7" height="18" rx="2" fill="none" stroke="S" stroke-width="1.6"/><path d="M11 5.5 H13" stroke="S" stroke-width="1.3" stroke-linecap="round"/><path d="M5.5 8.5 a5 5 0 0 0 0 7 M18.5 8.5 a5 5 0 0 1 0 7 M2.8 6 a8.6 8.6 0 0 0 0 12 M21.2 6 a8.6 8.6 0 0 1 0 12" fill="none" stroke="S" stroke-width="1.5" stroke-linecap="round"/>)"},
            {"iphone.gen3",
             R"(<rect x="6" y="1.5" width="12" height="21" rx="3.2" fill="none" stroke="S" stroke-width="1.5"/><rect x="10" y="3.3" width="4" height="1.4" rx="0.7" fill="F"/>)"},
            {"iphone.gen3.radiowaves.left.and.right",
             R"(<rect x="8.3" y="2.5" width="7.4" height="19" rx="2.2" fill="none" stroke="S" stroke-width="1.4"/><rect x="10.8" y="4" width="2.4" height="1" rx="0.5" fill="F"/><path d="M5.4 8.5 a5 5 0 0 0 0 7 M18.6 8.5 a5 5 0 0 1 0 7 M2.8 6 a8.6 8.6 0 0 0 0 12 M21.2 6 a8.6 8.6 0 0 1 0 12" fill="none" stroke="S" stroke-width="1.4" stroke-linecap="round"/>)"},
            {"waveform.circle.fill",
             R"(<circle cx="12" cy="12" r="10.5" fill="F"/><path d="M6.5 11 V13 M9.2 8.5 V15.5 M12 6.5 V17.5 M14.8 9 V15 M17.5 11 V13" stroke="#ffffff" stroke-width="1.7" stroke-linecap="round"/>)"},
            {"square.grid.2x2.fill",
             R"(<rect x="3" y="3" width="8" height="8" rx="2" fill="F"/><rect x="13" y="3" width="8" height="8" rx="2" fill="F"/><rect x="3" y="13" width="8" height="8" rx="2" fill="F"/><rect x="13" y="13" width="8" height="8" rx="2" fill="F"/>)"},
            {"app.fill", R"(<rect x="3" y="3" width="18" height="18" rx="5" fill="F"/>)"},
            {"xmark",
             R"(<path d="M6 6 L18 18 M18 6 L6 18" stroke="S" stroke-width="2.2" stroke-linecap="round"/>)"},
            {"clock.arrow.circlepath",
             R"(<path d="M4.5 12 A7.5 7.5 0 1 0 7 6.4" fill="none" stroke="S" stroke-width="2" stroke-linecap="round"/><polyline points="3.5,5 7,6.4 6.6,10" fill="none" stroke="S" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/><polyline points="12,8 12,12 15,14" fill="none" stroke="S" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"play.fill",
             R"(<path d="M7 4.5 L19.5 12 L7 19.5 Z" fill="F" stroke="S" stroke-width="1.5" stroke-linejoin="round"/>)"},
            {"waveform.and.arrow.up",
             R"(<path d="M3 12 V15 M6.5 9 V18 M10 11 V16" stroke="S" stroke-width="1.8" stroke-linecap="round"/><path d="M17 20 V8 M13.5 11.5 L17 8 L20.5 11.5" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"waveform.badge.minus",
             R"(<path d="M3 10 V14 M6.5 7 V17 M10 9 V15" stroke="S" stroke-width="1.8" stroke-linecap="round"/><circle cx="17" cy="14" r="5" fill="F"/><path d="M14.5 14 H19.5" stroke="#ffffff" stroke-width="1.8" stroke-linecap="round"/>)"},
            {"text.bubble",
             R"(<path d="M4 3.5 H20 a2 2 0 0 1 2 2 V15 a2 2 0 0 1 -2 2 H10 L5.5 21 V17 H4 a2 2 0 0 1 -2 -2 V5.5 a2 2 0 0 1 2 -2 Z" fill="none" stroke="S" stroke-width="1.6" stroke-linejoin="round"/><path d="M6.5 8 H17.5 M6.5 12 H14" stroke="S" stroke-width="1.6" stroke-linecap="round"/>)"},
            {"chevron.left.forwardslash.chevron.right",
             R"(<polyline points="8,7 3,12 8,17" fill="none" stroke="S" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/><polyline points="16,7 21,12 16,17" fill="none" stroke="S" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/><path d="M13.5 5 L10.5 19" stroke="S" stroke-width="2" stroke-linecap="round"/>)"},
            {"terminal",
             R"(<rect x="2.5" y="4" width="19" height="16" rx="3" fill="none" stroke="S" stroke-width="1.8"/><polyline points="6.5,9 9.5,12 6.5,15" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/><path d="M12 15.5 H17" stroke="S" stroke-width="1.8" stroke-linecap="round"/>)"},
            {"cursorarrow.rays",
             R"(<path d="M8 6 L8 20 L11.5 16.5 L14 21.5 L16 20.5 L13.5 15.5 L18.5 15.5 Z" fill="F" stroke="S" stroke-width="1.2" stroke-linejoin="round"/><path d="M4 3 L5.5 4.5 M2 8 H4 M8 1.5 V3.5" stroke="S" stroke-width="1.5" stroke-linecap="round"/>)"},
            {"curlybraces.square",
             R"(<rect x="2.5" y="2.5" width="19" height="19" rx="4" fill="none" stroke="S" stroke-width="1.8"/><path d="M10 7 C8 7 8.5 8 8.5 10 C8.5 11.5 7.5 12 7 12 C7.5 12 8.5 12.5 8.5 14 C8.5 16 8 17 10 17 M14 7 C16 7 15.5 8 15.5 10 C15.5 11.5 16.5 12 17 12 C16.5 12 15.5 12.5 15.5 14 C15.5 16 16 17 14 17" fill="none" stroke="S" stroke-width="1.6" stroke-linecap="round"/>)"},
            {"key.fill",
             R"(<circle cx="8" cy="12" r="5" fill="F"/><circle cx="6.5" cy="12" r="1.6" fill="#ffffff"/><path d="M12 10.5 H21.5 V13.5 H19.5 V16 H17 V13.5 H12 Z" fill="F"/>)"},
            {"cpu",
             R"(<rect x="6" y="6" width="12" height="12" rx="2" fill="none" stroke="S" stroke-width="1.8"/><rect x="9.5" y="9.5" width="5" height="5" rx="0.8" fill="F"/><path d="M9 2.5 V6 M12 2.5 V6 M15 2.5 V6 M9 18 V21.5 M12 18 V21.5 M15 18 V21.5 M2.5 9 H6 M2.5 12 H6 M2.5 15 H6 M18 9 H21.5 M18 12 H21.5 M18 15 H21.5" stroke="S" stroke-width="1.6" stroke-linecap="round"/>)"},
            {"pause.circle",
             R"(<circle cx="12" cy="12" r="9.5" fill="none" stroke="S" stroke-width="1.7"/><path d="M10 8.5 V15.5 M14 8.5 V15.5" stroke="S" stroke-width="1.9" stroke-linecap="round"/>)"},
            {"checkmark.circle",
             R"(<circle cx="12" cy="12" r="9.5" fill="none" stroke="S" stroke-width="1.7"/><polyline points="7.7,12.3 10.7,15.3 16.3,9" fill="none" stroke="S" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"text.cursor",
             R"(<path d="M12 4.5 V19.5 M8.5 3.5 C10.5 3.5 12 4 12 5.5 C12 4 13.5 3.5 15.5 3.5 M8.5 20.5 C10.5 20.5 12 20 12 18.5 C12 20 13.5 20.5 15.5 20.5" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"forward.end.circle",
             R"(<circle cx="12" cy="12" r="9.5" fill="none" stroke="S" stroke-width="1.7"/><path d="M9 8.2 L14 12 L9 15.8 Z" fill="F" stroke="S" stroke-width="1.2" stroke-linejoin="round"/><path d="M15.8 8.2 V15.8" stroke="S" stroke-width="1.8" stroke-linecap="round"/>)"},
            {"exclamationmark.triangle",
             R"(<path d="M12 3 L21.8 20 H2.2 Z" fill="none" stroke="S" stroke-width="1.7" stroke-linejoin="round"/><path d="M12 9.3 V13.8" stroke="S" stroke-width="1.9" stroke-linecap="round"/><circle cx="12" cy="16.8" r="1.1" fill="F"/>)"},
            {"arrow.up.circle",
             R"(<circle cx="12" cy="12" r="9.5" fill="none" stroke="S" stroke-width="1.7"/><path d="M12 16.5 V7.5 M8 11.5 L12 7.5 L16 11.5" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"hand.raised",
             R"(<path d="M8 13 V6.5 a1.25 1.25 0 0 1 2.5 0 V11.5 M10.5 11.5 V4.5 a1.25 1.25 0 0 1 2.5 0 V11.5 M13 11.5 V5.5 a1.25 1.25 0 0 1 2.5 0 V12 M15.5 12 V8.5 a1.25 1.25 0 0 1 2.5 0 V14.5 C18 18.7 15.6 21.5 12.2 21.5 C9.8 21.5 8.4 20.4 7.2 18.6 L4.6 14.6 a1.3 1.3 0 0 1 2.1 -1.5 L8 14.8 V13" fill="none" stroke="S" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"wrench.and.screwdriver.fill",
             R"(<path d="M14.5 3.2 a4.6 4.6 0 0 0 -4.3 6.2 L3.4 16.2 a1.9 1.9 0 0 0 2.7 2.7 L12.9 12.1 a4.6 4.6 0 0 0 6.2 -4.3 L16.6 10.3 L14 10 L13.7 7.4 L16.2 4.9 a4.6 4.6 0 0 0 -1.7 -1.7 Z" fill="F"/><path d="M13.8 15.2 L17.6 19 a1.7 1.7 0 0 0 2.4 -2.4 L16.2 12.8 Z M3.5 3.5 L6.8 4.6 L8.9 6.7 L7.4 8.2 L5.3 6.1 Z" fill="F"/>)"},
};

// Renders an SVG document into a square pixmap that measures side logical pixels and side times
// ratio real ones. For side 22 and ratio 2 the pixmap holds 44 by 44 pixels, yet is laid out and
// painted as 22 by 22. Both values have to be positive, because a pixmap without pixels cannot be
// painted on. A document that the renderer cannot load draws nothing, and the result is then a
// fully transparent pixmap of the right size.
QPixmap draw(const QByteArray& svg, int side, qreal ratio) {
    // The document is parsed on each call, so an icon with seven sides at two ratios parses the
    // same bytes fourteen times. symbolIcon pays this once for a shape and colour.
    QSvgRenderer renderer(svg);
    // The size is given in real pixels and must be whole, so a fractional product is rounded to
    // the nearest: side 13 at ratio 1.25 is 16.25 and gives 16 pixels. With the ratios 1 and 2
    // that tintedSvgIcon passes, the product is already whole.
    QPixmap pixmap(qRound(side * ratio), qRound(side * ratio));
    // Set before the painter is opened, because the painter takes its scale from the pixmap. From
    // here on coordinates are logical: on a pixmap of 44 pixels with ratio 2, the point (22, 22)
    // is the bottom right corner. Without the ratio, the drawing below would fill just the top
    // left quarter.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents. The shapes leave much of the square unpainted, and
    // those parts must let the background show through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // The target is in logical units, so side is used here without the ratio. The renderer maps
    // the 24-unit view box onto it: at side 12 one grid unit is half a logical pixel, and a stroke
    // of width 1.8 comes out 0.9 wide.
    renderer.render(&painter, QRectF(0, 0, side, side));
    return pixmap;
}

}  // namespace

// Completes a shape fragment to an SVG document in the given colour. The fragment marks its tinted
// parts with the attribute values S for strokes and F for fills; both get the same colour and
// opacity. Parts with a literal colour are left alone, so the tick in checkmark.circle.fill stays
// white on whatever disc colour is asked for, and stays opaque when the tint is translucent. A
// fragment without placeholders comes back untinted, wrapped in the svg element. The fragment is
// not checked: text that is not well-formed fails later, in the renderer.
QByteArray tintedSvg(std::string_view shape, const QColor& color) {
    // The length is passed along because a string view need not end in a null character.
    QString body = QString::fromUtf8(shape.data(), static_cast<qsizetype>(shape.size()));
    // This form is #rrggbb and leaves out the alpha channel, which is why the opacity travels as
    // an attribute of its own. Opaque red gives #ff0000, and so does red at half opacity.
    const QString rgb = color.name(QColor::HexRgb);
    // Fixed notation with three decimals: an alpha of 128 out of 255 is 0.50196 and becomes 0.502,
    // and an opaque colour becomes 1.000. QString::number writes a decimal point in every locale,
    // as SVG requires; a decimal comma would make the attribute invalid.
    const QString opacity = QString::number(color.alphaF(), 'f', 3);
    // The whole attribute with its quotes is matched, not the bare letter, so stroke-width,
    // stroke-linecap and any letter S in a name or in path data stay as they are. For opaque red,
    // stroke="S" turns into stroke="#ff0000" stroke-opacity="1.000". Every occurrence is replaced,
    // since a shape can have several stroked parts. A new shape has to write the placeholder
    // exactly so, without spaces around the equals sign.
    body.replace(QLatin1String("stroke=\"S\""),
                 QStringLiteral("stroke=\"%1\" stroke-opacity=\"%2\"").arg(rgb, opacity));
    // The same for fills, with fill-opacity, because SVG keeps the two opacities apart. An outline
    // shape says fill="none", which does not match and stays hollow. Where a shape has both a fill
    // and a stroke in a translucent tint, the inner half of the stroke lies over the fill and
    // looks denser there.
    body.replace(QLatin1String("fill=\"F\""),
                 QStringLiteral("fill=\"%1\" fill-opacity=\"%2\"").arg(rgb, opacity));
    // The view box has to match the 24 by 24 grid on which the shapes are drawn; with another one
    // they would be cut off or shrunk. Width and height give the document a default size, which
    // does not matter to the calls here, since each passes its own target rectangle. The namespace
    // makes the elements SVG for the parser.
    return QStringLiteral(
               R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">%1</svg>)")
        .arg(body)
        .toUtf8();
}

// Builds an icon that holds a separate drawing for each requested side, at the ratios 1 and 2.
// Rendering each size from the vector shape keeps thin strokes cleaner than scaling one bitmap
// would. The sides are logical pixels and must be positive. Their order does not decide which one
// is shown, as QIcon chooses by size. An empty list gives a null icon. Nothing is kept between
// calls, so a caller that asks often should hold on to the result.
QIcon tintedSvgIcon(std::string_view shape, const QColor& color, std::initializer_list<int> sides) {
    // The colour is the same for every size, so the text is put together once, before the loop.
    const QByteArray svg = tintedSvg(shape, color);
    QIcon icon;
    // QIcon scales its pixmaps down when it must, but not up. The largest side in the list
    // therefore limits how big the icon can appear, and a view that wants bigger icons needs a
    // further side here.
    for (const int side : sides) {
        // Added without a mode or state, so the drawing counts as normal and off. For a disabled
        // or selected item Qt derives the look from this one.
        icon.addPixmap(draw(svg, side, 1));
        // The same logical side with twice the pixels, for screens with a scale of 2: side 16 adds
        // a pixmap of 32 by 32. Its ratio of 2 tells it apart from the drawing for side 32 at
        // ratio 1, which has as many pixels but strokes meant for a larger icon.
        icon.addPixmap(draw(svg, side, 2));
    }
    return icon;
}

// Finds the SVG fragment of a symbol, or null when the table has no such name. The fragment is a
// bare list of elements with the placeholders S and F still in it, so it has to go through
// tintedSvg before it can be rendered. The pointer leads to a string literal: it stays valid for
// the whole run, must not be freed, and is the same on each call for the same name. symbolIcon
// relies on that last point for its cache key.
const char* symbolShape(std::string_view name) {
    // A plain walk from the top, so the table needs no order and a new symbol can be added
    // anywhere. Should a name be entered twice, the first entry would win and the second would
    // never be reached.
    for (const auto& [symbol, shape] : kShapes) {
        // The whole name has to match, including case and dots: chevron.up does not find
        // chevron.down, and keyboard does not find keyboard.fill, although one name begins with
        // the other.
        if (symbol == name) {
            return shape;
        }
    }
    // Both callers in this namespace test for null before they use the shape. A misspelt name
    // therefore shows as an empty spot and not as an error.
    return nullptr;
}

// Draws a symbol onto an open painter, as large as fits in the box and centred in it. The shape is
// rendered as vectors at the painter's own scale, so it stays sharp at sizes for which symbolIcon
// has no pixmap. Nothing is cached: the lookup, the colouring and the parsing are repeated on each
// call, which suits a widget that paints one symbol now and then better than a long list. The
// painter stays the caller's, who opens and ends it.
void drawSymbol(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color) {
    const char* shape = symbolShape(name);
    // An unknown name leaves the painter untouched. The test also has to come before the call to
    // tintedSvg, because a string view must not be made from a null pointer.
    if (shape == nullptr) {
        return;
    }
    // The shapes are square, and the renderer stretches its document to fill the target. Taking
    // the shorter side as the size for both directions keeps circles round in a box that is wider
    // or taller than a square.
    const double side = std::min(box.width(), box.height());
    QSvgRenderer renderer(tintedSvg(shape, color));
    // Half the side is taken off the centre in both directions, which shares the spare room
    // equally. In a box at (0, 0) of 30 by 20, the side is 20 and the centre (15, 10), so the
    // symbol fills the square from (5, 0) to (25, 20).
    renderer.render(&painter,
                    QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side));
}

// Gives the icon of a symbol in a colour, from the cache when the same pair was asked for before.
// The first request for a pair renders fourteen pixmaps, seven sides at two ratios; later ones
// cost the table walk and one hash lookup. Entries stay until the program ends, so the cache grows
// with the number of different pairs in use. It suits a fixed set of theme colours; a colour that
// changes step by step, as in an animation, would add an entry for each step and is better drawn
// with drawSymbol.
QIcon symbolIcon(std::string_view name, const QColor& color) {
    // The name is resolved before the cache is asked, because the key is made from the shape's
    // address and not from the name.
    const char* shape = symbolShape(name);
    // A null icon, for which a button or a list row shows no picture. It is returned before the
    // cache is touched, so unknown names leave no entries behind.
    if (shape == nullptr) {
        return {};
    }
    // Pages and list rows ask for the same few icons again and again: each is drawn once (on
    // the main thread, as every pixmap is).
    static QHash<QPair<const char*, QRgb>, QIcon> drawn;
    // The pointer is hashed and compared as an address, not as text, which works because the table
    // returns the same literal each time. The colour goes in with its alpha: opaque red is
    // 0xFFFF0000 and red at alpha 128 is 0x80FF0000, so the two get separate icons. Two colours
    // that agree in all four 8-bit channels share one.
    const auto key = qMakePair(shape, color.rgba());
    // constFind looks the key up without adding an empty entry for a missing one, as the index
    // operator of a non-const hash would, and gives the value in the same step.
    if (const auto found = drawn.constFind(key); found != drawn.constEnd()) {
        // The icon is returned by value. QIcon shares its data between copies, so this copies no
        // pixmaps, and the caller's icon does not depend on the cache entry.
        return *found;
    }
    // The sides cover icons from 12 to 44 logical pixels; with the ratio of 2 the largest drawing
    // has 88 by 88 real pixels. A size in between, such as 20, is scaled down from a larger
    // drawing and looks a little softer, so a side that is used widely deserves its own entry. A
    // further side adds two pixmaps to each cached icon.
    const QIcon icon = tintedSvgIcon(shape, color, {12, 14, 16, 22, 24, 32, 44});
    // Stored after all sizes are added, so a later hit finds a complete icon. Changing the list of
    // sides therefore needs no change to the key, as all entries of a run are built from the same
    // list.
    drawn.insert(key, icon);
    return icon;
}

}  // namespace farvox::ui
