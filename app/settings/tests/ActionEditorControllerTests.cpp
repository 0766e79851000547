// The button action editor's and the custom applications' operations, without a window: what the
// editor offers and shows over a fake catalog, the shortcut recordings, and the custom profiles
// with their adding, learning and test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <map>

#include "app/settings/tests/ActionEditorTestSupport.h"

namespace farvox::settings {
namespace {

using namespace std::chrono_literals;
using foundation::ButtonAction;
using foundation::ButtonActionCategory;
using foundation::ButtonTrigger;
using foundation::CustomApplicationFocusStrategy;
using foundation::RemoteButton;
using testing::ActionEditorFixture;
using ::testing::ElementsAre;
using Strings = std::vector<std::string>;
using Learning = CustomApplicationLearningState;
using Failure = ui::ShortcutCaptureStartFailure;

// GoogleTest builds a new fixture object for each TEST_F, so settings, log and profiles start
// afresh every time. As a base class, ActionEditorFixture is complete before the controller is
// made from it and is destroyed after the controller. Tests change `services` and `settings` after
// the controller exists and expect it to notice, so it must read them when asked and not keep
// copies from its construction.
class ActionEditorControllerTest : public ::testing::Test, public ActionEditorFixture {
  protected:
    std::unique_ptr<SettingsController> controller = makeEditorController();
};

// The options of a category, by raw value, with "*" for the selected one and "-" for one that
// cannot be clicked.
Strings optionsOf(const ButtonActionEditorContent& content, ButtonActionCategory category) {
    // The names keep the order in which the content lists them, so comparing the result checks
    // order as well as membership. A category that is not offered gives an empty list.
    Strings names;
    for (const auto& group : content.groups) {
        if (group.category != category) {
            continue;
        }
        for (const auto& option : group.options) {
            // A selected option that cannot be clicked gets both marks, the star first: a
            // configured launch of a missing Chrome reads "openChrome*-", an unselected installed
            // one "openZed".
            names.push_back(std::string(core::rawValue(option.action)) +
                            (option.selected ? "*" : "") + (option.enabled ? "" : "-"));
        }
    }
    return names;
}

// Raw values in the order of the groups, so an equality check also catches a group that is added,
// lost or moved.
Strings categoriesOf(const ButtonActionEditorContent& content) {
    Strings names;
    for (const auto& group : content.groups) {
        names.emplace_back(core::rawValue(group.category));
    }
    return names;
}

// Table test in which each row configures one button and trigger, asks for the editor's content
// once and compares the groups, option marks, note and extra blocks. The rows build their own
// fixture and editor, so the test class's `controller` takes no part here.
TEST_F(ActionEditorControllerTest, OfferedActionsOptionStatesNotesAndRapidPressFollowTheSettings) {
    struct Case {
        const char* name;
        ShortcutEditingTarget pair;
        ButtonAction configured;
        bool experiment;
        Strings installedEntries;
        Strings expectedCategories;
        // The expected applications group (empty: not checked beyond the categories).
        Strings applications;
        // One option of interest and its expected title.
        std::optional<std::pair<ButtonAction, std::string>> title;
        // Empty when the row expects no note at all; the comparison below turns a missing note
        // into the same empty string.
        std::string noteKey;
        // Compared only when the content has a note, so its value in a row without one has no
        // effect.
        StatusTint noteTint;
        bool rapidPress;
        // True demands that no option can be clicked. False makes no claim, since single options
        // can still be disabled for reasons of their own, such as a launch that is not installed.
        bool everyOptionDisabled;
    };
    const auto kNotes = std::string("button_mapping.");
    const std::vector<Case> cases = {
        {"nothing installed: only our own launch",
         {RemoteButton::ok, ButtonTrigger::singleClick},
         ButtonAction::escape,
         false,
         {},
         {"basicKeys", "systemAndMedia", "custom", "applications"},
         {"openFarvox"},
         std::nullopt,
         kNotes + "single_click.help",
         StatusTint::secondary,
         false,
         false},
        {"a missing configured launch stays, selected, with its suffix",
         {RemoteButton::menu, ButtonTrigger::longPress},
         ButtonAction::openChrome,
         false,
         {"zed"},
         {"basicKeys", "systemAndMedia", "custom", "applications"},
         {"openFarvox", "openChrome*-", "openZed"},
         std::pair{ButtonAction::openChrome, std::string("Open Chrome (not installed)")},
         kNotes + "long_press.effect",
         StatusTint::orange,
         false,
         false},
        {"the long recording while its experiment is off, configured",
         {RemoteButton::back, ButtonTrigger::singleClick},
         ButtonAction::toggleLongRecording,
         false,
         {},
         {"basicKeys", "systemAndMedia", "custom", "applications"},
         {"openFarvox"},
         std::pair{ButtonAction::toggleLongRecording,
                   std::string("Start/Stop Long Recording (experiment off)")},
         kNotes + "single_click.help",
         StatusTint::secondary,
         true,
         false},
        {"the power button's single click under continuous recording",
         {RemoteButton::power, ButtonTrigger::singleClick},
         ButtonAction::toggleLongRecording,
         true,
         {"google-chrome"},
         {"basicKeys", "systemAndMedia", "custom", "applications"},
         {"openFarvox-", "openChrome-"},
         std::nullopt,
         kNotes + "continuous_recording_experiment.power_managed",
         StatusTint::orange,
         true,
         true},
        {"a double click with a frontmost action",
         {RemoteButton::up, ButtonTrigger::doubleClick},
         ButtonAction::commandCopy,
         false,
         {},
         {"basicKeys", "systemAndMedia", "custom", "applications"},
         {},
         std::nullopt,
         kNotes + "double_click.effect",
         StatusTint::orange,
         false,
         false},
        {"a single click of a copy: rapid press",
         {RemoteButton::up, ButtonTrigger::singleClick},
         ButtonAction::commandCopy,
         false,
         {},
         {"basicKeys", "systemAndMedia", "custom", "applications"},
         {},
         std::nullopt,
         kNotes + "single_click.help",
         StatusTint::secondary,
         true,
         false},
        {"a disabled double click: no note",
         {RemoteButton::up, ButtonTrigger::doubleClick},
         ButtonAction::disabled,
         false,
         {},
         {"basicKeys", "systemAndMedia", "custom", "applications"},
         {},
         std::nullopt,
         "",
         StatusTint::secondary,
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each row keeps the installed entries and button actions of one row
        // out of the next. It is declared before the editor, so the editor is destroyed first.
        ActionEditorFixture fixture;
        for (const auto& entry : c.installedEntries) {
            fixture.catalog.install(entry);
        }
        // The experiment and the button's action must be stored before the content is requested,
        // because the content returned is a snapshot of the settings at that moment.
        fixture.settings.setExperimentalContinuousRecordingEnabled(c.experiment);
        fixture.settings.setButtonAction(c.configured, c.pair.button, c.pair.trigger);
        const auto editor = fixture.makeEditorController();
        const auto content = editor->buttonActionEditorContent(c.pair);

        EXPECT_EQ(categoriesOf(content), c.expectedCategories);
        if (!c.applications.empty()) {
            EXPECT_EQ(optionsOf(content, ButtonActionCategory::applications), c.applications);
        }
        for (const auto& group : content.groups) {
            for (const auto& option : group.options) {
                EXPECT_NE(option.action, ButtonAction::disabled) << "disabled has its switch";
                // This holds in both directions: the configured action is marked wherever it is
                // listed and nothing else is. In the row whose action is `disabled`, no option may
                // be selected, because that action is not listed.
                EXPECT_EQ(option.selected, option.action == c.configured);
                if (c.everyOptionDisabled) {
                    EXPECT_FALSE(option.enabled) << core::rawValue(option.action);
                }
                // The option's presence is proved by other checks: openChrome by the applications
                // list of its row, toggleLongRecording by the comparison of `listsLongRecording`
                // further down. Both rows with a title describe an action that cannot be picked,
                // hence the check that it is disabled.
                if (c.title && option.action == c.title->first) {
                    EXPECT_EQ(option.title, c.title->second);
                    EXPECT_FALSE(option.enabled);
                }
            }
        }
        // The names carry the marks of optionsOf, for example "toggleLongRecording*-" when it is
        // configured while its experiment is off. That is why the search uses starts_with and not
        // equality.
        const auto system = optionsOf(content, ButtonActionCategory::systemAndMedia);
        const bool listsLongRecording =
            std::any_of(system.begin(), system.end(),
                        [](const auto& name) { return name.starts_with("toggleLongRecording"); });
        // The long recording is listed when its experiment is on, and also when it is off but the
        // button already has this action. Otherwise the editor would show a configured button with
        // no option selected.
        EXPECT_EQ(listsLongRecording,
                  c.experiment || c.configured == ButtonAction::toggleLongRecording);
        if (listsLongRecording) {
            // back() needs a list with at least one name, which `listsLongRecording` has just
            // shown.
            EXPECT_TRUE(system.back().starts_with("toggleLongRecording")) << "last of its group";
        }
        EXPECT_EQ(content.note ? content.note->key : "", c.noteKey);
        if (content.note) {
            EXPECT_EQ(content.note->tint, c.noteTint);
        }
        EXPECT_EQ(content.showsRapidPressBlock, c.rapidPress);
        // No row configures a custom shortcut or a custom application, so this check and the next
        // expect both blocks to be hidden in the whole table.
        EXPECT_EQ(content.showsShortcutBlock, c.configured == ButtonAction::customShortcut);
        EXPECT_EQ(content.showsApplicationBlock,
                  c.configured == ButtonAction::openCustomApplication);
    }
}

// On a desktop that cannot run some actions (Wayland) the editor no longer offers them, marks
// them, and says why when one is still the button's action.
TEST_F(ActionEditorControllerTest, ActionsThisDesktopCannotRunAreMarkedAndExplained) {
    using Reason = foundation::ButtonActionUnavailableReason;
    // The fake desktop refuses three actions for two different reasons, so the test can tell apart
    // the marking of options, which covers all three, and the note, which follows the one action
    // configured. The function is replaced after the controller was built.
    services.unavailableReason = [](ButtonAction action) -> std::optional<Reason> {
        if (action == ButtonAction::showDesktop) {
            return Reason::noShowDesktop;
        }
        if (action == ButtonAction::scrollUp || action == ButtonAction::scrollDown) {
            return Reason::noPointerEvents;
        }
        return std::nullopt;
    };
    const ShortcutEditingTarget home{RemoteButton::home, ButtonTrigger::singleClick};
    settings.setButtonAction(ButtonAction::showDesktop, home.button, home.trigger);
    auto content = controller->buttonActionEditorContent(home);
    // Collects the title and the enabled state of each option that carries a reason, keyed by
    // action, so the checks do not depend on the group an action belongs to.
    std::map<ButtonAction, std::pair<std::string, bool>> marked;
    for (const auto& group : content.groups) {
        for (const auto& option : group.options) {
            if (option.unavailableReason) {
                marked[option.action] = {option.title, option.enabled};
            }
        }
    }
    const auto& suffix = localization.string("common.suffix.unavailable_here");
    // The three are showDesktop, scrollUp and scrollDown. Two of them are not the button's action,
    // which shows that options are marked whether or not they are selected.
    ASSERT_EQ(marked.size(), 3u);
    for (const auto& [action, title] : marked) {
        EXPECT_TRUE(title.first.ends_with(suffix)) << title.first;
        EXPECT_FALSE(title.second) << title.first;
    }
    ASSERT_TRUE(content.note);
    EXPECT_EQ(content.note->key, "button_mapping.unavailable_here.no_show_desktop");
    EXPECT_EQ(content.note->tint, StatusTint::orange);
    for (const auto* key : {"button_mapping.unavailable_here.no_show_desktop",
                            "button_mapping.unavailable_here.no_pointer_events"}) {
        // The lookup must give a text and not the key itself, so a note added for a new reason
        // also needs its entry in the localization.
        EXPECT_NE(localization.string(key), key);
    }
    // The reason in the note follows the configured action: scrollDown lacks pointer events, so
    // the same button now gets the other key without a new controller.
    settings.setButtonAction(ButtonAction::scrollDown, home.button, home.trigger);
    content = controller->buttonActionEditorContent(home);
    ASSERT_TRUE(content.note);
    EXPECT_EQ(content.note->key, "button_mapping.unavailable_here.no_pointer_events");

    // Escape can run here, so the warning gives way to the ordinary help of a single click,
    // although the three other options are still unavailable.
    settings.setButtonAction(ButtonAction::escape, home.button, home.trigger);
    content = controller->buttonActionEditorContent(home);
    ASSERT_TRUE(content.note);
    EXPECT_EQ(content.note->key, "button_mapping.single_click.help");
}

// Walks one controller through a success, a change of context, two failures and a pick. Feedback
// carries a context ID, "ok-singleClick" for a button and its trigger or "application-" plus the
// profile's UUID, and a lookup with another ID returns nothing. This keeps the result of one
// recorder from appearing under another one.
TEST_F(ActionEditorControllerTest, ARecordingsFeedbackShowsOnlyInItsOwnContext) {
    const ShortcutEditingTarget okSingle{RemoteButton::ok, ButtonTrigger::singleClick};
    const ShortcutEditingTarget okDouble{RemoteButton::ok, ButtonTrigger::doubleClick};
    const auto profile = addProfile("Editor", "org.example.Editor");
    const auto profileContext = applicationCaptureContextID(profile.id);
    EXPECT_EQ(profileContext, "application-" + profile.id.toString());

    // Recording belongs to the exact pair: a double click on the same button shares the button but
    // must not appear to be recording.
    controller->startButtonShortcutRecording(okSingle);
    EXPECT_TRUE(controller->buttonActionEditorContent(okSingle).isRecording);
    EXPECT_FALSE(controller->buttonActionEditorContent(okDouble).isRecording);
    // Completing does four things which the next checks take in turn: it stores the shortcut on
    // the pair, clears the recording target, leaves a success under the pair's context and writes
    // one log line.
    controller->completeButtonShortcutCapture(okSingle, 40, 0x120000, "K");

    EXPECT_EQ(
        settings.secondaryButtonBinding(RemoteButton::ok, ButtonTrigger::singleClick).shortcut,
        (foundation::CustomKeyboardShortcut{40, 0x120000, "K"}));
    EXPECT_EQ(controller->state().shortcutCaptureTarget, std::nullopt);
    EXPECT_EQ(
        controller->shortcutCaptureFeedback("ok-singleClick"),
        (ShortcutCaptureFeedback{"ok-singleClick", ShortcutCaptureFeedback::Result::succeeded}));
    EXPECT_EQ(controller->shortcutCaptureFeedback("ok-doubleClick"), std::nullopt);
    EXPECT_EQ(controller->shortcutCaptureFeedback(profileContext), std::nullopt);
    // The log line names the kind of target and not the keys that were recorded.
    EXPECT_THAT(log.messages(), ElementsAre("SHORTCUT CAPTURE completed target=button"));

    // A profile's recording ends the button's and clears its feedback; its failure shows only
    // under the profile, and asks for accessibility.
    controller->startButtonShortcutRecording(okDouble);
    // Only one recording runs at a time. Starting the profile's one clears both the button's
    // target and the success still left from the single click.
    controller->startApplicationShortcutRecording(profile.id);
    EXPECT_EQ(controller->state().shortcutCaptureTarget, std::nullopt);
    EXPECT_EQ(controller->state().shortcutCaptureFeedback, std::nullopt);
    controller->failApplicationFocusShortcutCapture(profile.id,
                                                    Failure::accessibilityPermissionRequired);
    EXPECT_EQ(controller->state().applicationShortcutCaptureProfileID, std::nullopt);
    EXPECT_EQ(controller->shortcutCaptureFeedback(profileContext)->result,
              ShortcutCaptureFeedback::Result::accessibilityPermissionRequired);
    EXPECT_EQ(controller->shortcutCaptureFeedback("ok-doubleClick"), std::nullopt);
    EXPECT_EQ(
        captureFeedbackLine(ShortcutCaptureFeedback::Result::accessibilityPermissionRequired).key,
        "shortcut.editor.permission_required");
    // The missing permission triggers exactly one request to the desktop. The count matters again
    // below, where a second failure must leave this list unchanged.
    EXPECT_EQ(desktop.calls, Strings{"accessibility on"});

    // The pair's own recording was already replaced by the profile's, yet the failure is still
    // reported under the pair it names, and it replaces the profile's feedback.
    controller->failButtonShortcutCapture(okDouble, Failure::eventTapUnavailable);
    EXPECT_EQ(controller->shortcutCaptureFeedback("ok-doubleClick")->result,
              ShortcutCaptureFeedback::Result::eventTapUnavailable);
    EXPECT_EQ(desktop.calls, Strings{"accessibility on"}) << "no prompt for an unavailable grab";
    // Picking from the picker drops the line.
    controller->pickButtonShortcut(okDouble, {49, 0x100000, "Space"});
    EXPECT_EQ(controller->state().shortcutCaptureFeedback, std::nullopt);
    // The log has grown over the whole test: one success and two failures. Starting a recording,
    // being replaced by another and picking from the picker add no line.
    EXPECT_THAT(log.messages(),
                ElementsAre("SHORTCUT CAPTURE completed target=button",
                            "SHORTCUT CAPTURE failed reason=accessibilityPermissionRequired",
                            "SHORTCUT CAPTURE failed reason=eventTapUnavailable"));
}

// Goes through the ways a recording can end without a captured key: choosing an action, an
// explicit end, leaving the section, the window disappearing and choosing a focus strategy. A
// recording that outlived its editor would go on waiting for keys with nothing on screen to show
// it.
TEST_F(ActionEditorControllerTest, SelectingAnActionOrLeavingTheEditorEndsEveryRecording) {
    const ShortcutEditingTarget pair{RemoteButton::volumeUp, ButtonTrigger::longPress};
    const auto profile = addProfile("Editor", "org.example.Editor");
    controller->startButtonShortcutRecording(pair);
    // The action is stored as well as the recording ended, even though the chosen action is the
    // one that uses a recorded shortcut.
    controller->selectButtonAction(pair, ButtonAction::customShortcut);
    EXPECT_EQ(controller->state().shortcutCaptureTarget, std::nullopt);
    EXPECT_EQ(settings.secondaryButtonBinding(pair.button, pair.trigger).action,
              ButtonAction::customShortcut);

    controller->startApplicationShortcutRecording(profile.id);
    // The same call ends either kind of recording; here it clears the profile's, and a few lines
    // later the button's.
    controller->endShortcutRecording();
    EXPECT_EQ(controller->state().applicationShortcutCaptureProfileID, std::nullopt);
    controller->startButtonShortcutRecording(pair);
    controller->endShortcutRecording();
    EXPECT_EQ(controller->state().shortcutCaptureTarget, std::nullopt);

    // Leaving the mapping page or hiding the window ends it too; coming back starts nothing.
    controller->selectSection(SettingsSection::mapping);
    controller->startButtonShortcutRecording(pair);
    // Selecting the section that is already open is no departure, so the target must survive it.
    // Only the change to another section ends the recording.
    controller->selectSection(SettingsSection::mapping);
    EXPECT_EQ(controller->state().shortcutCaptureTarget, pair) << "staying keeps it";
    controller->selectSection(SettingsSection::about);
    EXPECT_EQ(controller->state().shortcutCaptureTarget, std::nullopt);
    controller->selectSection(SettingsSection::mapping);
    EXPECT_EQ(controller->state().shortcutCaptureTarget, std::nullopt);
    controller->startApplicationShortcutRecording(profile.id);
    // The state is read after onAppear and not between the two calls, so this covers both halves:
    // disappearing ends the recording and appearing does not bring it back.
    controller->onDisappear();
    controller->onAppear();
    EXPECT_EQ(controller->state().applicationShortcutCaptureProfileID, std::nullopt);

    // Choosing a focus option, even the chosen one, saves the profile and ends its recording.
    controller->startApplicationShortcutRecording(profile.id);
    controller->setCustomApplicationFocusStrategy(profile.id, CustomApplicationFocusStrategy::none);
    EXPECT_EQ(controller->state().applicationShortcutCaptureProfileID, std::nullopt);
    // Rapid press is kept for the button as a whole and takes no trigger, unlike the actions,
    // which are stored for a button and trigger together.
    controller->setRapidPressEnabled(RemoteButton::volumeUp, true);
    EXPECT_TRUE(settings.buttonRapidPressEnabled().at(RemoteButton::volumeUp));
}

// Covers the life of a profile's focus shortcut: recorded, cleared, and refused when the ID
// belongs to no profile.
TEST_F(ActionEditorControllerTest, AFocusShortcutIsStoredOnTheProfileThatStillExists) {
    const auto profile = addProfile("Editor", "org.example.Editor");
    controller->setCustomApplicationFocusStrategy(profile.id,
                                                  CustomApplicationFocusStrategy::keyboardShortcut);
    controller->startApplicationShortcutRecording(profile.id);
    controller->completeApplicationFocusShortcutCapture(profile.id, 37, 0x100000, "L");
    auto stored = settings.customApplicationProfile(profile.id);
    EXPECT_EQ(stored->focusShortcut, (foundation::CustomKeyboardShortcut{37, 0x100000, "L"}));
    EXPECT_EQ(stored->focusStrategy, CustomApplicationFocusStrategy::keyboardShortcut);
    EXPECT_EQ(controller->state().applicationShortcutCaptureProfileID, std::nullopt);
    EXPECT_THAT(log.messages(), ElementsAre("SHORTCUT CAPTURE completed target=application_focus"));

    // Clearing drops the stored shortcut and also the success line of the recording that made it,
    // which would otherwise describe a shortcut that is gone.
    controller->clearApplicationFocusShortcut(profile.id);
    EXPECT_EQ(settings.customApplicationProfile(profile.id)->focusShortcut, std::nullopt);
    EXPECT_EQ(controller->state().shortcutCaptureFeedback, std::nullopt);

    // A random ID stands for a profile that was removed while its recording was running. The log
    // still has the single line of the first recording, so no success is reported for it.
    const auto gone = core::Uuid::random();
    controller->completeApplicationFocusShortcutCapture(gone, 37, 0, "L");
    EXPECT_EQ(log.messages().size(), 1u) << "a profile that is gone takes nothing";
}

// A temporary tree with an "applications" folder, which tests name as the application folder, and
// an "elsewhere" folder outside it. Tests write desktop entries into either one. QTemporaryDir
// removes the tree with the object, so paths from write() are good only while the object lives.
class ApplicationFolders {
  public:
    ApplicationFolders() {
        std::filesystem::create_directories(path() / "applications" / "vendor");
        std::filesystem::create_directories(path() / "elsewhere");
    }
    std::filesystem::path path() const { return dir_.path().toStdString(); }
    // Writes a small desktop entry and returns its full path. `entry` must end with a newline,
    // because the Exec line is appended directly: "Name=Stray\n" becomes a file with the header,
    // Type, Name and Exec on lines of their own. The parent folder must already exist, since
    // opening the stream creates none.
    std::filesystem::path write(const std::string& relative, const std::string& entry) {
        const auto file = path() / relative;
        // The stream is a temporary, closed at the end of this statement, so the whole text is in
        // the file before the path is handed out.
        std::ofstream(file) << "[Desktop Entry]\nType=Application\n" << entry << "Exec=true\n";
        return file;
    }

  private:
    QTemporaryDir dir_;
};

// Adds the same entry twice for two buttons, directly and through a link, then tries two answers
// that must change nothing. Identity comes from the entry's ID and not from the path the user
// picked.
TEST_F(ActionEditorControllerTest, AddingADesktopEntryCreatesOrRefreshesItsProfileAndBindsIt) {
    ApplicationFolders folders;
    services.applicationFolders = {folders.path() / "applications"};
    const ShortcutEditingTarget pair{RemoteButton::home, ButtonTrigger::singleClick};
    // The entry lies one folder below the application folder, so its ID joins the relative path
    // with a dash and drops the suffix: vendor/editor.desktop gives "vendor-editor".
    const auto editor = folders.write("applications/vendor/editor.desktop",
                                      "Name=Editor\nName[en]=Text Editor\nName[zh_CN]=编辑器\n");

    fileDialogs.answers = {editor};
    controller->chooseCustomApplication(pair);
    ASSERT_EQ(fileDialogs.openRequests.size(), 1u);
    EXPECT_EQ(fileDialogs.openRequests[0].namePatterns, Strings{"*.desktop"});
    // The dialog starts in the application folder, where the entries that can be accepted are.
    EXPECT_EQ(fileDialogs.openRequests[0].directory, folders.path() / "applications");
    auto profiles = settings.customApplicationProfiles();
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].bundleIdentifier, "vendor-editor");
    // The localized Name[en] wins over the plain Name, and the Chinese one is passed over.
    EXPECT_EQ(profiles[0].displayName, "Text Editor");
    EXPECT_EQ(profiles[0].focusStrategy, CustomApplicationFocusStrategy::none);
    EXPECT_EQ(settings.secondaryButtonBinding(pair.button, pair.trigger).applicationProfileID,
              profiles[0].id);

    // The same ID again (through a link elsewhere) only refreshes the path and binds it.
    const ShortcutEditingTarget other{RemoteButton::menu, ButtonTrigger::doubleClick};
    controller->selectButtonAction(other, ButtonAction::openCustomApplication);
    auto changed = profiles[0];
    // Renaming the profile first makes the next step meaningful: if adding the entry again rebuilt
    // the profile, the name would return to "Text Editor".
    changed.displayName = "Mine";
    settings.updateCustomApplicationProfile(changed);
    // The link has another file name and lies outside the application folder. It is accepted only
    // because it resolves to the entry inside, which gives the known ID "vendor-editor".
    std::filesystem::create_symlink(editor, folders.path() / "elsewhere" / "link.desktop");
    fileDialogs.answers = {folders.path() / "elsewhere" / "link.desktop"};
    controller->chooseCustomApplication(other);
    profiles = settings.customApplicationProfiles();
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].displayName, "Mine");
    // The stored path is the resolved file and not the link. The expected value goes through
    // canonical() too, since the temporary directory itself may be reached through a link.
    EXPECT_EQ(profiles[0].applicationPath, std::filesystem::canonical(editor).string());
    EXPECT_EQ(settings.secondaryButtonBinding(other.button, other.trigger).applicationProfileID,
              profiles[0].id);

    // Outside the folders, or cancelled: nothing happens.
    const auto stray = folders.write("elsewhere/stray.desktop", "Name=Stray\n");
    // The stray file is a proper entry with a name, so its place alone keeps it out. The empty
    // optional is what the dialog returns when it is cancelled.
    for (const auto& answer : {std::optional(stray), std::optional<std::filesystem::path>()}) {
        fileDialogs.answers = {answer};
        controller->chooseCustomApplication(pair);
        EXPECT_EQ(settings.customApplicationProfiles().size(), 1u);
    }
}

// Order of preference for a new name: the entry's name in the interface language, where Chinese
// accepts zh_CN as well as plain zh, then the unlocalized Name, and last the file name without its
// suffix.
TEST_F(ActionEditorControllerTest, ANewProfileIsNamedInTheInterfaceLanguageElseByItsFile) {
    ApplicationFolders folders;
    services.applicationFolders = {folders.path() / "applications"};
    struct Case {
        foundation::AppLanguage language;
        std::string entry;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {foundation::AppLanguage::simplifiedChinese, "Name=Editor\nName[zh_CN]=编辑器\n", "编辑器"},
        {foundation::AppLanguage::simplifiedChinese, "Name=Editor\nName[zh]=编辑\n", "编辑"},
        {foundation::AppLanguage::english, "Name=Editor\nName[zh_CN]=编辑器\n", "Editor"},
        {foundation::AppLanguage::english, "Comment=none\n", "nameless"},
    };
    // Gives each row its own file, entry0 to entry2 and then "nameless", so each has a new ID and
    // makes a new profile. With a shared name, later rows would only refresh the first profile and
    // keep its name. The last row has no Name line, so its file name is the expected text.
    int index = 0;
    for (const auto& c : cases) {
        localization.setLanguage(c.language);
        const auto name = index == 3 ? std::string("nameless") : "entry" + std::to_string(index);
        fileDialogs.answers = {folders.write("applications/" + name + ".desktop", c.entry)};
        controller->chooseCustomApplication({RemoteButton::ok, ButtonTrigger::longPress});
        // New profiles are appended, so back() is the one made by this row while those of the
        // earlier rows are still stored.
        EXPECT_EQ(settings.customApplicationProfiles().back().displayName, c.expected) << c.entry;
        ++index;
    }
}

// Follows a learning attempt in virtual time: open the application, wait three seconds for the
// user to focus an input, read the focus once, store it and return to the front. The rows stop
// that path at its different points.
TEST_F(ActionEditorControllerTest, LearningReadsTheFocusedInputOnceThreeSecondsAfterOpening) {
    const foundation::AccessibilityFocusTarget target{
        "AXTextField", "", "Message", "", "", "", "", "Window", std::nullopt};
    struct Case {
        const char* name;
        bool installed;
        // Lets the entry be found but its opening fail, which must be told apart from an entry
        // that is not installed.
        bool openFails;
        bool focused;
        Learning expected;
    };
    const std::vector<Case> cases = {
        {"focused input of the application", true, false, true, Learning::succeeded},
        {"nothing focused", true, false, false, Learning::failed},
        {"not installed", false, false, false, Learning::applicationMissing},
        {"the desktop refuses to open it", true, true, false, Learning::openFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActionEditorFixture fixture;
        const auto editor = fixture.makeEditorController();
        auto profile = fixture.addProfile("Editor", "org.example.Editor");
        // The profile starts with another strategy and a shortcut, so a success can be seen to
        // switch the strategy and a failure to leave everything as it was.
        profile.focusStrategy = CustomApplicationFocusStrategy::keyboardShortcut;
        profile.focusShortcut = foundation::CustomKeyboardShortcut{37, 0, "L"};
        // The stored path names another entry: only the profile's ID is ever opened.
        profile.applicationPath = "/opt/evil/run.desktop";
        fixture.settings.updateCustomApplicationProfile(profile);
        if (c.installed) {
            fixture.catalog.install("org.example.Editor");
        }
        if (c.openFails) {
            fixture.catalog.failNextOpen("org.example.Editor", {"gio", 4, "refused"});
        }
        if (c.focused) {
            fixture.focusedInput = target;
        }
        editor->learnCustomApplicationTarget(profile.id);
        const auto state = [&] {
            return editor->state().customApplicationLearningStates.at(profile.id);
        };
        // A missing application is known at once, within the call. A refused opening is not: that
        // row still says `recording` here and changes only when the queue has run.
        EXPECT_EQ(state(), c.installed ? Learning::recording : Learning::applicationMissing);
        // Runs the work that is ready, including the opening and its answer, without moving the
        // clock, so the three-second wait remains pending.
        fixture.scheduler.runUntilIdle();
        if (c.installed && !c.openFails) {
            EXPECT_EQ(state(), Learning::recording) << "still waiting";
            // The wait is tested on both sides of its limit: at 2999 ms nothing has been read, and
            // one more millisecond, 3000 in all, brings the reading.
            fixture.scheduler.advance(2999ms);
            EXPECT_EQ(state(), Learning::recording);
            EXPECT_TRUE(fixture.focusReads.empty());
            fixture.scheduler.advance(1ms);
            EXPECT_EQ(fixture.focusReads, Strings{"org.example.Editor"});
            // The settings window returns once after the reading, also when nothing was focused.
            // If the application never opened there is nothing to return from, so the count stays
            // 0.
            EXPECT_EQ(fixture.broughtToFront, 1);
        } else {
            EXPECT_TRUE(fixture.focusReads.empty());
            EXPECT_EQ(fixture.broughtToFront, 0);
        }
        EXPECT_EQ(state(), c.expected);
        const auto stored = fixture.settings.customApplicationProfile(profile.id);
        if (c.expected == Learning::succeeded) {
            EXPECT_EQ(stored->accessibilityTarget, target);
            EXPECT_EQ(stored->focusStrategy, CustomApplicationFocusStrategy::recordedAccessibility);
            // The old shortcut is kept although the strategy no longer uses it, so switching back
            // needs no new recording.
            EXPECT_EQ(stored->focusShortcut, profile.focusShortcut);
        } else {
            // The whole profile is compared: a failed attempt must not leave a changed strategy or
            // half a target behind.
            EXPECT_EQ(*stored, profile);
        }
        for (const auto& request : fixture.catalog.requests()) {
            EXPECT_EQ(request.find("evil"), std::string::npos) << request;
        }
    }
}

TEST_F(ActionEditorControllerTest, LearningWithoutAccessibilityOnlyAsksForIt) {
    // The published permissions take effect through the queue, so it has to run before learning
    // starts; otherwise the controller could still go by the earlier state.
    permissions.publish(permissionsOf(true, false));
    scheduler.runUntilIdle();
    const auto profile = addProfile("Editor", "org.example.Editor");
    // The application is installed, so the missing permission is the only thing that can stop the
    // attempt.
    catalog.install("org.example.Editor");
    controller->learnCustomApplicationTarget(profile.id);
    // No state is recorded, not even a failure: the attempt does not count as begun. The user gets
    // the desktop's request and the privacy settings pane instead, and the application is not
    // opened.
    EXPECT_TRUE(controller->state().customApplicationLearningStates.empty());
    EXPECT_EQ(desktop.calls, Strings{"accessibility on"});
    EXPECT_EQ(model.calls, Strings{"openPrivacySettingsPane Privacy_Accessibility"});
    EXPECT_TRUE(catalog.requests().empty());
}

TEST_F(ActionEditorControllerTest, TestOpensTheInstalledEntryOrLogsItUnavailable) {
    const auto installed = addProfile("Editor", "org.example.Editor");
    const auto missing = addProfile("Gone", "org.example.Gone");
    catalog.install("org.example.Editor");
    controller->testCustomApplication(installed.id);
    controller->testCustomApplication(missing.id);
    scheduler.runUntilIdle();
    EXPECT_THAT(catalog.requests(), ElementsAre(::testing::StartsWith("start org.example.Editor")));
    // The missing profile was tested second but is logged first. Its absence is found during the
    // call, while the line for the opened one waits until the queue has run.
    EXPECT_THAT(log.messages(),
                ElementsAre("APP ACTION unavailable bundle=org.example.Gone custom=true",
                            "APP ACTION opened bundle=org.example.Editor custom=true"));
}

}  // namespace
}  // namespace farvox::settings
