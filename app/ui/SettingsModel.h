#pragma once

#include <string>

#include "app/foundation/AppSettings.h"
#include "app/foundation/VoiceKeyMode.h"

namespace farvox::ui {

// What the settings pages ask of the core model; the shell adapts the model to it.
class SettingsModel {
  public:
    virtual ~SettingsModel() = default;

    // The model's settings, the same object the settings window holds.
    virtual foundation::AppSettings& settings() = 0;
    // Re-reads the permissions and re-applies the voice key and the button mapping; with
    // `allowModeFallback` a failed remapping may give up the fn-tap mode or a command voice key.
    virtual void refreshVoiceTrigger(bool allowModeFallback) = 0;
    // Recomputes the connected remotes and the connection status for the selected remote.
    virtual void refreshConnectionStatus() = 0;
    virtual void setVoiceFnTapModeEnabled(bool enabled) = 0;
    virtual void setVoiceKeyMode(foundation::VoiceKeyMode mode) = 0;
    // Asks the desktop for Input Monitoring access. No desktop here has a prompt for it: the
    // model reads the access again, and the page shows what it then is.
    virtual void requestInputMonitoringAccess() = 0;
    // Opens the help on the privacy setting named by `anchor` ("Privacy_ListenEvent"); an
    // anchor without help opens nothing.
    virtual void openPrivacySettingsPane(const std::string& anchor) = 0;
};

}  // namespace farvox::ui
