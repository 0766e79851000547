/*
 * Checks how the macro controller loads, edits and saves button profiles, picks the active one,
 * and turns button presses into macro runs. Apart from the pure version arithmetic, the tests
 * build an Engine, fill its stores before the first load, act on the controller, and then settle
 * or advance virtual time before looking at the published state. What is asserted before that step
 * matters as much as what follows it, since it pins down which effects are immediate and which are
 * posted. Status messages are compared as keys, not as translated text.
 */
#include <gtest/gtest.h>

#include "ParlivoMacroFarvox/MacroStrings.h"
#include "ParlivoMacroFarvox/StepExecutor.h"
#include "ParlivoMacroFarvox/tests/EngineTestSupport.h"

namespace farvox::macrofarvox {
namespace {

using testing::Engine;
using testing::macroDefinition;

using testing::kOk;
using testing::kSingle;

// The controller is used before and after its first load. A press that comes before the load is
// refused instead of waiting for it, and the default profile exists only in memory, so merely
// starting up leaves the disk untouched.
TEST(FarvoxMacroController, WithNoFilesPublishesTheDefaultProfileAndWritesNothing) {
    Engine engine;
    auto& controller = engine.make();
    EXPECT_FALSE(controller.hasLoadedContent());
    EXPECT_FALSE(controller.executeBoundMacro(std::nullopt, kOk, kSingle));
    engine.settle();

    EXPECT_TRUE(controller.hasLoadedContent());
    EXPECT_EQ(controller.statusMessage(), "");
    EXPECT_TRUE(controller.macros().empty());
    ASSERT_EQ(controller.buttonProfiles().size(), 1u);
    const auto profile = controller.buttonProfiles()[0];
    EXPECT_EQ(profile.name, "Default");
    EXPECT_TRUE(profile.usesGeneratedDefaultName);
    EXPECT_FALSE(profile.remoteProfileID);
    // With no remote given there is one selection, in manual mode, with the default profile's id
    // in both of its id fields.
    EXPECT_EQ(controller.buttonProfileSelections(),
              (std::vector<FarvoxButtonProfileSelection>{
                  {std::nullopt, FarvoxButtonProfileMode::manual, profile.id, profile.id}}));
    EXPECT_TRUE(controller.applicationProfileRules().empty());
    // Not even the parent of the macro folder may be created by loading.
    EXPECT_FALSE(std::filesystem::exists(engine.folder / "Far Vox"));

    // Until the first save the default profile keeps its id from load to load.
    controller.reload();
    engine.settle();
    EXPECT_EQ(controller.buttonProfiles()[0].id, profile.id);
    EXPECT_FALSE(std::filesystem::exists(engine.document()));
}

// Two orders are at work. Versions compare number by number, so 1.0.10 is newer than 1.0.9,
// although as plain text it would sort first. Names ignore case and compare digit runs as numbers,
// giving 2, 3, 10; a byte order would give "Macro 10", "Macro 3", "macro 2".
TEST(FarvoxMacroController, PublishesTheNewestVersionOfEachMacroByName) {
    Engine engine;
    engine.store(macroDefinition("com.example.a", "1.0.9", "Macro 10"));
    engine.store(macroDefinition("com.example.a", "1.0.10", "Macro 10"));
    engine.store(macroDefinition("com.example.b", "1.0.0", "macro 2"));
    engine.store(macroDefinition("com.example.c", "1.0.0", "Macro 3"));
    auto& controller = engine.loaded();
    std::vector<std::string> names;
    for (const auto& definition : controller.macros()) {
        names.push_back(definition.name + "@" + definition.version);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"macro 2@1.0.0", "Macro 3@1.0.0", "Macro 10@1.0.10"}));
    // The older versions stay reachable under the macro's id, oldest first, so index 0 is 1.0.9
    // and index 1 the one published above.
    const auto& versions = controller.versionsByMacroID().at("com.example.a");
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0].version, "1.0.9");
    EXPECT_EQ(controller.earlierVersions(versions[1]),
              (std::vector<macro::MacroDefinition>{versions[0]}));
}

TEST(FarvoxMacroController, VersionOrderAndIncrement) {
    // The result is the sign of a minus b. A missing part ranks below an explicit zero, so 1.0.0
    // is above 1.0; a part that is no number equals 0, so 1.x.2 ties with 1.0.2; an empty part is
    // skipped, so 1..2 ties with 1.2; and 2 is below 10 because parts are numbers, not text.
    const struct {
        const char* a;
        const char* b;
        int order;
    } orders[] = {{"1.0.10", "1.0.9", 1},
                  {"1.0.0", "1.0", 1},
                  {"1.x.2", "1.0.2", 0},
                  {"1..2", "1.2", 0},
                  {"2", "10", -1}};
    for (const auto& c : orders) {
        EXPECT_EQ(FarvoxMacroController::compareVersions(c.a, c.b), c.order) << c.a << " " << c.b;
    }
    const struct {
        const char* version;
        std::optional<std::string> next;
    } bumps[] = {
        {"1.0.0", "1.0.1"},
        {"1.0.9", "1.0.10"},
        {"2", "2.0.1"},
        {"1.2.3.4", "1.2.4"},
        {"1.x.3", "1.0.4"},
        {"", "0.0.1"},
        {"1.0.9223372036854775807", std::nullopt},
        {"1.0.99999999999999999999", std::nullopt},
    };
    for (const auto& c : bumps) {
        EXPECT_EQ(FarvoxMacroController::nextVersion(c.version), c.next) << c.version;
    }
}

// A failed load still counts as loaded, so a caller waiting on hasLoadedContent() is not left
// hanging; it has to read the status to tell failure from an empty library. No default profile is
// made up in this case, unlike when the files are simply absent.
TEST(FarvoxMacroController, ADamagedLibraryIsReportedAndPublishesNoProfiles) {
    Engine engine;
    testsupport::writeFile(engine.root() / "library" / "library.json", "{");
    auto& controller = engine.loaded();
    EXPECT_EQ(controller.statusMessage(), "macro.status.load_failed");
    EXPECT_TRUE(controller.statusMessageDetail());
    EXPECT_TRUE(controller.buttonProfiles().empty());
    EXPECT_TRUE(controller.hasLoadedContent());
}

// Loading only reports the damaged document. The first save is the moment its bytes would be lost,
// so that save copies them unchanged into the snapshot folder before replacing the file.
TEST(FarvoxMacroController, AnUnreadableDocumentIsKeptBeforeTheFirstSaveReplacesIt) {
    Engine engine;
    testsupport::writeFile(engine.document(), "{ damaged");
    auto& controller = engine.loaded();
    EXPECT_EQ(controller.statusMessage(), "macro.status.load_failed");

    controller.prepareButtonProfiles(std::nullopt);
    const auto snapshots = testsupport::namesIn(engine.root() / "button-profile-snapshots");
    ASSERT_EQ(snapshots.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the name free.
    EXPECT_EQ(snapshots[0].rfind("unreadable-document-", 0), 0u);
    EXPECT_EQ(testsupport::readFile(engine.root() / "button-profile-snapshots" / snapshots[0]),
              "{ damaged");
    EXPECT_NE(testsupport::readFile(engine.document()), "{ damaged");

    // Only once.
    controller.createButtonProfile("Second", std::nullopt);
    EXPECT_EQ(testsupport::namesIn(engine.root() / "button-profile-snapshots").size(), 1u);
}

// Both orders of load and edit are tried. The bind takes effect within the call, before the
// pending load has finished, so that load must not publish its older picture over it. If it did,
// the binding would vanish from memory and the next save would drop it from the file too.
TEST(FarvoxMacroController, ALoadInterleavedWithAnEditLosesNothing) {
    Engine engine;
    engine.store(macroDefinition("com.example.a", "1.0.0", "A"));
    auto& controller = engine.loaded();
    // A copy, not a reference, so it does not depend on the published list that the reloads below
    // may replace.
    const auto macro = controller.macros()[0];

    // A load reads the document before the edit and ends after it.
    controller.reload();
    controller.bind(macro, std::nullopt, kOk, kSingle);
    ASSERT_EQ(controller.statusMessage(), "profile.status.binding_saved");
    engine.settle();
    EXPECT_EQ(controller.bindings().size(), 1u);
    EXPECT_TRUE(controller.boundMacroForRemote(std::nullopt, kOk, kSingle));

    // The next edit writes the whole document: the first edit is still in it.
    controller.bind(macro, std::nullopt, FarvoxMacroButton::menu, kSingle);
    // Here the edit comes first, so the load has to find both bindings, the OK and the menu
    // button's.
    controller.reload();
    engine.settle();
    EXPECT_EQ(controller.bindings().size(), 2u);
    EXPECT_EQ(controller.buttonProfiles()[0].bindings.size(), 2u);
}

// A change of application passes two delays: the monitor's polling interval, then a debounce of
// 0.15 s in the controller. The test steps through them separately to show that the active profile
// holds still until the second has run out.
TEST(FarvoxMacroController, AutomaticModeFollowsTheFrontmostApplicationThroughTheDebounce) {
    Engine engine;
    // No rule names this application, so automatic mode begins on the default profile.
    engine.catalog.setFrontmost(desktop::RunningApplication{10, std::string("org.example.Start")});
    auto& controller = engine.loaded();
    const auto defaultID = controller.buttonProfiles()[0].id;
    const auto editor = controller.createButtonProfile("Editor", std::nullopt)->id;
    const auto mail = controller.createButtonProfile("Mail", std::nullopt)->id;
    ASSERT_TRUE(
        controller.setApplicationProfileRule("org.gnome.TextEditor", editor, std::nullopt, true));
    ASSERT_TRUE(
        controller.setApplicationProfileRule("org.gnome.Evolution", mail, std::nullopt, true));
    ASSERT_TRUE(controller.setButtonProfileMode(FarvoxButtonProfileMode::automatic, std::nullopt));
    // No time has passed since the mode was switched: the application already in front is known
    // without waiting for a change.
    EXPECT_EQ(controller.frontmostBundleIdentifier(), "org.example.Start");
    EXPECT_EQ(controller.activeButtonProfileID(std::nullopt), defaultID);

    // Advances one polling interval, just enough for the monitor to notice; the debounce has then
    // started but not ended.
    const auto switchTo = [&](const char* identity) {
        engine.catalog.setFrontmost(desktop::RunningApplication{11, std::string(identity)});
        engine.scheduler.advance(CatalogFrontmostApplicationMonitor::defaultInterval);
    };
    switchTo("org.gnome.TextEditor");
    EXPECT_EQ(controller.activeButtonProfileID(std::nullopt), defaultID);
    engine.scheduler.advance(core::seconds(0.15));
    EXPECT_EQ(controller.frontmostBundleIdentifier(), "org.gnome.TextEditor");
    EXPECT_EQ(controller.activeButtonProfileID(std::nullopt), editor);

    // Three switches closer together than the debounce: only the last one counts.
    controller.frontmostApplicationDidChange(std::string("org.gnome.Evolution"));
    // These calls go to the controller directly, leaving out the monitor, so their spacing is
    // exact: changes at 0, 0.05 and 0.10 s.
    engine.scheduler.advance(core::seconds(0.05));
    controller.frontmostApplicationDidChange(std::string("org.gnome.TextEditor"));
    engine.scheduler.advance(core::seconds(0.05));
    controller.frontmostApplicationDidChange(std::string("org.gnome.Evolution"));
    // Now at 0.20 s. A timer that was not restarted would have fired at 0.15 s and chosen the mail
    // profile; the last change is only 0.10 s old, so the editor profile must still be active. The
    // final 0.05 s completes its debounce at 0.25 s.
    engine.scheduler.advance(core::seconds(0.1));
    EXPECT_EQ(controller.activeButtonProfileID(std::nullopt), editor);
    engine.scheduler.advance(core::seconds(0.05));
    EXPECT_EQ(controller.activeButtonProfileID(std::nullopt), mail);

    // This application in front: the default profile, whatever a rule says.
    switchTo("com.quobel.Farvox");
    engine.scheduler.advance(core::seconds(0.15));
    EXPECT_EQ(controller.activeButtonProfileID(std::nullopt), defaultID);

    // Back to manual: the monitor stops.
    ASSERT_TRUE(controller.setButtonProfileMode(FarvoxButtonProfileMode::manual, std::nullopt));
    EXPECT_FALSE(engine.monitor.isRunning());
}

// The press answers true and marks the controller as running before the executor has seen a step,
// so whoever handles the button never waits for the macro.
TEST(FarvoxMacroController, ABoundPressStartsTheMacroAndAnswersAtOnce) {
    Engine engine;
    engine.store(macroDefinition("com.example.a", "1.0.0", "A", {}, 2));
    auto& controller = engine.loaded();
    controller.bind(controller.macros()[0], std::nullopt, kOk, kSingle);

    EXPECT_TRUE(controller.hasActiveBinding(std::nullopt, kOk, kSingle));
    EXPECT_TRUE(controller.executeBoundMacro(std::nullopt, kOk, kSingle));
    EXPECT_TRUE(engine.executor->started().empty());
    EXPECT_TRUE(controller.isRunning());
    engine.settle();
    // Two steps of 200 ms need 400 ms, so one second is ample.
    engine.scheduler.advance(std::chrono::seconds{1});
    EXPECT_EQ(engine.executor->started(), (std::vector<std::string>{"step-0", "step-1"}));
    EXPECT_FALSE(controller.isRunning());
    EXPECT_EQ(controller.statusMessage(), "macro.status.execution.completed");

    // Unbound presses and other press kinds start nothing.
    EXPECT_FALSE(controller.executeBoundMacro(std::nullopt, kOk, FarvoxMacroTrigger::longPress));
    EXPECT_FALSE(
        controller.executeBoundMacro(core::Uuid::random(), kOk, FarvoxMacroTrigger::longPress));
}

// A run stopped at a Run Shortcut step for want of the tool says the step does not run on Linux,
// in both languages; with the tool, the same stop is a missing Shortcut.
TEST(FarvoxMacroController, ARunStoppedAtAShortcutStepSaysTheStepDoesNotRunOnLinux) {
    // The executor reports the same missing dependency in both passes, so the different status can
    // come only from whether the tool is available.
    Engine engine;
    auto definition = macroDefinition("com.example.a", "1.0.0", "A", {}, 1);
    macro::MacroParameters parameters;
    parameters.shortcutIdentifier = "ABC-1";
    parameters.shortcutName = "Upper";
    definition.steps.push_back(
        macro::MacroStep{"shortcut", macro::MacroAction::runShortcut, std::nullopt, parameters});
    engine.store(definition);
    engine.executor->outcomes[macro::MacroAction::runShortcut] =
        macro::MacroActionExecutionOutcome::missingDependency("missing");
    auto& controller = engine.loaded();
    // The absent tool comes last on purpose: the check of the status detail after the loop looks
    // at the state that pass leaves.
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available);
        engine.shortcuts->available = available;
        controller.execute(controller.macros()[0]);
        engine.settle();
        engine.scheduler.advance(std::chrono::seconds{1});
        // `started` keeps growing over both passes, so only its last entry speaks for this run.
        EXPECT_EQ(engine.executor->started().back(), "shortcut");
        EXPECT_EQ(controller.statusMessage(), available
                                                  ? "macro.status.execution.missingDependency"
                                                  : "macro.status.shortcut_step_not_on_linux");
    }
    EXPECT_EQ(controller.statusMessageDetail(), std::nullopt);
    for (const auto* locale : {"en", "zh-Hans"}) {
        const auto text = macroLocalizedString("macro.status.shortcut_step_not_on_linux", locale);
        // Getting the key back would mean the language has no text for it.
        EXPECT_NE(text, "macro.status.shortcut_step_not_on_linux") << locale;
        EXPECT_NE(text.find("Linux"), std::string::npos) << locale;
    }
}

// A macro that runs another macro which reaches a Run Shortcut step ends with that step's own
// status, not the enclosing macro's "something is missing"; another missing thing in the nested
// macro keeps the generic status.
TEST(FarvoxMacroController, ANestedMacroStoppedAtAShortcutStepSaysTheStepDoesNotRunOnLinux) {
    struct Case {
        const char* detail;
        const char* status;
    };
    // The tool is absent in both cases, so availability alone cannot decide the status: the detail
    // text carried up from the nested macro does. A fresh Engine per case keeps the first run's
    // status from being mistaken for the second's.
    for (const auto& c :
         {Case{FarvoxMacroExecutor::kShortcutsNotHere, "macro.status.shortcut_step_not_on_linux"},
          Case{"引用的组合动作已不存在", "macro.status.execution.missingDependency"}}) {
        SCOPED_TRACE(c.status);
        Engine engine;
        auto definition = macroDefinition("com.example.outer", "1.0.0", "Outer", {}, 1);
        macro::MacroParameters parameters;
        parameters.nestedMacroID = "com.example.inner";
        parameters.nestedMacroName = "Inner";
        definition.steps.push_back(
            macro::MacroStep{"nested", macro::MacroAction::runMacro, std::nullopt, parameters});
        engine.store(definition);
        // The scripted executor does not run the inner macro, which is why none is stored; it
        // answers the runMacro step with the detail the nested run would have given.
        engine.executor->outcomes[macro::MacroAction::runMacro] =
            macro::MacroActionExecutionOutcome::missingDependency(c.detail);
        engine.shortcuts->available = false;
        auto& controller = engine.loaded();
        controller.execute(controller.macros()[0]);
        engine.settle();
        engine.scheduler.advance(std::chrono::seconds{1});
        EXPECT_EQ(engine.executor->started().back(), "nested");
        EXPECT_EQ(controller.statusMessage(), c.status);
    }
}

// The second press comes 100 ms into a step of 200 ms. The executor ignores cancellation, so that
// step still completes at 200 ms, and the new run waits for it instead of overlapping. Its own two
// steps take 400 ms more, well within the three seconds allowed.
TEST(FarvoxMacroController, ASecondPressRestartsTheMacroOnceTheFirstRunHasWoundDown) {
    Engine engine;
    engine.store(macroDefinition("com.example.a", "1.0.0", "A", {}, 2));
    auto& controller = engine.loaded();
    controller.bind(controller.macros()[0], std::nullopt, kOk, kSingle);

    ASSERT_TRUE(controller.executeBoundMacro(std::nullopt, kOk, kSingle));
    engine.scheduler.advance(std::chrono::milliseconds{100});
    ASSERT_TRUE(controller.executeBoundMacro(std::nullopt, kOk, kSingle));
    // Still running between the two runs, with no gap a caller could take for the end.
    EXPECT_TRUE(controller.isRunning());
    engine.scheduler.advance(std::chrono::seconds{3});
    EXPECT_EQ(controller.statusMessage(), "macro.status.execution.completed");
    EXPECT_FALSE(controller.isRunning());
    // The first run stopped after its first step; the second ran both.
    EXPECT_EQ(engine.executor->started(), (std::vector<std::string>{"step-0", "step-0", "step-1"}));
}

// Works through the feature, which takes button and trigger names as text and owns the controller.
// stop() has to end the current run, silence its late result and refuse whatever is pressed
// afterwards.
TEST(FarvoxMacroController, AfterStopEveryPressIsRefused) {
    Engine engine;
    engine.store(macroDefinition("com.example.a", "1.0.0", "A", {}, 1));
    engine.settle();
    // Access is left off here so that the check below shows the feature turning it on. The
    // reference stays good after the move, since only ownership changes hands; `engine.controller`
    // is null from then on.
    auto& made = engine.make(false);
    ParlivoMacroFarvoxFeature feature(std::move(engine.controller), "en");
    engine.settle();
    EXPECT_TRUE(made.accessEnabled());
    feature.controller().bind(feature.controller().macros()[0], std::nullopt, kOk, kSingle);
    feature.setButtonProfileBindingEditorActive(true);
    feature.setEditorActive(true);

    // Names must match exactly, case included: "singleclick" and "OK" find nothing, although the
    // same press in the right spelling starts the macro just below.
    EXPECT_FALSE(feature.executeBoundMacro(std::nullopt, "ok", "singleclick"));
    EXPECT_FALSE(feature.hasActiveBinding(std::nullopt, "OK", "singleClick"));
    ASSERT_TRUE(feature.executeBoundMacro(std::nullopt, "ok", "singleClick"));
    // The effects are immediate, with no settle() in between. The flag of the binding editor is
    // cleared, while that of the macro editor survives.
    feature.stop();
    EXPECT_FALSE(feature.controller().isRunning());
    EXPECT_EQ(feature.controller().statusMessage(), "");
    EXPECT_FALSE(feature.isButtonProfileBindingEditorActive());
    EXPECT_TRUE(feature.isEditorActive());
    // Long enough for the interrupted step's 200 ms, as the executor completes it even though the
    // run was cancelled.
    engine.scheduler.advance(std::chrono::seconds{2});
    // The cancelled run's result is dropped.
    EXPECT_EQ(feature.controller().statusMessage(), "");

    for (const auto* button : {"ok", "menu", "up"}) {
        for (const auto* trigger : {"singleClick", "doubleClick", "longPress"}) {
            EXPECT_FALSE(feature.executeBoundMacro(std::nullopt, button, trigger));
            EXPECT_FALSE(feature.hasActiveBinding(std::nullopt, button, trigger));
        }
    }
    // Starting a macro directly, without a button, is refused too, but this way leaves a status
    // saying why.
    feature.controller().execute(feature.controller().macros()[0]);
    EXPECT_EQ(feature.controller().statusMessage(), "macro.status.access_required");
    // The binding editor still hears the buttons.
    feature.noteButtonInteraction("volume_up");
    feature.noteButtonInteraction("volumeUp");
    // The interaction is posted, not applied in the call, so it shows only after the scheduler has
    // run.
    EXPECT_FALSE(feature.controller().lastInteractedButton());
    engine.settle();
    EXPECT_EQ(feature.controller().lastInteractedButton(), FarvoxMacroButton::volumeUp);
}

// Binds one button to each kind of target, some of which do not exist, and checks that what counts
// as active agrees with what a press does. The stores are filled before the load so that it can
// resolve the targets.
TEST(FarvoxMacroController, ResolvesBindingsOfEveryKind) {
    Engine engine;
    engine.store(macroDefinition("com.example.a", "1.0.0", "A"));
    engine.store(macroDefinition("com.example.a", "1.0.1", "A"));
    engine.profiles->saveKeyboardShortcut(macro::RecordedKeyboardShortcut{
        "copy",
        "Copy",
        123,
        "\u2190",
        {macro::KeyboardModifier::command, macro::KeyboardModifier::function},
        {},
        {}});
    auto& controller = engine.loaded();
    const auto profile = controller.buttonProfiles()[0].id;
    controller.bind(FarvoxButtonProfileBinding::macro({"com.example.a", "1.0.0"}), profile, kOk,
                    kSingle);
    controller.bind(FarvoxButtonProfileBinding::macro({"com.example.gone", "1.0.0"}), profile,
                    FarvoxMacroButton::up, kSingle);
    controller.bind(FarvoxButtonProfileBinding::host({"h", "Host", "payload"}), profile,
                    FarvoxMacroButton::down, kSingle);
    controller.bind(FarvoxButtonProfileBinding::shortcut("copy"), profile, FarvoxMacroButton::left,
                    kSingle);
    controller.bind(FarvoxButtonProfileBinding::shortcut("deleted"), profile,
                    FarvoxMacroButton::right, kSingle);
    controller.bind(FarvoxButtonProfileBinding::shortcut("x"), profile, FarvoxMacroButton::tv,
                    kSingle);

    // The binding names 1.0.0, yet the newest stored version is what would run.
    EXPECT_EQ(controller.boundMacroForRemote(std::nullopt, kOk, kSingle)->version, "1.0.1");
    const struct {
        FarvoxMacroButton button;
        bool active;
    } cases[] = {{kOk, true},
                 {FarvoxMacroButton::up, false},
                 {FarvoxMacroButton::down, true},
                 {FarvoxMacroButton::left, true},
                 {FarvoxMacroButton::right, false},
                 {FarvoxMacroButton::tv, false}};
    // A macro or keyboard shortcut binding is active only while its target is stored, so the
    // missing macro and the two unsaved shortcut ids are not. The host binding has no local target
    // to look up and counts as active.
    for (const auto& c : cases) {
        EXPECT_EQ(controller.hasActiveBinding(std::nullopt, c.button, kSingle), c.active)
            << core::rawValue(c.button);
    }
    std::string hostPayload;
    // The press counts as handled although the host callback returned false: its answer does not
    // reach the caller.
    EXPECT_TRUE(controller.executeBoundAction(std::nullopt, FarvoxMacroButton::down, kSingle,
                                              [&](const std::string& payload) {
                                                  hostPayload = payload;
                                                  return false;
                                              },
                                              {}));
    EXPECT_EQ(hostPayload, "payload");
    std::vector<std::string> modifiers;
    // For a keyboard shortcut the callback's answer does reach the caller: the saved key code is
    // 123, so the lambda returns false and so does the call.
    EXPECT_FALSE(controller.executeBoundAction(
        std::nullopt, FarvoxMacroButton::left, kSingle, {},
        [&](std::uint16_t keyCode, const std::vector<std::string>& names) {
            modifiers = names;
            return keyCode != 123;
        }));
    // The saved shortcut has two modifiers, but function is left out of the names handed over.
    EXPECT_EQ(modifiers, (std::vector<std::string>{"command"}));
    // This entry point runs macros only, so it declines the host binding that executeBoundAction()
    // accepted above.
    EXPECT_FALSE(controller.executeBoundMacro(std::nullopt, FarvoxMacroButton::down, kSingle));
}

// The flag says whether the outcome is to be shown. With true the status reports success or
// failure; with false a failure leaves the old status alone.
TEST(FarvoxMacroController, RefreshesTheShortcutsListOnceAtATime) {
    Engine engine;
    engine.shortcuts->list = {{"id-1", "One"}};
    auto& controller = engine.loaded();
    EXPECT_EQ(controller.systemShortcuts(), engine.shortcuts->list);
    // The first load has already listed once; clearing makes the counts below cover the refreshes
    // alone.
    engine.shortcuts->calls.clear();

    controller.refreshSystemShortcuts(true);
    // The first request is still pending, so this one joins it and a single list call is made.
    controller.refreshSystemShortcuts(true);
    engine.settle();
    EXPECT_EQ(engine.shortcuts->calls, (std::vector<std::string>{"list"}));
    EXPECT_EQ(controller.statusMessage(), "macro.status.system_shortcuts_refreshed");

    engine.shortcuts->listFails = true;
    controller.refreshSystemShortcuts(false);
    engine.settle();
    EXPECT_EQ(controller.statusMessage(), "macro.status.system_shortcuts_refreshed");
    controller.refreshSystemShortcuts(true);
    engine.settle();
    EXPECT_EQ(controller.statusMessage(), "macro.status.system_shortcuts_refresh_failed");
    // A failed refresh keeps the last good list instead of emptying it.
    EXPECT_EQ(controller.systemShortcuts().size(), 1u);

    // Without the tool nothing is started: the list stays and a refresh asked for says it failed.
    engine.shortcuts->available = false;
    engine.shortcuts->calls.clear();
    controller.refreshSystemShortcuts(true);
    engine.settle();
    // The fake would record and answer a list call even now, so an empty record shows that the
    // controller checked availability first.
    EXPECT_TRUE(engine.shortcuts->calls.empty());
    EXPECT_EQ(controller.statusMessage(), "macro.status.system_shortcuts_refresh_failed");
    EXPECT_EQ(controller.systemShortcuts().size(), 1u);
}

}  // namespace
}  // namespace farvox::macrofarvox
