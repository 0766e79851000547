// The action editor and its custom application section as widgets, off screen, over a keyboard
// grab the test feeds.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <filesystem>
#include <functional>

#include "app/automation/KeyboardShortcutPicker.h"
#include "app/settings/ButtonActionEditorView.h"
#include "app/settings/ButtonMappingPage.h"
#include "app/settings/CustomApplicationProfilesEditor.h"
#include "app/settings/tests/ActionEditorTestSupport.h"
#include "app/ui/GlassLook.h"
#include "app/ui/ShortcutCaptureView.h"
#include "app/ui/SpokenNotice.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::settings {
namespace {

using foundation::ButtonAction;
using foundation::ButtonTrigger;
using foundation::CustomApplicationFocusStrategy;
using foundation::RemoteButton;

// The fixture is a base class, so its fakes and services exist before the members below, and the
// controller can be made from them in its initializer. A test writes settings, calls open(), then
// clicks or feeds keys and lets settle() carry out what those queued before it checks the result.
class ActionEditorViewTest : public ::testing::Test, public testing::ActionEditorFixture {
  protected:
    void SetUp() override { testsupport::testApplication(); }

    // Editors for the pairs, one above the other in a shown window; `active`: the window has the
    // keyboard.
    void open(std::initializer_list<ShortcutEditingTarget> pairs, bool active = false) {
        window = std::make_unique<QWidget>();
        // A window kept off screen still counts as shown, so layout and visibility can be checked.
        // A focus test needs the real active window, since focusWidget() names nothing without
        // one.
        window->setAttribute(Qt::WA_DontShowOnScreen, !active);
        auto* column = new QVBoxLayout(window.get());
        for (const auto& pair : pairs) {
            editors.push_back(new ButtonActionEditorView(*controller, pair, window.get()));
            column->addWidget(editors.back());
        }
        window->resize(760, 1400);
        window->show();
        if (active) {
            window->activateWindow();
            ASSERT_TRUE(testsupport::waitUntil([&] { return window->isActiveWindow(); }));
        }
        settle();
    }

    // The focused control's object name, or "<none>".
    static std::string focusedName() {
        const auto* focused = QApplication::focusWidget();
        return focused ? focused->objectName().toStdString() : "<none>";
    }

    // Runs the main queue (the editors' redraws, the recorders' deliveries) and Qt's deferred
    // deletions until both are idle.
    void settle() { testsupport::settleQt(scheduler); }

    template <typename T = QAbstractButton>
    T* find(QWidget* editor, const QString& name) {
        // Null both for a missing name and for a widget of another type, so tests use it to check
        // absence as well. The search goes down through all descendants.
        return editor->findChild<T*>(name);
    }

    void click(QWidget* editor, const QString& name) {
        auto* button = find(editor, name);
        ASSERT_TRUE(button) << name.toStdString();
        // Qt's click() does nothing on a disabled button, so a disabled one passes through here
        // without a failure; the checks after the call have to show the effect.
        button->click();
        settle();
    }

    // The text key of the editor's capture feedback line, or "" without one.
    std::string feedbackKey(QWidget* editor) {
        auto* line = editor->findChild<QWidget*>("captureFeedback");
        return line && line->isVisibleTo(editor)
                   ? line->property("textKey").toString().toStdString()
                   : "";
    }

    // A user's key press reaching the grab.
    bool press(std::uint16_t keyCode, std::uint64_t flags, const std::string& characters) {
        // No handler means no recording, and the key counts as not taken. Otherwise the recorder's
        // own answer is passed on; what it delivers waits in the queue for the next settle().
        if (!grab.handler) {
            return false;
        }
        return grab.handler({ui::CapturedEventType::keyDown, keyCode, flags, false,
                             ui::kNoEventMarker, characters});
    }

    // Order matters at the end too: members go in reverse, so the window and the editors it owns
    // are destroyed while the controller they refer to still exists.
    std::unique_ptr<SettingsController> controller = makeEditorController();
    std::unique_ptr<QWidget> window;
    std::vector<ButtonActionEditorView*> editors;
};

// Three editors over one controller and one grab: two triggers of the same button, and an
// application's focus shortcut on another. Each recording may change only its own target and show
// its line only there.
TEST_F(ActionEditorViewTest, ARecordedShortcutIsStoredAndItsLineShowsOnlyInItsOwnEditor) {
    const ShortcutEditingTarget single{RemoteButton::ok, ButtonTrigger::singleClick};
    const ShortcutEditingTarget twice{RemoteButton::ok, ButtonTrigger::doubleClick};
    const ShortcutEditingTarget home{RemoteButton::home, ButtonTrigger::singleClick};
    settings.setButtonAction(ButtonAction::customShortcut, single.button, single.trigger);
    settings.setButtonAction(ButtonAction::customShortcut, twice.button, twice.trigger);
    settings.setButtonAction(ButtonAction::openCustomApplication, home.button, home.trigger);
    auto profile = addProfile("Editor", "org.example.Editor");
    profile.focusStrategy = CustomApplicationFocusStrategy::keyboardShortcut;
    settings.updateCustomApplicationProfile(profile);
    settings.setButtonApplicationProfileID(profile.id, home.button, home.trigger);
    open({single, twice, home});
    auto* application = editors[2]->applicationEditor();
    ASSERT_TRUE(application);
    EXPECT_FALSE(find(editors[0], "clearButton")->isEnabled());

    click(editors[0], "recordButton");
    ASSERT_TRUE(editors[0]->captureView());
    EXPECT_TRUE(editors[0]->captureView()->isCapturing());
    // This editor edits the same button with the other trigger, so a target compared by button
    // alone would open a capture view here too.
    EXPECT_FALSE(editors[1]->captureView());
    EXPECT_TRUE(find(editors[0], "cancelRecordingButton"));
    EXPECT_EQ(grab.starts, 1);

    // Key code and flags are stored as fed, the character in upper case: 40, 0x120000 and "k" come
    // back as 40, 0x120000 and "K".
    EXPECT_TRUE(press(40, 0x120000, "k"));
    settle();
    EXPECT_EQ(settings.secondaryButtonBinding(single.button, single.trigger).shortcut,
              (foundation::CustomKeyboardShortcut{40, 0x120000, "K"}));
    EXPECT_FALSE(editors[0]->captureView());
    EXPECT_FALSE(grab.running());
    EXPECT_EQ(feedbackKey(editors[0]), "shortcut.editor.success");
    EXPECT_EQ(feedbackKey(editors[1]), "");
    EXPECT_EQ(feedbackKey(editors[2]), "");
    EXPECT_TRUE(find(editors[0], "clearButton")->isEnabled());
    EXPECT_EQ(find(editors[0], "recordButton")->text().toStdString(), "Record Again");

    // The profile's recording ends nothing of the buttons' and shows its line under the profile.
    click(application, "recordFocusShortcut");
    ASSERT_TRUE(application->captureView());
    EXPECT_EQ(feedbackKey(editors[0]), "") << "a new recording clears the last line";
    EXPECT_TRUE(press(37, 0x100000, "l"));
    settle();
    EXPECT_EQ(settings.customApplicationProfile(profile.id)->focusShortcut,
              (foundation::CustomKeyboardShortcut{37, 0x100000, "L"}));
    EXPECT_EQ(feedbackKey(application), "shortcut.editor.success");
    EXPECT_EQ(feedbackKey(editors[0]), "");
    // The whole list is compared, so the two completions must be the only messages, in this order.
    // They tell the targets apart and carry nothing of the keys.
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"SHORTCUT CAPTURE completed target=button",
                                        "SHORTCUT CAPTURE completed target=application_focus"}));
}

TEST_F(ActionEditorViewTest, LeavingTheEditorEndsTheRecordingAndComingBackTakesNoKeyboard) {
    const ShortcutEditingTarget pair{RemoteButton::ok, ButtonTrigger::singleClick};
    settings.setButtonAction(ButtonAction::customShortcut, pair.button, pair.trigger);
    open({pair});
    click(editors[0], "recordButton");
    ASSERT_TRUE(grab.running());

    // Hiding the window stands for leaving the editor: it has to stop the grab and clear the
    // controller's target, or showing it again would find a recording to resume.
    window->hide();
    settle();
    EXPECT_FALSE(grab.running());
    EXPECT_EQ(controller->state().shortcutCaptureTarget, std::nullopt);
    window->show();
    settle();
    EXPECT_FALSE(editors[0]->captureView());
    EXPECT_EQ(grab.starts, 1) << "only a Record press takes the keyboard";

    // A refused start shows its own line and asks for accessibility.
    captureTrusted = false;
    click(editors[0], "recordButton");
    EXPECT_EQ(feedbackKey(editors[0]), "shortcut.editor.permission_required");
    EXPECT_EQ(desktop.calls, std::vector<std::string>{"accessibility on"});
    // Still one: trust is checked before the grab is asked. The grab's own refusal would have
    // raised the count to two.
    EXPECT_EQ(grab.starts, 1);
}

TEST_F(ActionEditorViewTest, OptionsStoreTheActionAndTheBlocksFollowIt) {
    const ShortcutEditingTarget pair{RemoteButton::up, ButtonTrigger::singleClick};
    open({pair});
    auto* editor = editors[0];
    EXPECT_FALSE(find(editor, "rapidPressSwitch"));
    EXPECT_FALSE(find(editor, "option.disabled"));
    click(editor, "option.commandCopy");
    EXPECT_EQ(settings.secondaryButtonBinding(pair.button, pair.trigger).action,
              ButtonAction::commandCopy);
    auto* rapid = find<QCheckBox>(editor, "rapidPressSwitch");
    ASSERT_TRUE(rapid);
    rapid->click();
    settle();
    EXPECT_TRUE(settings.buttonRapidPressEnabled().at(RemoteButton::up));
    // Looked up again, because settle() runs redraws and deferred deletions and may have left the
    // earlier pointer dangling.
    EXPECT_TRUE(find<QCheckBox>(editor, "rapidPressSwitch")->isChecked());

    EXPECT_FALSE(find(editor, "option.openFarvox"));
    click(editor, "applicationsDisclosure");
    EXPECT_TRUE(controller->state().isPresetApplicationActionsExpanded);
    ASSERT_TRUE(find(editor, "option.openFarvox"));
    click(editor, "option.openCustomApplication");
    ASSERT_TRUE(editor->applicationEditor());
    EXPECT_TRUE(find<QLabel>(editor->applicationEditor(), "notConfigured"));
    click(editor, "option.customShortcut");
    // The block belongs to the chosen action: taking customShortcut removes the application's
    // block and brings the shortcut picker.
    EXPECT_FALSE(editor->applicationEditor());
    ASSERT_TRUE(editor->shortcutPicker());
    EXPECT_EQ(editor->shortcutPicker()->objectName().toStdString(),
              "mapping-shortcut-editor-up-singleClick");
}

// The keyboard alone: the chosen action reads as a checked radio button and has the focus first;
// Tab goes through the actions as they read; choosing, Record, Esc and a recording keep the focus
// in the editor, and the recording's prompt and outcome are said.
TEST_F(ActionEditorViewTest, TheFocusStaysInTheEditorThroughARecordingAndItsPromptsAreSaid) {
    const ShortcutEditingTarget pair{RemoteButton::up, ButtonTrigger::singleClick};
    open({pair}, true);
    auto* editor = editors[0];
    editor->focusFirstControl();
    ASSERT_EQ(focusedName(), "option.arrowUp");
    auto* chosen = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    EXPECT_EQ(chosen->role(), QAccessible::RadioButton);
    EXPECT_TRUE(chosen->state().checked);
    EXPECT_EQ(chosen->text(QAccessible::Name).toStdString(), "Up Arrow");
    EXPECT_FALSE(
        QAccessible::queryAccessibleInterface(find(editor, "option.commandCopy"))->state().checked);

    // Tab: the next actions in reading order, row by row, never out of the editor.
    QPoint last = QApplication::focusWidget()->mapTo(editor, QPoint(0, 0));
    for (int step = 0; step < 12; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* now = QApplication::focusWidget();
        ASSERT_TRUE(now && editor->isAncestorOf(now)) << "Tab left the editor at " << step;
        const QPoint at = now->mapTo(editor, QPoint(0, 0));
        // Strictly forward in reading order: from (0, 40), a control at (200, 40) or (0, 80)
        // passes, while (200, 0) fails. The strict signs also catch a focus that did not move and
        // a wrap to the top.
        EXPECT_TRUE(at.y() > last.y() || (at.y() == last.y() && at.x() > last.x()))
            << focusedName() << " comes before the control Tab left";
        last = at;
    }

    find(editor, "option.customShortcut")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    EXPECT_EQ(settings.secondaryButtonBinding(pair.button, pair.trigger).action,
              ButtonAction::customShortcut);
    // Compared by name, because a redraw may have put a new widget where the pressed one was; the
    // focus has to come back to it.
    EXPECT_EQ(focusedName(), "option.customShortcut");
    EXPECT_TRUE(static_cast<QAbstractButton*>(QApplication::focusWidget())->isChecked());

    find(editor, "recordButton")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    ASSERT_TRUE(grab.running());
    EXPECT_EQ(focusedName(), "cancelRecordingButton");
    EXPECT_EQ(editor->notice()->text().toStdString(), "Press the shortcut now");
    EXPECT_TRUE(editor->notice()->isVisibleTo(editor));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(editor->notice())->role(),
              QAccessible::Notification);

    // Esc cancels, as the desktops' recorders do: nothing is recorded.
    EXPECT_TRUE(press(53, 0, ""));
    settle();
    EXPECT_FALSE(grab.running());
    EXPECT_EQ(controller->state().shortcutCaptureTarget, std::nullopt);
    EXPECT_EQ(settings.secondaryButtonBinding(pair.button, pair.trigger).shortcut, std::nullopt);
    EXPECT_EQ(focusedName(), "recordButton");

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    EXPECT_EQ(focusedName(), "cancelRecordingButton");
    EXPECT_TRUE(press(40, 0x100000, "k"));
    settle();
    EXPECT_EQ(settings.secondaryButtonBinding(pair.button, pair.trigger).shortcut,
              (foundation::CustomKeyboardShortcut{40, 0x100000, "K"}));
    EXPECT_EQ(focusedName(), "recordButton");
    EXPECT_EQ(editor->notice()->text().toStdString(), "Shortcut recorded");
    EXPECT_TRUE(editor->notice()->isVisibleTo(editor));
}

// Return on a press of the picture opens its editor with the focus on the chosen action; Esc
// closes it and gives the focus back to the press, which Tab then leaves in the page's order.
TEST_F(ActionEditorViewTest, ThePressOpensItsEditorWithTheFocusAndEscGivesItBack) {
    ButtonMappingPage page(*controller, ButtonMappingPage::Parts{scheduler, {}}, std::nullopt,
                           nullptr);
    // Each state change refreshes the page: the controller holds the editing target, and this link
    // carries its changes to the widgets.
    const auto redraws = controller->stateChanged.connect([&] { page.refresh(); });
    page.resize(911, 772);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return page.isActiveWindow(); }));
    // The pointer is compared again at the very end, so refreshes have to keep this press and may
    // not rebuild it.
    auto* cell = page.canvas()->pressButton(RemoteButton::up, ButtonTrigger::singleClick);
    cell->setFocus(Qt::TabFocusReason);
    QTest::keyClick(cell, Qt::Key_Space);
    settle();
    ASSERT_TRUE(page.editorBlock()->isVisible());
    EXPECT_EQ(focusedName(), "option.arrowUp");
    EXPECT_TRUE(page.editorBlock()->isAncestorOf(QApplication::focusWidget()));

    // The page's Tab order reads as it is laid out: from the last press of the picture to the
    // editor's first control, from its last one to the options below.
    const auto presses = page.canvas()->findChildren<QAbstractButton*>();
    ASSERT_FALSE(presses.isEmpty());
    QWidget* lastPress = presses.back();
    QWidget* after = lastPress->nextInFocusChain();
    // The chain also links hidden widgets and those Tab skips. The policy is a set of bits:
    // StrongFocus contains TabFocus and passes, ClickFocus does not. The chain is a ring, so
    // meeting lastPress again ends a search that found nothing.
    while (after != lastPress && !((after->focusPolicy() & Qt::TabFocus) && after->isVisible())) {
        after = after->nextInFocusChain();
    }
    EXPECT_TRUE(page.editorBlock()->isAncestorOf(after)) << after->objectName().toStdString();
    QWidget* beforeRestore = page.restoreDefaultsButton()->previousInFocusChain();
    // The same search backwards. The check below fails if the Tab stop right before Restore
    // Defaults is one of the editor's controls.
    while (!((beforeRestore->focusPolicy() & Qt::TabFocus) && beforeRestore->isVisible())) {
        beforeRestore = beforeRestore->previousInFocusChain();
    }
    EXPECT_FALSE(page.editorBlock()->isAncestorOf(beforeRestore))
        << "the editor's controls come after Restore Defaults";

    // No recording runs, so Esc goes through Qt to the focused option, unlike the Esc fed to a
    // grab during one.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(controller->state().mappingEditingTarget, std::nullopt);
    EXPECT_FALSE(page.editorBlock()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), cell);
}

// The editor in both languages, for a look: the shortcut block with Command-Space recorded on the
// keyboard tab, and a custom application learned; never of one colour.
// With none of the applications the launches name installed, the open applications group says
// why it offers none and where applications are looked for; one installed, it lists it instead.
TEST_F(ActionEditorViewTest, AnEmptyApplicationsGroupSaysWhy) {
    const ShortcutEditingTarget pair{RemoteButton::up, ButtonTrigger::singleClick};
    // The fake catalog starts empty. The flag comes from the content the controller builds on
    // request, so it is true before any editor exists.
    EXPECT_TRUE(controller->buttonActionEditorContent(pair).noApplicationsFound);
    open({pair});
    EXPECT_FALSE(find<QLabel>(editors[0], "applicationsNoneFound")) << "only when open";
    click(editors[0], "applicationsDisclosure");
    const auto* none = find<QLabel>(editors[0], "applicationsNoneFound");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isVisibleTo(window.get()));
    EXPECT_EQ(none->text().toStdString(),
              localization.string("button_mapping.applications.none_found"));
    EXPECT_NE(none->text().indexOf("/usr/share/applications"), -1);

    catalog.install("zed");
    // Turns false without a settle(), because the content is worked out anew for this call.
    EXPECT_FALSE(controller->buttonActionEditorContent(pair).noApplicationsFound);
    // Closing and reopening makes the editor redraw with the new catalog. Both calls come before
    // one settle(), so the group ends open as it began.
    controller->setPresetApplicationActionsExpanded(false);
    controller->setPresetApplicationActionsExpanded(true);
    settle();
    EXPECT_FALSE(find<QLabel>(editors[0], "applicationsNoneFound"));
    EXPECT_TRUE(find(editors[0], "option.openZed"));
}

// Writes four pictures for each language, eight in all, into the build folder for someone to look
// at. Of a picture the test checks only that it was saved and is not of one colour. A fresh
// fixture for each language keeps the settings and the recording of one out of the other.
TEST(ActionEditorPictures, BothLanguages) {
    testsupport::testApplication();
    const auto folder = std::filesystem::path(FARVOX_BINARY_DIR) / "app/settings/pictures";
    std::filesystem::create_directories(folder);
    for (const auto language :
         {foundation::AppLanguage::english, foundation::AppLanguage::simplifiedChinese}) {
        testing::ActionEditorFixture fixture;
        // Two separate places: the stored setting and the source of the texts. Both are set here
        // so that they agree.
        fixture.settings.setApplicationLanguage(language);
        fixture.localization.setLanguage(language);
        fixture.catalog.install("google-chrome");
        fixture.catalog.install("org.example.Editor");
        const ShortcutEditingTarget ok{RemoteButton::ok, ButtonTrigger::singleClick};
        const ShortcutEditingTarget home{RemoteButton::home, ButtonTrigger::longPress};
        fixture.settings.setButtonAction(ButtonAction::customShortcut, ok.button, ok.trigger);
        fixture.settings.setButtonShortcut(
            foundation::CustomKeyboardShortcut{49, 0x100000, "Space"}, ok.button, ok.trigger);
        fixture.settings.setButtonAction(ButtonAction::openCustomApplication, home.button,
                                         home.trigger);
        auto profile = fixture.addProfile("Text Editor", "org.example.Editor");
        profile.focusStrategy = CustomApplicationFocusStrategy::recordedAccessibility;
        profile.accessibilityTarget = foundation::AccessibilityFocusTarget{"AXTextField"};
        fixture.settings.updateCustomApplicationProfile(profile);
        fixture.addProfile("Terminal", "org.example.Terminal");
        fixture.settings.setButtonApplicationProfileID(profile.id, home.button, home.trigger);
        // Made after the settings are filled, and declared after the fixture so that it is
        // destroyed before the services it points to.
        auto controller =
            fixture.makeEditorController({SettingsSection::mapping, ok, std::nullopt, true});
        controller->setPresetApplicationActionsExpanded(true);
        // Set before learning starts, since the read returns whatever the field holds at that
        // moment. The read comes after the learning delay, so the queue is drained and then moved
        // on by the controller's own constant.
        fixture.focusedInput = foundation::AccessibilityFocusTarget{"AXTextField"};
        controller->learnCustomApplicationTarget(profile.id);
        fixture.scheduler.runUntilIdle();
        fixture.scheduler.advance(SettingsController::kLearningDelay);
        const auto name = language == foundation::AppLanguage::english ? "en" : "zh-Hans";
        const auto shoot = [&](const ShortcutEditingTarget& pair, const std::string& stem,
                               const std::function<void()>& prepare = {}) {
            QWidget page;
            page.setAttribute(Qt::WA_DontShowOnScreen, true);
            page.setPalette(ui::lightScreenshotPalette());
            page.setAutoFillBackground(true);
            auto* column = new QVBoxLayout(&page);
            column->setContentsMargins(22, 22, 22, 22);
            auto* editor = new ButtonActionEditorView(*controller, pair, &page);
            column->addWidget(editor);
            // Takes the spare height, so the editor is not stretched when the page grows to 3000.
            column->addStretch(1);
            page.resize(760, 200);
            page.show();
            fixture.scheduler.runUntilIdle();
            QCoreApplication::processEvents();
            // The width stays at 760, so wrapped texts keep their line breaks; only the height
            // grows, and the picture is cut to the editor's end below.
            page.resize(760, 3000);
            QCoreApplication::processEvents();
            if (prepare) {
                prepare();
                QCoreApplication::processEvents();
            }
            // The editor down to its last block, with the page's margin below.
            const int bottom = editor->geometry().top() + editor->childrenRect().bottom() + 22;
            const auto image = page.grab(QRect(0, 0, 760, bottom)).toImage();
            const auto path = folder / (stem + "-" + std::string(name) + ".png");
            ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
            const auto corner = image.pixel(0, 0);
            bool varied = false;
            // Samples each fifth pixel both ways and stops at the first that differs from the
            // corner, which lies in the margin. At a width of 760 that is 152 columns, 0 to 755.
            for (int y = 0; y < image.height() && !varied; y += 5) {
                for (int x = 0; x < image.width() && !varied; x += 5) {
                    varied = image.pixel(x, y) != corner;
                }
            }
            EXPECT_TRUE(varied) << path;
        };
        for (const auto& pair : {ok, home}) {
            shoot(pair, "action-editor-" + pair.id());
        }
        // On a Wayland session: showing the desktop and scrolling are marked, and the home
        // button's Show Desktop says why it does nothing there.
        using Reason = foundation::ButtonActionUnavailableReason;
        // Works although the controller is already made: it holds a pointer to services, so
        // editors built from here on ask this function. An empty result means that the action is
        // available.
        fixture.services.unavailableReason = [](ButtonAction action) -> std::optional<Reason> {
            if (action == ButtonAction::showDesktop) {
                return Reason::noShowDesktop;
            }
            if (action == ButtonAction::scrollUp || action == ButtonAction::scrollDown) {
                return Reason::noPointerEvents;
            }
            return std::nullopt;
        };
        const ShortcutEditingTarget homeClick{RemoteButton::home, ButtonTrigger::singleClick};
        fixture.settings.setButtonAction(ButtonAction::showDesktop, homeClick.button,
                                         homeClick.trigger);
        shoot(homeClick, "action-editor-wayland-" + homeClick.id());
        // Recording, after the user pressed a key that cannot be recorded.
        controller->startButtonShortcutRecording(ok);
        // The recording is started before this picture's editor exists, so the grab is checked in
        // the callback, once the editor has been shown and the queue has run.
        shoot(ok, "action-editor-unrecordable-key", [&] {
            ASSERT_TRUE(fixture.grab.running());
            // An event with a character and no key code, so there is no key to record. press()
            // cannot send it, as its code is not optional.
            fixture.grab.handler({ui::CapturedEventType::keyDown, std::nullopt, 0, false,
                                  ui::kNoEventMarker, "\u00DF"});
            fixture.scheduler.runUntilIdle();
        });
    }
}

}  // namespace
}  // namespace farvox::settings
