#include <gtest/gtest.h>

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusVariant>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "app/settings/SettingsState.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ObjectGraph.h"
#include "app/shell/QtApplicationPlatform.h"
#include "app/shell/ShellSettingsDesktop.h"
#include "app/shell/tests/MissingFeatureSettingsHarness.h"
#include "platform/testsupport/qt/PrivateBus.h"
#include "platform/testsupport/qt/QtTestSupport.h"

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

const QString kFileManagerService = "org.freedesktop.FileManager1";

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
        fileManager, {kFileManagerService, "/org/freedesktop/FileManager1", kFileManagerService},
        kFileManagerService));
    QDBusInterface mock(kFileManagerService, "/org/freedesktop/FileManager1",
                        "org.freedesktop.DBus.Mock", session.bus());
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

    // `active`: on the screen, with the keyboard.
    FeatureWindow(foundation::AppLanguage language, SettingsSection section,
                  bool editShortcut = false, bool active = false) {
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
        view->setAttribute(Qt::WA_DontShowOnScreen, !active);
        view->resize(1020, 772);
        view->show();
        if (active) {
            view->activateWindow();
            EXPECT_TRUE(testsupport::waitUntil([&] { return view->isActiveWindow(); }));
        }
        settle();
    }

    // Runs the main queue and Qt's posted events until both are idle.
    void settle() { testsupport::settleQt(scheduler); }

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

// What assistive technologies read for each control Tab reaches on the view's page now: its
// class and object name where it reads nothing a person understands (no name, or a symbol).
std::vector<std::string> unnamedTabStops(QWidget& view) {
    static const QStringList kSymbols{"\u2190", "\u2191", "\u2192", "\u2193",
                                      "\u232B", "\u2326", "\u2212"};
    std::vector<std::string> unnamed;
    for (auto* widget : view.findChildren<QWidget*>()) {
        if ((widget->focusPolicy() & Qt::TabFocus) == 0 || !widget->isVisibleTo(&view) ||
            !widget->isEnabled()) {
            continue;
        }
        auto* iface = QAccessible::queryAccessibleInterface(widget);
        const QString name = iface ? iface->text(QAccessible::Name).trimmed() : QString();
        const QString description = iface ? iface->text(QAccessible::Description) : QString();
        const bool symbolic = std::any_of(kSymbols.begin(), kSymbols.end(), [&](const QString& s) {
            return name.contains(s) || description.contains(s);
        });
        if (name.isEmpty() || symbolic) {
            std::string where = widget->metaObject()->className();
            for (QWidget* at = widget; at && at != &view; at = at->parentWidget()) {
                where += " " + at->objectName().toStdString();
            }
            unnamed.push_back(where + " \"" + name.toStdString() + "\" \"" +
                              description.toStdString() + "\"");
        }
    }
    return unnamed;
}

// Every control Tab reaches on every page, and in the open shortcut editor of a button, has a
// name a person understands, in both languages: no nameless stops, no key named by a symbol.
TEST(SettingsAccessibility, EveryControlTabReachesOnEveryPageHasAName) {
    for (const auto language :
         {foundation::AppLanguage::english, foundation::AppLanguage::simplifiedChinese}) {
        for (const auto section : settings::kSidebarOrder) {
            for (const bool editShortcut : {false, true}) {
                if (editShortcut && section != SettingsSection::mapping) {
                    continue;
                }
                FeatureWindow w(language, section, editShortcut);
                EXPECT_EQ(unnamedTabStops(*w.view), std::vector<std::string>{})
                    << w.graph->localization->locale() << " " << rawValue(section)
                    << (editShortcut ? " with the shortcut editor" : "");
            }
        }
    }
}

// The controls Tab reaches on the page shown now.
std::vector<QWidget*> pageControls(settings::SettingsView& view) {
    std::vector<QWidget*> controls;
    for (auto* widget : view.currentPage()->findChildren<QWidget*>()) {
        if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget->isVisible() &&
            widget->isEnabled()) {
            controls.push_back(widget);
        }
    }
    return controls;
}

std::string describe(const QWidget* widget) {
    return widget ? std::string(widget->metaObject()->className()) + " \"" +
                        widget->objectName().toStdString() + "\""
                  : "nothing";
}

// A phone's button pressed while the window is in front, and a new language, leave the focus on
// the control it was on (or the one drawn in its place), on every page; a window that opens has
// its focus on its page, and a page that comes takes the focus to its first control.
TEST(SettingsFocus, APhonePressAndANewLanguageLeaveTheFocusWhereItWas) {
    for (const auto section : settings::kSidebarOrder) {
        FeatureWindow w(foundation::AppLanguage::english, section, false, true);
        ASSERT_FALSE(pageControls(*w.view).empty()) << rawValue(section);
        ASSERT_TRUE(w.view->currentPage()->isAncestorOf(QApplication::focusWidget()))
            << rawValue(section) << ": the window opened with the focus on "
            << describe(QApplication::focusWidget());
        // The first control of the page, one half way down, the last.
        for (const double at : {0.0, 0.5, 1.0}) {
            const auto controls = pageControls(*w.view);
            QPointer<QWidget> control =
                controls[static_cast<std::size_t>(at * static_cast<double>(controls.size() - 1))];
            control->setFocus(Qt::TabFocusReason);
            QString name = control->objectName();
            std::string before = describe(control);
            const auto stillThere = [&](const char* after) {
                auto* focused = QApplication::focusWidget();
                EXPECT_TRUE((control && focused == control) ||
                            (focused && !name.isEmpty() && focused->objectName() == name &&
                             w.view->currentPage()->isAncestorOf(focused)))
                    << rawValue(section) << ": " << after << " moved the focus from " << before
                    << " to " << describe(focused);
                control = focused;
                name = focused ? focused->objectName() : QString();
                before = describe(focused);
            };
            w.graph->model->receiveMobileCommand(foundation::RemoteButton::up,
                                                 foundation::UsageEventSource::nearbyPhone);
            w.settle();
            stillThere("a phone press");
            for (const auto language :
                 {foundation::AppLanguage::simplifiedChinese, foundation::AppLanguage::english}) {
                w.graph->settings->setApplicationLanguage(language);
                w.graph->localization->setLanguage(language);
                w.view->retranslate();
                w.tellFeatures();
                w.settle();
                stillThere("a new language");
            }
        }
    }
}

// Each page that comes takes the focus to its first control, and gives the window its name for
// assistive technologies; the arrows
// walking the sidebar's rows keep the focus with them.
TEST(SettingsFocus, APageThatComesTakesTheFocusAndNamesTheWindow) {
    FeatureWindow w(foundation::AppLanguage::english, SettingsSection::connection, false, true);
    EXPECT_EQ(w.view->window()->accessibleName().toStdString(), "Connection \u2013 Farvox");
    for (auto* row : w.view->sidebarRows()) {
        if (row->isChecked()) {
            continue;
        }
        row->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row, Qt::Key_Space);
        w.settle();
        ASSERT_TRUE(row->isChecked());
        EXPECT_TRUE(w.view->currentPage()->isAncestorOf(QApplication::focusWidget()))
            << row->text().toStdString() << ": " << describe(QApplication::focusWidget());
        EXPECT_EQ(w.view->window()->accessibleName(),
                  row->text() + QStringLiteral(" \u2013 Farvox"));
    }
    auto* first = w.view->sidebarRows().front();
    first->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first, Qt::Key_Space);
    w.settle();
    first->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first, Qt::Key_Down);
    w.settle();
    EXPECT_TRUE(w.view->sidebarRows()[1]->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), w.view->sidebarRows()[1]);
}

}  // namespace
