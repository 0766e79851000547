#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "ParlivoMacroFarvox/MacroVocabulary.h"
#include "app/ui/KeyboardGrab.h"
#include "app/ui/ShortcutCaptureMonitor.h"
#include "app/ui/ShortcutCaptureView.h"
#include "platform/core/Scheduler.h"

namespace farvox::macrofarvox::view {

// What the macro recorder lets through and how it names keys: keys the macro executor posts pass
// untouched; keys of the application's own poster are taken like the user's; a key is named as a
// recorded shortcut names it.
ui::ShortcutCaptureRules macroCaptureRules();

// The desktop a recording needs: a fresh keyboard grab for each recording (the kit's X grab over
// the key table, with the executor's poster among its posters), the trust probe and the main
// queue on which captures and failures arrive.
struct MacroCaptureDesktop {
    std::function<std::unique_ptr<ui::KeyboardGrab>()> makeGrab;
    std::function<bool()> accessibilityTrusted;
    core::Scheduler& mainQueue;
};

// One recording of the macro editors: the kit's capture monitor over a fresh grab with the macro
// rules, handing over the first key press of the user as a shortcut, a main-queue turn after the
// grab took it.
using FarvoxShortcutCaptureHandler = std::function<void(FarvoxKeyboardShortcut)>;
std::unique_ptr<ui::ShortcutCaptureMonitor> makeFarvoxShortcutCaptureMonitor(
    const MacroCaptureDesktop& desktop, FarvoxShortcutCaptureHandler onCapture);

// The invisible view that records while it is shown (the kit's capture view with the monitor
// above). The editors show it only between a Record press and the capture or its failure.
std::unique_ptr<ui::ShortcutCaptureView> makeMacroShortcutCaptureView(
    const MacroCaptureDesktop& desktop, FarvoxShortcutCaptureHandler onCapture,
    std::function<void(ui::ShortcutCaptureStartFailure)> onFailure, QWidget* parent = nullptr);

}  // namespace farvox::macrofarvox::view
