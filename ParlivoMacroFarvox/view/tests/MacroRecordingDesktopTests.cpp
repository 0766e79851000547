// Recording a keyboard-shortcut step on the page, with the real engine over temporary stores and
// the real keyboard grab on a private Xvfb with openbox: the user's keys come from one XTest
// connection, the macro steps' keys from the poster the grab knows, and a focused test window
// reports the keys that reach it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "ParlivoMacroFarvox/MacroApplicationDirectory.h"
#include "ParlivoMacroFarvox/MacroPageEngine.h"
#include "ParlivoMacroFarvox/MacroPageModel.h"
#include "ParlivoMacroFarvox/tests/EngineTestSupport.h"
#include "ParlivoMacroFarvox/view/FarvoxMacroView.h"
#include "app/automation/KeyTable.h"
#include "app/ui/XcbKeyboardGrab.h"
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
using macro::MacroAction;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A click on Record arms the grab, keys come to it through the X server, and the finished shortcut
// travels by way of the page's model to the engine's controller. The posters, the grab, the model
// and the view share the engine's scheduler, so settle() moves them together.
class MacroRecordingDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        openKeyboardTestDesktop(desktop_, window_);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        stepPoster_ = linux_desktop::makeXcbKeyEventPoster(engine_.scheduler, desktop_->display());
        keymap_ = linux_desktop::makeX11KeymapFollower(desktop_->display());
        usersKeyboard_ =
            linux_desktop::makeXcbKeyEventPoster(engine_.scheduler, desktop_->display());
        ASSERT_TRUE(stepPoster_ && usersKeyboard_);

        // "Mail" with a shortcut step third, under a key of its own.
        auto mail = macrofarvox::testing::macroDefinition("local.mail", "1.0.0", "Mail", {}, 2);
        // The step carries only the key under which its shortcut will be kept. Nothing is stored
        // under that key until a recording ends, so the controller's list starts out empty.
        macro::MacroParameters keys;
        keys.shortcutProfileKey = shortcutKey_;
        mail.steps.push_back(
            macro::MacroStep{"step-keys", MacroAction::sendKeyboardShortcut, std::nullopt, keys});
        engine_.store(mail);
        engine_.loaded();
        pageEngine_ = std::make_unique<ControllerMacroPageEngine>(*engine_.controller);
        applications_ = std::make_unique<CatalogMacroApplicationDirectory>(engine_.catalog);
        // Built from the inside out: the model is given the page engine and the application
        // directory, and the view is given the model.
        model_ = std::make_unique<MacroPageModel>(MacroPageModel::Parts{
            .engine = *pageEngine_,
            .scheduler = engine_.scheduler,
            .applications = *applications_,
        });
        // makeGrab is only handed over here. No keyboard grab exists until a recording calls it,
        // and the trust lambda likewise reads trusted_ at the time it is called.
        view_ = std::make_unique<FarvoxMacroView>(
            *model_, FarvoxMacroView::Environment{
                         .mainQueue = engine_.scheduler,
                         .capture = {.makeGrab =
                                         [this] {
                                             return ui::makeXcbKeyboardGrab(
                                                 table_, {std::ref(*stepPoster_)},
                                                 engine_.scheduler, *keymap_, desktop_->display());
                                         },
                                     .accessibilityTrusted = [this] { return trusted_; },
                                     .mainQueue = engine_.scheduler},
                     });
        // With this attribute show() and hide() still deliver their events to the page without
        // putting a window on the screen. Leaving the page is tested through those events.
        view_->setAttribute(Qt::WA_DontShowOnScreen, true);
        view_->resize(1180, 900);
        view_->show();
        settle();
        // The tests read the draft's steps and look for the step's Record button, so there is no
        // point in going on without a draft.
        ASSERT_TRUE(model_->state().draft);
    }

    // The view goes before the model it was given, while the engine, the keymap and the posters
    // still exist. After a skipped SetUp both pointers are empty and reset() does nothing.
    void TearDown() override {
        view_.reset();
        model_.reset();
    }

    // Work goes back and forth: the engine's tasks can post Qt events, whose handlers can schedule
    // new tasks, so one round may leave some behind. Deferred deletions are sent explicitly
    // because processEvents() alone may leave them pending, and a removed recorder would then
    // still be found by name.
    void settle() {
        for (int round = 0; round < 3; ++round) {
            engine_.settle();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // A failed ASSERT ends only this helper and not the test, so callers that need a recorder
    // check for it themselves.
    void pressRecord() {
        auto* record = view_->findChild<QPushButton*>("macroShortcutRecord.step-keys");
        ASSERT_NE(record, nullptr);
        QTest::mouseClick(record, Qt::LeftButton);
        settle();
    }

    // Searches anew at each call and gives null when no recording is on. Do not keep the pointer
    // across settle(), which may delete the widget.
    ui::ShortcutCaptureView* recorder() const {
        return view_->findChild<ui::ShortcutCaptureView*>("macroShortcutRecorder");
    }

    // Given to the step before any recording, so the test can tell that the shortcut is stored
    // under the step's existing key and not under a fresh one.
    const std::string shortcutKey_ = "shortcut.0f4b7a6e-61c4-4d3e-9b43-2f0d7f0e4a11";
    macrofarvox::testing::Engine engine_;
    std::optional<X11TestDesktop> desktop_;
    farvox::testing::TestWindow* window_ = nullptr;
    automation::KeyTable table_;
    std::unique_ptr<desktop::KeyEventPoster> stepPoster_;
    std::unique_ptr<desktop::KeyEventPoster> usersKeyboard_;
    std::unique_ptr<desktop::KeymapFollower> keymap_;
    bool trusted_ = true;
    // Each of these four is given some of the members above it, so the order of declaration
    // matters: destruction runs backwards, users first.
    std::unique_ptr<ControllerMacroPageEngine> pageEngine_;
    std::unique_ptr<CatalogMacroApplicationDirectory> applications_;
    std::unique_ptr<MacroPageModel> model_;
    std::unique_ptr<FarvoxMacroView> view_;
};

TEST_F(MacroRecordingDesktopTest, RecordingStoresTheShortcutUnderTheStepsKeyAndFreesTheKeyboard) {
    pressRecord();
    ASSERT_NE(recorder(), nullptr);
    ASSERT_TRUE(recorder()->isCapturing());

    // A key no stored code posts (the mute key) is named as such, and the recording goes on.
    typeKeys(*usersKeyboard_, {KEY_MUTE});
    // The hint's label may not exist yet, so every poll settles the page and looks it up again
    // before reading its text.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        settle();
        const auto* hint = view_->findChild<QLabel*>("macroShortcutHint.step-keys");
        return hint && hint->text().contains("can't press that key back");
    }));
    ASSERT_TRUE(recorder() && recorder()->isCapturing());

    // A macro step's keys reach the window while the recorder waits.
    typeKeys(*stepPoster_, {KEY_M}, desktop::kMacroEventMarker);
    EXPECT_THAT(window_->waitForCount("key press", 1), ElementsAre(plainPress(KEY_M)));

    // Control posts command and Super control: the user presses command-control-K.
    typeKeys(*usersKeyboard_, {KEY_LEFTCTRL, KEY_LEFTMETA, KEY_K});
    ASSERT_TRUE(testsupport::waitUntil([&] {
        settle();
        return !engine_.controller->shortcuts().empty();
    }));
    // The grab ended with the capture: the next key reaches the window at once.
    EXPECT_EQ(recorder(), nullptr);
    typeKeys(*usersKeyboard_, {KEY_C});
    // The list is exact: neither the mute key nor any part of Control+Super+K reached the window,
    // only the macro step's M and the C typed after the recording.
    EXPECT_THAT(window_->waitForCount("key press", 2),
                ElementsAre(plainPress(KEY_M), plainPress(KEY_C)));

    const auto& stored = engine_.controller->shortcuts();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, shortcutKey_);
    // The name is made of the macro's name and the step's place counted from one: the step at
    // index 2 gives "Mail - 3".
    EXPECT_EQ(stored[0].displayName, "Mail - 3");
    EXPECT_EQ(stored[0].keyCode, 40);
    EXPECT_EQ(stored[0].keyLabel, "K");
    EXPECT_THAT(stored[0].modifiers,
                ElementsAre(KeyboardModifier::command, KeyboardModifier::control));
    // The key code, label and modifiers belong to the stored shortcut. The step itself must still
    // hold nothing but the key that leads to it.
    const auto& step = model_->state().draft->steps[2];
    macro::MacroParameters onlyTheKey;
    onlyTheKey.shortcutProfileKey = shortcutKey_;
    EXPECT_EQ(step.parameters, onlyTheKey);
    // The page names the keys as the user pressed them: command is shown as "Ctrl" and control as
    // "Super".
    EXPECT_EQ(view_->findChild<QLabel*>("macroShortcutText.step-keys")->text().toStdString(),
              "Ctrl+Super+K");
    EXPECT_EQ(view_->findChild<QPushButton*>("macroShortcutRecord.step-keys")->text(), "Record");

    // Nothing arms a grab again until Record is pressed: not hiding and showing the page.
    view_->hide();
    view_->show();
    settle();
    EXPECT_EQ(recorder(), nullptr);
}

TEST_F(MacroRecordingDesktopTest, LeavingThePageEndsARecording) {
    pressRecord();
    ASSERT_NE(recorder(), nullptr);
    view_->hide();
    settle();
    EXPECT_EQ(recorder(), nullptr);
    // The key arriving at the window shows that hiding the page also released the grab, and did
    // not just remove the recorder.
    typeKeys(*usersKeyboard_, {KEY_C});
    EXPECT_THAT(window_->waitForCount("key press", 1), ElementsAre(plainPress(KEY_C)));
    view_->show();
    settle();
    EXPECT_EQ(recorder(), nullptr);
    EXPECT_TRUE(engine_.controller->shortcuts().empty());
}

TEST_F(MacroRecordingDesktopTest, WithoutTrustTheStepSaysSoAndNoGrabIsTaken) {
    // SetUp has already built the view, but trust is only asked for when a recording starts, so
    // changing it here is early enough.
    trusted_ = false;
    pressRecord();
    settle();
    EXPECT_EQ(recorder(), nullptr);
    auto* failure = view_->findChild<QLabel*>("macroShortcutFailure.step-keys");
    ASSERT_NE(failure, nullptr);
    // The text key is compared rather than the words, so a new wording or translation does not
    // break the check.
    EXPECT_EQ(failure->property("textKey").toString(), "macro.shortcut.capture_permission");
    typeKeys(*usersKeyboard_, {KEY_C});
    EXPECT_THAT(window_->waitForCount("key press", 1), ElementsAre(plainPress(KEY_C)));
    EXPECT_TRUE(engine_.controller->shortcuts().empty());
}

}  // namespace
}  // namespace farvox::macrofarvox::view
