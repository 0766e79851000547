// The application catalog of a Wayland session against a private headless sway, with the test
// window installed as the only desktop entry and the accessibility bus naming the windows'
// processes.
#include "platform/linux/WaylandApplicationCatalog.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/linux/tests/AtspiTestSession.h"
#include "platform/linux/tests/TestDesktopEntries.h"
#include "platform/linux/tests/WaylandTestDesktop.h"

namespace farvox::linux_desktop {
namespace {

using namespace std::chrono_literals;
using testing::AtspiTestSession;
using testing::kTestWindowEntry;
using testing::TestDesktopEntries;
using testing::waitUntil;
using testing::WaylandTestDesktop;

class WaylandApplicationCatalogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!WaylandTestDesktop::available()) {
            GTEST_SKIP() << "sway is not installed";
        }
        if (!testing::X11TestDesktop::available()) {
            GTEST_SKIP() << "no DISPLAY: not a graphical test session";
        }
        auto& session = AtspiTestSession::shared();
        ASSERT_EQ(session.error(), "");
        desktop_.emplace();
        ASSERT_EQ(desktop_->error(), "");
        entries_.emplace(session.display());
        // What GIO starts runs on the compositor and shows itself on the accessibility bus.
        ::setenv("QT_QPA_PLATFORM", "wayland", 1);
        ::setenv("WAYLAND_DISPLAY", desktop_->display().c_str(), 1);
        ::setenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1", 1);
        ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        windows_ = makeWaylandWindowSystem(
            {desktop_->display(), "", [] { return readAtspiActiveWindow(); }});
        ASSERT_TRUE(windows_->listsToplevels());
        catalog_ = makeWaylandApplicationCatalog(*windows_, "com.quobel.Farvox",
                                                 [this](const std::string& desktopId) {
                                                     tokensAskedFor_.push_back(desktopId);
                                                     return std::optional<std::string>("token-1");
                                                 });
    }
    void TearDown() override {
        for (const auto* name :
             {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "QT_WAYLAND_DISABLE_WINDOWDECORATION",
              "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"}) {
            ::unsetenv(name);
        }
    }

    static desktop::OpenApplicationResult open(desktop::ApplicationCatalog& catalog,
                                               const std::string& desktopId) {
        std::promise<desktop::OpenApplicationResult> promise;
        catalog.open(desktopId, [&](desktop::OpenApplicationResult result) {
            promise.set_value(std::move(result));
        });
        auto future = promise.get_future();
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        return future.get();
    }

    static bool frontmostIs(desktop::ApplicationCatalog& catalog,
                            const desktop::RunningApplication& expected) {
        return waitUntil([&] { return catalog.frontmostApplication() == expected; });
    }

    std::optional<WaylandTestDesktop> desktop_;
    std::optional<TestDesktopEntries> entries_;
    std::unique_ptr<WaylandWindowSystem> windows_;
    std::unique_ptr<desktop::ApplicationCatalog> catalog_;
    std::vector<std::string> tokensAskedFor_;
};

TEST_F(WaylandApplicationCatalogTest, OpensAnEntryOnceAndBringsItsWindowBackToTheFront) {
    const auto first = open(*catalog_, kTestWindowEntry);
    ASSERT_FALSE(first.error) << first.error->message;
    ASSERT_TRUE(first.processId);
    EXPECT_EQ(tokensAskedFor_, std::vector<std::string>{kTestWindowEntry});
    // The window's app-id is the program's name, which the entry declares as its window class.
    const desktop::RunningApplication launched{*first.processId, std::string(kTestWindowEntry)};
    ASSERT_TRUE(frontmostIs(*catalog_, launched));
    // The window shows, so the program runs with the environment it was started with.
    std::ifstream environ("/proc/" + std::to_string(*first.processId) + "/environ");
    std::vector<std::string> variables;
    for (std::string variable; std::getline(environ, variable, '\0');) {
        variables.push_back(variable);
    }
    EXPECT_NE(std::find(variables.begin(), variables.end(), "XDG_ACTIVATION_TOKEN=token-1"),
              variables.end());
    EXPECT_EQ(catalog_->runningApplication(*first.processId), launched);

    // Another window takes the front; opening the entry again raises its window, starting nothing.
    auto& other = desktop_->openWindow({"--app-id", "org.farvox.Other", "--window-title", "Other"},
                                       {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}});
    const auto otherReady = other.waitUntilReady();
    ASSERT_TRUE(otherReady);
    ASSERT_TRUE(
        frontmostIs(*catalog_, desktop::RunningApplication{otherReady->pid, "org.farvox.Other"}));
    const auto second = open(*catalog_, kTestWindowEntry);
    EXPECT_FALSE(second.error);
    EXPECT_EQ(second.processId, first.processId);
    EXPECT_TRUE(frontmostIs(*catalog_, launched));
    EXPECT_EQ(entries_->testWindowProcesses(), std::vector<std::int32_t>{*first.processId});
    EXPECT_EQ(tokensAskedFor_.size(), 1u);

    // A catalog that did not start it finds the process by the entry GIO launched it from (and
    // the other window too, which runs the entry's program).
    const auto fresh = makeWaylandApplicationCatalog(*windows_, "com.quobel.Farvox");
    const auto running = fresh->runningApplications(kTestWindowEntry);
    EXPECT_NE(std::find(running.begin(), running.end(), launched), running.end());
    EXPECT_EQ(fresh->runningApplication(*first.processId), launched);
    EXPECT_EQ(fresh->frontmostApplication(), launched);
}

// Processes of the same entry that this catalog did not start and that run on another
// compositor, or name none, started before ours (so with lower process IDs): opening the entry
// again answers the instance it started, and the other compositor's is not this desktop's.
TEST_F(WaylandApplicationCatalogTest, TheInstanceItStartedIsOursNotAStrangersOfTheSameEntry) {
    const std::string elsewhere = entries_->folder() + "/elsewhere/wayland-1";
    std::vector<std::unique_ptr<testing::TestWindow>> strangers;
    std::vector<std::int32_t> strangerIds;
    for (const auto& socket : {QString::fromStdString(elsewhere), QString()}) {
        strangers.push_back(std::make_unique<testing::TestWindow>(
            std::string(), QStringList{},
            std::vector<std::pair<QString, QString>>{{"QT_QPA_PLATFORM", "offscreen"},
                                                     {"WAYLAND_DISPLAY", socket}}));
        const auto ready = strangers.back()->waitUntilReady();
        ASSERT_TRUE(ready) << "the stranger never ran";
        strangerIds.push_back(ready->pid);
    }

    const auto first = open(*catalog_, kTestWindowEntry);
    ASSERT_FALSE(first.error) << first.error->message;
    ASSERT_TRUE(first.processId);
    ASSERT_LT(strangerIds.back(), *first.processId);
    const desktop::RunningApplication launched{*first.processId, std::string(kTestWindowEntry)};
    ASSERT_TRUE(frontmostIs(*catalog_, launched));
    const auto second = open(*catalog_, kTestWindowEntry);
    EXPECT_FALSE(second.error);
    EXPECT_EQ(second.processId, first.processId);
    EXPECT_EQ(tokensAskedFor_.size(), 1u) << "nothing else was started";

    // Listed, the other compositor's instance is not; the one that names no compositor may be
    // ours, so it is, after the instance that was started here.
    const auto running = catalog_->runningApplications(kTestWindowEntry);
    ASSERT_FALSE(running.empty());
    EXPECT_EQ(running.front(), launched);
    const auto listed = [&](std::int32_t processId) {
        return std::find(running.begin(), running.end(),
                         desktop::RunningApplication{processId, std::string(kTestWindowEntry)}) !=
               running.end();
    };
    EXPECT_FALSE(listed(strangerIds[0]));
    EXPECT_TRUE(listed(strangerIds[1]));
}

// Windows that are not on the accessibility bus (terminals, browsers, programs without
// accessibility): the app-id names the application, the catalog's processes its process.
TEST_F(WaylandApplicationCatalogTest,
       TheWindowInFrontNamesItsApplicationWithoutTheAccessibilityBus) {
    const auto windows = makeWaylandWindowSystem({desktop_->display(), "", {}});
    ASSERT_TRUE(windows->listsToplevels());
    const auto catalog = makeWaylandApplicationCatalog(*windows, "com.quobel.Farvox");
    const auto started = open(*catalog, kTestWindowEntry);
    ASSERT_FALSE(started.error) << started.error->message;
    ASSERT_TRUE(started.processId);
    const desktop::RunningApplication launched{*started.processId, std::string(kTestWindowEntry)};
    ASSERT_TRUE(frontmostIs(*catalog, launched));
    // A catalog that did not start it finds its process on this compositor.
    EXPECT_EQ(makeWaylandApplicationCatalog(*windows, "com.quobel.Farvox")->frontmostApplication(),
              launched);

    // An app-id that names no installed entry is the application's name, with no process.
    auto& other = desktop_->openWindow({"--app-id", "org.farvox.Unlisted"});
    ASSERT_TRUE(other.waitUntilReady());
    EXPECT_TRUE(frontmostIs(
        *catalog, desktop::RunningApplication{std::nullopt, std::string("org.farvox.Unlisted")}));

    // Back to the first, whose process this catalog already knew.
    ASSERT_TRUE(desktop_->command("[app_id=\"platform_linux_test_window\"] focus"));
    EXPECT_TRUE(frontmostIs(*catalog, launched));
    // Gone, the window takes its process along.
    ::kill(*started.processId, SIGKILL);
    EXPECT_TRUE(frontmostIs(
        *catalog, desktop::RunningApplication{std::nullopt, std::string("org.farvox.Unlisted")}));
}

// Two instances of one entry, neither window on the accessibility bus: the front window's process
// is unknown rather than the other instance's. A window seen while the entry ran alone keeps its
// process; once one instance is gone, the other's is known again.
TEST_F(WaylandApplicationCatalogTest, TwoInstancesOfAnEntryLeaveTheFrontWindowsProcessUnknown) {
    const auto windows = makeWaylandWindowSystem({desktop_->display(), "", {}});
    ASSERT_TRUE(windows->listsToplevels());
    const auto catalog = makeWaylandApplicationCatalog(*windows, "com.quobel.Farvox");
    const desktop::RunningApplication unknown{std::nullopt, std::string(kTestWindowEntry)};

    auto& first = desktop_->openWindow({"--window-title", "One"});
    const auto firstReady = first.waitUntilReady();
    ASSERT_TRUE(firstReady);
    const desktop::RunningApplication alone{firstReady->pid, std::string(kTestWindowEntry)};
    ASSERT_TRUE(frontmostIs(*catalog, alone));

    auto& second = desktop_->openWindow({"--window-title", "Two"});
    ASSERT_TRUE(second.waitUntilReady());
    EXPECT_TRUE(frontmostIs(*catalog, unknown));
    const auto late = makeWaylandApplicationCatalog(*windows, "com.quobel.Farvox");
    auto listed = windows->toplevels();
    ASSERT_EQ(listed.size(), 2u);
    std::sort(listed.begin(), listed.end(),
              [](const auto& a, const auto& b) { return a.title > b.title; });
    for (const auto& toplevel : listed) {
        SCOPED_TRACE(toplevel.title);
        ASSERT_TRUE(windows->activateWindow(toplevel.window));
        ASSERT_TRUE(waitUntil([&] {
            const auto front = windows->frontmostWindow();
            return front && front->window == toplevel.window;
        }));
        EXPECT_EQ(catalog->frontmostApplication(), toplevel.title == "One" ? alone : unknown);
        EXPECT_EQ(late->frontmostApplication(), unknown);
    }

    desktop_->closeWindow(second);
    EXPECT_TRUE(frontmostIs(*late, alone));
}

// A program of the entry that runs on this compositor without a window it lists (one that shows
// itself in the tray alone) is left as it is: opening the entry starts no second one.
TEST_F(WaylandApplicationCatalogTest, AnInstanceWithoutAWindowIsNotStartedAgain) {
    testing::TestWindow windowless(
        std::string(), QStringList{},
        std::vector<std::pair<QString, QString>>{
            {"QT_QPA_PLATFORM", "offscreen"},
            {"WAYLAND_DISPLAY", QString::fromStdString(desktop_->display())}});
    const auto ready = windowless.waitUntilReady();
    ASSERT_TRUE(ready) << "the windowless instance never ran";
    ASSERT_TRUE(windows_->toplevels().empty());

    const auto result = open(*catalog_, kTestWindowEntry);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.processId, ready->pid);
    EXPECT_TRUE(tokensAskedFor_.empty());
    EXPECT_TRUE(entries_->testWindowProcesses().empty()) << "a second instance was started";
    EXPECT_TRUE(windows_->toplevels().empty());
}

TEST_F(WaylandApplicationCatalogTest, OpeningAnEntryThatIsNotInstalledRunsNothing) {
    const std::string marker = entries_->folder() + "/ran";
    const std::string stray = entries_->folder() + "/stray.desktop";
    std::ofstream(stray) << "[Desktop Entry]\nType=Application\nName=Stray\nExec=touch " + marker +
                                "\n";
    for (const auto& id : std::vector<std::string>{"stray", stray, entries_->folder() + "/stray"}) {
        const auto result = open(*catalog_, id);
        ASSERT_TRUE(result.error) << id;
        EXPECT_EQ(result.error->domain, "farvox.applications");
        EXPECT_FALSE(result.processId);
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_TRUE(catalog_->runningApplications("stray").empty());
    EXPECT_TRUE(tokensAskedFor_.empty());
}

}  // namespace
}  // namespace farvox::linux_desktop
