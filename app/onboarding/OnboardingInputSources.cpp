/*
 * Switches the desktop to the input method a voice tool needs, through checks that each return
 * their own result, and reports the fn key's use as a fixed value. Nothing is changed on the
 * desktop until the method is known to be installed and not current.
 */
#include "app/onboarding/OnboardingInputSources.h"

#include <algorithm>

namespace farvox::onboarding {
namespace {

bool listed(desktop::InputSourceService& sources, const std::string& identifier,
            bool includeAllInstalled) {
    const auto identifiers = sources.inputSourceIDs(includeAllInstalled);
    return std::find(identifiers.begin(), identifiers.end(), identifier) != identifiers.end();
}

}  // namespace

OnboardingInputSourceSwitchResult switchToInputSource(desktop::InputSourceService* sources,
                                                      OnboardingVoiceTool tool) {
    const auto identifier = foundation::inputSourceIdentifier(tool);
    // Checked before the service, so a tool without an input method gives notApplicable even when
    // sources is null.
    if (!identifier) {
        return OnboardingInputSourceSwitchResult::notApplicable;
    }
    if (sources == nullptr) {
        return OnboardingInputSourceSwitchResult::unavailable;
    }
    if (sources->currentInputSourceID() == *identifier) {
        return OnboardingInputSourceSwitchResult::selected;
    }
    // Passing true also lists methods that are installed but not enabled; without it, one that
    // only needs enabling would end as unavailable.
    if (!listed(*sources, *identifier, true)) {
        return OnboardingInputSourceSwitchResult::unavailable;
    }
    if (!sources->enableInputSource(*identifier)) {
        return OnboardingInputSourceSwitchResult::failed;
    }
    return sources->selectInputSource(*identifier) ? OnboardingInputSourceSwitchResult::selected
                                                   : OnboardingInputSourceSwitchResult::failed;
}

OnboardingSystemFunctionKeyUsage systemFunctionKeyUsage() {
    return OnboardingSystemFunctionKeyUsage::available;
}

}  // namespace farvox::onboarding
