/*
 * Turns a plain Return or Enter press on a focused, enabled button into a click and consumes the
 * event. Anything else, including a press the posters recognise as their own, is passed on.
 */
#include "app/ui/ReturnPressesButtons.h"

#include <QAbstractButton>
#include <QKeyEvent>

#include "platform/desktop/KeyboardLayout.h"

namespace farvox::ui {

ReturnPressesButtons::ReturnPressesButtons(std::vector<PosterReference> posters,
                                           const core::Clock& clock, QObject* parent)
    : QObject(parent), posters_(std::move(posters)), clock_(clock) {}

bool ReturnPressesButtons::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad's Enter carries KeypadModifier, so that one is ignored; Shift+Return passes
    // through, and a held key clicks once.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat()) {
        return false;
    }
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (button == nullptr || !button->hasFocus() || !button->isEnabled()) {
        return false;
    }
    // Scan codes below the offset would wrap around in the subtraction; such a press skips the
    // poster check and clicks.
    if (const std::uint32_t keycode = key->nativeScanCode();
        keycode >= desktop::kXkbKeycodeOffset) {
        const auto code = static_cast<std::uint16_t>(keycode - desktop::kXkbKeycodeOffset);
        if (ownEventMarker(posters_, code, true, clock_.monotonicNow()) != kNoEventMarker) {
            return false;
        }
    }
    button->click();
    return true;
}

}  // namespace farvox::ui
