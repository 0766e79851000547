/*
 * Drives the button mapping page through simulated clicks, held remote buttons and direct settings
 * changes, then checks the controller's state, the widgets and the calls noted by the model. The
 * fixture makes the controller first and the page on top of it, and connects state changes to the
 * page's refresh, so a click runs from the page through the controller and back into the widgets.
 * Scrolling is deferred work: it happens only once a test runs the manual scheduler, usually after
 * Qt's events have been processed for the layout. The picture tests also save images to the build
 * folder for people to look at.
 */
#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTest>
#include <filesystem>

#include "app/settings/ButtonMappingPage.h"
#include "app/settings/tests/SettingsTestSupport.h"
#include "app/ui/GlassLook.h"
#include "app/ui/RC003Photo.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::settings {
namespace {

using foundation::ButtonTrigger;
using foundation::RemoteButton;
using testing::SettingsFixture;

// An editor that notes the press it was made for.
class RecordingEditor final : public SettingsPage {
  public:
    // The target is copied into the member of the same name, so the editor does not depend on the
    // caller's reference. The fixed height gives the editor block a definite extent although the
    // editor has no content of its own.
    explicit RecordingEditor(const ShortcutEditingTarget& target) : target(target) {
        setObjectName("recordingEditor");
        setFixedHeight(300);
    }
    void retranslate() override {}
    void refresh() override { ++refreshes; }
    ShortcutEditingTarget target;
    int refreshes = 0;
};

// The page alone at the default window's page size, redrawn after every state change as the
// window does.
struct MappingPageFixture : SettingsFixture {
    // Qt needs its application object before any widget is constructed, so this member comes ahead
    // of the page.
    QApplication& application = testsupport::testApplication();
    std::unique_ptr<SettingsController> controller;
    // One entry is added per call of the editor factory, so the size tells whether an editor was
    // kept or made anew. It is declared above the page because the page's factory writes to it.
    std::vector<ShortcutEditingTarget> editorsMade;
    std::unique_ptr<ButtonMappingPage> page;
    // Declared last so that it is destroyed first, while the page that its callback refreshes
    // still exists.
    core::Subscription redraws;

    // By default both permissions are granted, no press is being edited and there is no photo.
    // Tests pass other values when they need the permission prompt, an editor that is open from
    // the start, or a real picture.
    explicit MappingPageFixture(bool inputMonitoring = true, bool accessibility = true,
                                SettingsController::Initial initial = {SettingsSection::mapping,
                                                                       {},
                                                                       {}},
                                std::optional<QImage> photo = std::nullopt) {
        // The permissions are published before the controller is made, so it starts from them
        // instead of seeing them change later.
        permissions.publish(permissionsOf(inputMonitoring, accessibility));
        controller = makeController(initial);
        page = std::make_unique<ButtonMappingPage>(
            *controller,
            ButtonMappingPage::Parts{
                scheduler,
                [this](SettingsController&, const ShortcutEditingTarget& target) {
                    editorsMade.push_back(target);
                    return std::make_unique<RecordingEditor>(target);
                }},
            std::move(photo), nullptr);
        // Only controller state changes cause a redraw here. Tests that write to the settings or
        // the fake model directly call refresh themselves.
        redraws = controller->stateChanged.connect([this] { page->refresh(); });
        page->setPalette(ui::lightScreenshotPalette());
        // With this attribute show() makes the widget count as visible and lays it out, but opens
        // no window on the display. The visibility checks in the tests rely on that.
        page->setAttribute(Qt::WA_DontShowOnScreen, true);
        page->resize(911, 772);
        page->show();
        QCoreApplication::processEvents();
    }
    const SettingsState& state() const { return controller->state(); }
    // The click point is taken from the canvas's own geometry, so the tests survive a change of
    // layout. The trigger's enum value is used as the index into the cells, which therefore have
    // to be in the enum's order.
    QPoint cellCentre(RemoteButton button, ButtonTrigger trigger) const {
        return page->canvas()
            ->geometry()
            .callout(button)
            .cells[static_cast<std::size_t>(trigger)]
            .center()
            .toPoint();
    }
    // The top is measured in the coordinates of the scrolled content, not of the viewport. It does
    // not move when the page scrolls and can be compared directly with a scroll bar value.
    int editorTop() const {
        return page->editorBlock()->mapTo(page->scrollArea()->widget(), QPoint(0, 0)).y();
    }
};

TEST(ButtonMappingPage, APressCellSelectsItsButtonOpensItsEditorAndScrollsToIt) {
    MappingPageFixture fixture;
    EXPECT_FALSE(fixture.page->editorBlock()->isVisible());
    // Expanded beforehand so that the collapse checked below is an effect of the click and not
    // just the initial state.
    fixture.controller->setPresetApplicationActionsExpanded(true);
    QTest::mouseClick(fixture.page->canvas(), Qt::LeftButton, {},
                      fixture.cellCentre(RemoteButton::menu, ButtonTrigger::longPress));
    EXPECT_EQ(fixture.state().selectedRemoteButton, RemoteButton::menu);
    EXPECT_FALSE(fixture.state().isPresetApplicationActionsExpanded);
    EXPECT_EQ(fixture.page->canvas()->selectedButton(), RemoteButton::menu);
    EXPECT_EQ(fixture.editorsMade,
              (std::vector<ShortcutEditingTarget>{{RemoteButton::menu, ButtonTrigger::longPress}}));
    EXPECT_TRUE(fixture.page->editorBlock()->isVisible());
    EXPECT_EQ(fixture.page->editorBlock()->findChild<QLabel*>("editorTitle")->text(),
              "Menu Button");
    EXPECT_EQ(fixture.page->editorBlock()->findChild<QLabel*>("editorTrigger")->text(),
              "Long Press");

    // One main-queue turn later: an eased scroll over a quarter second to the editor's top.
    auto* bar = fixture.page->scrollArea()->verticalScrollBar();
    // Right after the click no animation may exist yet. The editor block has only just become
    // visible, and its position is not settled until the layout events have run.
    EXPECT_EQ(fixture.page->scrollArea()->findChild<QPropertyAnimation*>("editorScroll"), nullptr);
    // The order matters: Qt's events lay out the opened block first, then the scheduler runs the
    // waiting scroll, which reads the block's position.
    QCoreApplication::processEvents();
    fixture.scheduler.runUntilIdle();
    const auto* animation =
        fixture.page->scrollArea()->findChild<QPropertyAnimation*>("editorScroll");
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->duration(), 250);
    // A scroll bar cannot go past its maximum, so the target is the smaller of the two. With an
    // editor top of 900 and a maximum of 640, for example, the animation would end at 640.
    EXPECT_EQ(animation->endValue().toInt(), std::min(fixture.editorTop(), bar->maximum()));
    // Without this check the comparison above would also hold for a page that has nothing to
    // scroll, where both sides are 0.
    EXPECT_GT(animation->endValue().toInt(), 0);

    // The same press again: the editor stays; another press: a new editor.
    QTest::mouseClick(fixture.page->canvas(), Qt::LeftButton, {},
                      fixture.cellCentre(RemoteButton::menu, ButtonTrigger::longPress));
    EXPECT_EQ(fixture.editorsMade.size(), 1u);
    QTest::mouseClick(fixture.page->canvas(), Qt::LeftButton, {},
                      fixture.cellCentre(RemoteButton::up, ButtonTrigger::singleClick));
    EXPECT_EQ(fixture.editorsMade.back(),
              (ShortcutEditingTarget{RemoteButton::up, ButtonTrigger::singleClick}));
    // A click on a box's header only selects.
    QTest::mouseClick(
        fixture.page->canvas(), Qt::LeftButton, {},
        fixture.page->canvas()->geometry().callout(RemoteButton::tv).header.center().toPoint());
    EXPECT_EQ(fixture.state().selectedRemoteButton, RemoteButton::tv);
    // The selected button and the press being edited are separate state: TV is now selected while
    // the editor stays on the up button's single press.
    EXPECT_EQ(fixture.state().mappingEditingTarget,
              (ShortcutEditingTarget{RemoteButton::up, ButtonTrigger::singleClick}));
}

TEST(ButtonMappingPage, CloseHidesTheEditorAndEndsTheCaptures) {
    MappingPageFixture fixture;
    const ShortcutEditingTarget pair{RemoteButton::home, ButtonTrigger::doubleClick};
    // Counts the scroll animations that exist at the moment of the call. Comparing the count
    // before and after closing shows whether closing started another one.
    const auto scrolls = [&] {
        return fixture.page->scrollArea()->findChildren<QPropertyAnimation*>("editorScroll").size();
    };
    // A recording of the button's shortcut, then one of a profile's focus shortcut.
    for (const bool profile : {false, true}) {
        SCOPED_TRACE(profile ? "profile" : "button");
        fixture.controller->beginEditingMapping(pair.button, pair.trigger);
        ASSERT_TRUE(fixture.page->editorBlock()->isVisible());
        // The scroll caused by opening is run off before the count is taken; otherwise it would
        // still be waiting and would be counted against the close.
        fixture.scheduler.runUntilIdle();
        const auto scrolled = scrolls();
        if (profile) {
            // A random id is enough, since the test only needs a profile capture to be in
            // progress. The button capture and the profile capture are separate state, and Close
            // has to clear both.
            fixture.controller->startApplicationShortcutRecording(core::Uuid::random());
            ASSERT_TRUE(fixture.state().applicationShortcutCaptureProfileID.has_value());
        } else {
            fixture.controller->startButtonShortcutRecording(pair);
            ASSERT_EQ(fixture.state().shortcutCaptureTarget, pair);
        }
        // It closes the editor, not the window, and says so.
        EXPECT_EQ(fixture.page->closeButton()->text().toStdString(), "Close");
        QTest::mouseClick(fixture.page->closeButton(), Qt::LeftButton);
        EXPECT_EQ(fixture.state().mappingEditingTarget, std::nullopt);
        EXPECT_EQ(fixture.state().shortcutCaptureTarget, std::nullopt);
        EXPECT_EQ(fixture.state().applicationShortcutCaptureProfileID, std::nullopt);
        EXPECT_FALSE(fixture.page->editorBlock()->isVisible());
        // Closing scrolls nowhere.
        fixture.scheduler.runUntilIdle();
        EXPECT_EQ(scrolls(), scrolled);
    }
}

// Leaving the page ends a recording; coming back starts none.
TEST(ButtonMappingPage, LeavingThePageEndsARecording) {
    MappingPageFixture fixture;
    const ShortcutEditingTarget pair{RemoteButton::ok, ButtonTrigger::longPress};
    fixture.controller->beginEditingMapping(pair.button, pair.trigger);
    fixture.controller->startButtonShortcutRecording(pair);
    // Hiding the page is what leaving it amounts to here. Only the capture ends: the editing
    // target survives, so the same editor is still open when the page is shown again.
    fixture.page->hide();
    EXPECT_EQ(fixture.state().shortcutCaptureTarget, std::nullopt);
    fixture.page->show();
    EXPECT_EQ(fixture.state().shortcutCaptureTarget, std::nullopt);
    EXPECT_EQ(fixture.state().mappingEditingTarget, pair);
}

TEST(ButtonMappingPage,
     TheDisableSwitchStoresAndLocksForPowersSinglePressUnderContinuousRecording) {
    MappingPageFixture fixture;
    fixture.controller->beginEditingMapping(RemoteButton::back, ButtonTrigger::longPress);
    auto* toggle = fixture.page->disableSwitch();
    // Nothing is stored for this press, which counts as disabled, so the switch starts checked.
    // Checked means disabled, the reverse of an ordinary on switch.
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    // Switching the disabling off has to store some real action, and for the back button's long
    // press that is Escape. Switching it on again stores disabled.
    EXPECT_EQ(fixture.settings.secondaryButtonBinding(RemoteButton::back, ButtonTrigger::longPress)
                  .action,
              foundation::ButtonAction::escape);
    EXPECT_FALSE(toggle->isChecked());
    toggle->click();
    EXPECT_EQ(fixture.settings.secondaryButtonBinding(RemoteButton::back, ButtonTrigger::longPress)
                  .action,
              foundation::ButtonAction::disabled);

    fixture.settings.setExperimentalContinuousRecordingEnabled(true);
    fixture.controller->beginEditingMapping(RemoteButton::power, ButtonTrigger::singleClick);
    // The lock depends on both the button and the press. The same switch widget is reused for the
    // next target, so it must become enabled again for power's double press.
    EXPECT_FALSE(toggle->isEnabled());
    fixture.controller->beginEditingMapping(RemoteButton::power, ButtonTrigger::doubleClick);
    EXPECT_TRUE(toggle->isEnabled());
}

TEST(ButtonMappingPage, TheSelectionFollowsTheRemotesHeldButtonsOnlyWhenUnlocked) {
    MappingPageFixture fixture;
    auto* canvas = fixture.page->canvas();
    fixture.model.hold({RemoteButton::menu});
    EXPECT_EQ(canvas->activeButtons(), (std::set<RemoteButton>{RemoteButton::menu}));
    // The selection starts out locked. The canvas still marks the held button as active, but the
    // selected button stays at its initial value, OK.
    EXPECT_EQ(fixture.state().selectedRemoteButton, RemoteButton::ok);

    fixture.page->selectionLockSwitch()->click();
    EXPECT_FALSE(fixture.state().isMappingSelectionLocked);
    fixture.model.hold({RemoteButton::volumeUp, RemoteButton::up});
    // Two buttons are held and up wins although volume up was passed first, so the choice does not
    // follow the order of the list.
    EXPECT_EQ(fixture.state().selectedRemoteButton, RemoteButton::up);
    EXPECT_EQ(canvas->selectedButton(), RemoteButton::up);
    fixture.model.hold({});
    // Releasing the buttons clears the active marks but keeps the last selection, so the user can
    // let go of the remote and go on editing that button.
    EXPECT_EQ(fixture.state().selectedRemoteButton, RemoteButton::up);
    EXPECT_TRUE(canvas->activeButtons().empty());

    fixture.page->selectionLockSwitch()->click();
    fixture.model.hold({RemoteButton::tv});
    EXPECT_EQ(fixture.state().selectedRemoteButton, RemoteButton::up);
}

TEST(ButtonMappingPage, TheMappingSwitchPromptsWhenAPermissionIsMissing) {
    struct Case {
        bool inputMonitoring;
        bool accessibility;
        const char* answer;  // the prompt's button, or none
        std::vector<std::string> calls;
        SettingsSection section;
    };
    // In each case the setting is stored as on first. Cancelling the prompt stores it as off again
    // and stays on the page; opening the permissions leaves it on and changes the section. With
    // both permissions granted no prompt appears.
    for (const auto& c : std::vector<Case>{{false,
                                            true,
                                            "mappingPermissionCancel",
                                            {"store on", "store off", "refreshVoiceTrigger true"},
                                            SettingsSection::mapping},
                                           {true,
                                            false,
                                            "mappingPermissionOpen",
                                            {"store on", "refreshVoiceTrigger true"},
                                            SettingsSection::permissions},
                                           {true,
                                            true,
                                            nullptr,
                                            {"store on", "refreshVoiceTrigger true"},
                                            SettingsSection::mapping}}) {
        SCOPED_TRACE(c.answer ? c.answer : "granted");
        MappingPageFixture fixture(c.inputMonitoring, c.accessibility);
        // The store's changes are written into the same list as the model's calls, so the
        // comparison below checks their order relative to each other. The connection has to be
        // held in a variable for the length of the case.
        const auto writes = fixture.settings.customMappingEnabledChanges().connect(
            [&](const bool& on) { fixture.model.calls.push_back(on ? "store on" : "store off"); });
        fixture.page->mappingSwitch()->click();
        // The switch already shows on while the prompt is waiting for its answer.
        EXPECT_TRUE(fixture.page->mappingSwitch()->isChecked());
        if (c.answer) {
            ASSERT_NE(fixture.page->permissionPrompt(), nullptr);
            auto* answer = fixture.page->permissionPrompt()->findChild<QAbstractButton*>(c.answer);
            ASSERT_NE(answer, nullptr);
            answer->click();
            // Lets Qt finish closing the prompt before the test checks that it is gone.
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(fixture.page->permissionPrompt(), nullptr);
        EXPECT_EQ(fixture.model.calls, c.calls);
        EXPECT_EQ(fixture.state().selectedSection, c.section);
        // The switch must agree with the stored value whatever the answer was: off after
        // cancelling, on in the other two cases.
        EXPECT_EQ(fixture.page->mappingSwitch()->isChecked(),
                  fixture.settings.customMappingEnabled());
    }
}

TEST(ButtonMappingPage, OptionsOnlyCallTheModelAndShowWhatTheSettingsHold) {
    MappingPageFixture fixture;
    const auto& options = fixture.page->voiceKeyOptions();
    ASSERT_EQ(options.size(), 3u);
    EXPECT_TRUE(options[0]->isChecked());
    // Visibility is asked relative to the page, so the answer depends only on the widgets between
    // the notice and the page.
    EXPECT_FALSE(fixture.page->unverifiedNotice()->isVisibleTo(fixture.page.get()));
    EXPECT_TRUE(fixture.page->fnTapBlock()->isEnabled());

    // The fake model refuses everything: the controls go back to the stored values.
    fixture.model.calls.clear();
    // A Qt button changes its own checked state when clicked, before anyone has agreed. As the
    // model refuses, the page has to set the controls back from the settings.
    options[2]->click();
    fixture.page->fnTapSwitch()->click();
    EXPECT_EQ(fixture.model.calls, (std::vector<std::string>{"setVoiceKeyMode right_command",
                                                             "setVoiceFnTapModeEnabled true"}));
    EXPECT_TRUE(options[0]->isChecked());
    EXPECT_FALSE(options[2]->isChecked());
    EXPECT_FALSE(fixture.page->fnTapSwitch()->isChecked());

    // The model switched to a command key (and the fn tap off).
    fixture.settings.setVoiceKeyMode(foundation::VoiceKeyMode::rightCommand);
    fixture.page->refresh();
    EXPECT_TRUE(options[2]->isChecked());
    EXPECT_TRUE(fixture.page->unverifiedNotice()->isVisibleTo(fixture.page.get()));
    EXPECT_FALSE(fixture.page->fnTapBlock()->isEnabled());
    // The cast is unchecked, so the block's graphics effect has to remain an opacity effect. The
    // block is dimmed to 0.55 as well as disabled.
    EXPECT_DOUBLE_EQ(
        static_cast<QGraphicsOpacityEffect*>(fixture.page->fnTapBlock()->graphicsEffect())
            ->opacity(),
        0.55);

    fixture.model.monitorStatus = {"button_mapping.status.waiting_for_device", {}};
    fixture.page->refresh();
    EXPECT_EQ(fixture.page->monitorStatus()->text(), "Waiting for the remote…");

    fixture.controller->selectRemoteButton(RemoteButton::menu);
    fixture.settings.setButtonAction(foundation::ButtonAction::volumeMute, RemoteButton::power,
                                     ButtonTrigger::singleClick);
    fixture.page->refresh();
    // The first index is the button and the second the press, so this entry is power's single
    // press, which was just set to mute.
    EXPECT_EQ(fixture.page->canvas()->summaries()[0][0], "Mute");
    fixture.page->restoreDefaultsButton()->click();
    EXPECT_EQ(fixture.state().selectedRemoteButton, RemoteButton::ok);
    // Compared only with the old text, so the test does not depend on which action the defaults
    // give to this press.
    EXPECT_NE(fixture.page->canvas()->summaries()[0][0], "Mute");
}

TEST(ButtonMappingPage, TheHeaderIsTheWideRowWhileItFitsElseTheCompactOne) {
    MappingPageFixture fixture;
    auto* header = fixture.page->header();
    fixture.page->resize(1400, 772);
    // The header chooses its row in response to the new size, so the resize has to be processed
    // before the row is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(header->shown(), header->wide());
    fixture.page->resize(520, 772);
    QCoreApplication::processEvents();
    EXPECT_EQ(header->shown(), header->compact());
    // The mapping switch has to sit in the row that is on show, or a narrow page would leave the
    // user without it.
    EXPECT_EQ(fixture.page->mappingSwitch()->parentWidget(), header->compact());
}

TEST(ButtonMappingPage, OpenedWithAnEditorItJumpsThereWhenItComesOnScreen) {
    MappingPageFixture fixture(true, true,
                               {SettingsSection::mapping,
                                ShortcutEditingTarget{RemoteButton::tv, ButtonTrigger::singleClick},
                                {}});
    EXPECT_EQ(fixture.editorsMade.size(), 1u);
    fixture.scheduler.runUntilIdle();
    auto* bar = fixture.page->scrollArea()->verticalScrollBar();
    // Unlike a click on a press cell, opening with a target sets the scroll bar directly. No
    // animation may exist, and the bar must already be at the editor.
    EXPECT_EQ(fixture.page->scrollArea()->findChild<QPropertyAnimation*>("editorScroll"), nullptr);
    EXPECT_EQ(bar->value(), std::min(fixture.editorTop(), bar->maximum()));
    EXPECT_GT(bar->value(), 0);
}

// The page in both languages at the screenshots' two sizes (less the sidebar), kept to be looked
// at.
TEST(ButtonMappingPage, PicturesInBothLanguages) {
    // The photo is an argument of the fixture's constructor and is evaluated before the fixture's
    // own application member is set up, so the application has to exist already.
    testsupport::testApplication();  // before the photo is read
    const auto folder = std::filesystem::path(FARVOX_BINARY_DIR) / "app/settings/pictures";
    std::filesystem::create_directories(folder);
    for (const auto language :
         {foundation::AppLanguage::english, foundation::AppLanguage::simplifiedChinese}) {
        MappingPageFixture fixture(true, true, {SettingsSection::mapping, {}, {}},
                                   ui::RC003Photo::remotePhoto());
        fixture.localization.setLanguage(language);
        // The fixture redraws only on state changes, so the texts are rewritten by this explicit
        // call after the language was set.
        fixture.page->retranslate();
        // Two buttons are held so that the pictures also show how active buttons are marked.
        fixture.model.hold({RemoteButton::up, RemoteButton::volumeUp});
        const auto name = language == foundation::AppLanguage::english ? "en" : "zh-Hans";
        for (const auto& [label, size] :
             {std::pair{"default", QSize(911, 772)}, std::pair{"smallest", QSize(691, 650)}}) {
            fixture.page->resize(size);
            QCoreApplication::processEvents();
            const auto image = fixture.page->grab().toImage();
            // The name joins language and size, as in "mapping-zh-Hans-smallest.png", so the four
            // pictures do not overwrite each other. The test checks that saving works, not what
            // the picture shows.
            EXPECT_TRUE(image.save(QString::fromStdString(
                (folder / ("mapping-" + std::string(name) + "-" + label + ".png")).string())));
        }
    }
}

// A phone or web user's page speaks of their buttons, not of a voice remote's: no remote's
// connection in the header, and the status line says that their buttons follow the mapping. A
// remote user who dismissed the permission question reads why the switch is off.
TEST(ButtonMappingPage, APhoneUsersPageSpeaksOfThePhone) {
    testsupport::testApplication();
    const auto folder = std::filesystem::path(FARVOX_BINARY_DIR) / "app/settings/pictures";
    std::filesystem::create_directories(folder);
    for (const auto language :
         {foundation::AppLanguage::english, foundation::AppLanguage::simplifiedChinese}) {
        // Input monitoring is missing on purpose: the second half of the test needs the permission
        // question to come up when the mapping is switched on.
        MappingPageFixture fixture(false, true, {SettingsSection::mapping, {}, {}},
                                   ui::RC003Photo::remotePhoto());
        fixture.localization.setLanguage(language);
        fixture.settings.setOnboardingControlMethod(foundation::OnboardingControlMethod::iPhoneApp);
        fixture.page->retranslate();
        fixture.page->resize(QSize(911, 772));
        fixture.page->show();
        QCoreApplication::processEvents();
        const auto status = [&] {
            return fixture.page->findChild<QLabel*>("monitorStatus")->text().toStdString();
        };
        EXPECT_EQ(status(), fixture.localization.string("button_mapping.status.phone"));
        // The list is looked up by name with findChildren because there can be more than one, and
        // none of them may be visible to a phone user.
        for (auto* list : fixture.page->findChildren<QWidget*>("remoteDeviceList")) {
            EXPECT_FALSE(list->isVisibleTo(fixture.page.get()));
        }
        const auto name = language == foundation::AppLanguage::english ? "en" : "zh-Hans";
        EXPECT_TRUE(fixture.page->grab().toImage().save(QString::fromStdString(
            (folder / ("mapping-phone-user-" + std::string(name) + ".png")).string())));

        // A remote user dismisses the question: the switch is off, and the line says why.
        fixture.settings.setOnboardingControlMethod(
            foundation::OnboardingControlMethod::physicalRemote);
        // With a permission missing, switching on raises the question and cancelling it switches
        // the mapping off again. The status line then has to give the declined text instead of the
        // phone's.
        fixture.controller->setButtonMappingEnabled(true);
        fixture.controller->cancelMappingPermissionPrompt();
        fixture.page->refresh();
        QCoreApplication::processEvents();
        EXPECT_EQ(status(), fixture.localization.string("button_mapping.status.declined"));
        for (auto* list : fixture.page->findChildren<QWidget*>("remoteDeviceList")) {
            // A list may be out of sight only because the row holding it is not on show. If its
            // parent is visible, the list has to be visible too.
            EXPECT_TRUE(list->isVisibleTo(fixture.page.get()) ||
                        !list->parentWidget()->isVisibleTo(fixture.page.get()));
        }
        EXPECT_TRUE(fixture.page->grab().toImage().save(QString::fromStdString(
            (folder / ("mapping-declined-" + std::string(name) + ".png")).string())));
    }
}

}  // namespace
}  // namespace farvox::settings
