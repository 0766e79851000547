// The onboarding's voice tools: which are installed here, the input source of the chosen one
// and the tools the step offers.
#include <algorithm>

#include "app/onboarding/OnboardingController.h"
#include "app/onboarding/OnboardingInputSources.h"
#include "platform/core/Text.h"

namespace farvox::onboarding {

// Availability goes first because it can set a chosen but missing weixin or typeless back to
// unselected, and the switch then works from the stored choice. An override of the function key
// fact stands in for the system's answer, so the system is not read.
void OnboardingController::refreshVoiceToolStep() {
    refreshVoiceToolAvailability();
    switchInputSourceForVoiceTool();
    if (!options_.systemFunctionKeyAvailableOverride) {
        readSystemFunctionKeyUsage();
    }
}

void OnboardingController::refreshVoiceToolAvailability() {
    // An override replaces the whole map and returns early, so a stored choice that the override
    // calls not installed is not reset below.
    if (options_.voiceToolAvailabilityOverride) {
        voiceToolAvailability_ = *options_.voiceToolAvailabilityOverride;
        return;
    }
    std::map<OnboardingVoiceTool, OnboardingVoiceToolAvailability> availability;
    // These two are input methods, found by looking for their identifier among the desktop's input
    // sources. A null inputSources leaves both as notInstalled, and the dereference needs
    // inputSourceIdentifier to have a value for both.
    for (const auto tool : {OnboardingVoiceTool::doubao, OnboardingVoiceTool::weixin}) {
        bool found = false;
        if (desktop_.inputSources != nullptr) {
            const auto identifiers = desktop_.inputSources->inputSourceIDs(true);
            found = std::find(identifiers.begin(), identifiers.end(),
                              *foundation::inputSourceIdentifier(tool)) != identifiers.end();
        }
        availability[tool] = found ? OnboardingVoiceToolAvailability::available
                                   : OnboardingVoiceToolAvailability::notInstalled;
    }
    // This one is an application instead: one installed id out of typelessDesktopIds is enough,
    // and the short-circuit skips further lookups after the first hit.
    bool typeless = false;
    if (desktop_.applications != nullptr) {
        for (const auto& id : desktop_.typelessDesktopIds) {
            typeless = typeless || desktop_.applications->installedApplication(id).has_value();
        }
    }
    availability[OnboardingVoiceTool::typeless] =
        typeless ? OnboardingVoiceToolAvailability::available
                 : OnboardingVoiceToolAvailability::notInstalled;
    voiceToolAvailability_ = std::move(availability);
    const auto chosen = settings_.onboardingVoiceTool();
    // Doubao is left out on purpose of the condition: it stays chosen while missing, as
    // displayedVoiceTools offers it either way. The lookup by [] inserts nothing, since the map
    // just stored has an entry for both tools tested here.
    if ((chosen == OnboardingVoiceTool::weixin || chosen == OnboardingVoiceTool::typeless) &&
        voiceToolAvailability_[chosen] == OnboardingVoiceToolAvailability::notInstalled) {
        settings_.setOnboardingVoiceTool(OnboardingVoiceTool::unselected);
    }
}

void OnboardingController::switchInputSourceForVoiceTool() {
    // Away from this step the last switch result stays as it was.
    if (step() != OnboardingStep::voiceTool) {
        return;
    }
    const auto tool = settings_.onboardingVoiceTool();
    if (tool != OnboardingVoiceTool::doubao && tool != OnboardingVoiceTool::weixin) {
        inputSourceSwitchResult_ = OnboardingInputSourceSwitchResult::notApplicable;
        return;
    }
    // With switching turned off the result reads selected although the desktop was not touched,
    // and no log line is written.
    if (!options_.allowsInputSourceSwitching) {
        inputSourceSwitchResult_ = OnboardingInputSourceSwitchResult::selected;
        return;
    }
    inputSourceSwitchResult_ = switchToInputSource(desktop_.inputSources, tool);
    log("ONBOARDING INPUT SOURCE tool=" + std::string(core::rawValue(tool)) +
        " result=" + std::string(core::rawValue(inputSourceSwitchResult_)));
}

void OnboardingController::selectVoiceTool(OnboardingVoiceTool tool) {
    act([this, tool] {
        settings_.setOnboardingVoiceTool(tool);
        log("ONBOARDING VOICE_TOOL selected=" + std::string(core::rawValue(tool)) +
            " voice_key_policy=fn_only");
        // A new tool starts its guide from the first step again.
        selectedInputMethodGuideStep_ = 0;
        // The choice is stored once this handler returns; the switch reads it then.
        pending_.push_back([this] {
            switchInputSourceForVoiceTool();
            if (!options_.systemFunctionKeyAvailableOverride) {
                readSystemFunctionKeyUsage();
            }
        });
    });
}

// An entry missing from the map counts as not available, while other passes without a lookup
// because nothing is detected for it.
bool OnboardingController::isSelectedVoiceToolAvailable() const {
    const auto tool = settings_.onboardingVoiceTool();
    switch (tool) {
        case OnboardingVoiceTool::other:
            return true;
        case OnboardingVoiceTool::unselected:
            return false;
        default: {
            const auto found = voiceToolAvailability_.find(tool);
            return found != voiceToolAvailability_.end() &&
                   found->second == OnboardingVoiceToolAvailability::available;
        }
    }
}

// This is not the opposite of being available: before the first availability pass a tool has no
// entry and both answers are false.
bool OnboardingController::isVoiceToolNotInstalled(OnboardingVoiceTool tool) const {
    const auto found = voiceToolAvailability_.find(tool);
    return found != voiceToolAvailability_.end() &&
           found->second == OnboardingVoiceToolAvailability::notInstalled;
}

// Doubao is first and other last whatever was found. With weixin missing and typeless installed
// the list is doubao, typeless, other.
std::vector<OnboardingVoiceTool> OnboardingController::displayedVoiceTools() const {
    std::vector<OnboardingVoiceTool> tools{OnboardingVoiceTool::doubao};
    for (const auto tool : {OnboardingVoiceTool::weixin, OnboardingVoiceTool::typeless}) {
        const auto found = voiceToolAvailability_.find(tool);
        if (found != voiceToolAvailability_.end() &&
            found->second == OnboardingVoiceToolAvailability::available) {
            tools.push_back(tool);
        }
    }
    tools.push_back(OnboardingVoiceTool::other);
    return tools;
}

// Each tool needs an explicit notInstalled entry, so an empty map shows no notice.
bool OnboardingController::showsVoiceToolNoneDetectedNotice() const {
    return isVoiceToolNotInstalled(OnboardingVoiceTool::doubao) &&
           isVoiceToolNotInstalled(OnboardingVoiceTool::weixin) &&
           isVoiceToolNotInstalled(OnboardingVoiceTool::typeless);
}

}  // namespace farvox::onboarding
