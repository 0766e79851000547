/*
 * Supplies the colours, shapes and painting steps the page blocks are drawn with, derived from the
 * palette passed in, so a block follows its widget's theme. Panels go through paintPanel(), which
 * picks a fill and hands it to paintTintedShape() for fill and outline. The painting functions
 * save and restore the painter, so callers keep their own pen, clip and render hints. The two
 * screenshot palettes at the end are fixed colour sets that feed the same functions.
 */
#include "app/ui/GlassLook.h"

#include <QAbstractButton>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

namespace farvox::ui {

bool isSettingsScreenshotMode() {
    // Fixed by the environment at start; a function-local static is initialised once, safely
    // against concurrent first use.
    static const bool mode = screenshotModeFor(std::getenv("FARVOX_SETTINGS_SCREENSHOT_DIR"));
    return mode;
}

bool glassEffectsOn() {
    return usesGlassEffects(kSystemHasGlass, isSettingsScreenshotMode());
}

QColor withOpacity(QColor color, double opacity) {
    // Multiplies rather than replaces, so a colour that is already translucent gets fainter still.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

QColor secondaryTextColor(const QPalette& palette) {
    return withOpacity(palette.color(QPalette::WindowText), 0.55);
}

QColor panelBackgroundColor(PanelBackground background, const QPalette& palette) {
    switch (background) {
        case PanelBackground::controlBackground:
            return palette.color(QPalette::Base);
        // Glass and material share one fill here.
        case PanelBackground::glass:
        case PanelBackground::material: {
            // A frosted material: the window colour lightened towards the base colour.
            const QColor window = palette.color(QPalette::Window);
            const QColor base = palette.color(QPalette::Base);
            // A plain integer average per channel: in the light screenshot palette, red 246 and
            // 255 give 250. Alpha 235 is about 92 percent, so a little of what lies behind shows
            // through.
            return QColor((window.red() + base.red()) / 2, (window.green() + base.green()) / 2,
                          (window.blue() + base.blue()) / 2, 235);
        }
    }
    // Reached only by a value outside the enumerators; it falls back to the control background.
    return palette.color(QPalette::Base);
}

QColor outlineColor(const QPalette& palette) {
    // The separator: the text colour, faint.
    QColor separator = palette.color(QPalette::WindowText);
    separator.setAlpha(66);
    // The two opacities multiply: 66 of 255 times 0.45 leaves an alpha of about 30.
    return withOpacity(separator, 0.45);
}

QPainterPath continuousRoundedRect(const QRectF& rect, double radius) {
    // A radius of 20 on a 100 by 30 rectangle becomes 15, which makes both ends half circles.
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(rect, r, r);
    return path;
}

void paintTintedShape(QPainter& painter, const QPainterPath& shape, const QColor& fill,
                      const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, fill);
    // The pen is centred on the path, so half a pixel falls outside the shape; callers inset the
    // shape by that much to keep the outline from being cut off.
    painter.strokePath(shape, QPen(outlineColor(palette), 1));
    painter.restore();
}

void paintFocusRing(QPainter& painter, const QPainterPath& shape, const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Stroked four wide on the outline and clipped to the shape: its inner half shows.
    QPen pen(palette.color(QPalette::Active, QPalette::Highlight), 4);
    pen.setJoinStyle(Qt::RoundJoin);
    // Intersecting keeps a clip the caller has already set in force.
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.strokePath(shape, pen);
    painter.restore();
}

void paintPanel(QPainter& painter, const QPainterPath& shape, PanelBackground background,
                const QPalette& palette) {
    paintTintedShape(painter, shape, panelBackgroundColor(background, palette), palette);
}

void applyButtonStyle(QAbstractButton& button, CompatibilityButtonStyle style) {
    QPalette palette = button.palette();
    // A default-made palette carries the application's colours; it is the source for undoing an
    // earlier style.
    const QPalette plain;
    // A disabled button keeps the plain disabled look, so a prominent one that cannot be pressed
    // does not look as if it could.
    palette.setColor(QPalette::Disabled, QPalette::Button,
                     plain.color(QPalette::Disabled, QPalette::Button));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText,
                     plain.color(QPalette::Disabled, QPalette::ButtonText));
    // Both groups are set so that the button keeps its look when its window loses activation.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        if (style == CompatibilityButtonStyle::prominent) {
            // Highlight is read from the button's own palette and never written here, so applying
            // the style again gives the same result.
            palette.setColor(group, QPalette::Button, palette.color(group, QPalette::Highlight));
            palette.setColor(group, QPalette::ButtonText,
                             palette.color(group, QPalette::HighlightedText));
        } else {
            // The button's palette may still hold the accent from an earlier prominent style, so
            // standard has to write the plain colours back.
            palette.setColor(group, QPalette::Button, plain.color(group, QPalette::Button));
            palette.setColor(group, QPalette::ButtonText, plain.color(group, QPalette::ButtonText));
        }
    }
    button.setPalette(palette);
}

QPalette lightScreenshotPalette() {
    QPalette palette;
    // Without a group, setColor() sets Active, Inactive and Disabled alike, so disabled text is
    // not dimmed in these palettes.
    palette.setColor(QPalette::Window, QColor(246, 246, 248));
    palette.setColor(QPalette::WindowText, QColor(20, 20, 22));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(240, 240, 243));
    palette.setColor(QPalette::Text, QColor(20, 20, 22));
    palette.setColor(QPalette::Button, QColor(236, 236, 240));
    palette.setColor(QPalette::ButtonText, QColor(20, 20, 22));
    palette.setColor(QPalette::Highlight, QColor(0, 122, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

QPalette darkScreenshotPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 30, 32));
    palette.setColor(QPalette::WindowText, QColor(235, 235, 240));
    // Base is lighter than Window here too, so a material panel stands out from the page: red 30
    // and 40 average to 35.
    palette.setColor(QPalette::Base, QColor(40, 40, 44));
    palette.setColor(QPalette::AlternateBase, QColor(50, 50, 54));
    palette.setColor(QPalette::Text, QColor(235, 235, 240));
    palette.setColor(QPalette::Button, QColor(55, 55, 60));
    palette.setColor(QPalette::ButtonText, QColor(235, 235, 240));
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

}  // namespace farvox::ui
