#include <gtest/gtest.h>

#include <QAccessible>
#include <string>
#include <vector>

#include "app/onboarding/tests/OnboardingTestSupport.h"
#include "app/onboarding/view/tests/WindowRoad.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ShellSettingsDesktop.h"
#include "app/shell/tests/MissingFeatureSettingsHarness.h"
#include "platform/fake/FakeApplicationCatalog.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox;
using namespace farvox::shell;
using namespace farvox::shell::testing;

namespace {

// The unnamed layered panes (stacked widgets) between `widget` and its window, which a screen
// reader reads as "layered pane" as the focus comes into the window.
std::vector<std::string> unnamedPanesAbove(QWidget* widget) {
    std::vector<std::string> panes;
    for (auto* iface = QAccessible::queryAccessibleInterface(widget); iface != nullptr;
         iface = iface->parent()) {
        if (iface->role() == QAccessible::LayeredPane && iface->text(QAccessible::Name).isEmpty()) {
            panes.push_back(iface->object() ? iface->object()->objectName().toStdString()
                                            : std::string("?"));
        }
        if (iface->role() == QAccessible::Window || iface->role() == QAccessible::Application) {
            break;
        }
    }
    return panes;
}

// The root view with a real onboarding window over the scripted model.
struct OnboardingRootHarness : MissingFeatureSettingsHarness {
    std::unique_ptr<onboarding::testing::ScriptedModel> onboardingModel;
    onboarding::testing::MemoryInputSources inputSources;
    onboarding::testing::RecordingClipboard clipboard;
    std::unique_ptr<onboarding::view::OnboardingWindowParts> onboarding;

    OnboardingRootHarness()
        : MissingFeatureSettingsHarness(desktop::PermissionSnapshot{
              desktop::PermissionState::granted, desktop::PermissionState::granted,
              desktop::PermissionState::granted}) {
        onboardingModel = std::make_unique<onboarding::testing::ScriptedModel>(*settings);
        onboarding::OnboardingDesktop desktop{permissions};
        desktop.inputSources = &inputSources;
        desktop.clipboard = &clipboard;
        onboarding = std::make_unique<onboarding::view::OnboardingWindowParts>(
            onboarding::view::OnboardingWindowParts{
                *onboardingModel, *settings, *localization, desktop, scheduler, logger, {}, {}});
        window->parts.onboarding = onboarding.get();
    }
};

// Through the physical-remote road the window ends on the settings pages; restarting the
// onboarding from there shows a new onboarding at the welcome step.
TEST(RootViewOnboarding, TheRemoteRoadEndsOnTheSettingsPagesAndARestartBeginsAtWelcome) {
    OnboardingRootHarness h;
    RootView root(*h.model, *h.localization, h.window->parts, {}, SettingsSection::about,
                  h.scheduler);
    root.resize(1020, 772);
    root.show();
    h.scheduler.runUntilIdle();
    ASSERT_TRUE(root.showsOnboarding());
    auto* first = root.onboardingWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->findChild<QWidget*>("step_welcome"), nullptr);

    onboarding::view::testing::WindowRoad(*first, *h.onboardingModel, h.scheduler).walk();
    h.scheduler.runUntilIdle();
    EXPECT_EQ(h.settings->onboardingCompletedVersion(), 1);
    EXPECT_FALSE(root.showsOnboarding());
    EXPECT_EQ(root.onboardingWindow(), nullptr);
    ASSERT_NE(root.settingsView(), nullptr);
    EXPECT_TRUE(root.settingsView()->isVisible());

    h.settings->resetOnboarding();
    h.scheduler.runUntilIdle();
    ASSERT_TRUE(root.showsOnboarding());
    auto* again = root.onboardingWindow();
    ASSERT_NE(again, nullptr);
    auto* welcome = again->findChild<QWidget*>("step_welcome");
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(welcome->isVisible());
    auto* start = again->findChild<QPushButton*>("continueButton");
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(start->text(), "Start");
}

// The window is titled after the onboarding's page, so a screen reader names it; when the
// onboarding ends, the settings take the window with the focus on one of their controls. No
// unnamed pane lies between the window and the focus.
TEST(RootViewOnboarding, TheWindowIsTitledAfterThePageAndTheSettingsTakeTheFocus) {
    OnboardingRootHarness h;
    auto* root = new RootView(*h.model, *h.localization, h.window->parts, {},
                              SettingsSection::about, h.scheduler);
    MainWindow window(root);
    window.setWindowTitle(QStringLiteral("Farvox"));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.isActiveWindow(); }));
    h.scheduler.runUntilIdle();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Welcome to Farvox \u2013 Farvox"));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(unnamedPanesAbove(QApplication::focusWidget()), std::vector<std::string>{});

    auto* onboarding = root->onboardingWindow();
    ASSERT_NE(onboarding, nullptr);
    onboarding::view::testing::WindowRoad road(*onboarding, *h.onboardingModel, h.scheduler);
    road.continueOn();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Which tool types your voice? \u2013 Farvox"));
    h.settings->completeOnboarding();
    h.scheduler.runUntilIdle();
    ASSERT_FALSE(root->showsOnboarding());
    EXPECT_FALSE(window.windowTitle().startsWith(QStringLiteral("Which tool")))
        << window.windowTitle().toStdString();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(root->settingsView()->isAncestorOf(focused)) << focused->objectName().toStdString();
    EXPECT_EQ(unnamedPanesAbove(focused), std::vector<std::string>{});
}

}  // namespace
