#pragma once

#include <QImage>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/foundation/AppLanguage.h"
#include "app/foundation/OnboardingVocabulary.h"
#include "app/foundation/VoiceKeyMode.h"
#include "app/shell/UpdateFeedResolver.h"

class QWidget;

namespace farvox::shell {

// A developer tool: renders every onboarding step a user of one control method sees to numbered
// PNG files, over an object graph of its own (preferences in memory, stores in a temporary
// folder, a desktop that has nothing), so it never prompts, remaps keys or touches the user's
// data. Each step is drawn as its page alone: the offscreen platform has no window frame, so the
// pictures show no title bar.
namespace OnboardingScreenshotRenderer {

class RenderingError : public std::runtime_error {
  public:
    enum class Kind {
        invalidAppearance,
        missingFrameView,
        bitmapCreationFailed,
        pngCreationFailed
    };
    explicit RenderingError(Kind kind, std::string appearance = {});
    Kind kind() const { return kind_; }
    // "Unsupported screenshot appearance: sepia. Use light, dark, or system." and the like (also
    // what()).
    std::string errorDescription() const;

  private:
    Kind kind_;
    std::string appearance_;
};

enum class Appearance { light, dark, system };
// Absent: light; else "light", "dark" or "system" in any letter case. Throws invalidAppearance
// with the lower-cased name.
Appearance appearance(const std::optional<std::string>& name);

// The steps shown for a control method, each with its file name ("01-welcome.png", ...): the
// control-method step only for a method other than the physical remote.
std::vector<std::pair<foundation::OnboardingStep, std::string>> visibleSteps(
    foundation::OnboardingControlMethod method);

// What the other variables ask for.
struct Configuration {
    foundation::OnboardingVoiceTool voiceTool = foundation::OnboardingVoiceTool::doubao;
    std::optional<foundation::VoiceKeyMode> voiceKeyMode;
    int guideStep = 0;
    foundation::OnboardingControlMethod controlMethod =
        foundation::OnboardingControlMethod::physicalRemote;
    bool systemFunctionKeyAvailable = true;
    bool allVoiceToolsUnavailable = false;
    friend bool operator==(const Configuration&, const Configuration&) = default;

    // FARVOX_ONBOARDING_SCREENSHOT_VOICE_TOOL, _VOICE_KEY_MODE, _GUIDE_STEP, _CONTROL_METHOD,
    // _SYSTEM_FN_AVAILABLE and _ALL_VOICE_TOOLS_UNAVAILABLE; raw values match exactly, anything
    // unknown keeps the default.
    static Configuration fromEnvironment(const Environment& environment);
};
// A decimal integer with an optional sign; anything else (an overflow included) is 0.
int guideStep(const std::string& text);

// Shown each laid-out page just before it is drawn to its picture.
using PageInspector = std::function<void(foundation::OnboardingStep, QWidget& page)>;

// Renders the steps into `outputDirectory` (created when missing; files of the same name are
// replaced), in Simplified Chinese unless `language` says otherwise, each page `size` big (the
// window's own 1020 × 772 unless a test asks for another). Must run on the main thread
// with a QApplication. Throws RenderingError, std::filesystem::filesystem_error or
// core::FileError; the first failure ends the run (pictures already written stay).
void render(const std::filesystem::path& outputDirectory,
            const std::optional<std::string>& appearance, const Environment& environment,
            const PageInspector& inspect = {},
            std::optional<foundation::AppLanguage> language = std::nullopt,
            QSize size = QSize(1020, 772));

}  // namespace OnboardingScreenshotRenderer

}  // namespace farvox::shell
