#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/model/BridgeAppModel.h"
#include "app/settings/SettingsModel.h"
#include "app/shell/ShellConnectionModel.h"
#include "platform/desktop/PermissionSource.h"

namespace farvox::shell {

// The core model and its audio router as the settings pages use them.
class ShellSettingsModel final : public BridgeConnectionModelOf<settings::SettingsModel> {
  public:
    // `openURL` opens a web page (none: nothing is opened).
    ShellSettingsModel(model::BridgeAppModel& model, voice::AudioRouter& router,
                       desktop::PermissionSource& permissions,
                       std::function<void(const std::string&)> openURL);

    // The help on a privacy setting, in the installed README (never a web page: the help of this
    // installation, there without a network); other anchors, or no README, have none.
    static std::optional<std::string> helpPageURL(
        const std::string& anchor, const std::optional<std::filesystem::path>& readme);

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

    bool rc003VoiceExtensionTestEnabled() const override {
        return model_.rc003VoiceExtensionTestEnabled();
    }
    bool isStreaming() const override { return model_.isStreaming(); }
    void importConfiguration(std::string_view configurationData) override {
        model_.importConfiguration(configurationData);
    }
    std::set<foundation::RemoteButton> activeRemoteButtons() const override {
        return model_.activeRemoteButtons().value();
    }
    foundation::LocalizedMessage hidStatus() const override { return model_.hidStatus(); }
    bool isMacroEditorActive() const override { return model_.macroFeature().isEditorActive(); }
    void setMacroEditorActive(bool active) override {
        model_.macroFeature().setEditorActive(active);
    }

  private:
    desktop::PermissionSource& permissions_;
    std::function<void(const std::string&)> openURL_;
    core::Subscription statusChanges_;
    core::Subscription heldButtons_;
};

}  // namespace farvox::shell
