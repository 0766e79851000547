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

}  // namespace farvox::ui
