#pragma once

#include <QEasingCurve>
#include <QPointer>
#include <QScrollArea>

#include "platform/core/Scheduler.h"

namespace farvox::ui {

// How the button-mapping page brings an editor into view: one main-queue turn after the change
// that asks for it, the scroll area's content moves so `target`'s top edge is at the top of the
// visible area (as far as the content allows). Animated: ease in and out over 0.25 s; otherwise
// at once. Nothing happens when the area or the target is gone by then.
inline constexpr int kEditorScrollMilliseconds = 250;
inline constexpr QEasingCurve::Type kEditorScrollCurve = QEasingCurve::InOutQuad;

void scrollToEditor(core::Scheduler& mainQueue, QScrollArea& area, QWidget& target, bool animated);

// Brings `target` (a verdict, a card that just appeared) into the visible part of the nearest
// scroll area that holds it, one main-queue turn later, once the layout has taken the change:
// the content moves as little as it must, and not at all when the target is already in view.
void keepInView(core::Scheduler& mainQueue, QWidget& target);

}  // namespace farvox::ui
