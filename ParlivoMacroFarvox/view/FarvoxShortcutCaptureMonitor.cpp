/*
 * Connects the kit's shortcut capture to the macro editors' own shortcut type. The view makes its
 * monitors through a factory, a monitor takes its grab and trust probe from the desktop, and a
 * captured key is rebuilt as a FarvoxKeyboardShortcut before it reaches onCapture.
 */
#include "ParlivoMacroFarvox/view/FarvoxShortcutCaptureMonitor.h"

#include <utility>

namespace farvox::macrofarvox::view {

ui::ShortcutCaptureRules macroCaptureRules() {
    return {
        .passes = [](ui::OwnEventMarker marker) { return marker == ui::kMacroEventMarker; },
        .label =
            [](const ui::CapturedKeyEvent& event) {
                // A missing key code counts as 0, and only the label of this shortcut is kept.
                return FarvoxKeyboardShortcut::fromKeyEvent(event.keyCode.value_or(0),
                                                            event.modifierFlags,
                                                            event.charactersIgnoringModifiers)
                    .keyLabel;
            },
    };
}

std::unique_ptr<ui::ShortcutCaptureMonitor> makeFarvoxShortcutCaptureMonitor(
    const MacroCaptureDesktop& desktop, FarvoxShortcutCaptureHandler onCapture) {
    auto handler = [onCapture = std::move(onCapture)](std::uint16_t keyCode, std::uint64_t flags,
                                                      std::string label) {
        // The handler receives no characters, so the shortcut is built without them and then given
        // the label that came with the capture.
        auto shortcut = FarvoxKeyboardShortcut::fromKeyEvent(keyCode, flags, {});
        shortcut.keyLabel = std::move(label);
        if (onCapture) {
            onCapture(std::move(shortcut));
        }
    };
    // Without makeGrab the monitor gets a null grab; without a trust probe the answer is not
    // trusted.
    return std::make_unique<ui::ShortcutCaptureMonitor>(
        desktop.makeGrab ? desktop.makeGrab() : nullptr, std::move(handler),
        desktop.accessibilityTrusted ? desktop.accessibilityTrusted : [] { return false; },
        desktop.mainQueue, macroCaptureRules());
}

// The factory keeps a reference to desktop and reads it whenever it makes a monitor, so desktop
// must outlive the view. onCapture is copied for each monitor, leaving the original for the next.
std::unique_ptr<ui::ShortcutCaptureView> makeMacroShortcutCaptureView(
    const MacroCaptureDesktop& desktop, FarvoxShortcutCaptureHandler onCapture,
    std::function<void(ui::ShortcutCaptureStartFailure)> onFailure, QWidget* parent) {
    // The monitor of each showing hands its capture to the handler the view was made with.
    auto view = std::make_unique<ui::ShortcutCaptureView>(
        [&desktop, onCapture = std::move(onCapture)](ui::ShortcutCaptureView::CaptureHandler) {
            return makeFarvoxShortcutCaptureMonitor(desktop, onCapture);
        },
        desktop.mainQueue, parent);
    view->setOnFailure(std::move(onFailure));
    view->setFixedHeight(1);
    return view;
}

}  // namespace farvox::macrofarvox::view
