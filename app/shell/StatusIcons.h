#pragma once

#include <QIcon>
#include <QString>

namespace farvox::shell {

// The tray's two images, "StatusIconTemplate" (idle) and "StatusIconActiveTemplate" (a voice
// session runs), drawn from the SVG files compiled into the program, so they are found wherever
// it is installed. Each is a light glyph over a dark rim and reads on light and dark panels.
// Their resource paths:
QString statusImageResource(bool active);
// The image at the tray's sizes (16 to 24 px, and twice and three times 16 for dense screens);
// a null icon when it cannot be made.
QIcon statusImage(bool active);

}  // namespace farvox::shell
