#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/automation/ApplicationAliases.h"
#include "app/automation/ApplicationFocusService.h"
#include "app/foundation/ButtonAction.h"
#include "app/foundation/CustomApplicationProfile.h"
#include "app/ui/ShortcutCaptureView.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"
#include "platform/desktop/ApplicationCatalog.h"

namespace farvox::settings {

// What the button action editor and the custom application editor reach besides the settings:
// the installed applications, the launcher, the focused text input, the shortcut recorder, the
// log and the main queue. The shell gives the application's own; the tests give fakes.
struct ActionEditorServices {
    // Reads the focused text input once; none unless it is an enabled text input of the
    // application with this identity.
    using FocusedTextInputCapture =
        std::function<std::optional<foundation::AccessibilityFocusTarget>(
            const std::string& applicationIdentity)>;

    // The installed applications, looked up in the desktop's index (kept up to date by the
    // desktop, so a lookup never scans the folders). Learning opens the application through it.
    desktop::ApplicationCatalog& catalog;
    // Opens and focuses a profile's application, as a remote press does; it resolves a profile to
    // its installed desktop entry, never to its stored path.
    automation::ApplicationFocusService& launcher;
    FocusedTextInputCapture captureFocusedTextInput;
    // Makes the monitor of each recording of a shortcut.
    ui::ShortcutCaptureView::MonitorFactory makeCaptureMonitor;
    core::Scheduler& mainQueue;
    core::Logger& logger;
    // Brings the settings window back to the front after learning, best effort.
    std::function<void()> bringWindowToFront;
    // The folders whose desktop entries the add tile offers, in the desktop's order of
    // precedence; xdgApplicationFolders() when empty.
    std::vector<std::filesystem::path> applicationFolders;
    const automation::ApplicationAliases& aliases = automation::ApplicationAliases::shared();
    // Why an action can never run on this desktop, none when it can; unset, every action can.
    std::function<std::optional<foundation::ButtonActionUnavailableReason>(
        foundation::ButtonAction)>
        unavailableReason;

    // $XDG_DATA_HOME/applications, then applications/ of each folder of $XDG_DATA_DIRS (by
    // default /usr/local/share and /usr/share).
    static std::vector<std::filesystem::path> xdgApplicationFolders();
};

}  // namespace farvox::settings
