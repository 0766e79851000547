/*
 * Draws the onboarding pages to numbered PNG files. The environment is parsed into a
 * Configuration, which seeds the settings of a private object graph and picks the steps to draw.
 * render() then goes through those steps, building a new window for each one over the same graph.
 * Because the settings object is shared by all passes, each pass stores its own step and audio
 * device before its window exists. Configuration values that make no sense fall back quietly,
 * while an unknown appearance name throws.
 */
#include "app/shell/OnboardingScreenshotRenderer.h"

#include <QApplication>
#include <QPalette>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <map>

#include "app/foundation/AppSettings.h"
#include "app/onboarding/view/OnboardingWindow.h"
#include "app/shell/ObjectGraph.h"
#include "app/shell/ScreenshotSupport.h"
#include "app/ui/GlassLook.h"
#include "platform/core/RawValueTable.h"

namespace farvox::shell::OnboardingScreenshotRenderer {

using foundation::OnboardingControlMethod;
using foundation::OnboardingStep;
using foundation::OnboardingVoiceTool;
using screenshots::lowercased;
using screenshots::PaletteRestorer;
using screenshots::turnMainLoop;

namespace {

// Keeps an absent variable (nullopt) apart from one set to an empty string; the callers rely on
// that difference.
std::optional<std::string> lookup(const Environment& environment, const char* name) {
    const auto found = environment.find(name);
    if (found == environment.end()) {
        return std::nullopt;
    }
    return found->second;
}

// The words become part of the file names, so changing one renames its picture.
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

}  // namespace

RenderingError::RenderingError(Kind kind, std::string appearance)
    : std::runtime_error(""), kind_(kind), appearance_(std::move(appearance)) {
    // The base class is constructed before kind_ and appearance_, so the text can't be built in
    // the initialiser list. Once both members are set, the base is assigned again, and what()
    // returns the full description.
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
    // A name that is present but empty matches none of the three words and throws, unlike an
    // absent one.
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
    // The order of this list is both the numbering of the files and the order in which render()
    // draws; a step left out here gets no picture.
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
        // Numbered by the steps kept so far, so a skipped step leaves no gap: permissions is
        // "04-permissions.png" with the physical remote and "05-permissions.png" otherwise. The
        // leading zero keeps the names in step order when sorted, as "09" comes before "10".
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
        // Without this check "+-3" would lose its plus and be read as -3.
        if (begin != end && (*begin == '-' || *begin == '+')) {
            return 0;
        }
    }
    int value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // All three checks give 0: an overflow may consume every digit and shows only in the error,
    // while "12a" parses as 12 without error but stops before the end. Negative numbers such as
    // "-3" pass through unchanged.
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
        // Unlike the tool and the method, an unknown mode has no fallback value here: it stays
        // empty, and render() then leaves the stored mode alone.
        configuration.voiceKeyMode = core::fromRawValue<foundation::VoiceKeyMode>(*mode);
    }
    if (const auto step = lookup(environment, "FARVOX_ONBOARDING_SCREENSHOT_GUIDE_STEP")) {
        // The qualified name is needed because plain guideStep means the data member inside this
        // struct.
        configuration.guideStep = OnboardingScreenshotRenderer::guideStep(*step);
    }
    if (const auto method = lookup(environment, "FARVOX_ONBOARDING_SCREENSHOT_CONTROL_METHOD")) {
        configuration.controlMethod = core::fromRawValue<OnboardingControlMethod>(*method).value_or(
            OnboardingControlMethod::physicalRemote);
    }
    // An absent variable compares unequal to "0", so the key counts as available unless the value
    // is exactly "0"; "false" does not turn it off.
    configuration.systemFunctionKeyAvailable =
        lookup(environment, "FARVOX_ONBOARDING_SCREENSHOT_SYSTEM_FN_AVAILABLE") != "0";
    // The opposite default: only exactly "1" switches this on, and an absent variable compares
    // unequal to it.
    configuration.allVoiceToolsUnavailable =
        lookup(environment, "FARVOX_ONBOARDING_SCREENSHOT_ALL_VOICE_TOOLS_UNAVAILABLE") == "1";
    return configuration;
}

}  // namespace farvox::shell::OnboardingScreenshotRenderer

namespace farvox::shell::OnboardingScreenshotRenderer {

namespace {

// The screenshots never copy anything.
class NoClipboard final : public onboarding::OnboardingClipboard {
  public:
    void clear() override {}
    void setText(const std::string&) override {}
};

}  // namespace

void render(const std::filesystem::path& outputDirectory,
            const std::optional<std::string>& appearanceName, const Environment& environment,
            const PageInspector& inspect, std::optional<foundation::AppLanguage> language,
            QSize size) {
    // Resolved first, so a bad name throws before the output folder is created.
    const auto pageAppearance = appearance(appearanceName);
    std::filesystem::create_directories(outputDirectory);
    const auto configuration = Configuration::fromEnvironment(environment);

    // The throw-away preferences, seeded as a user of the chosen road would have them. A failure
    // to make the graph's temporary folder leaves as itself.
    const auto graph =
        ObjectGraph::makeOnboardingScreenshotRenderer([&](foundation::AppSettings& settings) {
            settings.setApplicationLanguage(
                language.value_or(foundation::AppLanguage::simplifiedChinese));
            if (configuration.voiceKeyMode) {
                settings.setVoiceKeyMode(*configuration.voiceKeyMode);
            }
            settings.setOnboardingVoiceTool(configuration.voiceTool);
            settings.setOnboardingRemoteAvailability(
                configuration.controlMethod == OnboardingControlMethod::physicalRemote
                    ? foundation::OnboardingRemoteAvailability::hasRemote
                    : foundation::OnboardingRemoteAvailability::noRemote);
            // Compared after the remote availability is written, so the check sees whatever method
            // that call left in the settings.
            if (settings.onboardingControlMethod() != configuration.controlMethod) {
                settings.setOnboardingControlMethod(configuration.controlMethod);
            }
        });
    auto& settings = *graph->settings;
    auto& mainQueue = *graph->mainQueue;
    graph->ai->updateLocaleIdentifier(graph->localization->locale());
    graph->macro->updateLocaleIdentifier(graph->localization->locale());

    // The two sample devices reach the onboarding's view of the model before the first page.
    graph->onboardingModel->requestAudioDeviceRefresh();
    // Waits for at most 40 turns of 25 ms, about a second, and stops at the first device seen. If
    // none arrives, rendering goes on with an empty list.
    for (int turn = 0; turn < 40 && graph->onboardingModel->audioDevices().empty(); ++turn) {
        turnMainLoop(mainQueue, std::chrono::milliseconds(25));
    }

    // Declared before the palette changes and outside the loop, so it is destroyed after the last
    // page, on a normal return and on an exception alike.
    PaletteRestorer restorer;
    // For the system appearance the application's palette stays as it is.
    if (pageAppearance != Appearance::system) {
        QApplication::setPalette(pageAppearance == Appearance::dark ? ui::darkScreenshotPalette()
                                                                    : ui::lightScreenshotPalette());
    }

    // Each page's desktop holds a pointer to this object, so it must outlive the loop.
    NoClipboard clipboard;
    std::map<OnboardingVoiceTool, onboarding::OnboardingVoiceToolAvailability> availability;
    for (const auto tool : {OnboardingVoiceTool::doubao, OnboardingVoiceTool::weixin,
                            OnboardingVoiceTool::typeless}) {
        availability[tool] = configuration.allVoiceToolsUnavailable
                                 ? onboarding::OnboardingVoiceToolAvailability::notInstalled
                                 : onboarding::OnboardingVoiceToolAvailability::available;
    }
    for (const auto& [step, fileName] : visibleSteps(configuration.controlMethod)) {
        // Written on every pass because the settings carry over from the previous step; only the
        // last three steps have a device selected.
        settings.setSelectedAudioDeviceUID(step == OnboardingStep::voiceTest ||
                                                   step == OnboardingStep::controls ||
                                                   step == OnboardingStep::complete
                                               ? "Halvex2ch_UID"
                                               : "");
        // The window is not handed the step directly; it has to be in the settings before the
        // window is built.
        settings.setOnboardingStep(step);

        onboarding::OnboardingDesktop desktop{*graph->permissions};
        desktop.clipboard = &clipboard;
        onboarding::OnboardingOptions options;
        // The first two options are fixed for every picture; the other three come from the
        // configuration and stay the same throughout a run.
        options.completeRuntimeReadyOverride = true;
        options.allowsInputSourceSwitching = false;
        options.systemFunctionKeyAvailableOverride = configuration.systemFunctionKeyAvailable;
        options.voiceToolAvailabilityOverride = availability;
        options.selectedInputMethodGuideStep = configuration.guideStep;

        // The page alone at its size: the offscreen platform draws no window frame.
        onboarding::view::OnboardingWindow page(
            onboarding::view::OnboardingWindowParts{*graph->onboardingModel,
                                                    settings,
                                                    *graph->localization,
                                                    desktop,
                                                    mainQueue,
                                                    *graph->logger,
                                                    {},
                                                    options});
        page.setWindowTitle(QStringLiteral("Farvox"));
        // Must be set before show(): Qt then treats the page as visible and lays it out without
        // putting it on a screen.
        page.setAttribute(Qt::WA_DontShowOnScreen, true);
        page.setFixedSize(size);
        page.show();
        // Gives queued work 250 ms to run before the refresh; the processEvents() call after it
        // delivers events the refresh has posted, so they are handled before the picture is taken.
        turnMainLoop(mainQueue, std::chrono::milliseconds(250));
        page.refreshNow();
        QCoreApplication::processEvents();
        // The default inspector is empty, and calling an empty std::function throws. Anything the
        // inspector changes on the page can show in the picture, which is drawn afterwards.
        if (inspect) {
            inspect(step, page);
        }
        screenshots::writePng<RenderingError>(page, size, outputDirectory / fileName);
        page.hide();
    }
}

}  // namespace farvox::shell::OnboardingScreenshotRenderer
