// The main window as a screen reader and the keyboard reach it: every control of every step and
// page has a name and an action, a screen reader's actions do what a click does, Tab, Space and
// Return walk the steps and pages, and the focused control shows it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "app/onboarding/view/OnboardingWindow.h"
#include "app/settings/RemoteMappingCanvas.h"
#include "app/settings/SettingsState.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ObjectGraph.h"
#include "app/shell/ScreenshotSupport.h"
#include "app/ui/FocusRing.h"
#include "app/ui/ReturnPressesButtons.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox;
using namespace farvox::shell;
using foundation::OnboardingControlMethod;
using foundation::OnboardingStep;
using foundation::OnboardingVoiceTool;
using settings::SettingsSection;

namespace {

// A widget with no accessible interface and one with an empty name both give an empty string, so
// unnamed() reports either in the same way.
QString nameOf(QWidget& widget) {
    auto* iface = QAccessible::queryAccessibleInterface(&widget);
    return iface != nullptr ? iface->text(QAccessible::Name) : QString();
}

// Gives an empty list when the widget has no accessible interface, or one without actions, so
// callers need no null check.
QStringList actionsOf(QWidget& widget) {
    auto* iface = QAccessible::queryAccessibleInterface(&widget);
    auto* actions = iface != nullptr ? iface->actionInterface() : nullptr;
    return actions != nullptr ? actions->actionNames() : QStringList();
}

// Does the first action a screen reader offers for `widget` ("Press", "Toggle").
void act(QWidget& widget) {
    auto* actions = QAccessible::queryAccessibleInterface(&widget)->actionInterface();
    // A failed ASSERT returns from this helper alone; the calling test goes on and fails at its
    // own check of the result.
    ASSERT_NE(actions, nullptr);
    ASSERT_FALSE(actions->actionNames().isEmpty());
    actions->doAction(actions->actionNames().front());
}

// Shows the main window over a fresh object graph for each test. Tests put the window in a state
// through the settings, settle, then look controls up by their accessible name and act on them by
// key or by accessible action.
class AssistedWindowTest : public ::testing::Test {
  protected:
    AssistedWindowTest()
        : graph(ObjectGraph::makeOnboardingScreenshotRenderer([](foundation::AppSettings& s) {
              // control() and tabTo() match the spoken names word for word, so the language is
              // fixed to the one those names are written in.
              s.setApplicationLanguage(foundation::AppLanguage::english);
          })),
          root(new RootView(*graph->model, *graph->localization, *graph->settingsWindow,
                            {[] {}, [] {}, [](bool) {}}, SettingsSection::connection,
                            *graph->mainQueue)),
          window(root) {
        // Installed on the application, the filter sees key events before the widget they are
        // meant for. It is a member of the fixture, so the destructor takes it off before the
        // members go.
        application.installEventFilter(&returnPresses);
        window.resize(1180, 800);
        window.show();
        window.activateWindow();
        // QApplication::focusWidget() is null while no window of the program is active, so the
        // keyboard tests depend on this wait. EXPECT is used because a constructor cannot hold
        // gtest's fatal ASSERT macros.
        EXPECT_TRUE(testsupport::waitUntil([&] { return window.isActiveWindow(); }));
        settle();
    }
    ~AssistedWindowTest() override { application.removeEventFilter(&returnPresses); }

    // To be called after each change of a setting, key press or action and before looking at
    // widgets, so that work waiting in the main queue or the event loop has had its turn.
    void settle() { screenshots::turnMainLoop(*graph->mainQueue, std::chrono::milliseconds(200)); }
    foundation::AppSettings& settings() { return *graph->settings; }

    // Finds the first control of type T whose accessible name equals `name` exactly, or null.
    // Controls on hidden pages are passed over, so a name used on several pages finds the one on
    // show.
    template <typename T = QAbstractButton>
    T* control(const QString& name) {
        for (auto* candidate : window.findChildren<T*>()) {
            if (candidate->isVisibleTo(&window) && nameOf(*candidate) == name) {
                return candidate;
            }
        }
        return nullptr;
    }

    // Every visible control without a name, or without an action while enabled.
    std::vector<std::string> unnamed() {
        std::vector<std::string> found;
        for (auto* button : window.findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(&window)) {
                continue;
            }
            // The comparison of the two booleans catches both mismatches: an enabled button
            // without actions (true == true) and a disabled one that still offers some (false ==
            // false). Enabled with actions, or disabled without, passes.
            if (nameOf(*button).trimmed().isEmpty() ||
                actionsOf(*button).isEmpty() == button->isEnabled()) {
                // The object name and class identify the control here, since its accessible name
                // may be the very thing that is missing.
                found.push_back(button->objectName().toStdString() + " (" +
                                button->metaObject()->className() + ")");
            }
        }
        return found;
    }

    void key(Qt::Key which) {
        // Keys go to the focused widget, as they would from a real keyboard. When nothing has the
        // focus the window takes them, so a first Tab can still bring the focus in. The cast gives
        // both branches the same type.
        QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget()
                                                               : static_cast<QWidget*>(&window),
                        which);
        settle();
    }

    // Presses Tab until the control named `name` has the focus; whether it came to have it.
    bool tabTo(const QString& name, int limit = 120) {
        QStringList visited;
        // The focus is checked before Tab is pressed, so a control that already has it costs no
        // key press. With the limit of 120 the target has to be reached within 119 Tabs, and a
        // full miss asks for 120 x 200 ms = 24 s of settling.
        for (int i = 0; i < limit; ++i) {
            auto* focused = QApplication::focusWidget();
            if (focused != nullptr && nameOf(*focused) == name) {
                return true;
            }
            visited << (focused ? focused->objectName() + "=" + nameOf(*focused) : "none");
            key(Qt::Key_Tab);
        }
        // The failure is not fatal by itself, so callers wrap tabTo() in ASSERT_TRUE to stop
        // there. The first 40 stops are listed to show where the focus went instead.
        ADD_FAILURE() << "Tab went through " << visited.mid(0, 40).join(" | ").toStdString();
        return false;
    }

    // Jumps to a step by writing the settings instead of walking there. The method is set before
    // the step, so the new step is not entered with the method of the previous call. Calls are
    // wrapped in ASSERT_NO_FATAL_FAILURE, because the ASSERT below leaves only this helper.
    void showStep(OnboardingStep step,
                  OnboardingControlMethod method = OnboardingControlMethod::iPhoneApp) {
        settings().setOnboardingControlMethod(method);
        settings().setOnboardingStep(step);
        settle();
        ASSERT_TRUE(root->showsOnboarding());
    }

    // The order of these members matters. They are built from top to bottom: the application
    // before any widget, the graph before the filter and the views that hold references into it.
    // They are destroyed in reverse, so the window goes while the graph is still there. `root` is
    // handed to the window and not deleted here.
    QApplication& application = testsupport::testApplication();
    std::unique_ptr<ObjectGraph> graph;
    ui::ReturnPressesButtons returnPresses{{std::ref(*graph->keyPoster)}, *graph->clock};
    RootView* root;
    MainWindow window;
};

TEST_F(AssistedWindowTest, EveryControlOfEveryStepAndPageHasANameAndAnAction) {
    // The remote step is listed once for each of three control methods; the other steps are
    // visited with a single method.
    const std::vector<std::pair<OnboardingStep, OnboardingControlMethod>> steps{
        {OnboardingStep::welcome, OnboardingControlMethod::iPhoneApp},
        {OnboardingStep::voiceTool, OnboardingControlMethod::iPhoneApp},
        {OnboardingStep::remoteAvailability, OnboardingControlMethod::iPhoneApp},
        {OnboardingStep::controlMethod, OnboardingControlMethod::iPhoneApp},
        {OnboardingStep::permissions, OnboardingControlMethod::physicalRemote},
        {OnboardingStep::remote, OnboardingControlMethod::physicalRemote},
        {OnboardingStep::remote, OnboardingControlMethod::iPhoneApp},
        {OnboardingStep::remote, OnboardingControlMethod::webRemote},
        {OnboardingStep::audio, OnboardingControlMethod::iPhoneApp},
        {OnboardingStep::voiceTest, OnboardingControlMethod::iPhoneApp},
        {OnboardingStep::controls, OnboardingControlMethod::iPhoneApp},
        {OnboardingStep::complete, OnboardingControlMethod::iPhoneApp},
    };
    for (const auto& [step, method] : steps) {
        SCOPED_TRACE(std::string(core::rawValue(step)) + " " + std::string(core::rawValue(method)));
        ASSERT_NO_FATAL_FAILURE(showStep(step, method));
        // Comparing with an empty vector, instead of asking whether the list is empty, makes a
        // failure print the controls that were found.
        EXPECT_EQ(unnamed(), std::vector<std::string>{});
    }
    settings().setOnboardingVoiceTool(OnboardingVoiceTool::doubao);
    ASSERT_NO_FATAL_FAILURE(showStep(OnboardingStep::voiceTool));
    EXPECT_EQ(unnamed(), std::vector<std::string>{}) << "with the input method's guide";

    // From here on the window shows the settings pages, which the sidebar's rows open one after
    // another.
    settings().completeOnboarding();
    settle();
    for (const auto section : settings::kSidebarOrder) {
        SCOPED_TRACE(std::string(ui::rawValue(section)));
        // Rows are found by object name, built from the section's raw value, as in
        // "sidebar.transcripts".
        auto* row = window.findChild<QAbstractButton*>(
            QString::fromStdString("sidebar." + std::string(ui::rawValue(section))));
        ASSERT_NE(row, nullptr);
        row->click();
        settle();
        EXPECT_EQ(unnamed(), std::vector<std::string>{});
    }
}

// The choices and the permission rows say what they are: a choice is a radio button that says
// whether it is the chosen one, a permission row names its permission and whether it is there.
TEST_F(AssistedWindowTest, ChoicesAndPermissionRowsSayWhatTheyAre) {
    // The tool is set first so that the two checks below have a known answer: this card checked,
    // the other not. A card that reported a fixed state would fail one of them.
    settings().setOnboardingVoiceTool(OnboardingVoiceTool::other);
    ASSERT_NO_FATAL_FAILURE(showStep(OnboardingStep::voiceTool));
    auto* other = control("Another tool");
    ASSERT_NE(other, nullptr);
    auto* iface = QAccessible::queryAccessibleInterface(other);
    EXPECT_EQ(iface->role(), QAccessible::RadioButton);
    EXPECT_TRUE(iface->state().checked);
    auto* doubao = control("Doubao Input Method");
    ASSERT_NE(doubao, nullptr);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(doubao)->state().checked);

    ASSERT_NO_FATAL_FAILURE(showStep(OnboardingStep::permissions));
    auto* row = control("Accessibility");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(row)->role(), QAccessible::Button);
    // Either state is accepted, so the result does not depend on whether the permission is there
    // on the machine running the test. The description must start with the state, a full stop and
    // a space, as in "Not enabled. ".
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(row)
                    ->text(QAccessible::Description)
                    .contains(QRegularExpression("^(Enabled|Not enabled)\\. ")));
}

// A screen reader's Toggle and Press do what a click does: on a choice card, a sidebar row, the
// agent access switch and a press of the remote's picture.
TEST_F(AssistedWindowTest, AScreenReadersActionsDoWhatAClickDoes) {
    ASSERT_NO_FATAL_FAILURE(showStep(OnboardingStep::voiceTool));
    auto* other = control("Another tool");
    ASSERT_NE(other, nullptr);
    act(*other);
    settle();
    // The setting is read as well as the card, so an action that only changed how the card looks
    // would not pass.
    EXPECT_EQ(settings().onboardingVoiceTool(), OnboardingVoiceTool::other);
    // The card stays (the same object) and shows that it is the chosen one.
    EXPECT_EQ(control("Another tool"), other);
    EXPECT_TRUE(other->isChecked());

    settings().completeOnboarding();
    settle();
    auto* transcripts = window.findChild<QAbstractButton*>("sidebar.transcripts");
    ASSERT_NE(transcripts, nullptr);
    act(*transcripts);
    settle();
    EXPECT_EQ(root->settingsView()->selectedSection(), SettingsSection::transcripts);
    // Exactly one checked row, together with the check that it is the transcripts row, shows that
    // the row chosen before was let go.
    int checked = 0;
    for (auto* row : root->settingsView()->sidebarRows()) {
        checked += row->isChecked() ? 1 : 0;
    }
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(transcripts->isChecked());

    auto* access = control<QCheckBox>("Allow Agent Access");
    ASSERT_NE(access, nullptr);
    // The switch must start off: the action toggles it, so from on it would end up off and the
    // checks below would mean nothing.
    ASSERT_FALSE(access->isChecked());
    act(*access);
    settle();
    EXPECT_TRUE(access->isChecked());
    EXPECT_NE(control("Connect"), nullptr) << "no client to connect once access is on";

    act(*window.findChild<QAbstractButton*>("sidebar.mapping"));
    settle();
    auto* press = control(QStringLiteral("Up Button \u00B7 Single Press"));
    ASSERT_NE(press, nullptr);
    EXPECT_FALSE(
        QAccessible::queryAccessibleInterface(press)->text(QAccessible::Description).isEmpty());
    act(*press);
    // Qt's animateClick() releases the button about 100 ms after pressing it, so the click comes
    // after doAction() has returned. 150 ms leaves some margin.
    QTest::qWait(150);  // a screen reader's Press is an animated click
    settle();
    auto* editor = window.findChild<QWidget*>("mapping-action-editor");
    ASSERT_NE(editor, nullptr);
    // Finding the editor is not enough, since findChild() also returns hidden widgets.
    EXPECT_TRUE(editor->isVisibleTo(&window));
    EXPECT_NE(control("Close"), nullptr);
}

// The first steps and the settings window with Tab, Space and Return alone; what has the focus
// draws a ring.
TEST_F(AssistedWindowTest, TabSpaceAndReturnWalkTheStepsAndThePages) {
    ASSERT_NO_FATAL_FAILURE(showStep(OnboardingStep::welcome));
    // No Tab comes first: Return has to move on from wherever the focus is when the step opens.
    key(Qt::Key_Return);
    ASSERT_EQ(settings().onboardingStep(), OnboardingStep::voiceTool);

    ASSERT_TRUE(tabTo("Another tool"));
    auto* card = QApplication::focusWidget();
    // The same card is pictured with the focus and again after Tab has moved on; equal pictures
    // would mean that the focus cannot be seen. Backtab then returns to the card, so that Space
    // acts on it.
    const QImage focused = card->grab().toImage();
    key(Qt::Key_Tab);
    EXPECT_NE(card->grab().toImage(), focused) << "the card with the focus looks as without";
    key(Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), card);
    key(Qt::Key_Space);
    EXPECT_EQ(settings().onboardingVoiceTool(), OnboardingVoiceTool::other);
    EXPECT_EQ(QApplication::focusWidget(), card) << "the step threw the focus away";

    ASSERT_TRUE(tabTo("Continue"));
    key(Qt::Key_Return);
    ASSERT_EQ(settings().onboardingStep(), OnboardingStep::remoteAvailability);
    ASSERT_TRUE(tabTo("I have no remote"));
    key(Qt::Key_Space);
    ASSERT_TRUE(tabTo("Continue"));
    key(Qt::Key_Return);
    ASSERT_EQ(settings().onboardingStep(), OnboardingStep::controlMethod);
    ASSERT_TRUE(tabTo("Phone app"));
    key(Qt::Key_Space);
    ASSERT_TRUE(tabTo("Continue"));
    key(Qt::Key_Return);
    EXPECT_EQ(settings().onboardingStep(), OnboardingStep::permissions);

    // The remaining steps are skipped through the settings; the keyboard walk goes on in the
    // settings window.
    settings().completeOnboarding();
    settle();
    ASSERT_TRUE(tabTo("Statistics"));
    auto* row = QApplication::focusWidget();
    const QImage ringed = row->grab().toImage();
    key(Qt::Key_Tab);
    EXPECT_NE(row->grab().toImage(), ringed) << "the sidebar's row shows no focus";
    key(Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), row);
    // Space opens this page and Return the next one, so both keys are tried on sidebar rows.
    key(Qt::Key_Space);
    EXPECT_EQ(root->settingsView()->selectedSection(), SettingsSection::statistics);
    ASSERT_TRUE(tabTo("Buttons"));
    key(Qt::Key_Return);
    EXPECT_EQ(root->settingsView()->selectedSection(), SettingsSection::mapping);

    ASSERT_TRUE(tabTo(QStringLiteral("Up Button \u00B7 Single Press")));
    key(Qt::Key_Space);
    auto* editor = window.findChild<QWidget*>("mapping-action-editor");
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisibleTo(&window));
}

}  // namespace

namespace {

// The focused control of each kind, in both languages (build/<preset>/screenshots/focus/): our
// ring on the cards, rows and the remote's picture, Qt's own on its buttons and boxes.
TEST(AssistedWindowPictures, TheFocusShowsOnEveryKindOfControl) {
    // The fixture is not used because its graph is fixed to English, while this test builds a
    // graph and a window for each language. The application has to exist before the first widget.
    QApplication& application = testsupport::testApplication();
    ui::installFocusRings();
    for (const auto language :
         {foundation::AppLanguage::english, foundation::AppLanguage::simplifiedChinese}) {
        const auto graph = ObjectGraph::makeOnboardingScreenshotRenderer(
            [&](foundation::AppSettings& settings) { settings.setApplicationLanguage(language); });
        auto& settings = *graph->settings;
        const auto settle = [&] {
            screenshots::turnMainLoop(*graph->mainQueue, std::chrono::milliseconds(200));
        };
        auto* root = new RootView(*graph->model, *graph->localization, *graph->settingsWindow,
                                  {[] {}, [] {}, [](bool) {}}, SettingsSection::connection,
                                  *graph->mainQueue);
        // Declared after the graph, the window is destroyed before it at the end of each round.
        MainWindow window(root);
        window.resize(1180, 800);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(testsupport::waitUntil([&] { return window.isActiveWindow(); }));
        const auto folder = std::filesystem::path(FARVOX_BINARY_DIR) / "screenshots/focus" /
                            (language == foundation::AppLanguage::english ? "en" : "zh-Hans");
        // Creates missing parent folders too, and a folder left by an earlier run is no error.
        std::filesystem::create_directories(folder);
        const auto picture = [&](const QString& name, const std::string& file) {
            // The object name is used here, not the accessible name, because it stays the same in
            // both languages.
            auto* target = window.findChild<QWidget*>(name);
            ASSERT_NE(target, nullptr) << name.toStdString();
            // As the keyboard moves the focus (Qt marks the window so while Tab moves it).
            window.setAttribute(Qt::WA_KeyboardFocusChange);
            // setFocus() does nothing on a widget that already has the focus. Clearing it first
            // makes sure that a focus event with the Tab reason arrives.
            target->clearFocus();
            target->setFocus(Qt::TabFocusReason);
            settle();
            ASSERT_TRUE(target->hasFocus()) << name.toStdString();
            EXPECT_TRUE(window.grab().save(QString::fromStdString((folder / file).string())));
        };
        // The control's name becomes part of the file name, as in
        // "onboarding-voiceTool_other.png", so the two entries for the voice tool step do not
        // overwrite each other.
        const std::vector<std::tuple<OnboardingStep, OnboardingControlMethod, QString>> steps{
            {OnboardingStep::welcome, OnboardingControlMethod::iPhoneApp, "continueButton"},
            {OnboardingStep::voiceTool, OnboardingControlMethod::iPhoneApp, "voiceTool_other"},
            {OnboardingStep::remoteAvailability, OnboardingControlMethod::iPhoneApp,
             "remoteAvailability_no_remote"},
            {OnboardingStep::permissions, OnboardingControlMethod::physicalRemote,
             "permission_accessibility"},
            {OnboardingStep::voiceTest, OnboardingControlMethod::iPhoneApp,
             "microphoneConfirmationCheckbox"},
            {OnboardingStep::voiceTool, OnboardingControlMethod::iPhoneApp, "backButton"},
        };
        for (const auto& [step, method, name] : steps) {
            settings.setOnboardingControlMethod(method);
            settings.setOnboardingStep(step);
            settle();
            ASSERT_NO_FATAL_FAILURE(picture(name, "onboarding-" + name.toStdString() + ".png"));
        }
        settings.completeOnboarding();
        settle();
        // Each pair is the sidebar row to click and then the control on the page to picture; the
        // second also names the file, as in "settings-language.en.png".
        const std::vector<std::pair<QString, QString>> pages{
            {"sidebar.connection", "sidebar.statistics"},
            {"sidebar.mapping", "mappingPress.up.singleClick"},
            {"sidebar.mapping", "mappingBox.volume_up"},
            {"sidebar.transcripts", "agentAccessSwitch"},
            {"sidebar.about", "language.en"},
        };
        for (const auto& [row, name] : pages) {
            window.findChild<QAbstractButton*>(row)->click();
            settle();
            ASSERT_NO_FATAL_FAILURE(picture(name, "settings-" + name.toStdString() + ".png"));
        }
    }
    (void)application;
}

}  // namespace
