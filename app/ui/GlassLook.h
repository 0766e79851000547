#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPalette>

class QAbstractButton;
class QPainter;

namespace farvox::ui {

// The look of the page building blocks. A desktop with a glass material would draw the blocks as
// glass; this one has none, and the settings screenshot mode always draws the plain look, so
// every block here takes its plain form (a tinted fill with a thin outline, a panel background).

// Whether the blocks draw glass: only on a system that has it, and never in screenshot mode.
constexpr bool usesGlassEffects(bool systemHasGlass, bool screenshotMode) {
    return systemHasGlass && !screenshotMode;
}
// This desktop has no glass material.
inline constexpr bool kSystemHasGlass = false;

// Whether the settings screenshot mode is on: the environment holds
// FARVOX_SETTINGS_SCREENSHOT_DIR, whatever its value (also empty). Read once per process.
bool isSettingsScreenshotMode();
// The screenshot rule over a given environment value (nullptr: the variable is absent).
constexpr bool screenshotModeFor(const char* variable) {
    return variable != nullptr;
}
// usesGlassEffects for this process.
bool glassEffectsOn();

// What a panel stands on.
enum class PanelBackground { glass, material, controlBackground };
// Glass when the blocks draw glass; else the material outside screenshot mode, the control
// background in it.
constexpr PanelBackground panelBackground(bool systemHasGlass, bool screenshotMode) {
    if (usesGlassEffects(systemHasGlass, screenshotMode)) {
        return PanelBackground::glass;
    }
    return screenshotMode ? PanelBackground::controlBackground : PanelBackground::material;
}

// The colour a panel background is drawn in.
QColor panelBackgroundColor(PanelBackground background, const QPalette& palette);
// The separator colour at the outline's opacity (0.45).
QColor outlineColor(const QPalette& palette);
// The secondary text colour: the text colour at about half strength.
QColor secondaryTextColor(const QPalette& palette);
// `color` with its alpha multiplied by `opacity`.
QColor withOpacity(QColor color, double opacity);

// The plain form of a tinted glass shape: `shape` filled with `fill`, then its outline stroked
// one pixel wide in the outline colour.
void paintTintedShape(QPainter& painter, const QPainterPath& shape, const QColor& fill,
                      const QPalette& palette);
// The same for a panel: `shape` on the background's colour, with the outline.
void paintPanel(QPainter& painter, const QPainterPath& shape, PanelBackground background,
                const QPalette& palette);

// A rounded rectangle; `radius` is clamped to half the
// shorter side (so a radius of half the height gives a capsule).
QPainterPath continuousRoundedRect(const QRectF& rect, double radius);

// The focus ring of a control we paint: two accent-coloured pixels just inside `shape`.
void paintFocusRing(QPainter& painter, const QPainterPath& shape, const QPalette& palette);

// The glass container, the soft scroll edge, the switched-off focus ring and the button border
// shape exist only with glass or on the other system's newer releases; in their plain form they
// leave the content as it is, so the kit has nothing for the pages to call for them.

// How a button looks: bordered (standard) or filled with the accent colour (prominent).
enum class CompatibilityButtonStyle { standard, prominent };
void applyButtonStyle(QAbstractButton& button, CompatibilityButtonStyle style);

// The fixed light and dark palettes the settings screenshots and the pictures of the pages' tests
// are drawn with, so that they look the same on every machine.
QPalette lightScreenshotPalette();
QPalette darkScreenshotPalette();

}  // namespace farvox::ui
