#pragma once

#include <functional>
#include <string>

#include "app/model/BridgeAppModel.h"
#include "app/ui/SettingsModel.h"
#include "platform/desktop/PermissionSource.h"

namespace farvox::shell {

// The core model as the settings pages use it.
class ShellSettingsModel final : public ui::SettingsModel {
  public:
    // `openURL` opens a web page (none: nothing is opened).
    ShellSettingsModel(model::BridgeAppModel& model, desktop::PermissionSource& permissions,
                       std::function<void(const std::string&)> openURL);

    // The help page on a privacy setting: Input Monitoring is the udev rule, which the
    // project's README explains; other anchors have none.
    static std::optional<std::string> helpPageURL(const std::string& anchor);

    foundation::AppSettings& settings() override { return model_.settings(); }
    void refreshVoiceTrigger(bool allowModeFallback) override {
        model_.refreshVoiceTrigger(allowModeFallback);
    }
    void refreshConnectionStatus() override { model_.refreshConnectionStatus(); }
    void setVoiceFnTapModeEnabled(bool enabled) override {
        model_.setVoiceFnTapModeEnabled(enabled);
    }
    void setVoiceKeyMode(foundation::VoiceKeyMode mode) override { model_.setVoiceKeyMode(mode); }
    void requestInputMonitoringAccess() override { permissions_.refresh(); }
    void openPrivacySettingsPane(const std::string& anchor) override;

  private:
    model::BridgeAppModel& model_;
    desktop::PermissionSource& permissions_;
    std::function<void(const std::string&)> openURL_;
};

}  // namespace farvox::shell
