/*
 * Drives the onboarding window by mouse, keyboard and settings changes, and checks what it shows,
 * which widgets it keeps and what ends up in the settings. A fixture holds in-memory settings,
 * fake permissions, a scripted model and a manual scheduler, and hands them to the window. A test
 * prepares the settings, opens the window, acts on it and lets the scheduler settle before it
 * looks, because refreshes wait there until they are run. Widgets are found by object name, so a
 * renamed widget breaks these tests. A few tests check widths, colours, guide pictures and symbols
 * without a window.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QSvgRenderer>
#include <QTest>
#include <cstdlib>
#include <functional>

#include "app/onboarding/tests/OnboardingTestSupport.h"
#include "app/onboarding/view/OnboardingWindow.h"
#include "app/onboarding/view/SidePanel.h"
#include "app/onboarding/view/tests/WindowRoad.h"
#include "app/ui/GlassLook.h"
#include "app/ui/SpokenNotice.h"
#include "app/ui/Symbols.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::onboarding::view {
namespace {

using foundation::AppLanguage;
using onboarding::testing::kHalvex;

// The order of the members matters: the settings and the localization are built from members
// declared above them, and the window, declared after all it is given, is destroyed before them.
class OnboardingWindowTest : public ::testing::Test {
  protected:
    // The localization reads and writes the language member through the two lambdas, so a test
    // that changes the language changes it for the window as well.
    OnboardingWindowTest()
        : settings(defaults, scheduler),
          localization(foundation::LanguageSetting{[this] { return language; },
                                                   [this](AppLanguage l) { language = l; }}),
          applications(scheduler),
          model(settings) {
        // The values stand in a fixed order with Bluetooth first and accessibility last. All start
        // as granted, so a test about a missing permission publishes its own snapshot.
        permissions.publish({desktop::PermissionState::granted, desktop::PermissionState::granted,
                             desktop::PermissionState::granted});
    }

    // Builds a fresh window over the fixture's present state. What a test put into the settings
    // before the call decides the step it opens on. A second call destroys the first window, so
    // widget pointers taken from it must not be used any more.
    OnboardingWindow& open(OnboardingOptions options = {}) {
        // The old window goes first; otherwise make_unique would build the new one while the old
        // one still listened to the same settings and model.
        window.reset();
        OnboardingDesktop desktop{permissions};
        desktop.inputSources = &inputSources;
        desktop.applications = &applications;
        desktop.clipboard = &clipboard;
        OnboardingViewServices services;
        services.openURL = [this](const std::string& url) { opened.push_back(url); };
        window = std::make_unique<OnboardingWindow>(OnboardingWindowParts{
            model, settings, localization, desktop, scheduler, logger, services, options});
        // A fixed palette keeps the colours independent of the theme of the desktop the tests run
        // on.
        window->setPalette(ui::lightScreenshotPalette());
        // Wide enough for two columns; the narrow layout is reached by resizing to 660.
        window->resize(1020, 772);
        window->show();
        settle();
        return *window;
    }
    // Runs what is queued on the manual scheduler. Without this call a change to the settings or
    // the model may not have reached the widgets yet. Tests that need time to pass call advance()
    // themselves.
    void settle() { scheduler.runUntilIdle(); }

    QPushButton* continueButton() { return window->findChild<QPushButton*>("continueButton"); }
    // Returns void because ASSERT_NE leaves the function it stands in with a bare return. A
    // missing widget therefore ends this helper with a failure, but the test that called it goes
    // on.
    void click(const char* name) {
        auto* target = window->findChild<QAbstractButton*>(name);
        ASSERT_NE(target, nullptr) << name;
        QTest::mouseClick(target, Qt::LeftButton);
        settle();
    }
    void continueOn() {
        // A click on a disabled button does nothing, so the test would go on with the wrong step.
        // Checking first makes it fail here, with the name of the step that blocked.
        ASSERT_TRUE(continueButton()->isEnabled()) << core::rawValue(settings.onboardingStep());
        QTest::mouseClick(continueButton(), Qt::LeftButton);
        settle();
    }
    // Every text the window shows.
    QStringList texts() const {
        // Labels come first and buttons after them, so the list is not in reading order; search it
        // rather than index it.
        QStringList all;
        for (const auto* label : window->findChildren<QLabel*>()) {
            // Visibility is asked relative to the window, so labels inside a hidden part are left
            // out whatever the state of the window itself.
            if (label->isVisibleTo(window.get())) {
                all << label->text();
            }
        }
        for (const auto* button : window->findChildren<QAbstractButton*>()) {
            if (button->isVisibleTo(window.get()) && !button->text().isEmpty()) {
                all << button->text();
            }
        }
        return all;
    }

    // Stands in for the stored language setting.
    AppLanguage language = AppLanguage::english;
    core::ManualScheduler scheduler;
    foundation::MemoryUserDefaults defaults;
    foundation::AppSettings settings;
    foundation::LocalizationStore localization;
    fake::FakePermissionSource permissions;
    onboarding::testing::MemoryInputSources inputSources;
    fake::FakeApplicationCatalog applications;
    onboarding::testing::RecordingClipboard clipboard;
    core::MemoryLogger logger;
    onboarding::testing::ScriptedModel model;
    // The addresses the window asked to open. They are recorded here, so no browser starts during
    // a test.
    std::vector<std::string> opened;
    std::unique_ptr<OnboardingWindow> window;
    // The application object must exist before the first widget is made. This reference is set
    // while the fixture is constructed, and widgets are made later, in open().
    QApplication& application = testsupport::testApplication();
};

// The first step has nowhere to go back to, so its back button is hidden, while the recovery card
// is not built at all. The heavier font marks the phase the user is in.
TEST_F(OnboardingWindowTest, AFreshSettingsStoreShowsTheWelcomeStepWithStartEnabled) {
    open();
    auto* welcome = window->findChild<QWidget*>("step_welcome");
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(welcome->isVisible());
    EXPECT_TRUE(continueButton()->isEnabled());
    EXPECT_EQ(continueButton()->text(), "Start");
    EXPECT_FALSE(window->findChild<QPushButton*>("backButton")->isVisible());
    EXPECT_EQ(window->findChild<QWidget*>("recoveryCard"), nullptr);
    EXPECT_EQ(window->findChild<QLabel*>("phase_0")->font().weight(), QFont::DemiBold);
}

// A page turn gives the keyboard to the new step's title, where a screen reader reads it and Tab
// goes on to the step's controls, and names the page; a status that comes while the step stays is
// said through the window's notice, once.
TEST_F(OnboardingWindowTest, APageTurnFocusesTheStepAndAChangedStatusIsSaid) {
    open();
    window->activateWindow();
    // Qt reports a focus widget only while one of the application's windows is active, so the
    // focus checks below would see null without this wait.
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->isActiveWindow(); }));
    std::vector<QString> names;
    QObject::connect(window.get(), &OnboardingWindow::pageNameChanged,
                     [&](const QString& name) { names.push_back(name); });
    // Gives the title's text when the title has the focus and an empty string otherwise, so one
    // comparison checks both who has the focus and what is read out.
    const auto focusedTitle = [&]() -> QString {
        auto* label = qobject_cast<QLabel*>(QApplication::focusWidget());
        return label != nullptr && label->objectName() == "stepTitle" ? label->text() : QString();
    };
    // The focus starts on the button, where a keyboard user would have it, so the title has to
    // take it from there.
    continueButton()->setFocus(Qt::TabFocusReason);
    continueOn();
    EXPECT_EQ(focusedTitle(), "Which tool types your voice?");
    EXPECT_EQ(window->pageName(), "Which tool types your voice?");
    // Comparing the whole list also proves that one page turn emits one signal, not several.
    EXPECT_EQ(names, std::vector<QString>{"Which tool types your voice?"});
    // Tab goes on into the step.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(
        window->findChild<QWidget*>("step_voiceTool")->isAncestorOf(QApplication::focusWidget()));

    auto* notice = window->findChild<ui::SpokenNotice*>();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "") << "the step's first statuses are read with the page";
    click("voiceTool_other");
    EXPECT_TRUE(notice->text().startsWith("Set your tool to start dictation"))
        << notice->text().toStdString();
    EXPECT_TRUE(notice->isVisible());
    // Once said, a redraw says nothing again.
    notice->say({});
    // The notice has just been emptied, so a text found after this refresh would be the old status
    // said a second time.
    window->refreshNow();
    EXPECT_EQ(notice->text(), "");

    // A new palette makes the step anew: the keyboard stays on the page, at its title.
    window->findChild<QWidget*>("voiceTool_other")->setFocus(Qt::TabFocusReason);
    window->setPalette(ui::darkScreenshotPalette());
    settle();
    EXPECT_EQ(focusedTitle(), "Which tool types your voice?");
    // Rebuilding the step for a palette is not a page turn: the list still holds the one name from
    // the move to this step.
    EXPECT_EQ(names.size(), 1u);

    // Back turns the page too.
    click("backButton");
    EXPECT_EQ(focusedTitle(), "Welcome to Farvox");
    EXPECT_EQ(names.back(), "Welcome to Farvox");
}

// The welcome picture shows the icon the installation puts into the icon theme, drawn from the
// same file: the accent tile with the white waveform.
TEST_F(OnboardingWindowTest, TheWelcomePictureShowsTheInstalledApplicationIcon) {
    open();
    auto* icon = window->findChild<QWidget*>("applicationIcon");
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(icon->isVisible());
    icon->setGraphicsEffect(nullptr);  // its shadow falls outside the drawing
    // Both pictures go through this one helper, with the same size and pixel format, so that they
    // can be compared pixel by pixel.
    const auto drawn = [](const std::function<void(QPainter&)>& draw) {
        QImage image(118, 118, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels; without the fill the untouched corners would differ
        // by chance.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        draw(painter);
        return image;
    };
    const QImage shown = drawn([&](QPainter& painter) {
        // Empty render flags leave out the window background and the child widgets, which the
        // default flags would draw. The corners thus stay transparent, as in the file.
        icon->render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
    });
    QSvgRenderer installed(QStringLiteral(FARVOX_APPLICATION_ICON));
    ASSERT_TRUE(installed.isValid());
    const QImage expected = drawn([&](QPainter& painter) {
        // Smoothed edges are needed here to match the widget's drawing to the last pixel.
        painter.setRenderHint(QPainter::Antialiasing);
        installed.render(&painter, QRectF(0, 0, 118, 118));
    });

    // Counting the pixels, rather than comparing the images as a whole, lets a failure tell a
    // shifted edge from an entirely different picture.
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            differing += shown.pixel(x, y) != expected.pixel(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0);
    // Two blank pictures would also have no differing pixel. These samples prove that there is
    // something to see: an opaque, mostly blue tile at the left, a white bar near the middle and
    // nothing in the corner.
    const QColor tile = shown.pixelColor(30, 59);
    EXPECT_EQ(tile.alpha(), 255);
    EXPECT_GT(tile.blue(), 200);
    EXPECT_LT(tile.red(), 100);
    EXPECT_EQ(shown.pixelColor(56, 59), QColor(Qt::white));  // the waveform's middle bar
    EXPECT_EQ(shown.pixelColor(1, 1).alpha(), 0);
}

// The expected widths fit 53 hundredths of the window, not an exact half: 1020 gives 540.6,
// rounded to 541, and 1400 gives 742. For 980 the result would be 519.4, so the floor of 520 takes
// over.
TEST_F(OnboardingWindowTest, TheStepColumnIsHalfTheWidthButNeverBelow520) {
    EXPECT_EQ(OnboardingWindow::contentColumnWidth(980), 520);
    EXPECT_EQ(OnboardingWindow::contentColumnWidth(1020), 541);
    EXPECT_EQ(OnboardingWindow::contentColumnWidth(1400), 742);
}

// At half a laptop screen the step column stands alone, with the side panel's guide below the
// step and no pictures; wide again, the side panel is back.
TEST_F(OnboardingWindowTest, AtHalfALaptopScreenTheStepColumnStandsAloneWithTheGuideBelow) {
    settings.setOnboardingStep(OnboardingStep::voiceTool);
    open();
    click("voiceTool_doubao");
    auto* side = window->findChild<QWidget*>("sidePanel");
    auto* main = window->findChild<QScrollArea*>("mainArea");
    ASSERT_NE(side, nullptr);
    ASSERT_NE(main, nullptr);
    // Looked up anew at each use, because the guide changes its place in the widget tree with the
    // layout and an earlier pointer may no longer be the one in use.
    const auto guide = [&] { return window->findChild<QWidget*>("inputMethodGuide"); };
    ASSERT_NE(guide(), nullptr);
    EXPECT_FALSE(window->isSingleColumn());
    EXPECT_TRUE(side->isAncestorOf(guide()));

    window->resize(660, 696);
    settle();
    EXPECT_TRUE(window->isSingleColumn());
    EXPECT_FALSE(side->isVisibleTo(window.get()));
    ASSERT_NE(guide(), nullptr);
    EXPECT_TRUE(main->widget()->isAncestorOf(guide()));
    EXPECT_TRUE(guide()->isVisibleTo(window.get()));
    // Below the step.
    const auto* step = window->findChild<QWidget*>("step_voiceTool");
    ASSERT_NE(step, nullptr);
    // Both positions are mapped into the scrolled content, so they can be compared although the
    // widgets may have different parents. A step at 40 that is 300 high needs the guide at 340 or
    // lower.
    EXPECT_GE(guide()->mapTo(main->widget(), QPoint()).y(),
              step->mapTo(main->widget(), QPoint()).y() + step->height());
    // Qt does not resize a window below its minimum, so a larger minimum would keep the user from
    // ever reaching this layout.
    EXPECT_LE(window->minimumWidth(), 660);

    settings.setOnboardingStep(OnboardingStep::welcome);
    settle();
    EXPECT_EQ(window->findChild<QWidget*>("illustration"), nullptr);

    // The step and the width change together and one settle handles both, so the guide has to move
    // back to the side panel in a single pass.
    settings.setOnboardingStep(OnboardingStep::voiceTool);
    window->resize(1020, 772);
    settle();
    EXPECT_FALSE(window->isSingleColumn());
    EXPECT_TRUE(side->isVisibleTo(window.get()));
    ASSERT_NE(guide(), nullptr);
    EXPECT_TRUE(side->isAncestorOf(guide()));
}

// The cards and rows of the steps act through the controller.
TEST_F(OnboardingWindowTest, ClickingThroughTheRemoteRoadCompletesTheOnboarding) {
    open();
    view::testing::WindowRoad road(*window, model, scheduler);
    road.walk();
    // The outcome is read from the settings rather than the window, since they are what remains
    // once the window is closed.
    EXPECT_EQ(settings.onboardingCompletedVersion(), 1);
    EXPECT_EQ(settings.onboardingControlMethod(), OnboardingControlMethod::physicalRemote);
    EXPECT_EQ(settings.selectedAudioDeviceUID(), "Halvex2ch_UID");
}

TEST_F(OnboardingWindowTest, TheStepsShowWhatTheyWaitFor) {
    settings.setOnboardingVoiceTool(OnboardingVoiceTool::other);
    settings.setOnboardingStep(OnboardingStep::voiceTool);
    open();
    EXPECT_NE(window->findChild<QWidget*>("otherVoiceToolHint"), nullptr);
    settings.setOnboardingStep(OnboardingStep::controls);
    settle();
    EXPECT_FALSE(continueButton()->isEnabled());
    settings.setOnboardingControlMethod(OnboardingControlMethod::physicalRemote);
    // Three presses but only two different buttons: the second "up" must not count, so the
    // progress text still asks for more. "home" is the third different one and completes the step.
    for (const auto button : {foundation::RemoteButton::up, foundation::RemoteButton::up,
                              foundation::RemoteButton::down}) {
        model.publishPress(button);
        settle();
    }
    EXPECT_EQ(window->findChild<QLabel*>("controlsProgressText")->text(),
              "Press three different buttons…");
    model.publishPress(foundation::RemoteButton::home);
    settle();
    EXPECT_EQ(window->findChild<QLabel*>("controlsProgressText")->text(), "The buttons work.");
    EXPECT_TRUE(continueButton()->isEnabled());
    settings.setOnboardingStep(OnboardingStep::complete);
    settle();
    EXPECT_EQ(continueButton()->text(), "Open Farvox");
}

// The steps keep their widgets through the refreshes (the permissions are read every second): a
// choice stays the same card, with the focus, and a permission row the same row once granted.
TEST_F(OnboardingWindowTest, TheStepsKeepTheirWidgetsThroughTheRefreshes) {
    // Collects the addresses of the widgets inside a step. Equal sets mean the very same objects,
    // so a step rebuilt with identical looks would still be noticed.
    const auto widgetsOf = [this](const char* step) {
        auto* piece = window->findChild<QWidget*>(step);
        EXPECT_NE(piece, nullptr) << step;
        // The lambda returns a value and so cannot use ASSERT_NE; a missing step is reported above
        // and gives an empty set instead of a crash.
        const auto all = piece ? piece->findChildren<QWidget*>() : QList<QWidget*>();
        return QSet<QWidget*>(all.begin(), all.end());
    };
    settings.setOnboardingStep(OnboardingStep::voiceTool);
    open();
    window->activateWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->isActiveWindow(); }));
    const auto tools = widgetsOf("step_voiceTool");
    // Long enough for several permission readings to pass over the step.
    scheduler.advance(std::chrono::seconds(5));
    settle();
    EXPECT_EQ(widgetsOf("step_voiceTool"), tools);

    auto* other = window->findChild<QAbstractButton*>("voiceTool_other");
    ASSERT_NE(other, nullptr);
    other->setFocus();
    QTest::keyClick(other, Qt::Key_Space);
    settle();
    EXPECT_EQ(settings.onboardingVoiceTool(), OnboardingVoiceTool::other);
    EXPECT_EQ(window->findChild<QAbstractButton*>("voiceTool_other"), other);
    EXPECT_TRUE(other->isChecked());
    EXPECT_TRUE(other->hasFocus());
    // What the choice brought is there, the rest is what it was.
    EXPECT_NE(window->findChild<QWidget*>("otherVoiceToolHint"), nullptr);
    // The choice adds the hint's widgets, so the sets are no longer equal. The test asks instead
    // that the old widgets are all among the new ones.
    EXPECT_TRUE(widgetsOf("step_voiceTool").contains(tools));

    settings.setOnboardingStep(OnboardingStep::permissions);
    permissions.publish({desktop::PermissionState::granted, desktop::PermissionState::granted,
                         desktop::PermissionState::denied});
    settle();
    auto* row = window->findChild<QAbstractButton*>("permission_accessibility");
    ASSERT_NE(row, nullptr);
    const auto rows = widgetsOf("step_permissions");
    scheduler.advance(std::chrono::seconds(3));
    settle();
    EXPECT_EQ(widgetsOf("step_permissions"), rows);
    EXPECT_TRUE(row->accessibleDescription().startsWith("Not enabled. "));
    permissions.publish({desktop::PermissionState::granted, desktop::PermissionState::granted,
                         desktop::PermissionState::granted});
    // The new snapshot is noticed at a later reading, so time has to pass before the row can
    // change its description.
    scheduler.advance(std::chrono::seconds(2));
    settle();
    EXPECT_EQ(window->findChild<QAbstractButton*>("permission_accessibility"), row);
    EXPECT_TRUE(row->accessibleDescription().startsWith("Enabled. "));
}

// A phone or web user reads on the last step that the phone is connected again after each start
// of Farvox, and where; the voice remote's user, whose remote connects by itself, does not.
TEST_F(OnboardingWindowTest, TheLastStepTellsAPhoneUserToConnectAgainAfterEachStart) {
    // A null key means that the step must not show the row for this method.
    struct Case {
        OnboardingControlMethod method;
        const char* key;
    };
    for (const auto chosen : {AppLanguage::english, AppLanguage::simplifiedChinese}) {
        localization.setLanguage(chosen);
        for (const auto& c :
             {Case{OnboardingControlMethod::physicalRemote, nullptr},
              Case{OnboardingControlMethod::iPhoneApp, "onboarding.complete.reconnect_phone"},
              Case{OnboardingControlMethod::webRemote, "onboarding.complete.reconnect_web"}}) {
            SCOPED_TRACE(std::string(core::rawValue(c.method)));
            // Each case starts from cleared onboarding settings, so that nothing chosen in the
            // case before remains.
            settings.resetOnboarding();
            settings.setOnboardingControlMethod(c.method);
            settings.setOnboardingStep(OnboardingStep::complete);
            open();
            auto* row = window->findChild<QWidget*>("reconnectEachStart");
            // One comparison covers both directions: the row is missing where it is due, or
            // present where it is not.
            ASSERT_EQ(row != nullptr, c.key != nullptr);
            if (row) {
                const auto text = localization.string(c.key);
                // A text equal to its own key would mean that the language has no entry for it.
                EXPECT_NE(text, c.key);
                // It names the button the user presses, as the tray and the page label it.
                EXPECT_NE(text.find(localization.string("connection.phone.connect")),
                          std::string::npos);
                bool shown = false;
                for (const auto* label : row->findChildren<QLabel*>()) {
                    shown = shown || label->text().toStdString() == text;
                }
                EXPECT_TRUE(shown);
            }
        }
    }
    localization.setLanguage(AppLanguage::english);
}

// Before a method is chosen there is no Bluetooth row. Choosing the web remote while the step is
// open adds it, together with the local network card, without reopening the window.
TEST_F(OnboardingWindowTest, ThePermissionRowsFollowTheControlMethod) {
    settings.setOnboardingStep(OnboardingStep::permissions);
    open();
    EXPECT_EQ(window->findChild<QWidget*>("permission_bluetooth"), nullptr);
    EXPECT_NE(window->findChild<QWidget*>("permission_accessibility"), nullptr);
    settings.setOnboardingControlMethod(OnboardingControlMethod::webRemote);
    settle();
    EXPECT_NE(window->findChild<QWidget*>("permission_bluetooth"), nullptr);
    EXPECT_NE(window->findChild<QWidget*>("localNetworkCard"), nullptr);
}

TEST_F(OnboardingWindowTest, TheGuideReplacesTheIllustrationForTheInputMethods) {
    settings.setOnboardingStep(OnboardingStep::voiceTool);
    open();
    EXPECT_EQ(window->findChild<QWidget*>("inputMethodGuide"), nullptr);
    click("voiceTool_doubao");
    ASSERT_NE(window->findChild<QWidget*>("inputMethodGuide"), nullptr);
    // No screenshots are built in: the placeholder stands in.
    EXPECT_NE(window->findChild<QWidget*>("guideScreenshotMissing"), nullptr);
    click("guideStep_3");
    // The object names count from one and the controller from zero, so "guideStep_3" is index 2.
    EXPECT_EQ(window->controller().selectedInputMethodGuideStep(), 2);
    EXPECT_NE(window->findChild<QWidget*>("systemFunctionKeyCard"), nullptr);
}

TEST_F(OnboardingWindowTest, TheVoiceKeyIsNamedByTheDictationKey) {
    settings.setDictationKey(189);  // F19
    settings.setOnboardingStep(OnboardingStep::voiceTool);
    open();
    click("voiceTool_doubao");
    click("guideStep_3");
    const auto shown = texts();
    EXPECT_TRUE(shown.contains("The voice key is the dictation key (F19)"))
        << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown.contains("Free the F19 key on the desktop"));
    EXPECT_TRUE(shown.contains("The desktop must not use the F19 key for anything else."));
    // The word boundaries restrict the search to "fn" as a word of its own, in either case;
    // "function" does not match.
    for (const auto& text : shown) {
        EXPECT_FALSE(text.contains(
            QRegularExpression("\\bfn\\b", QRegularExpression::CaseInsensitiveOption)))
            << text.toStdString();
    }
}

// The path is put together from the name and the appearance: "doubao-menu" in light is
// "doubao-menu-light.png". When the dark picture is missing, the light one is not used in its
// place, and an unknown name gives no value either.
TEST_F(OnboardingWindowTest, AGuideScreenshotIsKeptByNameAndAppearance) {
    OnboardingImages images;
    QImage light(40, 20, QImage::Format_ARGB32);
    light.fill(Qt::red);
    images.setForTesting(":/onboarding/doubao-menu-light.png", light);
    EXPECT_TRUE(images.guideScreenshot("doubao-menu", false).has_value());
    EXPECT_FALSE(images.guideScreenshot("doubao-menu", true).has_value());
    EXPECT_FALSE(images.guideScreenshot("system-fn", false).has_value());
}

// The limits are loose on purpose of comparison: lightness runs from 0 to 1, so shades may be
// tuned within each range without touching the test.
TEST_F(OnboardingWindowTest, TheSidePanelIsDarkerInTheDark) {
    const auto [lightStart, lightEnd] = SidePanel::gradientColors(false);
    const auto [darkStart, darkEnd] = SidePanel::gradientColors(true);
    EXPECT_GT(lightStart.lightnessF(), 0.8);
    EXPECT_LT(darkStart.lightnessF(), 0.2);
    EXPECT_LT(darkEnd.lightnessF(), 0.2);
    EXPECT_GT(lightEnd.lightnessF(), 0.9);
}

// Every symbol the onboarding names draws something.
TEST(OnboardingSymbols, NoneDrawsBlank) {
    testsupport::testApplication();
    for (const auto& name : onboardingSymbolNames()) {
        QImage image(24, 24, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixels are read, so the drawing is
            // complete by then.
            QPainter painter(&image);
            ui::drawSymbol(painter, name, QRectF(0, 0, 24, 24), Qt::black);
        }
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                inked += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
            }
        }
        // Of the 576 pixels more than ten must carry some ink, so a stray dot does not pass for a
        // symbol.
        EXPECT_GT(inked, 10) << name;
    }
}

// One state of the window to draw.
struct Scene {
    // Names the picture file and appears in the failure messages.
    const char* name;
    OnboardingStep step;
    OnboardingVoiceTool tool = OnboardingVoiceTool::unselected;
    OnboardingRemoteAvailability availability = OnboardingRemoteAvailability::unselected;
    OnboardingControlMethod method = OnboardingControlMethod::unselected;
    // The Bluetooth reading: there, or unavailable for this reason.
    desktop::BluetoothUnavailability bluetoothMissing = desktop::BluetoothUnavailability::none;
};

// Values left out take the defaults of Scene, so "welcome" has nothing chosen. Availability and
// method must agree as in a walk through the steps: a user with a remote has the physical remote,
// one without has the phone app or the web remote.
const Scene kScenes[] = {
    {"welcome", OnboardingStep::welcome},
    {"voice-tool", OnboardingStep::voiceTool, OnboardingVoiceTool::other},
    {"voice-tool-guide", OnboardingStep::voiceTool, OnboardingVoiceTool::doubao},
    {"remote-availability", OnboardingStep::remoteAvailability, OnboardingVoiceTool::other,
     OnboardingRemoteAvailability::hasRemote, OnboardingControlMethod::physicalRemote},
    {"control-method", OnboardingStep::controlMethod, OnboardingVoiceTool::other,
     OnboardingRemoteAvailability::noRemote, OnboardingControlMethod::iPhoneApp},
    {"permissions", OnboardingStep::permissions, OnboardingVoiceTool::other,
     OnboardingRemoteAvailability::noRemote, OnboardingControlMethod::webRemote},
    {"audio", OnboardingStep::audio, OnboardingVoiceTool::other,
     OnboardingRemoteAvailability::hasRemote, OnboardingControlMethod::physicalRemote},
    {"controls", OnboardingStep::controls, OnboardingVoiceTool::other,
     OnboardingRemoteAvailability::hasRemote, OnboardingControlMethod::physicalRemote},
    {"complete", OnboardingStep::complete, OnboardingVoiceTool::other,
     OnboardingRemoteAvailability::hasRemote, OnboardingControlMethod::physicalRemote},
    {"complete-phone", OnboardingStep::complete, OnboardingVoiceTool::other,
     OnboardingRemoteAvailability::noRemote, OnboardingControlMethod::iPhoneApp},
    {"complete-web", OnboardingStep::complete, OnboardingVoiceTool::other,
     OnboardingRemoteAvailability::noRemote, OnboardingControlMethod::webRemote},
    {"permissions-remote-no-bluetooth", OnboardingStep::permissions, OnboardingVoiceTool::other,
     OnboardingRemoteAvailability::hasRemote, OnboardingControlMethod::physicalRemote,
     desktop::BluetoothUnavailability::noSystemBus},
    {"permissions-remote-bluetooth-off", OnboardingStep::permissions, OnboardingVoiceTool::other,
     OnboardingRemoteAvailability::hasRemote, OnboardingControlMethod::physicalRemote,
     desktop::BluetoothUnavailability::poweredOff},
};

// Every step shows its texts in both languages, never a key; with FARVOX_ONBOARDING_TEST_PICTURES
// set to a folder, each is also drawn there as a picture to look at.
TEST_F(OnboardingWindowTest, EveryStepShowsItsTextsInBothLanguages) {
    // Matches a whole text made of lower-case words joined by dots:
    // "onboarding.complete.reconnect_web" matches, while "Open Farvox" fails on its capital and
    // its space.
    const QRegularExpression rawKey(R"(^[a-z_]+(\.[a-z0-9_]+)+$)");
    const char* pictures = std::getenv("FARVOX_ONBOARDING_TEST_PICTURES");
    model.setAudio({kHalvex}, false);
    for (const auto chosen : {AppLanguage::english, AppLanguage::simplifiedChinese}) {
        localization.setLanguage(chosen);
        for (const auto& scene : kScenes) {
            // Clears what the scene before left in the settings; the same store serves all scenes
            // in both languages.
            settings.resetOnboarding();
            settings.setOnboardingVoiceTool(scene.tool);
            settings.setOnboardingRemoteAvailability(scene.availability);
            settings.setOnboardingControlMethod(scene.method);
            settings.setOnboardingStep(scene.step);
            desktop::PermissionSnapshot reading{desktop::PermissionState::granted,
                                                desktop::PermissionState::granted,
                                                desktop::PermissionState::granted};
            if (scene.bluetoothMissing != desktop::BluetoothUnavailability::none) {
                reading.bluetooth = desktop::PermissionState::unavailable;
                reading.bluetoothUnavailability = scene.bluetoothMissing;
            }
            permissions.publish(reading);
            open();
            const auto shown = texts();
            // Without this check a window that shows no text at all would pass the loop below.
            EXPECT_FALSE(shown.isEmpty()) << scene.name;
            for (const auto& text : shown) {
                EXPECT_FALSE(rawKey.match(text).hasMatch())
                    << scene.name << " " << localization.locale() << ": " << text.toStdString();
            }
            if (pictures) {
                QDir().mkpath(pictures);
                window->grab().save(
                    QString("%1/%2-%3.png")
                        .arg(pictures, QString::fromStdString(localization.locale()), scene.name));
            }
        }
    }
}

}  // namespace
}  // namespace farvox::onboarding::view
