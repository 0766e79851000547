/*
 * Tests the application delegate together with its settings, model, updates, tray menu and main
 * window, using fakes at the edges. An AppDelegate case builds a DelegateHarness, stores
 * preferences through prepare(), calls launch() and then acts on the delegate or on a handler that
 * the delegate gave to a fake. Results are read from recorded calls, log lines, stored preferences
 * and the geometry of real Qt windows. Delays pass as a test advances the scheduler, while window
 * events may also need processEvents(). The MainWindowPlacement cases check pure geometry and need
 * no harness.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>

#include <QKeyEvent>
#include <QLineEdit>

#include "app/shell/AppDelegate.h"
#include "app/shell/WindowFrameAutosave.h"
#include "app/shell/tests/Fakes.h"
#include "platform/fake/FakePermissionSource.h"

using namespace farvox;
using namespace farvox::shell;
using namespace farvox::shell::testing;

namespace {

// Whether the window's frame, with the decorations assumed before it is framed, stands in the
// middle of the primary screen's available area.
bool isCentred(const QWidget& window) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = window.geometry().marginsAdded(MainWindow::kAssumedDecorations);
    // Opposite gaps may differ by one pixel, because an odd remainder cannot be halved: 343 spare
    // pixels split into 171 and 172.
    return std::abs((frame.left() - area.left()) - (area.right() - frame.right())) <= 1 &&
           std::abs((frame.top() - area.top()) - (area.bottom() - frame.bottom())) <= 1;
}

// Members are destroyed in reverse order, so the delegate goes before the model, the stores and
// the fakes it was given. Keep it declared after them. prepare() must run before launch(), as it
// creates the delegate.
struct DelegateHarness : ShellHarness {
    std::unique_ptr<FakeCoreModel> model;
    std::unique_ptr<UpdateInformationStore> information;
    FakeFeeds feeds;
    std::vector<std::string> updaterCalls;
    std::unique_ptr<UpdateController> updates;
    FakePlatform platform;
    fake::FakePermissionSource permissions;
    FakeStatusItem statusItem;
    FakeLifecycle lifecycle;
    FakeSignals signals;
    FakeSettingsPageFactory pages;
    std::unique_ptr<SettingsWindowHarness> settingsWindow;
    std::vector<std::string> hudCalls;
    std::unique_ptr<AppDelegate> delegate;
    VersionInfo version{"1.5.0", "2"};
    int flushes = 0;

    // Preferences as a test wants them before the graph is built.
    void prepare(const std::function<void(foundation::AppSettings&)>& configure = {}) {
        // Stored before makeSettings(), so the settings are built over preferences that already
        // carry both migration versions.
        defaults.setInteger("onboarding.migrationVersion", 1);
        defaults.setInteger("onboarding.installStateMigrationVersion", 1);
        makeSettings();
        // Runs once the settings exist but before the model and the delegate do, so both are built
        // over the values the test chose.
        if (configure) {
            configure(*settings);
        }
        model = std::make_unique<FakeCoreModel>(*settings);
        // This request function starts nothing and returns a null handle, so the tests reach no
        // network.
        information = std::make_unique<UpdateInformationStore>(
            [](const std::string&, auto) -> qtplatform::CancellableHandle { return nullptr; },
            "github.com");
        updates = std::make_unique<UpdateController>(UpdateController::Dependencies{
            *settings, *information, feeds, scheduler, logger,
            [this](UpdaterDelegate&) { return std::make_unique<FakeUpdater>(updaterCalls); },
            [this] { return localization->locale(); }, version, [] { return Environment{}; },
            std::string("https://github.com/quobel/farvox/releases/latest/download/appcast.json")});
        settingsWindow = std::make_unique<SettingsWindowHarness>(*model, *localization, permissions,
                                                                 *information, pages, scheduler);
        // Built last because it is handed everything made above. The HUD factory writes into
        // hudCalls and the flush callback only counts, so tests can check when each was used.
        delegate = std::make_unique<AppDelegate>(AppDelegate::Parts{
            *model, *information, *updates, *localization, platform, permissions, statusItem,
            lifecycle, signals, scheduler, logger, defaults,
            [this](AIFeature&) { return std::make_unique<FakeHUD>(hudCalls); }, version,
            "/state/Farvox/runtime.log", [this] { ++flushes; }, settingsWindow->parts});
    }
    // Simulates an update: the build recorded by the last launch is older than this one.
    void afterUpdate() {
        // The harness runs as build "2", so a recorded "1" reads as an earlier build. The tests
        // call this before launch(), where the comparison matters.
        defaults.setString("launch.lastLaunchedBuild", "1");
        defaults.setBool(AppDelegate::kHasLaunchedBeforeKey, true);
    }
    // Finishing the launch may post work, and running the scheduler until idle lets the checks
    // after launch() see its results.
    void launch() {
        delegate->finishLaunching();
        scheduler.runUntilIdle();
    }
    // The section on show, or nullopt when there is no window, when it is closed but still kept,
    // or when it shows the onboarding. A test that must tell these apart also checks mainWindow()
    // or showsOnboarding().
    std::optional<SettingsSection> windowSection() const {
        auto* window = delegate->mainWindow();
        if (!window || !delegate->isSettingsWindowOpen()) {
            return std::nullopt;
        }
        auto* settingsView = window->rootView()->settingsView();
        if (window->rootView()->showsOnboarding() || !settingsView) {
            return std::nullopt;
        }
        return settingsView->selectedSection();
    }
    // Matches only at the start of a line: rfind with position 0 cannot find the prefix further
    // in. A short prefix such as "UPDATE PERMISSION_REPAIR" therefore stands for that line with
    // whatever values follow.
    bool hasLine(const std::string& prefix) const {
        for (const auto& line : logLines()) {
            if (line.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }
    // Counts by prefix, because the recorded call carries the text of the notice after the word.
    int noticeCount() const {
        return static_cast<int>(
            std::count_if(platform.calls.begin(), platform.calls.end(),
                          [](const auto& c) { return c.rfind("notice", 0) == 0; }));
    }
};

}  // namespace

// With no earlier launch recorded this is not an update, so neither the notice nor the permission
// check may appear. The window opens all the same, since the onboarding has to be seen, and the
// launch is recorded for the next start.
TEST(AppDelegateLaunch, FirstStartShowsTheOnboardingWithoutStartingTheModel) {
    DelegateHarness h;
    h.prepare();
    h.launch();
    EXPECT_EQ(h.model->count("start"), 0);
    ASSERT_NE(h.delegate->mainWindow(), nullptr);
    EXPECT_TRUE(h.delegate->isSettingsWindowOpen());
    EXPECT_TRUE(h.delegate->mainWindow()->rootView()->showsOnboarding());
    EXPECT_EQ(h.noticeCount(), 0);
    EXPECT_FALSE(h.hasLine("UPDATE PERMISSION_REPAIR"));
    EXPECT_TRUE(h.defaults.boolForKey(AppDelegate::kHasLaunchedBeforeKey));
    EXPECT_TRUE(h.statusItem.installed);
    // front() makes the order part of the check: the observers must be reported before anything
    // else the launch logs.
    EXPECT_EQ(h.logLines().front(),
              "SYSTEM AUDIO observers_started events=screen_did_sleep,screen_did_wake,"
              "session_did_resign_active,session_did_become_active,system_will_sleep,"
              "system_did_wake");
}

// The model stays off while the user is still choosing a control method and runs from the
// permissions step on. Each step gets a harness of its own, so no start is carried over from the
// row before.
TEST(AppDelegateLaunch, ModelStartsFromThePermissionsStepOn) {
    for (const auto& [step, starts] : std::vector<std::pair<foundation::OnboardingStep, bool>>{
             {foundation::OnboardingStep::controlMethod, false},
             {foundation::OnboardingStep::permissions, true},
             {foundation::OnboardingStep::voiceTest, true}}) {
        DelegateHarness h;
        // The init capture copies the structured binding, which a lambda could not capture
        // directly before C++20.
        h.prepare([step = step](auto& s) { s.assignOnboardingStep(step); });
        h.launch();
        // The launch and the root view may both ask; the model starts once either way.
        EXPECT_EQ(h.model->count("start") > 0, starts) << core::rawValue(step);
    }
}

// Covers the step being reached while the window is already open, when the launch itself has left
// the model off.
TEST(AppDelegateLaunch, RootViewStartsTheModelWhenTheOnboardingReachesPermissions) {
    DelegateHarness h;
    h.prepare([](auto& s) { s.assignOnboardingStep(foundation::OnboardingStep::controlMethod); });
    h.launch();
    EXPECT_EQ(h.model->count("start"), 0);
    // The scheduler is not run before the next check, so the start has to happen within this call.
    // More than one request is accepted.
    h.settings->assignOnboardingStep(foundation::OnboardingStep::permissions);
    EXPECT_GE(h.model->count("start"), 1);
    // Completing the onboarding switches the same window to the settings pages.
    h.settings->completeOnboarding();
    h.scheduler.runUntilIdle();
    EXPECT_FALSE(h.delegate->mainWindow()->rootView()->showsOnboarding());
    EXPECT_EQ(h.windowSection(), SettingsSection::connection);
}

// The third row is the exception: after an update the window opens although the preference is off,
// and one notice is shown. In the first row the same preference keeps the window closed.
TEST(AppDelegateLaunch, WindowAtLaunchFollowsThePreferenceUnlessUpdated) {
    struct Case {
        bool openAtLaunch;
        bool updated;
        std::optional<SettingsSection> window;
        int notices;
    };
    for (const auto& c : std::vector<Case>{{false, false, std::nullopt, 0},
                                           {true, false, SettingsSection::connection, 0},
                                           {false, true, SettingsSection::connection, 1}}) {
        DelegateHarness h;
        if (c.updated) {
            h.afterUpdate();
        }
        h.prepare([&](auto& s) {
            s.completeOnboarding();
            s.setOpenMainWindowAtLaunch(c.openAtLaunch);
        });
        h.launch();
        // The model starts in all three rows, also in the one that leaves the window closed.
        EXPECT_GE(h.model->count("start"), 1);
        EXPECT_EQ(h.windowSection(), c.window) << c.openAtLaunch << c.updated;
        EXPECT_EQ(h.noticeCount(), c.notices);
        // No permission reading is published in this test, so even the updated row has nothing to
        // report yet.
        EXPECT_FALSE(h.hasLine("UPDATE PERMISSION_REPAIR"));
    }
}

// After an update the permissions are checked as the permissions page shows them: a phone user
// misses nothing on a desktop without Bluetooth; the voice remote's user does.
TEST(AppDelegateLaunch, PermissionRepairAfterAnUpdate) {
    using desktop::PermissionState;
    using M = foundation::OnboardingControlMethod;
    struct Case {
        M method;
        PermissionState bluetooth;
        std::optional<std::string> line;
    };
    // Readings are published in the order Bluetooth, input, accessibility, and input is denied in
    // every row. With the phone app it is still reported as true and an unavailable Bluetooth
    // passes, so the third row expects no line. A denied Bluetooth is not excused, which is why
    // the fourth row has one.
    for (const auto& c : std::vector<Case>{
             {M::unselected, PermissionState::granted,
              "UPDATE PERMISSION_REPAIR bluetooth=true input=false accessibility=true"},
             {M::physicalRemote, PermissionState::unavailable,
              "UPDATE PERMISSION_REPAIR bluetooth=false input=false accessibility=true"},
             {M::iPhoneApp, PermissionState::unavailable, std::nullopt},
             {M::iPhoneApp, PermissionState::denied,
              "UPDATE PERMISSION_REPAIR bluetooth=false input=true accessibility=true"},
         }) {
        SCOPED_TRACE(std::string(core::rawValue(c.method)));
        DelegateHarness h;
        h.afterUpdate();
        h.prepare([&](auto& s) {
            s.setOnboardingControlMethod(c.method);
            s.completeOnboarding();
        });
        // Published before launch(), so the reading is already there when the launch looks at the
        // permissions.
        h.permissions.publish({c.bluetooth, PermissionState::denied, PermissionState::granted});
        h.launch();
        // A row without a line demands that no repair line exists at all, whatever its values.
        EXPECT_EQ(c.line ? h.hasLine(*c.line) : !h.hasLine("UPDATE PERMISSION_REPAIR"), true);
        EXPECT_EQ(h.windowSection(),
                  c.line ? SettingsSection::permissions : SettingsSection::connection);
        // An assertion, not an expectation, because the next statement dereferences the search
        // result and needs a notice to be found.
        ASSERT_EQ(h.noticeCount(), 1);
        const auto notice = *std::find_if(h.platform.calls.begin(), h.platform.calls.end(),
                                          [](const auto& c) { return c.rfind("notice", 0) == 0; });
        // The notice has to name the version now running, which the harness sets to 1.5.0.
        EXPECT_NE(notice.find("1.5.0"), std::string::npos) << notice;
    }
}

// The launch may come before the permissions are known. It then opens the connection page, and the
// check is made when the first reading arrives.
TEST(AppDelegateLaunch, PermissionRepairWaitsForTheFirstReading) {
    using desktop::PermissionState;
    for (const bool refused : {true, false}) {
        DelegateHarness h;
        h.afterUpdate();
        h.prepare([](auto& s) { s.completeOnboarding(); });
        h.launch();
        EXPECT_FALSE(h.hasLine("UPDATE PERMISSION_REPAIR"));
        EXPECT_EQ(h.windowSection(), SettingsSection::connection);
        // The two runs differ only in accessibility, so that value alone decides whether the
        // repair line appears.
        h.permissions.publish({PermissionState::granted, PermissionState::granted,
                               refused ? PermissionState::denied : PermissionState::granted});
        h.permissions.publish({PermissionState::denied, PermissionState::denied,
                               PermissionState::denied});  // only the first reading counts
        EXPECT_EQ(h.hasLine("UPDATE PERMISSION_REPAIR bluetooth=true input=true "
                            "accessibility=false"),
                  refused);
        // The second reading denies everything. Had it been checked too, a line starting with
        // bluetooth=false would be in the log.
        EXPECT_FALSE(h.hasLine("UPDATE PERMISSION_REPAIR bluetooth=false"));
        // A refused permission moves the window that is already open to the permissions page,
        // unlike a plain showMainWindow() call, which leaves the section of an open window alone.
        EXPECT_EQ(h.windowSection(),
                  refused ? SettingsSection::permissions : SettingsSection::connection);
    }
}

// Both runs are launches after an update, so the mapping setting alone decides.
TEST(AppDelegateLaunch, HIDRecoveryAfterAnUpdateOnlyWithButtonMapping) {
    for (const bool mapping : {true, false}) {
        DelegateHarness h;
        h.afterUpdate();
        h.prepare([&](auto& s) {
            s.completeOnboarding();
            s.setCustomMappingEnabled(mapping);
        });
        h.launch();
        // The argument is part of the recorded call, so a changed value fails here just as a
        // missing call does.
        EXPECT_EQ(h.model->count("hidRecovery 2000"), mapping ? 1 : 0);
    }
}

// Drives the handler that the delegate installed at launch, as the session would.
TEST(AppDelegateLaunch, SessionEventsReachTheModel) {
    DelegateHarness h;
    h.prepare();
    h.launch();
    // Asserted before the calls below, because calling an empty handler would end the test run
    // instead of failing this test.
    ASSERT_TRUE(h.lifecycle.handler);
    h.lifecycle.handler(voice::SystemAudioLifecycleEvent::systemWillSleep);
    h.lifecycle.handler(voice::SystemAudioLifecycleEvent::screenDidWake);
    h.scheduler.runUntilIdle();
    // The model records events under the same names that the observers_started log line lists.
    EXPECT_EQ(h.model->count("event system_will_sleep"), 1);
    EXPECT_EQ(h.model->count("event screen_did_wake"), 1);
}

// A signal only asks the platform to terminate. The fake records the request without ending
// anything, so the test calls tearDown() itself, as the second half of quitting.
TEST(AppDelegateTermination, SignalQuitsInOrderAndTearDownEndsWithTheObserverLine) {
    DelegateHarness h;
    h.prepare([](auto& s) { s.completeOnboarding(); });
    h.launch();
    ASSERT_TRUE(h.signals.onSignal);
    h.signals.onSignal();
    EXPECT_EQ(h.platform.calls.back(), "terminate");
    h.delegate->tearDown();
    // back() fixes the order: nothing may be asked of the model after "stop", and nothing may be
    // logged after the observers have stopped.
    EXPECT_EQ(h.model->calls.back(), "stop");
    EXPECT_EQ(h.logLines().back(), "SYSTEM AUDIO observers_stopped");
    // Exact counts, so a source that is stopped twice or a second flush fails as well as a missing
    // one.
    EXPECT_EQ(h.signals.cancels, 1);
    EXPECT_EQ(h.lifecycle.stops, 1);
    EXPECT_EQ(h.flushes, 1);
    // A refresh timer left armed could still fire into a graph that is being taken apart.
    EXPECT_FALSE(h.updates->isRefreshTimerArmed());
}

// The requested section applies when the window is built; a window that exists keeps its own. The
// Dock icon shows while the window is open and otherwise follows the preference.
TEST(AppDelegateWindow, SectionOnlyOnCreationAndDockIconRule) {
    DelegateHarness h;
    h.prepare([](auto& s) {
        s.completeOnboarding();
        s.setOpenMainWindowAtLaunch(false);
        s.setShowDockIcon(false);
    });
    h.launch();
    h.delegate->showMainWindow(SettingsSection::permissions);
    EXPECT_EQ(h.windowSection(), SettingsSection::permissions);
    h.delegate->showMainWindow(SettingsSection::connection);
    EXPECT_EQ(h.windowSection(), SettingsSection::permissions);
    // True although the preference is off, because the window is open.
    EXPECT_TRUE(h.platform.policies.back());

    // Set by hand as if both editors were in use, to show that closing the window clears the two
    // flags.
    h.model->macro.editorActive = true;
    h.model->macro.profileEditorActive = true;
    h.delegate->mainWindow()->close();
    EXPECT_FALSE(h.delegate->isSettingsWindowOpen());
    EXPECT_FALSE(h.platform.policies.back());
    EXPECT_FALSE(h.model->macro.editorActive);
    EXPECT_FALSE(h.model->macro.profileEditorActive);

    // Another window closing changes nothing.
    QWidget other;
    h.delegate->mainWindowWillClose(&other);
    EXPECT_FALSE(h.delegate->isSettingsWindowOpen());

    // The window closed above is still kept, so reopening brings back the permissions section it
    // last showed.
    h.delegate->handleReopen();
    EXPECT_EQ(h.windowSection(), SettingsSection::permissions);
    // This also stores the preference, so closing the window now leaves the icon visible.
    h.delegate->setDockIconVisible(true);
    h.delegate->mainWindow()->close();
    EXPECT_TRUE(h.platform.policies.back());
    EXPECT_TRUE(h.settings->showDockIcon());
}

// Follows the whole life of the window: absent at rest, built on demand, kept for a while after
// closing, then destroyed and built again.
TEST(AppDelegateWindow, IsBuiltOnFirstShowAndLetGoAMinuteAfterItCloses) {
    DelegateHarness h;
    h.prepare([](auto& s) {
        s.completeOnboarding();
        s.setOpenMainWindowAtLaunch(false);
    });
    h.launch();
    // Resting in the tray: no window and no page until the user asks for them.
    EXPECT_EQ(h.delegate->mainWindow(), nullptr);
    EXPECT_TRUE(h.pages.made.empty());

    h.delegate->showMainWindow(SettingsSection::connection);
    h.delegate->mainWindow()->rootView()->settingsView()->select(SettingsSection::permissions);
    h.scheduler.runUntilIdle();
    // A QPointer turns null when its object is destroyed, so the test can watch the release
    // without touching a dead window.
    QPointer<MainWindow> first = h.delegate->mainWindow();
    ASSERT_NE(first, nullptr);
    // Remembered so that the rebuilt window can be shown to have made new pages instead of reusing
    // old ones.
    const auto madeWhileOpen = h.pages.made.size();

    // Opened again within the minute: the same window, and closing again starts the minute anew.
    first->close();
    h.scheduler.advance(core::seconds(AppDelegate::kSettingsWindowReleaseDelaySeconds - 1));
    h.delegate->handleReopen();
    EXPECT_EQ(h.delegate->mainWindow(), first.data());
    // A full delay passes with the window open. Had reopening not stopped the first countdown, its
    // last second would have run out here and taken the window away.
    h.scheduler.advance(core::seconds(AppDelegate::kSettingsWindowReleaseDelaySeconds));
    EXPECT_EQ(h.delegate->mainWindow(), first.data());
    first->close();
    // One second short of the delay the window must still exist, and the next second must remove
    // it. Together the two checks pin the moment, counted from the second close.
    h.scheduler.advance(core::seconds(AppDelegate::kSettingsWindowReleaseDelaySeconds - 1));
    EXPECT_FALSE(first.isNull());
    h.scheduler.advance(core::seconds(1));
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(h.delegate->mainWindow(), nullptr);
    EXPECT_FALSE(h.delegate->isSettingsWindowOpen());
    // No timer may be left behind once the window is gone, so an application resting in the tray
    // has no scheduled work to wake for.
    EXPECT_EQ(h.scheduler.pendingCount(), 0u);

    // Built again as it was: the section it showed (the tray asks for the connection, which a
    // kept window would not have followed either), its page made anew over the same stores.
    h.delegate->handleReopen();
    ASSERT_NE(h.delegate->mainWindow(), nullptr);
    EXPECT_EQ(h.windowSection(), SettingsSection::permissions);
    EXPECT_GT(h.pages.made.size(), madeWhileOpen);
    EXPECT_EQ(h.pages.made.back(), SettingsSection::permissions);
    EXPECT_FALSE(h.delegate->mainWindow()->rootView()->showsOnboarding());
}

// Three windows are closed and left past the delay: one with text set by code is released, while
// one with typed text and one showing the onboarding are kept.
TEST(AppDelegateWindow, IsKeptWhileItHoldsTypedTextOrShowsTheOnboarding) {
    const auto delay = core::seconds(AppDelegate::kSettingsWindowReleaseDelaySeconds);
    {
        DelegateHarness h;
        h.prepare([](auto& s) { s.completeOnboarding(); });
        h.launch();
        h.delegate->showMainWindow(SettingsSection::connection);
        QPointer<MainWindow> window = h.delegate->mainWindow();
        ASSERT_NE(window, nullptr);
        // A field of the page that keeps a draft only in itself, as the AI key.
        auto* field = new QLineEdit(window->rootView()->settingsView());
        // setText() leaves isModified() false, so this text does not count as typed and does not
        // hold the window.
        field->setText("set by the page");
        window->close();
        h.scheduler.advance(delay);
        EXPECT_TRUE(window.isNull());

        h.delegate->showMainWindow(SettingsSection::connection);
        // The first window took its field with it, so both pointers have to be set anew before
        // use.
        window = h.delegate->mainWindow();
        field = new QLineEdit(window->rootView()->settingsView());
        // A real key event is needed: it is what makes QLineEdit report itself as modified.
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QCoreApplication::sendEvent(field, &typed);
        ASSERT_TRUE(field->isModified());
        window->close();
        // Three times the delay, so a release that was merely postponed once would still be
        // noticed.
        h.scheduler.advance(delay * 3);
        ASSERT_FALSE(window.isNull());
        EXPECT_EQ(field->text(), "a");
    }
    {
        DelegateHarness h;
        // Without completeOnboarding() the window stays on the onboarding, which is what keeps it
        // here. No text is typed in this part.
        h.prepare();
        h.launch();
        h.delegate->showMainWindow(SettingsSection::connection);
        QPointer<MainWindow> window = h.delegate->mainWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->rootView()->showsOnboarding());
        window->close();
        h.scheduler.advance(delay * 3);
        EXPECT_FALSE(window.isNull());
    }
}

// With no stored frame the window takes its default size and is centred with its assumed
// decorations included.
TEST(AppDelegateWindow, OpensAtItsSizeInTheMiddleOfTheScreen) {
    DelegateHarness h;
    h.prepare();
    h.launch();
    h.delegate->showMainWindow(SettingsSection::connection);
    const auto* window = h.delegate->mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(1020, 772));
    // The content's own minimum, well below the window's size.
    EXPECT_EQ(window->minimumSize(), window->minimumSizeHint());
    EXPECT_LT(window->minimumSize().height(), 772);
    EXPECT_TRUE(isCentred(*window));
}

// The frame stands in the middle of the available area, wholly inside it, also where the window
// is as tall as the area (a laptop screen with a panel at the top or bottom) or taller.
TEST(MainWindowPlacement, TheFrameIsCentredInsideTheAvailableArea) {
    // Margins run left, top, right, bottom. In the first row the framed size is 1022x797, so on
    // 1920x1200 the gaps are 449 and 201 (half of 403, rounded down). Adding the left and top
    // margins gives 450, 221. Where the frame is larger than the area, its top left corner is
    // pinned instead: 32 + 20 = 52 for the row that is too tall.
    const QMargins openbox{1, 20, 1, 5};
    struct Case {
        const char* name;
        QSize size;
        QMargins decorations;
        QRect available;
        QRect placed;
    };
    const std::vector<Case> cases = {
        {"room to spare", {1020, 772}, openbox, {0, 0, 1920, 1200}, {450, 221, 1020, 772}},
        {"panel at the bottom", {1020, 711}, openbox, {0, 0, 1366, 736}, {173, 20, 1020, 711}},
        {"panel at the top", {1020, 711}, openbox, {0, 32, 1366, 736}, {173, 52, 1020, 711}},
        {"assumed decorations",
         {1020, 688},
         MainWindow::kAssumedDecorations,
         {0, 32, 1366, 736},
         {173, 72, 1020, 688}},
        {"taller than the room", {1020, 900}, openbox, {0, 32, 1366, 736}, {173, 52, 1020, 900}},
        {"wider than the room", {1500, 600}, openbox, {0, 32, 1366, 736}, {1, 107, 1500, 600}},
        {"second screen", {683, 600}, openbox, {1920, 32, 1366, 736}, {2261, 107, 683, 600}},
    };
    for (const auto& c : cases) {
        const QRect placed = MainWindow::centredIn(c.size, c.decorations, c.available);
        EXPECT_EQ(placed, c.placed) << c.name;
        // True only when the window with its decorations fits the area in both directions. Rows
        // that are too tall or too wide cannot be contained, so they are checked for position
        // alone.
        if (c.available.size().expandedTo(c.size.grownBy(c.decorations)) == c.available.size()) {
            EXPECT_TRUE(c.available.contains(placed.marginsAdded(c.decorations))) << c.name;
        }
    }
}

TEST(MainWindowPlacement, KeptInsideMovesTheLeastThatPutsTheWindowInside) {
    // The room ends at 1366 on the right and at 52 + 711 = 763 below. A window 696 high can
    // therefore start no lower than 67, and one 1020 wide no further right than 346.
    const QRect room(0, 52, 1366, 711);
    struct Case {
        QRect window;
        QPoint placed;
    };
    const std::vector<Case> cases = {
        {{173, 200, 1020, 500}, {173, 200}},  // inside
        {{173, -18, 1020, 696}, {173, 52}},   // its title bar above the screen
        {{173, 300, 1020, 696}, {173, 67}},   // below the bottom
        {{-300, 100, 1020, 500}, {0, 100}},   // past the left edge
        {{900, 100, 1020, 500}, {346, 100}},  // past the right edge
        {{100, 100, 1500, 900}, {0, 52}},     // larger: its top left corner inside
    };
    for (const auto& c : cases) {
        // The expected rectangle reuses the window's own size, so every row also checks that
        // keptInside() moves and never resizes.
        EXPECT_EQ(MainWindow::keptInside(c.window, room), QRect(c.placed, c.window.size()))
            << c.window.x() << "," << c.window.y();
    }
}

// A frame of an earlier run comes back fitted to the screens there are now, no smaller than the
// window may be; what is no frame leaves the window centred at its own size.
TEST(AppDelegateWindow, FrameOfAnEarlierRunIsRestoredFittedToTheScreens) {
    // The application object must exist before the primary screen is asked for, and the harnesses
    // are only built later, inside the loop.
    farvox::testsupport::testApplication();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const auto at = [](QPoint origin, int width, int height) {
        return std::to_string(origin.x()) + " " + std::to_string(origin.y()) + " " +
               std::to_string(width) + " " + std::to_string(height);
    };
    const QPoint inside = area.topLeft() + QPoint(40, 30);
    struct Case {
        foundation::DefaultsValue stored;
        std::optional<QRect> saved;  // none: centred as without a saved frame
    };
    // The saved column repeats the frame as stored, not the expected result, which is worked out
    // below. Positions are relative to the real screen, so the rows hold for whatever size it has.
    // A 1020x772 frame moved by (1021, 773) up and to the left misses the screen by one pixel.
    const std::vector<Case> cases = {
        {at(inside, 1100, 800), QRect(inside, QSize(1100, 800))},
        {at(area.topLeft() - QPoint(500, 0), 1020, 772),
         QRect(area.topLeft() - QPoint(500, 0), QSize(1020, 772))},
        // Smaller than the window may be: the minimum size wins.
        {at(inside, 300, 200), QRect(inside, QSize(300, 200))},
        // Off every screen: brought onto the primary one.
        {at(area.topRight() + QPoint(4000, 0), 1020, 772),
         QRect(area.topRight() + QPoint(4000, 0), QSize(1020, 772))},
        {at(area.bottomLeft() + QPoint(0, 3000), 1020, 772),
         QRect(area.bottomLeft() + QPoint(0, 3000), QSize(1020, 772))},
        {at(area.topLeft() - QPoint(1021, 773), 1020, 772),
         QRect(area.topLeft() - QPoint(1021, 773), QSize(1020, 772))},
        // Larger than the screen: as large as fits, with room for a title bar above.
        {at(inside, 1020, 3000), QRect(inside, QSize(1020, 3000))},
        // Saved on a far larger display.
        {at(area.topLeft() + QPoint(3000, 1500), 7680, 4320),
         QRect(area.topLeft() + QPoint(3000, 1500), QSize(7680, 4320))},
        // Not a frame.
        {std::string(""), std::nullopt},
        {std::string("garbage"), std::nullopt},
        {std::string("40 30 1100"), std::nullopt},
        {std::string("40 30 1100 800 1"), std::nullopt},
        {std::string("40  30 1100 800"), std::nullopt},
        {std::string(" 40 30 1100 800"), std::nullopt},
        {std::string("40 30 1100 800 "), std::nullopt},
        {std::string("40 30 +1100 800"), std::nullopt},
        {std::string("40 30 0x44C 800"), std::nullopt},
        {std::string("40 30 0 800"), std::nullopt},
        {std::string("40 30 1100 -800"), std::nullopt},
        {std::string("40 30 99999999999 800"), std::nullopt},
        {std::int64_t{40}, std::nullopt},
        {true, std::nullopt},
        {std::vector<std::string>{"40", "30", "1100", "800"}, std::nullopt},
        {foundation::DefaultsData{"40 30 1100 800"}, std::nullopt},
    };
    for (const auto& c : cases) {
        DelegateHarness h;
        h.prepare([](auto& s) { s.completeOnboarding(); });
        // setObject() stores the value with its own type, so the rows with a number, a flag, a
        // list or raw data are kept as such and must not be taken for a frame.
        h.defaults.setObject("window.frame.FarvoxSettings", c.stored);
        // Names the row in failure messages, with "?" where there is no text to show.
        const auto label = h.defaults.stringForKey("window.frame.FarvoxSettings").value_or("?");
        h.launch();
        h.delegate->showMainWindow(SettingsSection::connection);
        const auto* window = h.delegate->mainWindow();
        ASSERT_NE(window, nullptr);
        if (c.saved) {
            // Fitted to the screens, then to the room the screen leaves under a title bar.
            const QRect fitted = WindowFrameAutosave::fittedToScreens(
                *c.saved, WindowFrameAutosave::availableScreenAreas());
            // The fitted size, raised to the minimum in either direction. A saved 300x200
            // therefore opens at the window's minimum size.
            const QSize largest = fitted.size().expandedTo(window->minimumSize());
            // Only an upper limit, because a window that nearly fills the screen may be made
            // smaller to leave room for a title bar.
            EXPECT_LE(window->width(), largest.width()) << label;
            EXPECT_LE(window->height(), largest.height()) << label;
            const auto assumed = MainWindow::kAssumedDecorations;
            // When the fitted height and the assumed decorations fit the screen together, nothing
            // needs shrinking and the size must match exactly.
            if (fitted.height() + assumed.top() + assumed.bottom() <= area.height()) {
                EXPECT_EQ(window->size(), largest) << label;
            }
            // On the screen, give or take the width of the window's frame.
            const QPoint frame = window->geometry().topLeft() - window->frameGeometry().topLeft();
            EXPECT_LE(std::abs(window->x() - fitted.x()), frame.x()) << label;
            EXPECT_GE(window->y() + frame.y(), area.y()) << label;
            EXPECT_LE(window->geometry().bottom(), area.bottom() + frame.y()) << label;
        } else {
            EXPECT_EQ(window->size(), QSize(1020, 772)) << label;
            EXPECT_TRUE(isCentred(*window)) << label;
        }
    }
}

// A frame saved on a far larger display opens within the screen there is now, and stays saved
// as it was until the user moves or resizes the window: the display may come back.
TEST(AppDelegateWindow, AFittedFrameKeepsTheSavedOneUntilTheWindowIsMoved) {
    DelegateHarness h;
    h.prepare([](auto& s) { s.completeOnboarding(); });
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Begins 3000 to the left of the area and 2000 above it, so both the size and the position
    // have to be changed to fit.
    const std::string stored =
        std::to_string(area.x() - 3000) + " " + std::to_string(area.y() - 2000) + " 7680 4320";
    h.defaults.setString("window.frame.FarvoxSettings", stored);
    h.launch();
    auto* window = h.delegate->mainWindow();
    ASSERT_NE(window, nullptr);
    // The minimum size may exceed the screen in one direction, and it wins there.
    const QSize largest = area.size().expandedTo(window->minimumSize());
    EXPECT_LE(window->width(), largest.width());
    EXPECT_LE(window->height(), largest.height());
    EXPECT_TRUE(area.contains(window->geometry().topLeft()));
    // Delivers the window's own move and resize events, then waits two delays. That ends the
    // placing phase and would also let a wrongly scheduled save run.
    QCoreApplication::processEvents();
    h.scheduler.advance(WindowFrameAutosave::kSettleDelay * 2);
    EXPECT_EQ(h.defaults.stringForKey("window.frame.FarvoxSettings"), stored);

    // One pixel is enough to differ from the restored frame, and placing is over, so this counts
    // as a change by the user.
    const QRect moved(window->geometry().topLeft() + QPoint(0, 1), window->size());
    window->setGeometry(moved);
    QCoreApplication::processEvents();
    h.scheduler.advance(WindowFrameAutosave::kSettleDelay);
    EXPECT_EQ(h.defaults.stringForKey("window.frame.FarvoxSettings"),
              WindowFrameAutosave::encode(moved));
}

// With nothing stored there is no restored frame to protect, so the first placement of the window
// is itself saved after the delay.
TEST(AppDelegateWindow, FrameIsSavedOnceMovesSettleAndWhenTheWindowCloses) {
    DelegateHarness h;
    h.prepare([](auto& s) { s.completeOnboarding(); });
    h.launch();
    h.delegate->showMainWindow(SettingsSection::connection);
    auto* window = h.delegate->mainWindow();
    ASSERT_NE(window, nullptr);
    const auto saved = [&] { return h.defaults.stringForKey("window.frame.FarvoxSettings"); };
    // Spells the text out instead of calling encode(), so the stored format is checked
    // independently of the code that writes it.
    const auto text = [](const QRect& r) {
        return std::to_string(r.x()) + " " + std::to_string(r.y()) + " " +
               std::to_string(r.width()) + " " + std::to_string(r.height());
    };
    QCoreApplication::processEvents();
    h.scheduler.advance(WindowFrameAutosave::kSettleDelay);
    EXPECT_EQ(saved(), text(window->geometry()));

    // Geometry in screen coordinates, without the window manager's decorations.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect moved(area.topLeft() + QPoint(12, 34), QSize(1020, 772));
    const QRect resized(moved.topLeft(), QSize(1100, 800));
    const auto before = saved();
    window->setGeometry(moved);
    QCoreApplication::processEvents();
    // The move starts a delay and the resize restarts it halfway. One full delay after the move
    // nothing is saved yet; half a delay later only the last frame is.
    h.scheduler.advance(WindowFrameAutosave::kSettleDelay / 2);
    window->setGeometry(resized);
    QCoreApplication::processEvents();
    h.scheduler.advance(WindowFrameAutosave::kSettleDelay / 2);
    EXPECT_EQ(saved(), before);  // still moving
    h.scheduler.advance(WindowFrameAutosave::kSettleDelay / 2);
    EXPECT_EQ(saved(), text(resized));

    const QRect last(area.topLeft() + QPoint(56, 78), QSize(1100, 800));
    window->setGeometry(last);
    QCoreApplication::processEvents();
    // The scheduler is not advanced after the last move, so the frame can only have been saved by
    // the close.
    window->close();
    EXPECT_EQ(saved(), text(last));
}

// The two activations differ: true pops up the menu and leaves the window unbuilt, while false
// opens the window on the connection page.
TEST(AppDelegateWindow, StatusItemClicks) {
    DelegateHarness h;
    h.prepare([](auto& s) {
        s.completeOnboarding();
        s.setOpenMainWindowAtLaunch(false);
    });
    h.launch();
    // Set before the click so that the first menu row has a known title to compare with.
    h.model->connection = {"common.value.unknown", {}};
    h.statusItem.onActivate(true);
    EXPECT_EQ(h.statusItem.pops, 1);
    EXPECT_EQ(h.statusItem.rows.at(0).title, "Unknown");
    EXPECT_EQ(h.delegate->mainWindow(), nullptr);
    h.statusItem.onActivate(false);
    EXPECT_EQ(h.windowSection(), SettingsSection::connection);
}

// Shift, Alt or Meta held together with Control belongs to another shortcut and must pass through.
// The keypad flag is ignored, as it says where a key sits and not what the user holds.
TEST(AppDelegateWindow, KeyMonitorQuitsAndClosesOnlyOnExactlyControl) {
    DelegateHarness h;
    h.prepare([](auto& s) { s.completeOnboarding(); });
    h.launch();
    auto* window = h.delegate->mainWindow();
    ASSERT_NE(window, nullptr);
    auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        // Calls the filter directly, so its result can be read: true means the key was consumed.
        return h.delegate->eventFilter(window, &event);
    };
    EXPECT_FALSE(press(Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(press(Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_FALSE(press(Qt::Key_W, Qt::ControlModifier | Qt::MetaModifier));
    EXPECT_FALSE(press(Qt::Key_Q, Qt::NoModifier));
    // Checked before the accepted press, since that one records "terminate" itself.
    EXPECT_TRUE(std::find(h.platform.calls.begin(), h.platform.calls.end(), "terminate") ==
                h.platform.calls.end());
    EXPECT_TRUE(press(Qt::Key_Q, Qt::ControlModifier | Qt::KeypadModifier));
    EXPECT_EQ(h.platform.calls.back(), "terminate");
}

// Hiding a HUD that was never shown must not create one, so the call list stays empty until the
// first show.
TEST(AppDelegateWindow, AIHUDIsCreatedOnFirstShow) {
    DelegateHarness h;
    h.prepare();
    h.launch();
    h.model->ai.setHUD(false);
    h.scheduler.runUntilIdle();
    EXPECT_TRUE(h.hudCalls.empty());
    for (bool visible : {true, false, true}) {
        h.model->ai.setHUD(visible);
        // Run after each change, so the three are delivered one by one; set in one go they might
        // be seen only in their final state.
        h.scheduler.runUntilIdle();
    }
    EXPECT_EQ(h.hudCalls, (std::vector<std::string>{"show", "hide", "show"}));
    h.delegate->tearDown();
    // The HUD is visible at this point, and teardown must remove it at once.
    EXPECT_EQ(h.hudCalls.back(), "hideImmediately");
}

// One choice in the tray has to reach the tray menu, the main menu, the AI feature, the macros and
// the model's titles.
TEST(AppDelegateWindow, ChoosingALanguageRebuildsEveryMenu) {
    DelegateHarness h;
    h.prepare([](auto& s) { s.setApplicationLanguage(foundation::AppLanguage::english); });
    h.launch();
    EXPECT_EQ(h.statusItem.rows.back().title, "Quit Farvox");
    // Copied, not referenced, because the command replaces the rows this entry belongs to. The
    // indexes here and below count separators too, so a change to the menu layout shifts them.
    const auto chinese = h.statusItem.rows.at(7).submenu.at(1);
    h.statusItem.onCommand(chinese);
    h.scheduler.runUntilIdle();
    EXPECT_EQ(h.statusItem.rows.back().title, "退出 Farvox");
    // Read again from the new rows: the check mark has to be on the rebuilt entry.
    EXPECT_TRUE(h.statusItem.rows.at(7).submenu.at(1).checked);
    EXPECT_EQ(h.delegate->mainMenu().at(1).title, "文件");
    EXPECT_EQ(h.model->ai.locales.back(), "zh-Hans");
    EXPECT_EQ(h.model->macro.locales.back(), "zh-Hans");
    EXPECT_EQ(h.model->calls.back(), "titles zh-Hans");

    h.statusItem.onCommand(h.statusItem.rows.at(13));  // web site
    EXPECT_EQ(h.platform.calls.back(), "open https://farvox.quobel.com/");
    h.statusItem.onCommand(h.statusItem.rows.at(4));  // reconnect
    EXPECT_EQ(h.model->calls.back(), "reconnect");
    h.statusItem.onCommand(h.statusItem.rows.at(6));  // logs
    EXPECT_EQ(h.platform.calls.back(), "reveal /state/Farvox/runtime.log");
}

// A phone user's tray follows the phone's connection, and "Connect Phone" switches the phone
// remote on and opens the connection page; a web user's starts the stopped relay client.
TEST(AppDelegateWindow, ThePhoneUsersTrayTellsThePhoneAndConnectsIt) {
    DelegateHarness h;
    h.prepare([](auto& s) {
        s.setApplicationLanguage(foundation::AppLanguage::english);
        s.setOnboardingControlMethod(foundation::OnboardingControlMethod::iPhoneApp);
        s.completeOnboarding();
    });
    h.launch();
    // Collects the titles above the first separator, which is the part that describes the
    // connection.
    const auto firstRows = [&] {
        std::vector<std::string> titles;
        for (const auto& row : h.statusItem.rows) {
            if (row.kind == MenuRow::Kind::separator) {
                break;
            }
            titles.push_back(row.title);
        }
        return titles;
    };
    EXPECT_EQ(firstRows(), (std::vector<std::string>{"Phone not connected", "Unknown"}));
    // Two titles and a separator come first, so the command is at index 3. It is asserted because
    // the row is used below.
    ASSERT_EQ(h.statusItem.rows.at(3).command, MenuCommand::connectPhone);
    // Closed first, so that the section checked below proves that the command opened the window.
    h.delegate->mainWindow()->close();
    h.scheduler.runUntilIdle();
    h.statusItem.onCommand(h.statusItem.rows.at(3));
    h.scheduler.runUntilIdle();
    EXPECT_EQ(h.model->count("enablePhoneRemote"), 1);
    EXPECT_EQ(h.windowSection(), SettingsSection::connection);

    // The state is set by hand and then announced, because the menu is brought up to date by the
    // notification and the work it posts.
    h.model->phoneSwitchedOn = true;
    h.model->statusChanged.notify();
    h.scheduler.runUntilIdle();
    EXPECT_EQ(firstRows().front(), "Waiting for the phone to connect");
    h.model->phoneConnected = true;
    h.model->statusChanged.notify();
    h.scheduler.runUntilIdle();
    EXPECT_EQ(firstRows().front(), "Phone connected");
    // Connected: nothing to connect.
    for (const auto& row : h.statusItem.rows) {
        EXPECT_NE(row.command, MenuCommand::connectPhone);
        EXPECT_NE(row.command, MenuCommand::reconnect);
    }

    // Another method chosen: the rows follow it at once.
    h.settings->setOnboardingControlMethod(foundation::OnboardingControlMethod::webRemote);
    h.scheduler.runUntilIdle();
    EXPECT_EQ(firstRows().front(), "Web remote is off");
    h.statusItem.onCommand(h.statusItem.rows.at(3));
    EXPECT_EQ(h.model->count("enableWebRemote"), 1);
    // The client now runs, so choosing the same row again must not start it a second time, nor
    // fall back to a reconnect.
    h.model->web = transports::WebRemoteSessionState::WaitingForPhone{};
    h.statusItem.onCommand(h.statusItem.rows.at(3));
    EXPECT_EQ(h.model->count("enableWebRemote"), 1);
    EXPECT_EQ(h.model->count("reconnect"), 0);
}

// Uses a plain window of its own, so the commands have to find the field through the application's
// focus.
TEST(AppDelegateWindow, EditMenuCommandsReachTheFocusedTextField) {
    DelegateHarness h;
    h.prepare([](auto& s) { s.setApplicationLanguage(foundation::AppLanguage::english); });
    h.launch();
    QWidget window;
    auto* field = new QLineEdit("remote", &window);
    window.show();
    // The window must be active before setFocus() can make the field the application's focus
    // widget, which the commands depend on.
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
    const auto& edit = h.delegate->mainMenu().at(2).submenu;
    // Finds the row by its command, so the order of the menu does not matter, and fails the test
    // when there is none.
    auto command = [&](MenuCommand wanted) {
        for (const auto& row : edit) {
            if (row.command == wanted) {
                h.delegate->performCommand(row);
                return;
            }
        }
        ADD_FAILURE() << "no such row";
    };
    command(MenuCommand::selectAll);
    EXPECT_EQ(field->selectedText(), "remote");
    // Cutting also puts "remote" on the clipboard, which the two pastes below rely on.
    command(MenuCommand::cut);
    EXPECT_EQ(field->text(), "");
    command(MenuCommand::undo);
    EXPECT_EQ(field->text(), "remote");
    command(MenuCommand::redo);
    EXPECT_EQ(field->text(), "");
    command(MenuCommand::paste);
    command(MenuCommand::paste);
    EXPECT_EQ(field->text(), "remoteremote");
    // Selects "rem". After the copy, end(false) drops the selection and moves the cursor to the
    // end, so the paste appends to the text instead of replacing the selection.
    field->setSelection(0, 3);
    command(MenuCommand::copy);
    field->end(false);
    command(MenuCommand::paste);
    EXPECT_EQ(field->text(), "remoteremoterem");
}

// Pages are made when first selected and then kept while the window lives, so a section visited
// twice has one page.
TEST(AppDelegateWindow, SettingsPagesComeFromThePageFactoryOncePerSection) {
    DelegateHarness h;
    h.prepare([](auto& s) {
        s.completeOnboarding();
        s.setOpenMainWindowAtLaunch(false);
        s.setApplicationLanguage(foundation::AppLanguage::english);
    });
    h.launch();
    EXPECT_TRUE(h.pages.made.empty());
    h.delegate->showMainWindow(SettingsSection::permissions);
    auto* view = h.delegate->mainWindow()->rootView()->settingsView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(h.pages.made, std::vector<SettingsSection>{SettingsSection::permissions});
    EXPECT_EQ(view->currentPage()->objectName(), "permissions");

    // Kept to compare pointers later: coming back must give the very same page, with whatever
    // state it holds.
    auto* permissions = view->currentPage();
    view->select(SettingsSection::about);
    EXPECT_EQ(view->currentPage()->objectName(), "about");
    view->select(SettingsSection::permissions);
    EXPECT_EQ(view->currentPage(), permissions);
    EXPECT_EQ(h.pages.made,
              (std::vector<SettingsSection>{SettingsSection::permissions, SettingsSection::about}));

    // A new language reaches every page made so far.
    const int before = h.pages.retranslations;
    h.localization->setLanguage(foundation::AppLanguage::simplifiedChinese);
    h.scheduler.runUntilIdle();
    EXPECT_EQ(h.pages.retranslations - before, 2);
}
