/*
 * Lets the settings pages follow the core model and open help on privacy settings. Status changes
 * and held buttons both end in `changed`, after which a page reads the getters again.
 */
#include "app/shell/ShellSettingsModel.h"

#include "app/settings/SettingsController.h"
#include "app/shell/ProgramSupport.h"
#include "app/ui/SettingsActions.h"

namespace farvox::shell {

ShellSettingsModel::ShellSettingsModel(model::BridgeAppModel& model, voice::AudioRouter& router,
                                       desktop::PermissionSource& permissions,
                                       std::function<void(const std::string&)> openURL)
    : BridgeConnectionModelOf(model, router),
      permissions_(permissions),
      openURL_(std::move(openURL)),
      statusChanges_(model.statusChanged.connect([this] { changed.notify(); })),
      heldButtons_(model.activeRemoteButtons().changes().connect(
          [this](const std::set<foundation::RemoteButton>& held) {
              // The set of held buttons goes out before the general signal, so its listeners hear
              // of it first.
              activeRemoteButtonsChanged.notify(held);
              changed.notify();
          })) {}

// Only the input monitoring and accessibility anchors have help; the onboarding uses the same
// rule.
std::optional<std::string> ShellSettingsModel::helpPageURL(
    const std::string& anchor, const std::optional<std::filesystem::path>& readme) {
    if (!readme || (anchor != ui::SettingsActions::kInputMonitoringAnchor &&
                    anchor != settings::SettingsController::kAccessibilityAnchor)) {
        return std::nullopt;
    }
    return fileURL(*readme);
}

// The README is looked up at each call, and nothing opens without one.
void ShellSettingsModel::openPrivacySettingsPane(const std::string& anchor) {
    const auto url = helpPageURL(anchor, installedReadme());
    if (url && openURL_) {
        openURL_(*url);
    }
}

}  // namespace farvox::shell
