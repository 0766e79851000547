#include "app/shell/OnboardingScreenshotRenderer.h"

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QPalette>
#include <cerrno>
#include <charconv>
#include <chrono>

#include "app/foundation/AppSettings.h"
#include "app/shell/ObjectGraph.h"
#include "app/ui/GlassLook.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/RawValueTable.h"

namespace farvox::shell::OnboardingScreenshotRenderer {

using foundation::OnboardingControlMethod;
using foundation::OnboardingStep;
using foundation::OnboardingVoiceTool;

namespace {

std::string lowercased(std::string text) {
    for (auto& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::optional<std::string> lookup(const Environment& environment, const char* name) {
    const auto found = environment.find(name);
    if (found == environment.end()) {
        return std::nullopt;
    }
    return found->second;
}

const char* word(OnboardingStep step) {
    switch (step) {
        case OnboardingStep::welcome:
            return "welcome";
        case OnboardingStep::voiceTool:
            return "voice-tool";
        case OnboardingStep::remoteAvailability:
            return "remote-availability";
        case OnboardingStep::controlMethod:
            return "control-method";
        case OnboardingStep::permissions:
            return "permissions";
        case OnboardingStep::remote:
            return "remote";
        case OnboardingStep::audio:
            return "audio";
        case OnboardingStep::voiceTest:
            return "voice-test";
        case OnboardingStep::controls:
            return "controls";
        case OnboardingStep::complete:
            return "complete";
    }
    return "";
}

// Restores the application's palette however rendering ends.
struct PaletteRestorer {
    QPalette saved = QApplication::palette();
    ~PaletteRestorer() { QApplication::setPalette(saved); }
};

}  // namespace

RenderingError::RenderingError(Kind kind, std::string appearance)
    : std::runtime_error(""), kind_(kind), appearance_(std::move(appearance)) {
    static_cast<std::runtime_error&>(*this) = std::runtime_error(errorDescription());
}

std::string RenderingError::errorDescription() const {
    switch (kind_) {
        case Kind::invalidAppearance:
            return "Unsupported screenshot appearance: " + appearance_ +
                   ". Use light, dark, or system.";
        case Kind::missingFrameView:
            return "The offscreen window frame view is unavailable.";
        case Kind::bitmapCreationFailed:
            return "The offscreen window bitmap could not be created.";
        case Kind::pngCreationFailed:
            return "The offscreen window bitmap could not be encoded as PNG.";
    }
    return "";
}

Appearance appearance(const std::optional<std::string>& name) {
    if (!name) {
        return Appearance::light;
    }
    const auto lower = lowercased(*name);
    if (lower == "light") {
        return Appearance::light;
    }
    if (lower == "dark") {
        return Appearance::dark;
    }
    if (lower == "system") {
        return Appearance::system;
    }
    throw RenderingError(RenderingError::Kind::invalidAppearance, lower);
}

std::vector<std::pair<OnboardingStep, std::string>> visibleSteps(OnboardingControlMethod method) {
    std::vector<std::pair<OnboardingStep, std::string>> steps;
    for (const auto step :
         {OnboardingStep::welcome, OnboardingStep::voiceTool, OnboardingStep::remoteAvailability,
          OnboardingStep::controlMethod, OnboardingStep::permissions, OnboardingStep::remote,
          OnboardingStep::audio, OnboardingStep::voiceTest, OnboardingStep::controls,
          OnboardingStep::complete}) {
        if (step == OnboardingStep::controlMethod &&
            method == OnboardingControlMethod::physicalRemote) {
            continue;
        }
        char number[8];
        std::snprintf(number, sizeof number, "%02d", static_cast<int>(steps.size() + 1));
        steps.emplace_back(step, std::string(number) + "-" + word(step) + ".png");
    }
    return steps;
}

int guideStep(const std::string& text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // An optional "+" as well as "-"; from_chars takes only the minus.
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && (*begin == '-' || *begin == '+')) {
            return 0;
        }
    }
    int value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end || begin == end) {
        return 0;
    }
    return value;
}

Configuration Configuration::fromEnvironment(const Environment& environment) {
    Configuration configuration;
    if (const auto tool = lookup(environment, "FARVOX_ONBOARDING_SCREENSHOT_VOICE_TOOL")) {
        configuration.voiceTool =
            core::fromRawValue<OnboardingVoiceTool>(*tool).value_or(OnboardingVoiceTool::doubao);
    }
    if (const auto mode = lookup(environment, "FARVOX_ONBOARDING_SCREENSHOT_VOICE_KEY_MODE")) {
        configuration.voiceKeyMode = core::fromRawValue<foundation::VoiceKeyMode>(*mode);
    }
    if (const auto step = lookup(environment, "FARVOX_ONBOARDING_SCREENSHOT_GUIDE_STEP")) {
        configuration.guideStep = OnboardingScreenshotRenderer::guideStep(*step);
    }
    if (const auto method = lookup(environment, "FARVOX_ONBOARDING_SCREENSHOT_CONTROL_METHOD")) {
        configuration.controlMethod = core::fromRawValue<OnboardingControlMethod>(*method).value_or(
            OnboardingControlMethod::physicalRemote);
    }
    configuration.systemFunctionKeyAvailable =
        lookup(environment, "FARVOX_ONBOARDING_SCREENSHOT_SYSTEM_FN_AVAILABLE") != "0";
    configuration.allVoiceToolsUnavailable =
        lookup(environment, "FARVOX_ONBOARDING_SCREENSHOT_ALL_VOICE_TOOLS_UNAVAILABLE") == "1";
    return configuration;
}

}  // namespace farvox::shell::OnboardingScreenshotRenderer
