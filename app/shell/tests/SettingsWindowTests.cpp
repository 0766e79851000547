#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusVariant>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>

#include "app/shell/MainWindow.h"
#include "app/shell/ObjectGraph.h"
#include "app/shell/QtApplicationPlatform.h"
#include "app/shell/ShellSettingsDesktop.h"
#include "app/shell/tests/MissingFeatureSettingsHarness.h"
#include "platform/testsupport/qt/PrivateBus.h"

using namespace farvox;
using namespace farvox::shell;
using namespace farvox::shell::testing;

namespace {

using WindowHarness = MissingFeatureSettingsHarness;

QPushButton* visibleButton(QWidget& root, const char* name) {
    for (auto* button : root.findChildren<QPushButton*>(name)) {
        if (button->isVisibleTo(&root)) {
            return button;
        }
    }
    return nullptr;
}

// The about page's restart button resets the onboarding, and the window shows the onboarding.
TEST(SettingsWindow, RestartOnboardingShowsTheOnboarding) {
    WindowHarness h;
    h.settings->completeOnboarding();
    RootView root(*h.model, *h.localization, h.window->parts, {}, SettingsSection::about,
                  h.scheduler);
    root.resize(1020, 772);
    root.show();
    h.scheduler.runUntilIdle();
    ASSERT_FALSE(root.showsOnboarding());
    auto* restart = visibleButton(root, "restartOnboarding");
    ASSERT_NE(restart, nullptr);
    QTest::mouseClick(restart, Qt::LeftButton);
    h.scheduler.runUntilIdle();
    EXPECT_EQ(h.settings->onboardingCompletedVersion(), 0);
    EXPECT_TRUE(root.showsOnboarding());
}

const QString kFileManager = "org.freedesktop.FileManager1";

// The diagnostics panel's button reveals the runtime log: the file manager on the session bus
// (a private one, so that no other test's file manager answers) is asked to show exactly the
// log's URL.
TEST(SettingsWindow, RevealingTheLogAsksTheFileManagerForTheLogsURL) {
    WindowHarness h;
    if (!testsupport::PrivateBus::dbusmockAvailable()) {
        GTEST_SKIP() << "needs python3-dbusmock";
    }
    testsupport::PrivateBus session;
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    if (!session.serveAsSessionBus()) {
        GTEST_SKIP() << session.error().toStdString();
    }
    QProcess fileManager;
    ASSERT_TRUE(session.startMock(
        fileManager, {kFileManager, "/org/freedesktop/FileManager1", kFileManager}, kFileManager));
    QDBusInterface mock(kFileManager, "/org/freedesktop/FileManager1", "org.freedesktop.DBus.Mock",
                        session.bus());
    const QDBusMessage added = mock.call("AddMethod", QString(), QString("ShowItems"),
                                         QString("ass"), QString(""), QString(""));
    ASSERT_NE(added.type(), QDBusMessage::ErrorMessage) << added.errorMessage().toStdString();

    QtApplicationPlatform platform([](const std::string& key) { return key; });
    ShellSettingsDesktop desktop(platform);
    auto parts = h.window->parts;
    SettingsWindowParts withDesktop{parts.model,       parts.localization,
                                    parts.loginItems,  parts.permissions,
                                    parts.updates,     desktop,
                                    parts.activation,  parts.clock,
                                    parts.calendar,    "/state/Farvox/runtime.log",
                                    parts.fileDialogs, parts.version,
                                    parts.pages,       parts.mainQueue};
    const auto controller = withDesktop.makeController({}, {SettingsSection::permissions, {}, {}});
    settings::SettingsView view(*controller, *h.pages, h.scheduler, QSize(0, 0));
    view.resize(1020, 772);
    view.show();
    auto* reveal = visibleButton(view, "revealLog");
    ASSERT_NE(reveal, nullptr);
    QTest::mouseClick(reveal, Qt::LeftButton);

    QVariantList arguments;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const QDBusMessage reply = mock.call("GetMethodCalls", QString("ShowItems"));
        if (reply.type() == QDBusMessage::ErrorMessage) {
            return false;
        }
        const auto log = reply.arguments().value(0).value<QDBusArgument>();
        log.beginArray();
        while (!log.atEnd()) {
            quint64 time = 0;
            log.beginStructure();
            log >> time >> arguments;
            log.endStructure();
        }
        log.endArray();
        return !arguments.isEmpty();
    }));
    EXPECT_EQ(arguments.value(0).toStringList(), QStringList{"file:///state/Farvox/runtime.log"});
    testsupport::PrivateBus::stop(fileManager);
}

// Switching accessibility on asks the session's accessibility bus, and once it has answered the
// permissions are read again: the switch is on by then. The launcher stand-in runs on a private
// session bus: on the shared one, every Qt program of the other tests would talk to it.
TEST(SettingsWindow, SwitchingAccessibilityOnReadsThePermissionsOnceTheBusAnswered) {
    testsupport::testApplication();
    if (!testsupport::PrivateBus::dbusmockAvailable()) {
        GTEST_SKIP() << "needs python3-dbusmock";
    }
    testsupport::PrivateBus session;
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    if (!session.serveAsSessionBus()) {
        GTEST_SKIP() << session.error().toStdString();
    }
    QDBusConnection& bus = session.bus();
    const QString service = "org.a11y.Bus";
    QProcess launcher;
    ASSERT_TRUE(
        session.startMock(launcher, {service, "/org/a11y/bus", "org.a11y.Status"}, service));
    QDBusInterface mock(service, "/org/a11y/bus", "org.freedesktop.DBus.Mock", bus);
    const QDBusMessage added = mock.call("AddProperty", QString("org.a11y.Status"),
                                         QString("IsEnabled"), QVariant::fromValue(false));
    ASSERT_NE(added.type(), QDBusMessage::ErrorMessage) << added.errorMessage().toStdString();
    QDBusInterface properties(service, "/org/a11y/bus", "org.freedesktop.DBus.Properties", bus);
    const auto enabled = [&] {
        const QDBusMessage reply =
            properties.call("Get", QString("org.a11y.Status"), QString("IsEnabled"));
        return reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
    };

    FakePlatform platform;
    std::vector<bool> enabledWhenRead;
    ShellSettingsDesktop desktop(
        platform, [](const std::string&) { return std::string(); },
        [](const std::string&, const std::vector<std::string>&) {},
        [&] { enabledWhenRead.push_back(enabled()); });
    desktop.switchOnAccessibility();
    EXPECT_TRUE(enabledWhenRead.empty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !enabledWhenRead.empty(); }));
    EXPECT_EQ(enabledWhenRead, std::vector<bool>{true});
    testsupport::PrivateBus::stop(launcher);
}

// The Bluetooth settings open through the first installed known tool, with its fixed arguments.
TEST(SettingsWindow, BluetoothSettingsStartTheFirstInstalledTool) {
    FakePlatform platform;
    std::vector<std::string> started;
    ShellSettingsDesktop desktop(
        platform,
        [](const std::string& program) {
            return program == "systemsettings" || program == "blueman-manager"
                       ? "/usr/bin/" + program
                       : std::string();
        },
        [&](const std::string& path, const std::vector<std::string>& arguments) {
            started.push_back(path);
            started.insert(started.end(), arguments.begin(), arguments.end());
        });
    desktop.openBluetoothSettings();
    EXPECT_EQ(started, (std::vector<std::string>{"/usr/bin/systemsettings", "kcm_bluetooth"}));

    started.clear();
    ShellSettingsDesktop none(
        platform, [](const std::string&) { return std::string(); },
        [&](const std::string& path, const std::vector<std::string>&) { started.push_back(path); });
    none.openBluetoothSettings();
    EXPECT_TRUE(started.empty());
}

// The settings window over the screenshot object graph (real AI and macro features, preferences
// in memory), open on `section`; with `editShortcut`, the mapping page's shortcut picker is open.
struct FeatureWindow {
    std::unique_ptr<ObjectGraph> graph;
    core::ManualScheduler scheduler;
    std::unique_ptr<settings::SettingsController> controller;
    std::unique_ptr<settings::SettingsView> view;

    FeatureWindow(foundation::AppLanguage language, SettingsSection section,
                  bool editShortcut = false) {
        testsupport::testApplication();
        graph = ObjectGraph::makeScreenshotRenderer([&](foundation::AppSettings& settings) {
            settings.setApplicationLanguage(language);
            settings.completeOnboarding();
            settings.setCustomMappingEnabled(true);
            settings.setButtonAction(foundation::ButtonAction::customShortcut,
                                     foundation::RemoteButton::ok,
                                     foundation::ButtonTrigger::singleClick);
        });
        tellFeatures();
        settings::SettingsController::Initial initial{section, {}, {}, false};
        if (editShortcut) {
            initial.mappingEditingTarget = settings::ShortcutEditingTarget{
                foundation::RemoteButton::ok, foundation::ButtonTrigger::singleClick};
        }
        controller = graph->settingsWindow->makeController({[] {}, [] {}, [](bool) {}}, initial);
        view = std::make_unique<settings::SettingsView>(*controller, graph->settingsWindow->pages,
                                                        scheduler, QSize(0, 0));
        view->setAttribute(Qt::WA_DontShowOnScreen, true);
        view->resize(1020, 772);
        view->show();
        scheduler.runUntilIdle();
    }

    // What the application does on each locale change.
    void tellFeatures() {
        graph->ai->updateLocaleIdentifier(graph->localization->locale());
        graph->macro->updateLocaleIdentifier(graph->localization->locale());
    }
    QWidget* picker() const {
        return view->findChildren<QWidget*>(QRegularExpression("^mapping-shortcut-editor-"))
            .value(0);
    }
    std::string text(const char* name) const {
        const auto* found = view->findChild<QAbstractButton*>(name);
        return found ? found->text().toStdString() : "<no " + std::string(name) + ">";
    }
};

// The language chosen while the window is open: the sidebar's AI row and the open shortcut
// picker follow it, even when the view redraws before the features hear of it.
TEST(SettingsWindow, ALiveLanguageSwitchRetranslatesTheAIRowAndTheOpenPicker) {
    FeatureWindow w(foundation::AppLanguage::english, SettingsSection::mapping, true);
    auto* picker = w.picker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->isVisibleTo(w.view.get()));
    EXPECT_EQ(w.text("sidebar.privateFeature"), "AI Polishing");
    auto* presets = picker->findChild<QAbstractButton*>("mode.presets");
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(presets->text().toStdString(), "Presets");

    w.graph->localization->setLanguage(foundation::AppLanguage::simplifiedChinese);
    w.scheduler.runUntilIdle();
    w.tellFeatures();
    w.scheduler.runUntilIdle();

    EXPECT_EQ(w.text("sidebar.privateFeature"), "AI 润色");
    EXPECT_EQ(w.text("sidebar.connection"),
              w.graph->localization->string("settings.section.connection"));
    ASSERT_EQ(w.picker(), picker) << "still open";
    EXPECT_EQ(presets->text().toStdString(),
              w.graph->localization->string("shortcut.picker.mode.presets"));
    EXPECT_NE(presets->text().toStdString(), "Presets");
}

// One word for the macro section in each language: the sidebar row says what the page's title
// says.
TEST(SettingsWindow, TheSidebarNamesTheMacroSectionAsItsPageDoes) {
    for (const auto language :
         {foundation::AppLanguage::simplifiedChinese, foundation::AppLanguage::english}) {
        FeatureWindow w(language, SettingsSection::macros);
        const auto* title = w.view->findChild<QLabel*>("macroPageTitle");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(w.text("sidebar.macros"), title->text().toStdString())
            << w.graph->localization->locale();
    }
}

}  // namespace
