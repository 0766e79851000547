// The audio step in the onboarding window over the scripted model: the offer to make the virtual
// microphone, its request and outcome, and the guide; drawn in both languages at the window's
// smallest size for people to look at (build/<preset>/screenshots/onboarding-audio/).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <filesystem>

#include "app/onboarding/tests/OnboardingTestSupport.h"
#include "app/onboarding/view/OnboardingWindow.h"
#include "app/ui/GlassLook.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::onboarding::view {
namespace {

using onboarding::testing::kHalvex;
using onboarding::testing::kMicrophone;
using onboarding::testing::OnboardingFixture;

// A successful outcome that also carries a configuration file path, unlike the one in
// MakesTheDeviceFromTheStepAndSelectsIt, where that field is empty.
const voice::VirtualMicrophoneSetup kKept{
    true, std::nullopt, "/home/ann/.config/pipewire/pipewire.conf.d/farvox-virtual-microphone.conf",
    std::nullopt};

// Opens the real onboarding window at the audio step over a scripted model. Tests change the model
// or settings, call `redraw`, and then look widgets up by object name. `window` is declared last,
// so it is destroyed before the services here and before the base fixture's members that it was
// built from.
class AudioStepTest : public OnboardingFixture {
  protected:
    void SetUp() override {
        testsupport::testApplication();
        // The settings are put straight at the audio step with the earlier choices already made,
        // before a window exists to read them.
        settings.setOnboardingRemoteAvailability(OnboardingRemoteAvailability::hasRemote);
        settings.setOnboardingControlMethod(OnboardingControlMethod::physicalRemote);
        settings.setOnboardingStep(OnboardingStep::audio);
        // Just the microphone is present, so the step starts in its "no devices" state.
        model.setAudio({kMicrophone}, false);
        // Both callbacks write into the model's call list, so a test can check links and model
        // requests in one sequence and nothing is really opened.
        services.openURL = [this](const std::string& url) { model.calls.push_back("open " + url); };
        services.openReadme = [this] { model.calls.push_back("open README"); };
    }

    OnboardingWindow& open(foundation::LocalizationStore& store) {
        // A test may open several windows in turn. The earlier one is destroyed here, so widget
        // pointers taken from it must not be used afterwards.
        window.reset();
        window.emplace(OnboardingWindowParts{
            model, settings, store, desktop(), scheduler, logger, services, {}});
        // Lets the window count as shown, with layouts and visibility worked out, without
        // appearing on the desktop.
        window->setAttribute(Qt::WA_DontShowOnScreen, true);
        window->resize(1366, 736);
        window->show();
        redraw();
        return *window;
    }
    // Brings the window up to date in order: scheduled work first, since it may change the state,
    // then a refresh from that state, then the Qt events the refresh posted, such as layout
    // requests.
    void redraw() {
        scheduler.runUntilIdle();
        window->refreshNow();
        QCoreApplication::processEvents();
    }
    template <typename T = QWidget>
    T* find(const char* name) {
        return window->findChild<T*>(name);
    }
    // False both for a widget that does not exist and for one that is hidden. Visibility is asked
    // relative to the window, so it reflects the step's own showing and hiding.
    bool shows(const char* name) {
        auto* widget = find(name);
        return widget != nullptr && widget->isVisibleTo(window.operator->());
    }
    // Joins the label texts below the named widget, one to a line. The widget must exist, because
    // the lookup is used without a null check.
    std::string labelsOf(const char* name) {
        std::string text;
        for (const auto* label : find(name)->findChildren<QLabel*>()) {
            text += label->text().toStdString() + "\n";
        }
        return text;
    }

    OnboardingViewServices services;
    std::optional<OnboardingWindow> window;
};

// Follows one successful creation from the offer, through the request in progress, to the finished
// device. It checks both the model's call list and what the step shows at each stage.
TEST_F(AudioStepTest, MakesTheDeviceFromTheStepAndSelectsIt) {
    open(localization);
    ASSERT_TRUE(shows("audioNoDevices"));
    ASSERT_TRUE(shows("audioCreateDevice"));
    ASSERT_TRUE(find<QCheckBox>("audioKeepDevice")->isChecked());
    EXPECT_EQ(find<QAbstractButton>("audioCreateDevice")->text().toStdString(),
              "Create Halvex 2ch");

    // The guide is the README installed with the program, not a web page.
    QTest::mouseClick(find<QAbstractButton>("audioInstallGuide"), Qt::LeftButton);
    EXPECT_EQ(model.calls.back(), "open README");

    // The box starts out checked. Unchecking it must reach the model as keep=false in the request
    // below.
    find<QCheckBox>("audioKeepDevice")->click();
    redraw();
    QTest::mouseClick(find<QAbstractButton>("audioCreateDevice"), Qt::LeftButton);
    redraw();
    EXPECT_EQ(model.calls.back(), "setUpVirtualMicrophone keep=false");
    EXPECT_TRUE(shows("audioCreating"));
    EXPECT_FALSE(shows("audioCreateDevice"));

    // The scripted model leaves the request open until this call, which is why the "creating"
    // state could be checked above. The second argument is the device list after the setup, now
    // with the new device in it.
    model.finishVirtualMicrophoneSetup({true, std::nullopt, std::nullopt, std::nullopt},
                                       {kMicrophone, kHalvex});
    redraw();
    EXPECT_FALSE(shows("audioCreating"));
    EXPECT_FALSE(shows("audioNoDevices"));
    // The device was not to be kept, so the report speaks of this login.
    EXPECT_NE(labelsOf("audioSetupReport").find("Created Halvex 2ch for this login"),
              std::string::npos);
    EXPECT_TRUE(shows("audioDevice_Halvex2ch_UID"));
    // The new device is selected without a press on its row.
    EXPECT_EQ(settings.selectedAudioDeviceUID(), kHalvex.uid);
}

// At a laptop's size (1020 × 696 under a panel and a title bar) and at half of it, no text runs on
// under the scroll bar, in every state and in both languages.
TEST_F(AudioStepTest, KeepsWithinTheScrollingAreaOnALaptopScreen) {
    // A fixed light palette keeps the screenshots independent of the desktop's theme.
    QApplication::setPalette(ui::lightScreenshotPalette());
    const auto folder = std::filesystem::path(FARVOX_BINARY_DIR) / "screenshots/onboarding-audio";
    std::filesystem::create_directories(folder);
    for (const auto& [language, name] :
         {std::pair{foundation::AppLanguage::english, "en"},
          std::pair{foundation::AppLanguage::simplifiedChinese, "zh-Hans"}}) {
        // A structured binding cannot be captured by its plain name in C++17, hence `language =
        // language`. The setter does nothing, so the language stays fixed for this pass.
        foundation::LocalizationStore store(foundation::LanguageSetting{
            [language = language] { return language; }, [](foundation::AppLanguage) {}});
        for (const QSize size : {QSize(1020, 696), QSize(660, 696)}) {
            const auto label = std::string(name) + "-" + std::to_string(size.width()) + "x" +
                               std::to_string(size.height());
            // Settings and model live on across the passes of the loop, so both are reset before a
            // new window is opened.
            settings.setSelectedAudioDeviceUID("");
            model.setAudio({kMicrophone}, false);
            open(store);
            window->resize(size);
            // Redraws, measures and saves one state. The ASSERT inside returns from this lambda
            // alone, so the later states still run after a failure.
            const auto check = [&](const std::string& state) {
                redraw();
                const auto* area = find<QScrollArea>("mainArea");
                ASSERT_NE(area, nullptr);
                const QWidget* content = area->widget();
                EXPECT_LE(content->width(), area->viewport()->width()) << label << " " << state;
                for (const auto* text : content->findChildren<QLabel*>()) {
                    // Hidden labels are skipped, since their geometry may never have been laid
                    // out.
                    if (!text->isVisibleTo(content)) {
                        continue;
                    }
                    // Label positions are relative to their parents, so they are mapped to the
                    // scrolled content first. QRect::right() is x + width - 1, hence the -1 below:
                    // in a viewport 600 wide, a label at 20 with width 580 ends at 599 and just
                    // fits.
                    const QRect box(text->mapTo(content, QPoint()), text->size());
                    EXPECT_LE(box.right(), area->viewport()->width() - 1)
                        << label << " " << state << ": " << text->text().toStdString();
                }
                // The file name joins language, size and state, for example
                // "en-1020x696-missing.png".
                EXPECT_TRUE(window->grab().toImage().save(
                    QString::fromStdString((folder / (label + "-" + state + ".png")).string())));
            };
            check("missing");
            window->controller().setUpVirtualMicrophone();
            check("creating");
            // A failed outcome with a server error and an unchanged device list.
            model.finishVirtualMicrophoneSetup(
                {false, desktop::AudioServerError{6, "Connection refused"}, std::nullopt,
                 std::nullopt},
                {kMicrophone});
            check("refused");
        }
    }
}

// The step before, during and after the request, and after a refusal, in both languages.
TEST_F(AudioStepTest, StatesDrawInBothLanguages) {
    QApplication::setPalette(ui::lightScreenshotPalette());
    const auto folder = std::filesystem::path(FARVOX_BINARY_DIR) / "screenshots/onboarding-audio";
    std::filesystem::create_directories(folder);
    for (const auto& [language, name] :
         {std::pair{foundation::AppLanguage::english, "en"},
          std::pair{foundation::AppLanguage::simplifiedChinese, "zh-Hans"}}) {
        foundation::LocalizationStore store(foundation::LanguageSetting{
            [language = language] { return language; }, [](foundation::AppLanguage) {}});
        const auto draw = [&](const std::string& state) {
            redraw();
            // A text that still starts with "onboarding." is a key shown in place of its
            // translation, so this catches missing entries in either language.
            for (const auto* label : window->findChildren<QLabel*>()) {
                EXPECT_FALSE(label->text().startsWith("onboarding."))
                    << state << ": " << label->text().toStdString();
            }
            EXPECT_TRUE(window->grab().toImage().save(QString::fromStdString(
                (folder / (std::string(name) + "-" + state + ".png")).string())));
        };
        settings.setSelectedAudioDeviceUID("");
        model.setAudio({kMicrophone}, false);
        open(store);
        draw("missing");
        window->controller().setUpVirtualMicrophone();
        draw("creating");
        model.finishVirtualMicrophoneSetup(kKept, {kMicrophone, kHalvex});
        // The model then plays into it, as the selection asked.
        model.setAudioStatus({"audio.output.current_format", {"Halvex 2ch"}});
        model.setAudio({kMicrophone, kHalvex}, true);
        draw("created");
        model.setAudioStatus({"audio.status.ready", {}});

        // The first half left a device created and possibly selected. Both are cleared and a fresh
        // window is opened, so that the refusal starts from the same state as the first request.
        settings.setSelectedAudioDeviceUID("");
        model.setAudio({kMicrophone}, false);
        open(store);
        window->controller().setUpVirtualMicrophone();
        // Draws the request in progress before it fails, as a user would see it. No picture is
        // saved, since "creating" was captured above.
        redraw();
        model.finishVirtualMicrophoneSetup(
            {false, desktop::AudioServerError{6, "Connection refused"}, std::nullopt, std::nullopt},
            {kMicrophone});
        draw("refused");
    }
}

}  // namespace
}  // namespace farvox::onboarding::view
