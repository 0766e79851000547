/*
 * Checks the renderer that draws the onboarding pages to picture files, from its inputs up to
 * finished pages. The first tests feed plain values to the parsing functions and compare what
 * comes back, so they need no window. One test then builds the screenshot object graph and looks
 * at the concrete type behind its pointers. The last one renders into the build folder and
 * inspects each page through a callback while its widgets still exist, which lets it read label
 * texts instead of pixels. The two that touch the graph or pages need the shared Qt application
 * first.
 */
#include "app/shell/OnboardingScreenshotRenderer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <filesystem>

#include <limits>
#include <string>
#include <vector>

#include "app/remote/ScriptedBluetoothCentral.h"
#include "app/shell/InertDesktop.h"
#include "app/shell/ObjectGraph.h"
#include "app/shell/ScreenshotSupport.h"
#include "platform/core/MemoryLogger.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox;
using namespace farvox::shell;
namespace O = farvox::shell::OnboardingScreenshotRenderer;
using foundation::OnboardingControlMethod;
using foundation::OnboardingVoiceTool;
using foundation::VoiceKeyMode;

// Letter case is ignored when matching, and the message of a refusal carries the lower-cased
// value, so "Sepia" is reported as "sepia". A variable that is not set means light.
TEST(OnboardingScreenshotRenderer, AppearancesAndTheirDescription) {
    EXPECT_EQ(O::appearance(std::nullopt), O::Appearance::light);
    EXPECT_EQ(O::appearance("Dark"), O::Appearance::dark);
    EXPECT_EQ(O::appearance("LIGHT"), O::Appearance::light);
    EXPECT_EQ(O::appearance("system"), O::Appearance::system);
    // An empty string is refused although an absent value is accepted, and blanks are not trimmed:
    // " dark" fails with its leading space kept in the message.
    for (const auto& [given, named] : std::vector<std::pair<std::string, std::string>>{
             {"Sepia", "sepia"}, {"", ""}, {" dark", " dark"}}) {
        try {
            O::appearance(given);
            // Reached only when the call returned instead of throwing; without it an accepted bad
            // value would pass unnoticed.
            ADD_FAILURE() << given;
        } catch (const O::RenderingError& error) {
            EXPECT_EQ(error.kind(), O::RenderingError::Kind::invalidAppearance);
            EXPECT_EQ(std::string(error.what()), "Unsupported screenshot appearance: " + named +
                                                     ". Use light, dark, or system.");
        }
    }
}

// The number in a file name is the page's place among the visible steps, not a fixed number of the
// step. Physical-remote users do not see the control-method page, so permissions is 04 for them
// and 05 for the others.
TEST(OnboardingScreenshotRenderer, StepsAndFileNamesOfEachControlMethod) {
    // Keeps the names in the order visibleSteps gives them and drops the steps, so a comparison
    // checks order, numbering and count at once.
    const auto names = [](OnboardingControlMethod method) {
        std::vector<std::string> result;
        for (const auto& [step, name] : O::visibleSteps(method)) {
            result.push_back(name);
        }
        return result;
    };
    EXPECT_EQ(names(OnboardingControlMethod::physicalRemote),
              (std::vector<std::string>{"01-welcome.png", "02-voice-tool.png",
                                        "03-remote-availability.png", "04-permissions.png",
                                        "05-remote.png", "06-audio.png", "07-voice-test.png",
                                        "08-controls.png", "09-complete.png"}));
    const std::vector<std::string> ten{
        "01-welcome.png",        "02-voice-tool.png",  "03-remote-availability.png",
        "04-control-method.png", "05-permissions.png", "06-remote.png",
        "07-audio.png",          "08-voice-test.png",  "09-controls.png",
        "10-complete.png"};
    // An unselected method gets the same ten pages as the two phone-side methods, because the page
    // that makes the choice has to be among them.
    for (const auto method :
         {OnboardingControlMethod::iPhoneApp, OnboardingControlMethod::webRemote,
          OnboardingControlMethod::unselected}) {
        EXPECT_EQ(names(method), ten);
    }
}

// The whole text must be one optional sign followed by decimal digits and must fit an int;
// anything else gives 0. So "+2" is 2, while "++1", " 1" and "0x10" are 0. An unreadable value
// therefore cannot be told from a written 0.
TEST(OnboardingScreenshotRenderer, GuideSteps) {
    // The range is uneven at its ends: 2147483648 is one above the largest int and gives 0, while
    // -2147483648 is the smallest int and is kept.
    for (const auto& [text, value] :
         std::vector<std::pair<std::string, int>>{{"+2", 2},
                                                  {"-1", -1},
                                                  {"7", 7},
                                                  {"", 0},
                                                  {"two", 0},
                                                  {"+", 0},
                                                  {"-", 0},
                                                  {"+-1", 0},
                                                  {"++1", 0},
                                                  {" 1", 0},
                                                  {"1 ", 0},
                                                  {"2147483647", 2147483647},
                                                  {"2147483648", 0},
                                                  {"-2147483648", std::numeric_limits<int>::min()},
                                                  {"0x10", 0}}) {
        EXPECT_EQ(O::guideStep(text), value) << text;
    }
}

// Unknown or misspelt values are not errors here, unlike a bad appearance: the field keeps its
// default and the rest of the configuration is still read.
TEST(OnboardingScreenshotRenderer, TheOtherVariables) {
    EXPECT_EQ(O::Configuration::fromEnvironment({}), O::Configuration{});
    struct Case {
        Environment environment;
        O::Configuration expected;
    };
    const std::string prefix = "FARVOX_ONBOARDING_SCREENSHOT_";
    // The expected result of the first case, with a field set for each of its six variables, so a
    // variable wired to the wrong field makes the comparison fail.
    O::Configuration weixin;
    weixin.voiceTool = OnboardingVoiceTool::weixin;
    weixin.voiceKeyMode = VoiceKeyMode::leftCommand;
    weixin.guideStep = 2;
    weixin.controlMethod = OnboardingControlMethod::webRemote;
    weixin.systemFunctionKeyAvailable = false;
    weixin.allVoiceToolsUnavailable = true;
    for (const auto& c : std::vector<Case>{
             {{{prefix + "VOICE_TOOL", "weixin"},
               {prefix + "VOICE_KEY_MODE", "left_command"},
               {prefix + "GUIDE_STEP", "+2"},
               {prefix + "CONTROL_METHOD", "web_remote"},
               {prefix + "SYSTEM_FN_AVAILABLE", "0"},
               {prefix + "ALL_VOICE_TOOLS_UNAVAILABLE", "1"}},
              weixin},
             // Raw values match exactly; the two flags take only their one character.
             {{{prefix + "VOICE_TOOL", "WeiXin"},
               {prefix + "VOICE_KEY_MODE", "Fn"},
               {prefix + "CONTROL_METHOD", "phone"},
               {prefix + "SYSTEM_FN_AVAILABLE", "false"},
               {prefix + "ALL_VOICE_TOOLS_UNAVAILABLE", "true"}},
              {}},
         }) {
        EXPECT_EQ(O::Configuration::fromEnvironment(c.environment), c.expected);
    }
}

namespace {

// Every text a page shows.
std::vector<std::string> pageTexts(const QWidget& page) {
    // Visibility is asked relative to the page, so a text counts when it would show once the page
    // is shown. Labels inside hidden parts are left out, and the page itself need not be on a
    // screen.
    std::vector<std::string> result;
    for (const auto* label : page.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&page)) {
            result.push_back(label->text().toStdString());
        }
    }
    // Buttons keep their text themselves and not in a QLabel, so the first search does not find
    // them.
    for (const auto* button : page.findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(&page)) {
            result.push_back(button->text().toStdString());
        }
    }
    return result;
}

}  // namespace

// The onboarding screenshots' graph runs the model over backends that have nothing and keeps
// away from the user's files: granted permissions and two sample output devices in memory, the
// stand-in button mapping, a Bluetooth world that is off, no input methods, no key watcher, no
// remotes, no autostart entry, preferences and log in memory.
TEST(OnboardingScreenshotRenderer, TheGraphReachesNoRealBackend) {
    farvox::testsupport::testApplication();
    const auto graph = ObjectGraph::makeOnboardingScreenshotRenderer({});
    // The graph holds its backends through base pointers. The casts look at the object really
    // behind each one and give null for any other type, so a real backend slipping in fails here.
    EXPECT_NE(dynamic_cast<GrantedPermissionSource*>(graph->permissions.get()), nullptr);
    EXPECT_NE(dynamic_cast<SampleAudioDevices*>(graph->audioDevices.get()), nullptr);
    EXPECT_NE(dynamic_cast<NoRemoteButtonMapping*>(graph->buttonMapping.get()), nullptr);
    EXPECT_NE(dynamic_cast<remote::ScriptedBluetoothWorld*>(graph->bluetooth.get()), nullptr);
    EXPECT_NE(dynamic_cast<desktop::UnavailableKeyEventPoster*>(graph->keyPoster.get()), nullptr);
    EXPECT_NE(dynamic_cast<foundation::MemoryUserDefaults*>(graph->defaults.get()), nullptr);
    EXPECT_NE(dynamic_cast<core::MemoryLogger*>(graph->logger), nullptr);
    // These three parts are left out altogether, so code working on this graph must cope with null
    // pointers here.
    EXPECT_EQ(graph->inputSources, nullptr);
    EXPECT_EQ(graph->keyWatcher, nullptr);
    EXPECT_EQ(graph->remoteTransports, nullptr);
    EXPECT_EQ(graph->loginItems->status(), foundation::LoginItemRegistrationStatus::notRegistered);
    // Building the graph must not start the model; the onboarding model has to exist all the same,
    // since the pages are drawn from it.
    EXPECT_FALSE(graph->model->isStarted());
    ASSERT_NE(graph->onboardingModel, nullptr);
}

// Each control method's steps in both languages, light and dark, at the window's size and at
// 800 × 650: every text is a text (no localisation key shows) and no label cuts its text, and the
// pictures are kept for people to look at:
// build/<preset>/screenshots/onboarding/<language>/<method>-<appearance>[-<W>x<H>]/.
TEST(OnboardingScreenshotRenderer, EveryStepRendersInBothLanguagesWithoutRawKeysOrCutTexts) {
    farvox::testsupport::testApplication();
    for (const auto& [language, name] :
         {std::pair{foundation::AppLanguage::english, "en"},
          std::pair{foundation::AppLanguage::simplifiedChinese, "zh-Hans"}}) {
        // An appearance is tied to each method instead of being crossed with it. That makes 2
        // languages × 3 methods × 2 sizes = 12 renderings, with dark seen only on the iPhone
        // pages.
        for (const auto& [method, appearance] : std::vector<std::pair<std::string, std::string>>{
                 {"physical_remote", "light"}, {"iphone_app", "dark"}, {"web_remote", "light"}}) {
            for (const auto size : {QSize(1020, 772), QSize(800, 650)}) {
                // The window's own size adds nothing to the folder name; the smaller one gives for
                // example "physical_remote-light-800x650", so the two sets do not overwrite each
                // other.
                const std::string suffix =
                    size == QSize(1020, 772)
                        ? ""
                        : "-" + std::to_string(size.width()) + "x" + std::to_string(size.height());
                SCOPED_TRACE(std::string(name) + " " + method + suffix);
                const auto folder = std::filesystem::path(FARVOX_BINARY_DIR) /
                                    "screenshots/onboarding" / name /
                                    (method + "-" + appearance + suffix);
                // Collects the steps the callback was given. Without the count below, a rendering
                // that never called back would pass with no text checked.
                std::vector<foundation::OnboardingStep> seen;
                O::render(
                    folder, appearance, {{"FARVOX_ONBOARDING_SCREENSHOT_CONTROL_METHOD", method}},
                    [&](foundation::OnboardingStep step, QWidget& page) {
                        seen.push_back(step);
                        for (const auto& text : pageTexts(page)) {
                            // Localisation keys of these pages contain "onboarding.", so finding
                            // it in a shown text means the key was displayed in place of its
                            // translation.
                            EXPECT_EQ(text.find("onboarding."), std::string::npos)
                                << core::rawValue(step) << ": " << text;
                        }
                        for (const auto& cut : screenshots::cutLabels(page)) {
                            ADD_FAILURE() << core::rawValue(step) << ": " << cut;
                        }
                    },
                    language, size);
                // The raw method name goes back through the enum to ask for its step count. The
                // result is dereferenced unchecked, so the names in the table above must be valid
                // raw values.
                EXPECT_EQ(
                    seen.size(),
                    O::visibleSteps(*core::fromRawValue<OnboardingControlMethod>(method)).size());
            }
        }
    }
}
