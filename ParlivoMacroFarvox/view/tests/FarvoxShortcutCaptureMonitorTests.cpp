// The macro recorder on a private Xvfb with openbox: keys of "the user" come from one XTest
// connection, keys of the macro executor and of the application from the posters the grab knows,
// and a focused test window reports the keys that reach it.
#include "ParlivoMacroFarvox/view/FarvoxShortcutCaptureMonitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/automation/KeyTable.h"
#include "app/ui/XcbKeyboardGrab.h"
#include "platform/core/ManualScheduler.h"
#include "platform/linux/X11KeymapFollower.h"
#include "platform/linux/XcbKeyEventPoster.h"
#include "platform/linux/tests/X11KeyboardTestDesktop.h"
#include "platform/linux/tests/X11TestDesktop.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::macrofarvox::view {
namespace {

using farvox::testing::openKeyboardTestDesktop;
using farvox::testing::plainPress;
using farvox::testing::typeKeys;
using farvox::testing::X11TestDesktop;
using macro::KeyboardModifier;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Passing goes by the marker on the event: the executor's marker lets a key through, while the
// application's marker and no marker at all both leave it to the recorder.
TEST(MacroCaptureRulesTest, PassOnlyTheExecutorsKeysAndNameKeysAsRecordedShortcutsDo) {
    const auto rules = macroCaptureRules();
    EXPECT_TRUE(rules.passes(ui::kMacroEventMarker));
    EXPECT_FALSE(rules.passes(ui::kApplicationEventMarker));
    EXPECT_FALSE(rules.passes(ui::kNoEventMarker));

    struct Case {
        std::uint16_t keyCode;
        std::string characters;
        std::string label;
    };
    // A key with a name of its own is labelled by that name even when it carries a character: 36
    // brings "\r" and becomes "Return", 53 brings "\x1b" and becomes "Esc". Printable characters
    // are upper-cased, so "k" gives "K", and 96, with no character, falls back to its number.
    const std::vector<Case> cases = {
        {40, "k", "K"},      {36, "\r", "Return"},    {123, "", "\u2190"},
        {53, "\x1b", "Esc"}, {96, "", "Key Code 96"}, {49, " ", "Space"},
    };
    for (const auto& testCase : cases) {
        ui::CapturedKeyEvent event{.type = ui::CapturedEventType::keyDown,
                                   .keyCode = testCase.keyCode,
                                   .charactersIgnoringModifiers = testCase.characters};
        EXPECT_EQ(rules.label(event), testCase.label) << testCase.keyCode;
    }
}

class FarvoxShortcutCaptureMonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip or a fatal failure inside this helper returns only from the helper, so both are
        // checked before desktop_ is dereferenced below.
        openKeyboardTestDesktop(desktop_, window_);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Both posters are made alike. What sets them apart is captureDesktop(), which hands only
        // executorPoster_ to the grab, so keys from usersKeyboard_ reach it as those of a
        // stranger.
        executorPoster_ = linux_desktop::makeXcbKeyEventPoster(queue_, desktop_->display());
        usersKeyboard_ = linux_desktop::makeXcbKeyEventPoster(queue_, desktop_->display());
        keymap_ = linux_desktop::makeX11KeymapFollower(desktop_->display());
        ASSERT_TRUE(executorPoster_ && usersKeyboard_ && keymap_);
    }

    // The two lambdas run when a recorder calls them, not here, so trusted_ counts as it stands at
    // that moment. They hold the fixture's pointer and must not outlive it.
    MacroCaptureDesktop captureDesktop() {
        return MacroCaptureDesktop{
            .makeGrab =
                [this] {
                    return ui::makeXcbKeyboardGrab(table_, {std::ref(*executorPoster_)}, queue_,
                                                   *keymap_, desktop_->display());
                },
            .accessibilityTrusted = [this] { return trusted_; },
            .mainQueue = queue_,
        };
    }

    // A recorder on `page` that keeps its captures and start failures in the fixture.
    std::unique_ptr<ui::ShortcutCaptureView> recorderOn(QWidget& page,
                                                        const MacroCaptureDesktop& desktop) {
        return makeMacroShortcutCaptureView(
            desktop, [this](FarvoxKeyboardShortcut shortcut) { captures_.push_back(shortcut); },
            [this](ui::ShortcutCaptureStartFailure failure) { failures_.push_back(failure); },
            &page);
    }

    // Captures are delivered through queue_, which moves only when the test runs it, so each poll
    // drains it before counting. More captures than asked for also end the wait, so an exact
    // number has to be checked separately.
    bool waitForCaptures(std::size_t count) {
        return testsupport::waitUntil([&] {
            queue_.runUntilIdle();
            return captures_.size() >= count;
        });
    }

    // Members are destroyed in reverse order, so the posters and the keymap go before the desktop
    // whose display they were given, and the queue goes last.
    core::ManualScheduler queue_;
    std::optional<X11TestDesktop> desktop_;
    farvox::testing::TestWindow* window_ = nullptr;
    automation::KeyTable table_;
    std::unique_ptr<desktop::KeyEventPoster> executorPoster_;
    std::unique_ptr<desktop::KeyEventPoster> usersKeyboard_;
    std::unique_ptr<desktop::KeymapFollower> keymap_;
    bool trusted_ = true;
    std::vector<FarvoxKeyboardShortcut> captures_;
    std::vector<ui::ShortcutCaptureStartFailure> failures_;
};

TEST_F(FarvoxShortcutCaptureMonitorTest, RecordsTheUsersComboWhileTheExecutorsKeysPass) {
    const auto desktop = captureDesktop();
    QWidget page;
    auto view = recorderOn(page, desktop);
    page.show();
    ASSERT_TRUE(view->isCapturing());

    // The executor's keys reach the window while the recorder is armed and are not captured.
    typeKeys(*executorPoster_, {KEY_M}, desktop::kMacroEventMarker);
    EXPECT_THAT(window_->waitForCount("key press", 1), ElementsAre(plainPress(KEY_M)));
    // Drained first, because a capture still waiting in the queue would otherwise leave captures_
    // empty and hide the mistake.
    queue_.runUntilIdle();
    EXPECT_THAT(captures_, IsEmpty());

    // Control posts command and Super posts control: the user's Control+Super+K is
    // command-control-K.
    typeKeys(*usersKeyboard_, {KEY_LEFTCTRL, KEY_LEFTMETA, KEY_K});
    ASSERT_TRUE(waitForCaptures(1));
    EXPECT_EQ(captures_[0], (FarvoxKeyboardShortcut{
                                40, "K", {KeyboardModifier::command, KeyboardModifier::control}}));

    // After the capture the user's keys and the application's own are swallowed; the executor's
    // still pass.
    typeKeys(*usersKeyboard_, {KEY_A});
    typeKeys(*executorPoster_, {KEY_B}, desktop::kApplicationEventMarker);
    typeKeys(*executorPoster_, {KEY_N}, desktop::kMacroEventMarker);
    // A and B were typed before N, and the matcher wants exactly these two presses, so either of
    // them slipping past the grab would break the list.
    EXPECT_THAT(window_->waitForCount("key press", 2),
                ElementsAre(plainPress(KEY_M), plainPress(KEY_N)));

    // Ending the recording gives the keyboard back at once.
    view.reset();
    typeKeys(*usersKeyboard_, {KEY_C});
    EXPECT_THAT(window_->waitForCount("key press", 3),
                ElementsAre(plainPress(KEY_M), plainPress(KEY_N), plainPress(KEY_C)));
    // A last drain brings out late captures: the count must still be one, although A, B and C were
    // typed after the combo.
    queue_.runUntilIdle();
    EXPECT_EQ(captures_.size(), 1u);
    EXPECT_THAT(failures_, IsEmpty());
}

TEST_F(FarvoxShortcutCaptureMonitorTest, TheApplicationsOwnKeysAreRecordedLikeTheUsers) {
    const auto desktop = captureDesktop();
    QWidget page;
    auto view = makeMacroShortcutCaptureView(
        desktop, [this](FarvoxKeyboardShortcut shortcut) { captures_.push_back(shortcut); }, {},
        &page);
    page.show();
    // The poster is the one that carries the executor's keys, so here the marker alone turns the
    // keys into something to record.
    typeKeys(*executorPoster_, {KEY_LEFTSHIFT, KEY_LEFT}, desktop::kApplicationEventMarker);
    ASSERT_TRUE(waitForCaptures(1));
    // The left arrow has key code 123 and is labelled with the arrow sign, as in the label cases
    // above, and Shift is kept as a modifier.
    EXPECT_EQ(captures_[0], (FarvoxKeyboardShortcut{123, "\u2190", {KeyboardModifier::shift}}));
    view.reset();
    EXPECT_THAT(window_->lines("key press"), IsEmpty());
}

TEST_F(FarvoxShortcutCaptureMonitorTest, WithoutTrustNoGrabIsTakenAndTheFailureComesLater) {
    // Set before the recorder is made, since trust is asked for when capturing starts.
    trusted_ = false;
    const auto desktop = captureDesktop();
    QWidget page;
    auto view = recorderOn(page, desktop);
    page.show();
    EXPECT_FALSE(view->isCapturing());
    // The failure is posted to queue_ rather than reported from inside the start, so the list
    // stays empty until runUntilIdle() below. A caller can therefore finish building its view
    // before it hears of the failure.
    EXPECT_THAT(failures_, IsEmpty());
    typeKeys(*usersKeyboard_, {KEY_C});
    EXPECT_THAT(window_->waitForCount("key press", 1), ElementsAre(plainPress(KEY_C)));
    queue_.runUntilIdle();
    EXPECT_THAT(failures_,
                ElementsAre(ui::ShortcutCaptureStartFailure::accessibilityPermissionRequired));
    EXPECT_THAT(captures_, IsEmpty());
}

}  // namespace
}  // namespace farvox::macrofarvox::view
