#include "app/shell/ShellOnboarding.h"

#include "app/foundation/AppLinks.h"
#include "app/shell/ProgramSupport.h"
#include "app/shell/ShellSettingsModel.h"

namespace farvox::shell {

void openOnboardingSettingsPane(settings::SettingsDesktop& desktop, const std::string& anchor) {
    if (anchor == "Privacy_Bluetooth" || anchor == "BluetoothSettings") {
        desktop.openBluetoothSettings();
        return;
    }
    if (const auto url = ShellSettingsModel::helpPageURL(anchor, installedReadme())) {
        desktop.openURL(*url);
    }
}

onboarding::view::OnboardingViewServices makeOnboardingServices(
    settings::SettingsDesktop& desktop) {
    onboarding::view::OnboardingViewServices services;
    services.openURL = [&desktop](const std::string& url) { desktop.openURL(url); };
    services.openBluetoothSettings = [&desktop] { desktop.openBluetoothSettings(); };
    services.doubaoDownloadURL = std::string(foundation::AppLinks::doubaoDownloadURL);
    services.phoneAppBetaURL = std::string(foundation::AppLinks::phoneAppBetaURL);
    // The desktop has no setting for the fn key's action (the key counts as free here); the
    // README says how the dictation key is chosen.
    services.openReadme = [&desktop] {
        if (const auto readme = installedReadme()) {
            desktop.openURL(fileURL(*readme));
        }
    };
    services.openKeyboardSettings = services.openReadme;
    return services;
}

}  // namespace farvox::shell
