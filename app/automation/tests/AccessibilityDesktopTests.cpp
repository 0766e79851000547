// The text finder and the recorded targets against real applications: a Qt test window exposes
// its inputs over AT-SPI on a private session and accessibility bus, under openbox on a private
// X display.
#include <gtest/gtest.h>

#include "app/automation/FocusTargetFinder.h"
#include "platform/core/Clock.h"
#include "platform/core/MemoryLogger.h"
#include "platform/linux/AtspiAccessibilityReader.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/XcbKeyEventPoster.h"
#include "platform/linux/tests/AtspiTestSession.h"

namespace farvox::automation {
namespace {

using testing::AtspiTestSession;
using testing::TestWindow;
using testing::waitUntil;
using testing::X11TestDesktop;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

// The identity reported for the test window's process; it returns as `bundle=` in the expected log
// lines.
const std::string kIdentity = "org.farvox.TestWindow";

// Connects the real reader, key poster and window system to the finder and the recorded targets.
// The parts are optionals and pointers because they can be built only once SetUp has the session.
// Members are destroyed in reverse order of declaration, so the window and the finders go before
// the reader, the poster and the logger they were built from.
class AccessibilityDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so a machine without a display
        // reports a skip and not a failure.
        if (!X11TestDesktop::available()) {
            GTEST_SKIP() << "no DISPLAY: not a graphical test session";
        }
        auto& session = AtspiTestSession::shared();
        ASSERT_EQ(session.error(), "");
        reader_ = linux_desktop::makeAtspiAccessibilityReader();
        ASSERT_TRUE(reader_->isAvailable());
        poster_ =
            linux_desktop::makeXcbKeyEventPoster(core::SystemClock::shared(), session.display());
        windows_ = linux_desktop::makeEwmhWindowSystem(session.display());
        ASSERT_TRUE(poster_ && windows_);
        injector_.emplace(*poster_, *windows_, table_);
        // The lambda reads ready_.pid when it is called, not when it is created, so it can be
        // installed before openWindow fills ready_. Any other process has no identity.
        finder_.emplace(*reader_, logger_, [this](std::int32_t processId) {
            return processId == ready_.pid ? std::optional(kIdentity) : std::nullopt;
        });
        targets_.emplace(*finder_, *injector_);
    }

    // Opens the test window and waits until its tree is on the accessibility bus.
    void openWindow(const QStringList& arguments) {
        window_ = AtspiTestSession::shared().openWindow(arguments);
        const auto ready = window_->waitUntilReady();
        ASSERT_TRUE(ready) << "the test window never became active";
        ready_ = *ready;
        // An active window is not enough: its tree reaches the bus separately, and a scan made
        // before that would find no windows.
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto app = reader_->application(ready_.pid);
                return app && !finder_->applicationWindows(app).empty();
            },
            10s))
            << "the test window's tree never reached the accessibility bus";
    }

    // Gives an empty string when no labels can be read, so a waiting test simply polls again.
    std::string focusedName() {
        const auto labels = reader_->labels(reader_->focusedElement());
        return labels ? labels->name : "";
    }

    // The first element of the application with this name, breadth first.
    desktop::AccessibleNode findByName(const std::string& name) {
        std::vector<desktop::AccessibleNode> queue{reader_->application(ready_.pid)};
        // Indexing stays valid when the insert below reallocates the vector, where an iterator
        // would not. The limit of 1000 visited elements ends the search even if the tree is huge
        // or loops back on itself.
        for (std::size_t index = 0; index < queue.size() && index < 1000; ++index) {
            const auto labels = reader_->labels(queue[index]);
            if (labels && labels->name == name) {
                return queue[index];
            }
            const auto children = reader_->children(queue[index]);
            queue.insert(queue.end(), children.begin(), children.end());
        }
        return nullptr;
    }

    // Keeps the order in which the windows and their elements are walked; the tests rely on the
    // message input coming before Search.
    std::vector<TextCandidateElement> candidates() {
        std::vector<TextCandidateElement> found;
        for (const auto& window : finder_->applicationWindows(reader_->application(ready_.pid))) {
            const auto more = finder_->collectTextCandidates(window);
            found.insert(found.end(), more.begin(), more.end());
        }
        return found;
    }

    KeyTable table_;
    core::MemoryLogger logger_;
    std::unique_ptr<desktop::AccessibilityReader> reader_;
    std::unique_ptr<desktop::KeyEventPoster> poster_;
    std::unique_ptr<desktop::WindowSystem> windows_;
    std::optional<KeyboardInjector> injector_;
    std::optional<AccessibilityTextFinder> finder_;
    std::optional<FocusTargetFinder> targets_;
    std::unique_ptr<TestWindow> window_;
    TestWindow::Ready ready_;
};

TEST_F(AccessibilityDesktopTest, FocusesTheMessageInputAndTypedTextReadsBack) {
    openWindow({"--inputs"});
    // Search has the focus at the start, so the later change to the message input shows that the
    // finder moved it.
    ASSERT_TRUE(waitUntil([&] { return focusedName() == "Search"; }));
    Strings names;
    for (const auto& [element, candidate] : candidates()) {
        names.push_back(candidate.title + " " + candidate.role);
    }
    EXPECT_EQ(names, (Strings{"message input AXTextArea", "Search AXTextField"}))
        << "the password field is never a candidate";
    // Finding the password field by name shows that it is in the tree, so its absence from the
    // candidates comes from being left out and not from being unreadable.
    const auto password = findByName("Password");
    ASSERT_TRUE(password);
    EXPECT_EQ(reader_->role(password), desktop::AccessibleRole::passwordText);

    EXPECT_TRUE(finder_->focusBestTextInput(ready_.pid, true));
    // The focus change shows up with a delay. Keys posted before it could land in the Search
    // field.
    ASSERT_TRUE(waitUntil([&] { return focusedName() == "message input"; }));
    // A press and a release for each letter of "hi". These are not the virtual key codes of the
    // picker's grids, where 35 is P and 23 is 5.
    const std::vector<desktop::KeyEvent> keys{{35, true}, {35, false}, {23, true}, {23, false}};
    ASSERT_TRUE(poster_->postKeys(keys));
    const auto input = reader_->focusedElement();
    EXPECT_TRUE(waitUntil([&] { return reader_->text(input) == "hi"; }));
    // Two typed characters leave the caret at offset 2, with nothing selected.
    EXPECT_EQ(reader_->caretOffset(input), 2);
    EXPECT_EQ(reader_->selection(input), std::nullopt);
    // The scan was asked to log, yet a scan that focuses an input is expected to write nothing.
    EXPECT_TRUE(logger_.messages().empty());
}

// Compares two ways of reading the same elements: the values that the candidate walk gathered, and
// direct questions to each element afterwards. Both must agree on role, name, placeholder, enabled
// state and frame.
TEST_F(AccessibilityDesktopTest, ACrowdedWindowIsReadAsItsElementsDescribeThemselves) {
    openWindow({"--crowded"});
    const auto found = candidates();
    Strings names;
    for (const auto& [element, candidate] : found) {
        names.push_back(candidate.title + " " + candidate.role);
        // What the walk read ahead is used up: these reads ask the elements themselves.
        const auto role = reader_->role(element);
        const auto labels = reader_->labels(element);
        const auto states = reader_->states(element);
        ASSERT_TRUE(role && labels && states);
        EXPECT_EQ(roleName(*role), candidate.role);
        EXPECT_EQ(labels->name, candidate.title);
        EXPECT_EQ(labels->placeholder, candidate.placeholder);
        EXPECT_EQ(states->enabled, candidate.enabled);
        EXPECT_EQ(reader_->frame(element), candidate.frame);
        // Two missing frames would also compare equal above, so this checks that there is one.
        EXPECT_TRUE(candidate.frame);
    }
    EXPECT_EQ(names, (Strings{"message input AXTextArea", "Search AXTextField"}));
    EXPECT_TRUE(finder_->focusBestTextInput(ready_.pid, true));
    EXPECT_TRUE(waitUntil([&] { return focusedName() == "message input"; }));
    EXPECT_TRUE(logger_.messages().empty());
}

TEST_F(AccessibilityDesktopTest, AWindowWithoutInputsLogsOneScanLine) {
    openWindow({});
    EXPECT_TRUE(finder_->enableEnhancedAccessibility(ready_.pid, kIdentity, 0));
    EXPECT_FALSE(finder_->focusBestTextInput(ready_.pid, true));
    // The whole list is compared, so both the order and the absence of further lines matter.
    // `windows=1` with `candidates=0` shows that the window was scanned and simply held no input.
    EXPECT_EQ(
        logger_.messages(),
        (Strings{"APP FOCUS manual_accessibility bundle=" + kIdentity + " attempt=0 result=success",
                 "APP FOCUS scan bundle=" + kIdentity +
                     " windows=1 candidates=0 eligible=0 excluded_sensitive=0"}));
}

TEST_F(AccessibilityDesktopTest, ARecordedTargetIsFocusedAgainAfterTheFocusMoved) {
    openWindow({"--inputs"});
    ASSERT_TRUE(finder_->focusBestTextInput(ready_.pid, false));
    // The capture below records whatever has the focus at that moment, so the change must have
    // arrived first.
    ASSERT_TRUE(waitUntil([&] { return focusedName() == "message input"; }));
    const auto target = targets_->captureFocusedAccessibilityTarget(kIdentity);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->role, "AXTextArea");
    EXPECT_EQ(target->title, "message input");
    EXPECT_EQ(target->windowTitle, "Farvox test window");
    EXPECT_TRUE(target->normalizedFrame);

    const auto found = candidates();
    ASSERT_EQ(found.size(), 2u);
    // Index 1 is Search, the second candidate in walk order; the size check above guards the
    // access. Moving the focus there gives the recorded target something to undo.
    ASSERT_TRUE(reader_->setFocus(found[1].element));
    ASSERT_TRUE(waitUntil([&] { return focusedName() == "Search"; }));
    // Repeats the whole refocusing call until it reports success. The next line then waits
    // separately for the focus itself to be seen on the message input.
    EXPECT_TRUE(waitUntil([&] { return targets_->focusRecordedTarget(*target, ready_.pid); }));
    EXPECT_TRUE(waitUntil([&] { return focusedName() == "message input"; }));
}

}  // namespace
}  // namespace farvox::automation
