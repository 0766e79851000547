#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/onboarding/OnboardingController.h"
#include "app/onboarding/view/OnboardingWindow.h"
#include "app/settings/SettingsPorts.h"

namespace farvox::shell {

// Where a settings anchor of the onboarding leads on this desktop: the Bluetooth ones to the
// desktop's Bluetooth settings, the privacy ones to our help page on them.
void openOnboardingSettingsPane(settings::SettingsDesktop& desktop, const std::string& anchor);

// The onboarding's links and keyboard settings over the settings' desktop.
onboarding::view::OnboardingViewServices makeOnboardingServices(settings::SettingsDesktop& desktop);

}  // namespace farvox::shell
