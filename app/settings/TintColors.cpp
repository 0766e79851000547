/*
 * Maps a state's tint to a colour: four are constants and ignore the palette, the other two are
 * read from it on each call, so they follow the theme once the caller draws again.
 */
#include "app/settings/TintColors.h"

#include "app/ui/GlassLook.h"

namespace farvox::settings {

namespace {

const QColor kGreen(0x2F, 0xB3, 0x4E);
const QColor kOrange(0xF0, 0x8A, 0x00);
const QColor kRed(0xE5, 0x39, 0x35);
const QColor kBlue(0x1E, 0x73, 0xE8);

}  // namespace

QColor tintColor(StatusTint tint, const QPalette& palette) {
    switch (tint) {
        case StatusTint::green:
            return kGreen;
        case StatusTint::orange:
            return kOrange;
        case StatusTint::red:
            return kRed;
        case StatusTint::blue:
            return kBlue;
        case StatusTint::accent:
            return palette.color(QPalette::Highlight);
        case StatusTint::secondary:
            // Leaves the switch for the return below it, which also catches a value outside the
            // listed ones.
            break;
    }
    return ui::secondaryTextColor(palette);
}

}  // namespace farvox::settings
