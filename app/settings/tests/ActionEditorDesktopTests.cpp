// The action editor against a real desktop: a private X display with openbox and the
// accessibility bus, the X keyboard grab recording keys that XTest types as the user, and the
// application catalog over fixture desktop entries of a temporary XDG_DATA_DIRS whose test window
// exposes its inputs over AT-SPI.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <QAbstractButton>
#include <QLabel>
#include <QVBoxLayout>
#include <cstdlib>

#include "app/automation/AccessibilityTextFinder.h"
#include "app/automation/AccessibilityTextInputFocuser.h"
#include "app/automation/FocusTargetFinder.h"
#include "app/settings/ButtonActionEditorView.h"
#include "app/settings/CustomApplicationProfilesEditor.h"
#include "app/settings/tests/ActionEditorTestSupport.h"
#include "app/ui/XcbKeyboardGrab.h"
#include "platform/linux/AtspiAccessibilityReader.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/GioApplicationCatalog.h"
#include "platform/linux/X11KeymapFollower.h"
#include "platform/linux/XcbKeyEventPoster.h"
#include "platform/linux/tests/AtspiTestSession.h"
#include "platform/linux/tests/TestDesktopEntries.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::settings {
namespace {

using namespace std::chrono_literals;
using ::farvox::testing::AtspiTestSession;
using ::farvox::testing::kTestWindowEntry;
using ::farvox::testing::TestDesktopEntries;
using ::farvox::testing::X11TestDesktop;
using foundation::ButtonAction;
using foundation::ButtonTrigger;
using foundation::CustomApplicationFocusStrategy;
using foundation::RemoteButton;

// Input-event codes of the keys typed.
constexpr std::uint16_t kLeftCtrl = 29;
constexpr std::uint16_t kLeftShift = 42;
constexpr std::uint16_t kLeftAlt = 56;
// These are the codes the keyboard sends, not those a shortcut is stored with. The number 37 is K
// here, but L in a stored shortcut, where K is 40, so the two sets must not be mixed.
constexpr std::uint16_t kKeyK = 37;
constexpr std::uint16_t kKeyL = 38;

// Owns one editor window at a time over a controller that each test builds itself. Time and queued
// work come from the fixture's manual scheduler, while keys and the X server run in real time, so
// tests poll and turn the queue in each round.
class ActionEditorDesktopTest : public ::testing::Test, public testing::ActionEditorFixture {
  protected:
    void SetUp() override {
        // Widgets need a QApplication, so it is made before anything else, also before the skip.
        testsupport::testApplication();
        if (!X11TestDesktop::available()) {
            GTEST_SKIP() << "no DISPLAY: not a graphical test session";
        }
        auto& session = AtspiTestSession::shared();
        // An ASSERT leaves only the function it stands in. A derived SetUp therefore has to check
        // for a failure or skip before it uses `display`.
        ASSERT_EQ(session.error(), "");
        display = session.display();
    }

    // The editor in the window refers to the controller, so the window goes first; a derived
    // TearDown can then destroy the controller.
    void TearDown() override { window.reset(); }

    // The editor of `pair` in a window of its own, off screen.
    ButtonActionEditorView& open(const ShortcutEditingTarget& pair) {
        // Closing the old window first deletes its editor with it, so at most one editor listens
        // to the controller. References returned by earlier calls are invalid from here on.
        window.reset();
        window = std::make_unique<QWidget>();
        // The widget gets its show events and layout as if visible, but no window appears on the
        // display, so it cannot take the focus from the windows under test.
        window->setAttribute(Qt::WA_DontShowOnScreen, true);
        auto* column = new QVBoxLayout(window.get());
        // The window owns the editor as its parent; `editor` is a plain pointer that lasts until
        // the next open() or TearDown.
        editor = new ButtonActionEditorView(*controller, pair, window.get());
        column->addWidget(editor);
        window->resize(760, 1600);
        window->show();
        settle();
        return *editor;
    }

    void settle() {
        // Handling an event can queue new work and running work can delete widgets later, so the
        // two alternate until a round runs nothing. The limit of 10 rounds keeps tasks that keep
        // queueing others from hanging the test.
        for (int round = 0; round < 10 && scheduler.runUntilIdle() > 0; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // When the queue was empty from the start the loop body never ran, so widgets waiting for
        // deletion are removed here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void click(QWidget* within, const QString& name) {
        // Finds the button by object name at any depth below `within`. If it is missing, the
        // ASSERT leaves only this helper and the test goes on, so callers check the result of the
        // click themselves.
        auto* button = within->findChild<QAbstractButton*>(name);
        ASSERT_TRUE(button) << name.toStdString();
        // Qt ignores click() on a disabled button, so a button in the wrong state shows up as a
        // missing effect in the checks after the call.
        button->click();
        settle();
    }

    // Presses the keys in order and releases them in reverse, as the user's keyboard would.
    static void type(desktop::KeyEventPoster& keyboard, std::vector<std::uint16_t> keys) {
        // For Control, Shift and K this gives six events: Control down, Shift down, K down, K up,
        // Shift up, Control up. The modifiers are thus held around the key, and none stays pressed
        // on the display after the call.
        std::vector<desktop::KeyEvent> events;
        for (const auto key : keys) {
            events.push_back({key, true});
        }
        for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
            events.push_back({*key, false});
        }
        ASSERT_TRUE(keyboard.postKeys(events));
    }

    std::string display;
    // Empty until a test has prepared `services`, and declared before `window` so that the window
    // is destroyed first.
    std::unique_ptr<SettingsController> controller;
    std::unique_ptr<QWidget> window;
    ButtonActionEditorView* editor = nullptr;  // the window's
};

// Records one combination for a button and one for a profile's focus shortcut, through the real
// grab, and each time presses a key that cannot be recorded first. The grab, the view and the
// stored settings are thus tested as one path.
TEST_F(ActionEditorDesktopTest, CombinationsTypedAsTheUserAreRecordedForAPairAndForAProfile) {
    automation::KeyTable table;
    // Two separate posters on the same display: the grab is told about the first one, while the
    // test types through the second, so its keys reach the grab as somebody else's and are
    // recorded.
    auto ourPoster = linux_desktop::makeXcbKeyEventPoster(scheduler, display);
    auto usersKeyboard = linux_desktop::makeXcbKeyEventPoster(scheduler, display);
    auto keymap = linux_desktop::makeX11KeymapFollower(display);
    ASSERT_TRUE(ourPoster && usersKeyboard && keymap);
    // Each recording gets a new monitor with its own grab. The function refers to locals of this
    // test, so a recording must be over before the test returns.
    services.makeCaptureMonitor = [&](ui::ShortcutCaptureView::CaptureHandler onCapture) {
        return std::make_unique<ui::ShortcutCaptureMonitor>(
            ui::makeXcbKeyboardGrab(table, {std::ref(*ourPoster)}, scheduler, *keymap, display),
            std::move(onCapture), [] { return true; }, scheduler);
    };
    const ShortcutEditingTarget pair{RemoteButton::volumeUp, ButtonTrigger::longPress};
    const ShortcutEditingTarget home{RemoteButton::home, ButtonTrigger::singleClick};
    // The record button belongs to the block shown for a custom shortcut, so the action has to be
    // set before the editor opens.
    settings.setButtonAction(ButtonAction::customShortcut, pair.button, pair.trigger);
    settings.setButtonAction(ButtonAction::openCustomApplication, home.button, home.trigger);
    auto profile = addProfile("Editor", "org.example.Editor");
    profile.focusStrategy = CustomApplicationFocusStrategy::keyboardShortcut;
    settings.updateCustomApplicationProfile(profile);
    // Binds the profile to the home button, so that the editor opened for that button later works
    // on this profile.
    settings.setButtonApplicationProfileID(profile.id, home.button, home.trigger);
    controller = makeEditorController();

    auto& buttonEditor = open(pair);
    click(&buttonEditor, "recordButton");
    ASSERT_TRUE(buttonEditor.captureView() && buttonEditor.captureView()->isCapturing());
    // A key no stored code posts (the mute key) is named as such, and the recording goes on.
    const auto* prompt = buttonEditor.findChild<QLabel*>("recordingPrompt");
    ASSERT_TRUE(prompt);
    const auto notRecordable = QString::fromStdString(
        controller->dependencies().localization.string("shortcut.editor.key_not_recordable"));
    // The prompt must say something else before the key is pressed; otherwise the wait below would
    // succeed without any change.
    EXPECT_NE(prompt->text(), notRecordable);
    type(*usersKeyboard, {KEY_MUTE});
    // The key travels through the X server in real time and its handling then waits in the manual
    // queue, so each poll has to turn that queue as well.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        settle();
        return prompt->text() == notRecordable;
    }));
    // The refused key must neither end the recording nor be taken as its result.
    ASSERT_TRUE(buttonEditor.captureView() && buttonEditor.captureView()->isCapturing());
    type(*usersKeyboard, {kLeftCtrl, kLeftShift, kKeyK});
    ASSERT_TRUE(testsupport::waitUntil([&] {
        settle();
        return controller->state().shortcutCaptureFeedback.has_value();
    }));
    // Control is the command key here: Control-Shift-K is stored as Command-Shift-K.
    const foundation::CustomKeyboardShortcut commandShiftK{40, 0x120000, "K"};
    EXPECT_EQ(settings.secondaryButtonBinding(pair.button, pair.trigger).shortcut, commandShiftK);
    // A second settings object over the same store sees only what has been written, so this tells
    // a saved shortcut from one held in memory.
    foundation::AppSettings reread(defaults, scheduler);
    EXPECT_EQ(reread.secondaryButtonBinding(pair.button, pair.trigger).shortcut, commandShiftK)
        << "written to the preferences at once";
    // Exactly one line: the key that could not be recorded left no trace in the log.
    EXPECT_EQ(log.messages(), std::vector<std::string>{"SHORTCUT CAPTURE completed target=button"});
    EXPECT_FALSE(buttonEditor.captureView());

    // Opening the second editor destroys the first, so `buttonEditor` and `prompt` must not be
    // used after this line.
    auto& applicationEditor = open(home);
    ASSERT_TRUE(applicationEditor.applicationEditor());
    click(applicationEditor.applicationEditor(), "recordFocusShortcut");
    ASSERT_TRUE(applicationEditor.applicationEditor()->captureView());
    // The focus shortcut's recorder says the same of a key it cannot record.
    type(*usersKeyboard, {KEY_MUTE});
    EXPECT_TRUE(testsupport::waitUntil([&] {
        settle();
        // The label is looked up again in each round and may be missing, because the view can be
        // rebuilt while the queue is turned.
        const auto* applicationPrompt =
            applicationEditor.applicationEditor()->findChild<QLabel*>("recordingPrompt");
        return applicationPrompt && applicationPrompt->text() == notRecordable;
    }));
    ASSERT_TRUE(applicationEditor.applicationEditor()->captureView());
    type(*usersKeyboard, {kLeftAlt, kKeyL});
    // The log already has the line of the button's recording, so the second line marks the end of
    // this one.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        settle();
        return log.messages().size() == 2;
    }));
    // Alt and L typed as 56 and 38 come back as code 37 with 0x80000, so both the key and the
    // modifier have been translated.
    const foundation::CustomKeyboardShortcut optionL{37, 0x80000, "L"};
    EXPECT_EQ(settings.customApplicationProfile(profile.id)->focusShortcut, optionL);
    foundation::AppSettings again(defaults, scheduler);
    EXPECT_EQ(again.customApplicationProfile(profile.id)->focusShortcut, optionL);
    EXPECT_EQ(log.messages().back(), "SHORTCUT CAPTURE completed target=application_focus");
}

// The application side over the real catalog, accessibility reader and launcher.
class CustomApplicationDesktopTest : public ActionEditorDesktopTest {
  protected:
    void SetUp() override {
        ActionEditorDesktopTest::SetUp();
        // A skip or a failed ASSERT in the base SetUp returns from that function only. Without
        // this check the set-up would go on with an empty display name.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Started by the catalog, the test window inherits these: its inputs go on the bus.
        ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        ::setenv("QT_ACCESSIBILITY", "1", 1);
        entries.emplace(display);
        entries->write(std::string(kTestWindowEntry) + ".desktop",
                       "[Desktop Entry]\nType=Application\nName=Farvox test window\n"
                       "Name[zh_CN]=测试窗口\nExec=" +
                           std::string(FARVOX_TEST_WINDOW) +
                           " --form\nStartupWMClass=platform_linux_test_window\n");
        windows = linux_desktop::makeEwmhWindowSystem(display);
        poster = linux_desktop::makeXcbKeyEventPoster(core::SystemClock::shared(), display);
        // Both are dereferenced from here on, so a display that cannot be opened has to stop the
        // set-up now.
        ASSERT_TRUE(windows && poster);
        gio = linux_desktop::makeGioApplicationCatalog(*windows, "com.quobel.Farvox", display);
        reader = linux_desktop::makeAtspiAccessibilityReader();
        ASSERT_TRUE(reader->isAvailable());
        // From here the parts are stacked, each taking references to ones made before it: the
        // finder over the reader, the targets over the finder, the input focuser over both, and
        // the launcher over the catalog and the focuser. The order cannot be changed freely,
        // because dereferencing an empty optional is undefined.
        realInjector.emplace(*poster, *windows, keys);
        finder.emplace(*reader, log, automation::catalogApplicationIdentity(*gio));
        targets.emplace(*finder, *realInjector);
        accessibility.emplace(automation::AccessibilityTextInputFocuser::Collaborators{
            *finder, *targets, *realInjector, focusQueue});
        realLauncher.emplace(automation::ApplicationFocusService::Collaborators{
            *gio, *realInjector, *accessibility, nullptr, log, focusQueue, scheduler});
        desktopServices.emplace(
            ActionEditorServices{*gio,
                                 *realLauncher,
                                 [this](const std::string& identity) {
                                     // The learning reads the focus through the real finder, for
                                     // the identity the controller passes in.
                                     return targets->captureFocusedAccessibilityTarget(identity);
                                 },
                                 services.makeCaptureMonitor,
                                 scheduler,
                                 log,
                                 [this] { ++broughtToFront; },
                                 {}});
        auto deps = dependencies();
        // Replaces the fake services with the real ones in this copy of the dependencies. The
        // controller gets a pointer into `desktopServices`, which must therefore outlive it.
        deps.actionEditor = &*desktopServices;
        controller = std::make_unique<SettingsController>(deps, SettingsController::Initial{});
    }

    void TearDown() override {
        ActionEditorDesktopTest::TearDown();
        // The controller is a member of the base class and would be destroyed after the members of
        // this class, whose services it points to. It is released here, while they still exist and
        // after the window that refers to it is gone.
        controller.reset();
    }

    std::string focusedName() {
        const auto labels = reader->labels(reader->focusedElement());
        return labels ? labels->name : "";
    }

    // The first element of the test window with this name, breadth first.
    desktop::AccessibleNode findByName(std::int32_t processId, const std::string& name) {
        std::vector<desktop::AccessibleNode> queue{reader->application(processId)};
        // The vector serves as the queue: `index` walks forward while children are added at the
        // end, which gives the breadth-first order. The limit of 1000 visited elements ends the
        // search in a tree that is huge or refers back to itself.
        for (std::size_t index = 0; index < queue.size() && index < 1000; ++index) {
            const auto labels = reader->labels(queue[index]);
            // An empty element or one without labels is passed over, since an application's tree
            // can change while it is read.
            if (queue[index] && labels && labels->name == name) {
                return queue[index];
            }
            const auto children = reader->children(queue[index]);
            queue.insert(queue.end(), children.begin(), children.end());
        }
        return nullptr;
    }

    // Turns the main queue and the focus queue (whose attempts wait in virtual time).
    void turnQueues() {
        // Work passes between the two queues: opening runs on the main one and focusing on the
        // other. Settling before and after the advance lets a step started in one be finished by
        // the other within a single turn.
        settle();
        focusQueue.advance(250ms);
        settle();
    }

    // These stay empty until SetUp fills them, so a skipped session opens no connection and starts
    // nothing.
    std::optional<TestDesktopEntries> entries;
    std::unique_ptr<desktop::WindowSystem> windows;
    std::unique_ptr<desktop::KeyEventPoster> poster;
    std::unique_ptr<desktop::ApplicationCatalog> gio;
    std::unique_ptr<desktop::AccessibilityReader> reader;
    std::optional<automation::KeyboardInjector> realInjector;
    std::optional<automation::AccessibilityTextFinder> finder;
    std::optional<automation::FocusTargetFinder> targets;
    std::optional<automation::AccessibilityTextInputFocuser> accessibility;
    // A clock separate from `scheduler`, so the waits between focus attempts pass without also
    // moving the three seconds of a learning.
    core::ManualScheduler focusQueue;
    std::optional<automation::ApplicationFocusService> realLauncher;
    std::optional<ActionEditorServices> desktopServices;
};

TEST_F(CustomApplicationDesktopTest, AnEntryIsAddedOnceLearnedAfterThreeSecondsAndTested) {
    const ShortcutEditingTarget pair{RemoteButton::menu, ButtonTrigger::singleClick};
    const ShortcutEditingTarget other{RemoteButton::back, ButtonTrigger::singleClick};
    settings.setButtonAction(ButtonAction::openCustomApplication, pair.button, pair.trigger);
    settings.setButtonAction(ButtonAction::openCustomApplication, other.button, other.trigger);
    const auto entry = std::filesystem::path(entries->folder()) / "applications" /
                       (std::string(kTestWindowEntry) + ".desktop");

    // Adding the entry makes a profile named in the interface language; adding it again for
    // another button only binds it.
    fileDialogs.answers = {entry, entry};
    // Each call takes one of the two answers, which name the same file.
    controller->chooseCustomApplication(pair);
    controller->chooseCustomApplication(other);
    const auto profiles = settings.customApplicationProfiles();
    ASSERT_EQ(profiles.size(), 1u);
    const auto profile = profiles[0];
    EXPECT_EQ(profile.bundleIdentifier, kTestWindowEntry);
    EXPECT_EQ(profile.displayName, "Farvox test window");
    EXPECT_EQ(settings.secondaryButtonBinding(other.button, other.trigger).applicationProfileID,
              profile.id);

    // Learning opens the entry; the reading waits for 3 s of the main queue's time.
    controller->learnCustomApplicationTarget(profile.id);
    const auto learning = [&] {
        return controller->state().customApplicationLearningStates.at(profile.id);
    };
    EXPECT_EQ(learning(), CustomApplicationLearningState::recording);
    // 0 means that no test window is running yet.
    std::int32_t processId = 0;
    // The application starts in real time, outside the manual scheduler, so this polls until the
    // process exists and its input has the focus. Queued work is required too, since otherwise the
    // advance below would have nothing to run.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto running = entries->testWindowProcesses();
        processId = running.empty() ? 0 : running.front();
        return processId != 0 && focusedName() == "Message" && scheduler.pendingCount() > 0;
    })) << "the test window never showed its focused input";
    // Runs what is ready without moving the clock: the opening may finish here, but the reading
    // has to wait.
    settle();
    EXPECT_EQ(learning(), CustomApplicationLearningState::recording);
    scheduler.advance(SettingsController::kLearningDelay);
    settle();
    EXPECT_EQ(learning(), CustomApplicationLearningState::succeeded);
    const auto learned = settings.customApplicationProfile(profile.id);
    EXPECT_EQ(learned->focusStrategy, CustomApplicationFocusStrategy::recordedAccessibility);
    // Checked before the next line reads through it, as a failed learning leaves the target empty.
    ASSERT_TRUE(learned->accessibilityTarget);
    EXPECT_EQ(learned->accessibilityTarget->title, "Message");
    EXPECT_EQ(broughtToFront, 1);

    // The test opens the running application and puts the focus back into the learned input.
    const auto subject = findByName(processId, "Subject");
    // The focus is moved to another input of the same window first. Otherwise "Message" would
    // still be focused and the test could pass without anything having been done.
    ASSERT_TRUE(subject);
    ASSERT_TRUE(reader->setFocus(subject));
    ASSERT_TRUE(testsupport::waitUntil([&] { return focusedName() == "Subject"; }));
    // Drops the lines from the learning, so the search below can find only what the test of the
    // profile writes.
    log.clear();
    controller->testCustomApplication(profile.id);
    EXPECT_TRUE(testsupport::waitUntil([&] {
        turnQueues();
        return focusedName() == "Message";
    }));
    const auto lines = log.messages();
    // The line is searched for and not compared with the whole log, since the focusing shares this
    // log and may add lines of its own.
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "APP ACTION opened bundle=" + std::string(kTestWindowEntry) + " custom=true"),
        lines.end());
    EXPECT_EQ(entries->testWindowProcesses().size(), 1u) << "the running instance was reused";

    // A profile whose entry is not installed is never opened.
    auto missing = profile;
    // A copy with a new ID and another bundle identifier, so the missing entry is what sets it
    // apart from the profile that just worked.
    missing.id = core::Uuid::random();
    missing.bundleIdentifier = "org.example.Missing";
    settings.addCustomApplicationProfile(missing);
    log.clear();
    controller->testCustomApplication(missing.id);
    // No queue is turned between the call and this check: a missing entry is reported within the
    // call itself, and the learning below answers just as directly.
    EXPECT_EQ(log.messages(), std::vector<std::string>{
                                  "APP ACTION unavailable bundle=org.example.Missing custom=true"});
    controller->learnCustomApplicationTarget(missing.id);
    EXPECT_EQ(controller->state().customApplicationLearningStates.at(missing.id),
              CustomApplicationLearningState::applicationMissing);
}

}  // namespace
}  // namespace farvox::settings
