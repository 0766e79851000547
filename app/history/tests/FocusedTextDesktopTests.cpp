// Capture against a real text field: the platform/linux test window exposes its line edits over
// AT-SPI on a private session and accessibility bus, under openbox on a private X display, and
// text is typed into them with XTest.
#include <gtest/gtest.h>

#include "app/history/TranscriptCaptureCoordinator.h"
#include "platform/core/Clock.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/linux/AtspiAccessibilityReader.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/GioApplicationCatalog.h"
#include "platform/linux/XcbKeyEventPoster.h"
#include "platform/linux/tests/AtspiTestSession.h"
#include "platform/linux/tests/TestDesktopEntries.h"

namespace farvox::history {
namespace {

using farvox::testing::AtspiTestSession;
using farvox::testing::TestDesktopEntries;
using farvox::testing::TestWindow;
using farvox::testing::waitUntil;
using farvox::testing::X11TestDesktop;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Joins the real Linux accessibility, window and key adapters to the reader and the capture
// coordinator. Two clocks are at work: the desktop runs in real time and is polled with waitUntil,
// while the coordinator sees only the manual scheduler, which moves when a test advances it.
class FocusedTextDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip or a failed ASSERT in SetUp also keeps the test body from running, so the bodies
        // can use the optional and pointer members without checking them.
        if (!X11TestDesktop::available()) {
            GTEST_SKIP() << "no DISPLAY: not a graphical test session";
        }
        auto& session = AtspiTestSession::shared();
        ASSERT_EQ(session.error(), "");
        entries_.emplace(session.display());
        accessibility_ = linux_desktop::makeAtspiAccessibilityReader();
        ASSERT_TRUE(accessibility_->isAvailable());
        windows_ = linux_desktop::makeEwmhWindowSystem(session.display());
        poster_ =
            linux_desktop::makeXcbKeyEventPoster(core::SystemClock::shared(), session.display());
        ASSERT_TRUE(windows_ && poster_);
        applications_ = linux_desktop::makeGioApplicationCatalog(*windows_, "com.quobel.Farvox",
                                                                 session.display());
        // Built last because it works on the accessibility reader and the catalog made above.
        reader_.emplace(*accessibility_, *applications_);
    }

    // Opens a test window and waits until it is in front with its tree on the accessibility bus.
    std::unique_ptr<TestWindow> openWindow(const QStringList& arguments, TestWindow::Ready& ready) {
        auto window = AtspiTestSession::shared().openWindow(arguments);
        const auto announced = window->waitUntilReady();
        // EXPECT is used because ASSERT cannot return from a function that gives back a value. If
        // the window never reports itself, `ready` is left untouched and the window is still
        // returned.
        EXPECT_TRUE(announced) << "the test window never became active";
        if (announced) {
            ready = *announced;
            // Being ready is not enough: the reader gives a snapshot only for a field of the
            // application in front, so the catalog must report this window's process first.
            EXPECT_TRUE(waitUntil(
                [&] {
                    const auto front = applications_->frontmostApplication();
                    return front && front->processId == ready.pid;
                },
                10s));
        }
        return window;
    }

    // Polls for up to 20 seconds, because focus changes reach the accessibility tree with a delay.
    std::optional<desktop::FocusedElement> focusedNamed(const std::string& name) {
        std::optional<desktop::FocusedElement> found;
        waitUntil(
            [&] {
                found = accessibility_->readFocusedElement();
                return found && found->title == name;
            },
            20s);
        // After a timeout `found` may still hold the last element seen, one with another title, so
        // the title is checked again before it is returned.
        return found && found->title == name ? found : std::nullopt;
    }

    // Members are destroyed in reverse order, so the coordinator goes before the reader, the
    // reader before the catalog and the catalog before the window system it was made from. Keep
    // each member below those it uses.
    core::ManualScheduler scheduler_;
    core::MemoryLogger logger_;
    std::optional<TestDesktopEntries> entries_;
    std::unique_ptr<desktop::AccessibilityReader> accessibility_;
    std::unique_ptr<desktop::WindowSystem> windows_;
    std::unique_ptr<desktop::KeyEventPoster> poster_;
    std::unique_ptr<desktop::ApplicationCatalog> applications_;
    std::optional<DesktopFocusedTextReader> reader_;
    std::vector<CapturedTranscript> captures_;
    // The coordinator is built before SetUp fills `reader_`. That works because the callback looks
    // the reader up through `this` when it is called, so no session may begin before SetUp has
    // finished.
    TranscriptCaptureCoordinator coordinator_{{
        [] { return true; },
        scheduler_,
        [this] { return reader_->readFocusedTextSnapshot(); },
        [this](const CapturedTranscript& transcript) { captures_.push_back(transcript); },
        logger_,
    }};
};

// The field took the focus before the reader existed (the program started after the user clicked
// into it): no focus event will come, and the reader finds the focus by itself.
TEST(FocusedTextLateReaderTest, AReaderStartedAfterTheFieldTookTheFocusReadsIt) {
    // This test stands outside the fixture, whose SetUp would create a reader before the window
    // opens, so it repeats the display check itself.
    if (!X11TestDesktop::available()) {
        GTEST_SKIP() << "no DISPLAY: not a graphical test session";
    }
    auto& session = AtspiTestSession::shared();
    ASSERT_EQ(session.error(), "");
    const auto window = session.openWindow({"--note", "typed before"});
    ASSERT_TRUE(window->waitUntilReady());

    // Must stay below the wait for the window; a reader made earlier could learn of the focus from
    // an event and the test would prove nothing.
    const auto accessibility = linux_desktop::makeAtspiAccessibilityReader();
    std::optional<desktop::FocusedElement> found;
    EXPECT_TRUE(waitUntil(
        [&] {
            found = accessibility->readFocusedElement();
            return found.has_value();
        },
        10s));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, "Note");
}

TEST_F(FocusedTextDesktopTest, SavesTextTypedAfterVoiceEndWithTheApplicationsDesktopId) {
    // "hi" typed after what the field holds; characters beyond the BMP before the caret count
    // two UTF-16 units each.
    for (const auto& [initial, caret] :
         std::vector<std::pair<std::string, std::int64_t>>{{"", 0}, {"😀𝄞 ", 5}}) {
        SCOPED_TRACE(initial);
        TestWindow::Ready ready;
        const auto window = openWindow({"--note", QString::fromStdString(initial)}, ready);
        ASSERT_TRUE(focusedNamed("Note"));
        const auto target = reader_->readFocusedTextSnapshot();
        ASSERT_TRUE(target);
        EXPECT_EQ(target->text, initial);
        // For the second text the caret is at 2 + 2 + 1 = 5 units: two for each of the first two
        // characters and one for the space. Length 0 means a caret with nothing selected.
        EXPECT_EQ(target->selection, (desktop::Utf16Range{caret, 0}));
        EXPECT_EQ(target->bundleIdentifier, farvox::testing::kTestWindowEntry);
        EXPECT_EQ(target->applicationName, "Farvox test window");
        EXPECT_TRUE(target->isSafeEditableDestination);

        // The fixture lives through both passes of the loop, so what the first pass logged and
        // captured must go before the second is checked.
        logger_.clear();
        captures_.clear();
        // The session begins while the field still holds its initial text, which becomes the base
        // for the later comparison, and ends before a key is sent. The text therefore arrives
        // after the end of the voice session, as the test requires.
        coordinator_.beginSession(core::Uuid{}, scheduler_.now(),
                                  foundation::UsageEventSource::bluetoothRemote);
        coordinator_.finishSession(scheduler_.now());
        // Every key needs a press and a release; 35 gives "h" and 23 gives "i".
        const std::vector<desktop::KeyEvent> typeHi{
            {35, true}, {35, false}, {23, true}, {23, false}};
        ASSERT_TRUE(poster_->postKeys(typeHi));
        // Typed keys arrive in real time. The manual clock must not move until the field shows
        // them, or the coordinator would look at the old text.
        ASSERT_TRUE(waitUntil([&] {
            const auto now = reader_->readFocusedTextSnapshot();
            return now && now->text == initial + "hi";
        }));
        // Lets the coordinator's timers run without a real wait of three seconds.
        scheduler_.advance(3s);

        // Two characters are counted in both passes: only the typed "hi" is saved, not the text
        // that was in the field before it.
        EXPECT_EQ(logger_.messages(),
                  (Strings{"TRANSCRIPT CAPTURE target_ready retry=false",
                           "TRANSCRIPT CAPTURE saved reason=stable bundle=org.farvox.TestWindow "
                           "characters=2"}));
        ASSERT_EQ(captures_.size(), 1u);
        EXPECT_EQ(captures_[0].text, "hi");
        EXPECT_EQ(captures_[0].applicationName, "Farvox test window");
    }
}

TEST_F(FocusedTextDesktopTest, APasswordFieldIsTheSecureRoleAndIsNeverCaptured) {
    TestWindow::Ready ready;
    const auto window = openWindow({"--note", ""}, ready);
    ASSERT_TRUE(focusedNamed("Note"));
    const std::vector<desktop::KeyEvent> tab{{15, true}, {15, false}};
    ASSERT_TRUE(poster_->postKeys(tab));  // to the PIN field
    // The key press is handled by another process, so the focus move has to be waited for.
    const auto pin = focusedNamed("PIN");
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->role, desktop::kSecureTextFieldRole);
    EXPECT_EQ(pin->processId, ready.pid);

    const auto snapshot = reader_->readFocusedTextSnapshot();
    ASSERT_TRUE(snapshot) << "a password field is a field, but not a safe one";
    EXPECT_FALSE(snapshot->isSafeEditableDestination);
    // Beginning the session is enough to have the field refused, so it is not finished here and
    // nothing else is logged.
    coordinator_.beginSession(core::Uuid{}, scheduler_.now(),
                              foundation::UsageEventSource::bluetoothRemote);
    EXPECT_EQ(logger_.messages(), Strings{"TRANSCRIPT CAPTURE skipped reason=unsafe_destination"});
}

TEST_F(FocusedTextDesktopTest, AFieldOfAWindowThatIsNotInFrontGivesNoSnapshot) {
    TestWindow::Ready noteReady;
    const auto note = openWindow({"--note", "draft"}, noteReady);
    ASSERT_TRUE(focusedNamed("Note"));
    // Shows that the field is readable while its window is in front, so the empty result at the
    // end can only come from the second window.
    ASSERT_TRUE(reader_->readFocusedTextSnapshot());

    TestWindow::Ready otherReady;
    const auto other = openWindow({}, otherReady);
    // The windows must belong to different processes, because the reader tells whether a field is
    // in front by its process.
    ASSERT_NE(otherReady.pid, noteReady.pid);
    EXPECT_EQ(reader_->readFocusedTextSnapshot(), std::nullopt);
}

}  // namespace
}  // namespace farvox::history
