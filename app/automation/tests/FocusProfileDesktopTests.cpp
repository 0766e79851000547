// Learned focus profiles against a real application: a Qt test window exposes its inputs over
// AT-SPI on a private session and accessibility bus, under openbox on a private X display, and
// is known by its desktop entry.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

#include "macro-platform/AccessibilityFocusController.h"
#include "macro-platform/FocusProfileService.h"
#include "platform/core/Clock.h"
#include "platform/core/ManualScheduler.h"
#include "platform/fake/FakeApplicationCatalog.h"
#include "platform/fake/FakeWindowSystem.h"
#include "platform/linux/AtspiAccessibilityReader.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/GioApplicationCatalog.h"
#include "platform/linux/tests/AtspiTestSession.h"
#include "platform/linux/tests/TestDesktopEntries.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::macro {
namespace {

using testing::AtspiTestSession;
using testing::kTestWindowEntry;
using testing::TestDesktopEntries;
using testing::TestWindow;
using testing::waitUntil;
using testing::X11TestDesktop;
using Reason = FocusProfileInvalidationReason;
using namespace std::chrono_literals;

// Learns focus profiles from a live window, stores them and uses them to find the same input
// again. SetUp joins the AT-SPI reader, the application catalog and the window system in a
// controller, and puts the service over that controller and a store in a scratch folder. Tests
// first call openWindow, which waits until the focused input is visible to the reader, then move
// the focus, learn or test a profile and compare the result with the store and with the window's
// own report. The accessibility session is shared between tests, while the other members are new
// for each one.
class FocusProfileDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!X11TestDesktop::available()) {
            GTEST_SKIP() << "no DISPLAY: not a graphical test session";
        }
        auto& session = AtspiTestSession::shared();
        ASSERT_EQ(session.error(), "");
        entries_.emplace(session.display());
        reader_ = linux_desktop::makeAtspiAccessibilityReader();
        ASSERT_TRUE(reader_->isAvailable());
        windows_ = linux_desktop::makeEwmhWindowSystem(session.display());
        ASSERT_TRUE(windows_);
        applications_ = linux_desktop::makeGioApplicationCatalog(*windows_, "com.quobel.Farvox",
                                                                 session.display());
        controller_.emplace(*reader_, *applications_, *windows_, core::SystemClock::shared());
        service_.emplace(store_, *controller_, core::SystemClock::shared());
    }

    // Opens the test window and waits until its focused input is known over AT-SPI.
    void openWindow(QStringList arguments, const std::string& focused = "Message") {
        arguments.prepend("--form");
        // The new window is opened before the old value of window_ is destroyed, so a test that
        // needs the old one gone first has to reset window_ itself.
        window_ = AtspiTestSession::shared().openWindow(arguments);
        const auto ready = window_->waitUntilReady();
        ASSERT_TRUE(ready) << "the test window never became active";
        processId_ = ready->pid;
        ASSERT_TRUE(waitUntil([&] { return focusedName() == focused; }, 10s))
            << "the focus never reached the accessibility bus";
    }

    std::string focusedName() {
        const auto focused = reader_->readFocusedElement();
        // No focus gives an empty name, which matches none of the inputs the tests wait for.
        return focused ? focused->title : "";
    }

    // The first element of the test window with this name, breadth first.
    desktop::AccessibleNode findByName(const std::string& name) {
        std::vector<desktop::AccessibleNode> queue{reader_->application(processId_)};
        // An index is used because the insert below can move the vector's storage. The limit of
        // 1000 visited elements ends the walk even if the tree is huge or leads back into itself.
        for (std::size_t index = 0; index < queue.size() && index < 1000; ++index) {
            const auto labels = reader_->labels(queue[index]);
            // The root can be null when the application is not found, and labels can be missing,
            // so both are checked before the name is read.
            if (queue[index] && labels && labels->name == name) {
                return queue[index];
            }
            const auto children = reader_->children(queue[index]);
            queue.insert(queue.end(), children.begin(), children.end());
        }
        return nullptr;
    }

    // Moves the focus to the named input as the user would, and waits until the window says so.
    void moveFocusTo(const std::string& name) {
        const auto input = findByName(name);
        ASSERT_TRUE(input) << name;
        ASSERT_TRUE(reader_->setFocus(input));
        // The window's own report shows that the focus really moved. The wait after it covers the
        // bus, where the change can arrive later and from where the learning reads it.
        ASSERT_TRUE(windowFocusIs(name));
        ASSERT_TRUE(waitUntil([&] { return focusedName() == name; }));
    }

    // Whether the window's own focus widget is the named one, last it said.
    bool windowFocusIs(const std::string& name) {
        // Only the last "focus " line counts. An earlier line with the same name would be out of
        // date once the focus has moved on.
        return window_->waitForLines([&](const std::vector<std::string>&) {
            const auto said = window_->lines("focus ");
            return !said.empty() && said.back() == "focus " + name;
        });
    }

    FocusLearningError learningError() {
        try {
            service_->learn("test.input", "Input", kTestWindowEntry);
        } catch (const FocusLearningError& error) {
            return error;
        }
        // Reached only when nothing was thrown. The failure is recorded here, and the value
        // returned merely satisfies the return type.
        ADD_FAILURE() << "learning succeeded";
        return FocusLearningError::noFocusedElement();
    }

    std::optional<TestDesktopEntries> entries_;
    std::unique_ptr<desktop::AccessibilityReader> reader_;
    std::unique_ptr<desktop::WindowSystem> windows_;
    std::unique_ptr<desktop::ApplicationCatalog> applications_;
    testsupport::ScratchFolder folder_;
    // Built from folder_, so it must stay declared after it. In the same way service_ and
    // controller_ come after the objects they were built from and are destroyed before them.
    LocalAutomationProfileStore store_{folder_.path()};
    std::optional<AccessibilityFocusController> controller_;
    std::optional<FocusProfileService> service_;
    std::unique_ptr<TestWindow> window_;
    std::int32_t processId_ = 0;
};

TEST_F(FocusProfileDesktopTest, LearnsAFieldAndFocusesItAgainAfterTheWindowIsRebuilt) {
    openWindow({});
    const auto learned = service_->learn("test.message", "Message", kTestWindowEntry);
    // Read back from the store to show that learn saved the profile, and not only returned it.
    const auto stored = store_.focusProfile("test.message");
    EXPECT_EQ(stored.target, learned.target);
    EXPECT_EQ(stored.revision, 1);
    const auto& target = learned.target;
    EXPECT_EQ(target.role, "AXTextField");
    EXPECT_EQ(target.title, "Message");
    EXPECT_EQ(target.windowTitle, "Farvox test window");
    // The window's labels: its title and the names the toolkit gives it.
    EXPECT_EQ(target.context.rfind("Farvox test window", 0), 0u) << target.context;
    // The frame is optional and the next lines dereference it, so the test has to stop here if it
    // is missing.
    ASSERT_TRUE(target.normalizedFrame);
    EXPECT_GT(target.normalizedFrame->x, 0);
    EXPECT_GT(target.normalizedFrame->y, 0);
    EXPECT_GT(target.normalizedFrame->width, 0.5);
    EXPECT_LT(target.normalizedFrame->height, 0.5);

    for (const char* round : {"same window", "rebuilt window"}) {
        if (std::string(round) == "rebuilt window") {
            // The old window goes first, so the profile has to be matched against newly made
            // elements and cannot succeed on the ones it was learned from.
            window_.reset();
            openWindow({});
        }
        // A new window starts with the focus on Message. Moving it away first means that a success
        // must come from the profile.
        moveFocusTo("Subject");
        const auto result = service_->test("test.message", true);
        EXPECT_TRUE(result.isSuccessful) << round;
        EXPECT_TRUE(windowFocusIs("Message")) << round;
        // Loaded again in each round, because the outcome of a test is written to the stored
        // profile and the copy from above does not change.
        const auto stored = store_.focusProfile("test.message");
        ASSERT_TRUE(stored.lastTest) << round;
        EXPECT_EQ(stored.lastTest->status, FocusProfileTestStatus::succeeded) << round;
        EXPECT_EQ(stored.lastTest->bestScore, result.bestScore) << round;
    }

    window_.reset();
    // The catalog can list the application for a moment after its window is destroyed. Testing
    // before the list is empty could give another reason than applicationNotRunning.
    ASSERT_TRUE(
        waitUntil([&] { return applications_->runningApplications(kTestWindowEntry).empty(); }));
    // The score is empty because there was no application in which to look for candidates.
    EXPECT_EQ(service_->test("test.message", true),
              (FocusOperationResult{false, Reason::applicationNotRunning, std::nullopt}));
}

TEST_F(FocusProfileDesktopTest, RefusesAPasswordFieldAndAFieldOfASettingsWindow) {
    openWindow({});
    moveFocusTo("Password");
    EXPECT_EQ(learningError(), FocusLearningError::unsupportedFocusedRole("AXSecureTextField"));
    // Moved out of window_ so that the first window stays open until the test ends, instead of
    // being destroyed when the second is assigned.
    const auto first = std::move(window_);
    // The focus is on the ordinary Message field, which can be learned in a window with the
    // default title. The title Settings is therefore what makes the difference.
    openWindow({"--window-title", "Settings"});
    EXPECT_EQ(learningError(), FocusLearningError::sensitiveTargetRejected());
    EXPECT_TRUE(store_.listFocusProfiles().empty());
}

// An application that shows its window before it knows who listens on the accessibility bus
// never announces the focus it gives then. The reader finds that focus on the bus, also while its
// last focus event still names a field of a window that is gone.
TEST_F(FocusProfileDesktopTest, AFocusTheApplicationNeverAnnouncedIsFoundOnTheBus) {
    for (const char* round : {"first window", "after a window that is gone"}) {
        // The same reader_ serves both rounds, so what it last heard from the window opened and
        // destroyed here is still with it when the next one opens.
        if (std::string(round) != "first window") {
            openWindow({});
            window_.reset();
        }
        openWindow({"--unannounced-focus"});
        const auto labels = reader_->labels(reader_->focusedElement());
        EXPECT_EQ(labels ? labels->name : "", "Message") << round;
        EXPECT_EQ(service_->learn("test.message", "Message", kTestWindowEntry).target.title,
                  "Message")
            << round;
        window_.reset();
    }
}

TEST_F(FocusProfileDesktopTest, ASearchEndsSoonWhenTheApplicationStopsAnswering) {
    openWindow({});
    service_->learn("test.message", "Message", kTestWindowEntry);
    // A stopped process still exists and keeps its connections, but answers nothing. It therefore
    // still counts as running, and the search fails with noCandidateMatched instead of
    // applicationNotRunning. SIGCONT at the end lets it run again before the fixture destroys the
    // window.
    ASSERT_EQ(::kill(processId_, SIGSTOP), 0);
    const auto started = std::chrono::steady_clock::now();
    // Calls the controller directly, so the time measured is that of the search alone, without the
    // service around it.
    const auto result = controller_->focus(store_.focusProfile("test.message"), false);
    const auto searched = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result, (FocusOperationResult{false, Reason::noCandidateMatched, std::nullopt}));
    EXPECT_LT(searched, 3s) << "one unanswered call ends the search";

    // Timed on its own, because the process is still stopped: the call it left unanswered must not
    // hold up the reader's next one.
    const auto next = std::chrono::steady_clock::now();
    EXPECT_TRUE(reader_->isAvailable());
    EXPECT_LT(std::chrono::steady_clock::now() - next, 1s) << "the next call is served at once";
    ::kill(processId_, SIGCONT);
}

// Without the desktop's accessibility nothing is learned. This process never starts the
// accessibility session: its session bus does not exist.
TEST(FocusProfileWithoutAccessibility, LearningIsRefused) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/farvox-bus", 1);
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    core::ManualScheduler scheduler;
    fake::FakeApplicationCatalog applications(scheduler);
    fake::FakeWindowSystem windows;
    // Made only after both variables have been changed, so it cannot pick up the addresses of a
    // working bus from the environment.
    const auto reader = linux_desktop::makeAtspiAccessibilityReader();
    AccessibilityFocusController controller(*reader, applications, windows, scheduler);
    EXPECT_FALSE(controller.isAccessibilityTrusted());
    EXPECT_EQ(
        [&] {
            try {
                controller.learnFocusedTarget("test.message", "Message", kTestWindowEntry);
            } catch (const FocusLearningError& error) {
                return error;
            }
            return FocusLearningError::noFocusedElement();
        }(),
        FocusLearningError::accessibilityPermissionDenied());
}

}  // namespace
}  // namespace farvox::macro
