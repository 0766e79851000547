/*
 * Checks the macro page model's rules against a test engine that records its calls and can be told
 * to fail. A test stores macro versions, shows the page and edits the draft; an edit that changes
 * something pushes the former draft on that macro's undo stack. Button ticks are kept apart from
 * the draft as pending changes and are applied after the draft is saved. Saves, switches, learning
 * and shortcut recording finish only when the page settles, which lets a test act in between, and
 * countdowns run on a scheduler the test advances by hand.
 */
#include <gtest/gtest.h>

#include "ParlivoMacroFarvox/tests/EngineTestSupport.h"
#include "ParlivoMacroFarvox/tests/PageTestSupport.h"

namespace farvox::macrofarvox {
namespace {

using macro::MacroAction;
using macro::MacroParameters;
using testing::Page;
using testing::pageMacro;
using testing::pageStep;

constexpr auto kMenu = FarvoxMacroButton::menu;
using testing::kSingle;
constexpr auto kDouble = FarvoxMacroTrigger::doubleClick;

MacroParameters withBundle(std::string identifier) {
    MacroParameters parameters;
    parameters.bundleIdentifier = std::move(identifier);
    return parameters;
}

// "Mail" stored at 1.0.0, 1.0.1 and 1.0.2, the last with one open-application step.
void storeMail(Page& page) {
    page.engine.store(pageMacro("local.mail", "1.0.0", "Mail"));
    page.engine.store(pageMacro("local.mail", "1.0.1", "Mail v1"));
    // The identifier has a leading space and a trailing line break, so a step that inherits it
    // shows whether it was trimmed.
    page.engine.store(pageMacro(
        "local.mail", "1.0.2", "Mail",
        {pageStep("step-open", MacroAction::openApplication, withBundle(" com.apple.Safari\n"))}));
}

std::vector<std::string> stepIDs(const macro::MacroDefinition& definition) {
    std::vector<std::string> ids;
    for (const auto& step : definition.steps) {
        ids.push_back(step.stepID);
    }
    return ids;
}

// Lists one macro's undo stack from the oldest entry to the next one undo would take, each as
// "version name". at() throws for a macro whose stack was never created.
std::vector<std::string> versionsOnStack(const MacroPageModel& model, const std::string& id) {
    std::vector<std::string> versions;
    for (const auto& state : model.state().editHistory.undoStatesByMacroID.at(id)) {
        versions.push_back(state.version + " " + state.name);
    }
    return versions;
}

// A state is compared only with the top of its own macro's stack. The second a1 is dropped, but
// the a1 after a2 is kept, which gives a1, a2, a1 and a depth of 3; b1 in between does not touch
// that stack.
TEST(FarvoxMacroEditHistory, RecordsDistinctStatesPerMacroAndPopsThemBack) {
    FarvoxMacroEditHistory history;
    const auto a1 = pageMacro("a", "1.0.0", "one");
    const auto a2 = pageMacro("a", "1.0.0", "two");
    const auto b1 = pageMacro("b", "1.0.0", "other");
    history.record(a1);
    history.record(a1);
    history.record(b1);
    history.record(a2);
    history.record(a1);
    EXPECT_EQ(history.depth("a"), 3u);
    EXPECT_EQ(history.popLast("a"), a1);
    EXPECT_EQ(history.popLast("a"), a2);
    EXPECT_EQ(history.popLast("a"), a1);
    EXPECT_EQ(history.popLast("a"), std::nullopt);
    // An emptied stack still counts as an entry. That is how the page tells a macro whose history
    // is used up from one it has not opened yet.
    EXPECT_TRUE(history.hasEntry("a"));
    EXPECT_EQ(history.popLast("b"), b1);
    EXPECT_FALSE(history.hasEntry("c"));
    EXPECT_EQ(history.popLast("c"), std::nullopt);
}

// The edit protocol end to end: seeding from the stored versions, a wait step inheriting the
// trimmed application, a name cut to 20 characters, then undo back through the edits and the
// saved versions until undo is off; coming back to the macro does not seed again.
TEST(MacroPageModel, UndoesEditsThenTheSavedVersionsAndSeedsOnlyOnce) {
    Page page;
    storeMail(page);
    page.engine.store(pageMacro("local.other", "1.0.0", "Other"));
    auto& model = page.shown();
    ASSERT_EQ(model.state().selectedMacroID, "local.mail");
    // Only the versions before the current one are seeded. 1.0.2 is the draft itself, so undo is
    // possible although nothing is unsaved.
    EXPECT_EQ(versionsOnStack(model, "local.mail"),
              (std::vector<std::string>{"1.0.0 Mail", "1.0.1 Mail v1"}));
    EXPECT_TRUE(model.canUndo());
    EXPECT_FALSE(model.hasUnsavedChanges());
    const auto opened = page.draft();

    model.addStep(MacroAction::waitForApplication);
    ASSERT_EQ(page.draft().steps.size(), 2u);
    EXPECT_EQ(page.draft().steps[1].parameters.bundleIdentifier, "com.apple.Safari");
    EXPECT_EQ(page.draft().steps[1].parameters.state, macro::ApplicationWaitState::frontmostWindow);
    // 25 letters are typed and the first 20 stay. Typing the same 25 again gives the same cut
    // name, so no state is added: two seeded versions, the step and the name make the depth of 4.
    model.setDraftName("abcdefghijklmnopqrstuvwxy");
    EXPECT_EQ(page.draft().name, "abcdefghijklmnopqrst");
    model.setDraftName("abcdefghijklmnopqrstuvwxy");
    EXPECT_TRUE(model.hasUnsavedChanges());
    EXPECT_EQ(model.state().editHistory.depth("local.mail"), 4u);

    model.undoLastEdit();
    model.undoLastEdit();
    EXPECT_EQ(page.draft(), opened);
    EXPECT_FALSE(model.hasUnsavedChanges());
    // The two edits are undone, so from here undo takes the stored versions and the draft carries
    // their older version numbers.
    model.undoLastEdit();
    EXPECT_EQ(page.draft().version, "1.0.1");
    model.undoLastEdit();
    EXPECT_EQ(page.draft().version, "1.0.0");
    EXPECT_FALSE(model.canUndo());
    // Undo on an empty stack leaves the draft as it is.
    model.undoLastEdit();
    EXPECT_EQ(page.draft().version, "1.0.0");

    // Away (saving the undone draft as 1.0.3) and back: the emptied stack stays empty.
    model.selectMacro("local.other");
    page.settle();
    model.selectMacro("local.mail");
    page.settle();
    // The draft stood at 1.0.0, but 1.0.1 and 1.0.2 are taken, so the new version counts on from
    // the newest stored one.
    EXPECT_EQ(page.draft().version, "1.0.3");
    EXPECT_FALSE(model.canUndo());
}

// Adds a step of each kind to the same two-step macro and compares the complete parameters, so a
// field filled in by mistake fails as well as one left out.
TEST(MacroPageModel, NewStepsTakeTheDefaultsOfTheirKind) {
    using macro::ApplicationWaitState;
    struct Case {
        MacroAction action;
        std::function<void(const MacroParameters&)> check;
        bool raisesSchema;
    };
    // Generated keys are a prefix followed by a random UUID in lower case, so only their form can
    // be checked. The prefix is part of a pattern, which is why its dot is escaped. A failed
    // ASSERT leaves this lambda only, not the test.
    const auto keyed = [](const std::optional<std::string>& key, std::string prefix) {
        ASSERT_TRUE(key);
        EXPECT_TRUE(macro::text::matchesWhole(
            prefix + "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}", *key))
            << *key;
    };
    const std::vector<Case> cases{
        {MacroAction::openApplication,
         [](const auto& p) { EXPECT_EQ(p, withBundle("com.openai.codex")); }, false},
        {MacroAction::openURL,
         [](const auto& p) {
             MacroParameters expected;
             expected.urlString = "https://";
             EXPECT_EQ(p, expected);
         },
         true},
        {MacroAction::waitForApplication,
         [](const auto& p) {
             // Safari comes from an earlier step of the macro, not from the installed presets,
             // which would give Codex.
             auto expected = withBundle("com.apple.Safari");
             expected.state = ApplicationWaitState::frontmostWindow;
             EXPECT_EQ(p, expected);
         },
         false},
        {MacroAction::focusLearnedTarget,
         [&](const auto& p) {
             EXPECT_EQ(p.bundleIdentifier, "com.apple.Safari");
             keyed(p.localProfileKey, "focus\\.");
             auto rest = p;
             // The fields checked above are cleared so that the remainder can be compared with
             // untouched parameters.
             rest.bundleIdentifier.reset();
             rest.localProfileKey.reset();
             EXPECT_EQ(rest, MacroParameters{});
         },
         false},
        {MacroAction::sendKeyboardShortcut,
         [&](const auto& p) {
             keyed(p.shortcutProfileKey, "shortcut\\.");
             auto rest = p;
             rest.shortcutProfileKey.reset();
             EXPECT_EQ(rest, MacroParameters{});
         },
         false},
        {MacroAction::runShortcut, [](const auto& p) { EXPECT_EQ(p, MacroParameters{}); }, true},
        {MacroAction::runMacro, [](const auto& p) { EXPECT_EQ(p, MacroParameters{}); }, true},
        {MacroAction::builtInAction,
         [](const auto& p) {
             MacroParameters expected;
             expected.builtInAction = macro::BuiltInAction::escape;
             EXPECT_EQ(p, expected);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(core::rawValue(c.action)));
        Page page;
        // Codex wins over an installed preset that comes first.
        page.applications.installed = {{"com.anthropic.claudefordesktop", "Claude"},
                                       {"com.openai.codex", "Codex"}};
        // The second step's identifier is only white space. The search for an application to
        // inherit has to pass over it and reach Safari in the first step.
        auto old = pageMacro(
            "local.m", "1.0.0", "M",
            {pageStep("step-a", MacroAction::openApplication, withBundle("com.apple.Safari")),
             pageStep("step-b", MacroAction::builtInAction, withBundle("  \n"))});
        // Starts at the oldest schema used here, so the check below shows which kinds raise it to
        // 0.3 and that the others leave it alone.
        old.schemaVersion = "0.1-draft";
        page.engine.store(old);
        auto& model = page.shown();
        model.addStep(c.action);
        ASSERT_EQ(page.draft().steps.size(), 3u);
        const auto& step = page.draft().steps[2];
        EXPECT_EQ(step.action, c.action);
        EXPECT_EQ(step.timeoutMilliseconds, std::nullopt);
        EXPECT_TRUE(macro::text::matchesWhole(
            "step-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}", step.stepID));
        c.check(step.parameters);
        EXPECT_EQ(page.draft().schemaVersion, c.raisesSchema ? "0.3-draft" : "0.1-draft");
        // With a single stored version nothing is seeded, so the one state is the added step.
        EXPECT_EQ(model.state().editHistory.depth("local.m"), 1u);
    }
}

// Runs first without installed applications and then with two, on the same page: the model asks
// the directory anew and keeps no earlier answer.
TEST(MacroPageModel, TheDefaultApplicationFollowsTheInstalledPresets) {
    Page page;
    page.engine.store(pageMacro("local.m", "1.0.0", "M"));
    auto& model = page.shown();
    model.addStep(MacroAction::openApplication);
    model.addStep(MacroAction::waitForApplication);
    // Without an installed preset the identifier is an empty string, not an absent value, and the
    // wait step has nothing better to inherit.
    EXPECT_EQ(page.draft().steps[0].parameters.bundleIdentifier, "");
    EXPECT_EQ(page.draft().steps[1].parameters.bundleIdentifier, "");
    page.applications.installed = {{"com.apple.Safari", "Safari"}, {"com.google.Chrome", "Chrome"}};
    // Safari is first in the installed list, yet Chrome is chosen, so the order of that list does
    // not decide.
    EXPECT_EQ(model.defaultApplicationBundleIdentifier(), "com.google.Chrome");
    EXPECT_EQ(model.installedPresetApplications().size(), 2u);
    EXPECT_EQ(model.applicationDisplayName("com.apple.Safari"), "Safari");
    // A preset has a name even when it is not installed; an identifier outside the presets has
    // none.
    EXPECT_EQ(model.applicationDisplayName("com.tencent.xinWeChat"), "微信");
    EXPECT_EQ(model.applicationDisplayName("org.example.unknown"), std::nullopt);
    EXPECT_NE(page.draft().steps[0].stepID, page.draft().steps[1].stepID);
}

// A drop names steps by identifier and a button move by index. Either way, only a move that
// changes the order may leave an undo state.
TEST(MacroPageModel, MovesAndDropsReorderStepsOnlyWhenTheyMatch) {
    struct Case {
        std::vector<std::string> dropped;
        std::string onto;
        bool accepted;
        std::vector<std::string> order;
    };
    // A step dragged down lands behind its target: A onto C gives B, C, A, D. One dragged up lands
    // before it: D onto B gives A, D, B, C. Only the first dropped identifier counts. A drop with
    // an unknown step is accepted but moves nothing, while an empty drop is turned down.
    const std::vector<Case> cases{
        {{"A"}, "C", true, {"B", "C", "A", "D"}},
        {{"D", "ignored"}, "B", true, {"A", "D", "B", "C"}},
        {{"A"}, "D", true, {"B", "C", "D", "A"}},
        {{"B"}, "B", true, {"A", "B", "C", "D"}},
        {{"no such step"}, "B", true, {"A", "B", "C", "D"}},
        {{"A"}, "no such step", true, {"A", "B", "C", "D"}},
        {{}, "B", false, {"A", "B", "C", "D"}},
    };
    for (const auto& c : cases) {
        Page page;
        page.engine.store(pageMacro(
            "local.m", "1.0.0", "M",
            {pageStep("A", MacroAction::runMacro), pageStep("B", MacroAction::runMacro),
             pageStep("C", MacroAction::runMacro), pageStep("D", MacroAction::runMacro)}));
        auto& model = page.shown();
        EXPECT_EQ(model.moveStep(c.dropped, c.onto), c.accepted);
        EXPECT_EQ(stepIDs(page.draft()), c.order);
        const bool moved = c.order != std::vector<std::string>{"A", "B", "C", "D"};
        EXPECT_EQ(model.canUndo(), moved);
    }

    Page page;
    page.engine.store(
        pageMacro("local.m", "1.0.0", "M",
                  {pageStep("A", MacroAction::runMacro), pageStep("B", MacroAction::runMacro)}));
    auto& model = page.shown();
    // The first step cannot go up, the last cannot go down, and index 7 has no step. All three are
    // ignored without an undo state.
    model.moveStep(0, -1);
    model.moveStep(1, +1);
    model.moveStep(7, -1);
    EXPECT_FALSE(model.canUndo());
    model.moveStep(1, -1);
    EXPECT_EQ(stepIDs(page.draft()), (std::vector<std::string>{"B", "A"}));
    model.undoLastEdit();
    EXPECT_EQ(stepIDs(page.draft()), (std::vector<std::string>{"A", "B"}));
}

TEST(MacroPageModel, RemovingAStepClearsItsListsAndUndoBringsTheStepBack) {
    Page page;
    MacroParameters shortcut;
    shortcut.shortcutIdentifier = "com.x.note";
    page.engine.store(pageMacro(
        "local.m", "1.0.0", "M",
        {pageStep("A", MacroAction::runShortcut, shortcut), pageStep("B", MacroAction::runMacro)}));
    auto& model = page.shown();
    // Both steps get every kind of list state, whatever their action, so the clean-up has to go by
    // step identifier alone.
    for (const auto* id : {"A", "B"}) {
        model.setApplicationPickerExpanded(id, true);
        model.setSystemShortcutPickerExpanded(id, true);
        model.setSystemShortcutSearchText(id, "note");
        model.setNestedMacroPickerExpanded(id, true);
        model.setNestedMacroSearchText(id, "x");
    }
    model.beginShortcutCapture("A");
    // A copy, so that the draft after undo can be compared in full with the one before the
    // removal.
    const auto before = page.draft();
    model.removeStep(0);
    const auto& s = model.state();
    EXPECT_EQ(s.expandedApplicationStepIDs, (std::set<std::string, std::less<>>{"B"}));
    EXPECT_EQ(s.expandedSystemShortcutStepIDs, (std::set<std::string, std::less<>>{"B"}));
    EXPECT_EQ(s.expandedNestedMacroStepIDs, (std::set<std::string, std::less<>>{"B"}));
    EXPECT_FALSE(s.systemShortcutSearchTextByStepID.contains("A"));
    EXPECT_FALSE(s.nestedMacroSearchTextByStepID.contains("A"));
    EXPECT_TRUE(s.systemShortcutSearchTextByStepID.contains("B"));
    // The removed step's recording ended, and undo does not start it again.
    EXPECT_EQ(s.shortcutCaptureStepID, std::nullopt);
    EXPECT_EQ(stepIDs(page.draft()), (std::vector<std::string>{"B"}));
    // No step has index 5. Had this recorded a state, the single undo below would not bring step A
    // back.
    model.removeStep(5);
    model.undoLastEdit();
    EXPECT_EQ(page.draft(), before);
    EXPECT_FALSE(model.isShortcutCaptureArmed("A"));
}

TEST(MacroPageModel, NamesKeepTwentyUserPerceivedCharacters) {
    struct Case {
        std::string typed;
        std::string kept;
    };
    // Seven code points and 25 bytes in UTF-8, joined into one character on screen. Cutting by
    // bytes or code points would split the family.
    const std::string family = "👨‍👩‍👧‍👦";
    // A plain letter followed by a combining accent: two code points that count as one character.
    const std::string accented = "e\u0301";
    std::string twentyFamilies;
    std::string twentyAccents;
    for (int i = 0; i < 20; ++i) {
        twentyFamilies += family;
        twentyAccents += accented;
    }
    // The flag after twenty families is the 21st character and goes as a whole, and so does the x
    // after twenty accented letters. Spaces count and are not trimmed while typing.
    const std::vector<Case> cases{
        {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrst"},
        {twentyFamilies + "🇨🇳", twentyFamilies},
        {twentyAccents + "x", twentyAccents},
        {"  spaced  ", "  spaced  "},
        {"中文名字", "中文名字"},
    };
    for (const auto& c : cases) {
        Page page;
        page.engine.store(pageMacro("local.m", "1.0.0", "M"));
        auto& model = page.shown();
        model.setDraftName(c.typed);
        EXPECT_EQ(model.draftName(), c.kept);
        model.setNewMacroName(c.typed);
        EXPECT_EQ(model.newMacroName(), c.kept);
    }
}

TEST(MacroPageModel, EachURLKeystrokeIsOneUndoStateAndRaisesTheSchema) {
    Page page;
    MacroParameters url;
    // An empty text that is present, not a missing one, so that writing "" below leaves the URL
    // itself unchanged.
    url.urlString = "";
    auto old = pageMacro("local.m", "1.0.0", "M", {pageStep("A", MacroAction::openURL, url)});
    old.schemaVersion = "0.2-draft";
    page.engine.store(old);
    auto& model = page.shown();
    // Writing the stored text again still raises the schema: one recorded edit.
    model.setURLText("", 0);
    EXPECT_EQ(page.draft().schemaVersion, "0.3-draft");
    EXPECT_TRUE(model.hasUnsavedChanges());
    const std::string typed = "a.b/c?d=";
    // Each pass writes a text one character longer, as a keystroke would. Eight of them and the
    // raised schema make nine undo states.
    for (std::size_t n = 1; n <= typed.size(); ++n) {
        model.setURLText(typed.substr(0, n), 0);
    }
    EXPECT_EQ(model.urlText(0), typed);
    EXPECT_EQ(model.state().editHistory.depth("local.m"), 9u);
    // Undo takes back one character at a time. After the last pass the text is empty and only the
    // raised schema is left to undo.
    for (std::size_t n = typed.size(); n > 0; --n) {
        model.undoLastEdit();
        EXPECT_EQ(model.urlText(0), typed.substr(0, n - 1));
    }
    model.undoLastEdit();
    EXPECT_EQ(page.draft(), old);
    // The macro has one step, so index 3 reads as empty text and writing to it is ignored.
    EXPECT_EQ(model.urlText(3), "");
    model.setURLText("x", 3);
    EXPECT_EQ(page.draft(), old);
}

// Parameters, presets, chosen applications and built-in actions follow one rule: a value that
// differs adds one undo state, while the same value or an index without a step adds none.
TEST(MacroPageModel, StepParametersApplicationsAndBuiltInActionsGoThroughTheEditRule) {
    Page page;
    page.engine.store(pageMacro("local.m", "1.0.0", "M",
                                {pageStep("W", MacroAction::waitForApplication),
                                 pageStep("S", MacroAction::builtInAction)}));
    auto& model = page.shown();
    using macro::ApplicationWaitState;
    const auto parametersState = &MacroParameters::state;
    // The last argument is what a step without a stored value reports. It is not written into the
    // draft.
    EXPECT_EQ(model.stepParameter(0, &MacroParameters::state, ApplicationWaitState::frontmost),
              ApplicationWaitState::frontmost);
    model.setStepParameter(ApplicationWaitState::running, 0, parametersState);
    EXPECT_EQ(model.stepParameter(0, &MacroParameters::state, ApplicationWaitState::frontmost),
              ApplicationWaitState::running);
    model.setStepParameter(ApplicationWaitState::running, 9, parametersState);

    // Picks Safari by its position in the preset table, so a change in the table's order shows up
    // in the identifier check below.
    const auto& safari = presetApplications()[18];
    model.setApplicationPickerExpanded("W", true);
    model.setPresetApplication(safari, "W", 0);
    EXPECT_EQ(page.draft().steps[0].parameters.bundleIdentifier, "com.apple.Safari");
    EXPECT_FALSE(model.isApplicationPickerExpanded("W"));
    model.setApplicationPickerExpanded("W", true);
    // The same preset again changes nothing in the draft but still has to close the picker.
    model.setPresetApplication(safari, "W", 0);
    EXPECT_FALSE(model.isApplicationPickerExpanded("W"));

    model.setApplicationPickerExpanded("W", true);
    page.chosenApplication = "org.gnome.TextEditor";
    // Choosing outside the presets sets the identifier but leaves the picker open, unlike a
    // preset.
    model.chooseOtherApplication(0);
    EXPECT_EQ(page.draft().steps[0].parameters.bundleIdentifier, "org.gnome.TextEditor");
    EXPECT_TRUE(model.isApplicationPickerExpanded("W"));
    // An empty answer and no answer at all both count as cancelled, so the text editor chosen
    // before stays.
    page.chosenApplication = "";
    model.chooseOtherApplication(0);
    page.chosenApplication.reset();
    model.chooseOtherApplication(0);
    EXPECT_EQ(page.draft().steps[0].parameters.bundleIdentifier, "org.gnome.TextEditor");

    model.setBuiltInAction(macro::BuiltInAction::mute, 1);
    model.setBuiltInAction(macro::BuiltInAction::mute, 1);
    EXPECT_EQ(page.draft().steps[1].parameters.builtInAction, macro::BuiltInAction::mute);
    // running, Safari, the text editor, mute: four states.
    EXPECT_EQ(model.state().editHistory.depth("local.m"), 4u);
}

// A switch with unsaved edits is a save followed by a selection. isChangingSelection is true while
// that runs, and other clicks are ignored until it ends either way.
TEST(MacroPageModel, SwitchingSavesFirstStaysOnFailureAndDropsASecondClick) {
    Page page;
    page.engine.store(pageMacro("local.a", "1.0.0", "A", {pageStep("a", MacroAction::runMacro)}));
    page.engine.store(pageMacro("local.b", "1.0.0", "B"));
    page.engine.store(pageMacro("local.c", "1.0.0", "C"));
    auto& model = page.shown();

    // A blank name: the save is refused and the page stays on the draft.
    model.setDraftName("  ");
    model.selectMacro("local.b");
    EXPECT_TRUE(model.state().isChangingSelection);
    page.settle();
    EXPECT_FALSE(model.state().isChangingSelection);
    EXPECT_EQ(model.state().selectedMacroID, "local.a");
    EXPECT_EQ(model.draftName(), "  ");
    EXPECT_EQ(page.engine.statusMessage(), "macro.status.name_required");

    // Saved first, then switched; a click while that save runs is dropped.
    model.setDraftName("A2");
    model.selectMacro("local.b");
    // Dropped, not queued: after settling, B is open and only one save has been made.
    model.selectMacro("local.c");
    page.settle();
    EXPECT_EQ(model.state().selectedMacroID, "local.b");
    EXPECT_EQ(page.draft().macroID, "local.b");
    ASSERT_EQ(page.engine.saved.size(), 1u);
    EXPECT_EQ(page.engine.saved[0].name, "A2");
    EXPECT_EQ(page.engine.saved[0].version, "1.0.1");

    // No selection, the macro already open and an unknown identifier are all ignored, with no
    // save.
    model.selectMacro(std::nullopt);
    model.selectMacro("local.b");
    model.selectMacro("local.gone");
    page.settle();
    EXPECT_EQ(model.state().selectedMacroID, "local.b");
    EXPECT_EQ(page.engine.saved.size(), 1u);
}

// Submitting a name first saves the draft and its ticks, then creates the macro. If that save is
// refused, creation stops and the form keeps what was typed.
TEST(MacroPageModel, CreatingSavesFirstAndOpensTheNewMacro) {
    Page page;
    page.engine.store(pageMacro("local.a", "1.0.0", "A", {pageStep("a", MacroAction::runMacro)}));
    auto& model = page.shown();
    model.startMacroCreation();
    EXPECT_TRUE(model.state().isCreatingMacro);
    EXPECT_TRUE(model.state().isNewMacroNameFocused);
    model.setNewMacroName("   ");
    EXPECT_FALSE(model.canSubmitNewMacro());
    model.submitNewMacro();
    page.settle();
    // The only call is the reload from showing the page, so a blank name never got as far as the
    // engine.
    EXPECT_EQ(page.engine.calls, (std::vector<std::string>{"reload"}));

    // The draft cannot be saved: nothing is created and the form keeps its name.
    model.setNewMacroName("  Evening");
    // An empty name makes the draft impossible to save, and that has to block the creation.
    model.setDraftName("");
    model.submitNewMacro();
    page.settle();
    EXPECT_EQ(page.engine.macros().size(), 1u);
    EXPECT_EQ(model.newMacroName(), "  Evening");
    EXPECT_TRUE(model.state().isCreatingMacro);

    // Clearing the name and typing it again left two states. Undoing both returns to the stored
    // 1.0.0 with nothing unsaved, so only the tick is left to save and no version is raised.
    model.setDraftName("A");
    model.undoLastEdit();
    model.undoLastEdit();
    model.tickBinding(kSingle, true);
    model.submitNewMacro();
    page.settle();
    ASSERT_EQ(page.engine.macros().size(), 2u);
    // The name is passed on as typed, with its two leading spaces; the macro that comes back has
    // them trimmed.
    EXPECT_EQ(page.engine.calls.back(), "create   Evening");
    EXPECT_EQ(page.draft().name, "Evening");
    EXPECT_EQ(model.state().selectedMacroID, page.draft().macroID);
    EXPECT_EQ(model.newMacroName(), "");
    EXPECT_FALSE(model.state().isCreatingMacro);
    EXPECT_FALSE(model.state().isNewMacroNameFocused);
    EXPECT_TRUE(model.state().pendingBindingChanges.empty());
    // The tick was applied to A before the new macro opened.
    EXPECT_EQ(page.engine.bound.at({kMenu, kSingle}), (macro::MacroReference{"local.a", "1.0.0"}));
    // The new macro has a single version and no edits, and the history of A does not carry over to
    // it.
    EXPECT_FALSE(model.canUndo());

    model.startMacroCreation();
    model.setNewMacroName("x");
    model.cancelMacroCreation();
    EXPECT_FALSE(model.state().isCreatingMacro);
    EXPECT_EQ(model.newMacroName(), "");
}

TEST(MacroPageModel, DuplicatingCarriesTheDraftsEditsOrSavesItBeforeCopyingAnother) {
    Page page;
    page.engine.store(pageMacro("local.a", "1.0.0", "A", {pageStep("a", MacroAction::runMacro)}));
    page.engine.store(pageMacro("local.b", "1.0.0", "B"));
    auto& model = page.shown();
    // A copy of the stored definition, used both as the row that is clicked and to show later that
    // the original did not change.
    const auto storedA = page.engine.macros()[0];

    // Its own row: the copy holds the unsaved edits, the original keeps its stored version;
    // pending binding changes are dropped.
    model.setDraftName("A edited");
    model.tickBinding(kSingle, true);
    model.duplicateAndOpenMacro(storedA);
    page.settle();
    EXPECT_EQ(page.engine.macros()[0], storedA);
    EXPECT_EQ(page.draft().name, "A edited(副本)");
    EXPECT_NE(page.draft().macroID, "local.a");
    EXPECT_TRUE(model.state().pendingBindingChanges.empty());
    EXPECT_TRUE(page.engine.saved.empty());

    // Another row while the draft has edits: saved first; a failing save stops the copy.
    const auto copyID = page.draft().macroID;
    model.setDraftName("Copy renamed");
    page.engine.failSave = true;
    // The row is B while the renamed copy is open, so the draft has to be saved before B can be
    // copied. That save fails, and the library stays at three macros: A, B and the first copy.
    model.duplicateAndOpenMacro(page.engine.macros()[1]);
    page.settle();
    EXPECT_EQ(page.draft().macroID, copyID);
    EXPECT_EQ(page.draft().name, "Copy renamed");
    EXPECT_EQ(page.engine.macros().size(), 3u);

    page.engine.failSave = false;
    model.duplicateAndOpenMacro(page.engine.macros()[1]);
    page.settle();
    // Only the second attempt got through the save, so one entry is recorded, and the copy of B is
    // the fourth macro.
    ASSERT_EQ(page.engine.saved.size(), 1u);
    EXPECT_EQ(page.engine.saved[0].name, "Copy renamed");
    EXPECT_EQ(page.draft().name, "B(副本)");
    EXPECT_EQ(page.engine.macros().size(), 4u);

    page.engine.failDuplicate = true;
    const auto before = model.state().draft;
    model.duplicateAndOpenMacro(page.engine.macros()[0]);
    page.settle();
    EXPECT_EQ(model.state().draft, before);
    EXPECT_EQ(page.engine.statusMessage(), "macro.status.duplicate_failed");
}

// Deleting a macro that is not open leaves the draft and ticks alone. Deleting the open one throws
// both away without saving and opens the first macro left.
TEST(MacroPageModel, DeletingTheSelectedMacroOpensTheFirstLeftAndDropsItsChanges) {
    Page page;
    page.engine.store(pageMacro("local.a", "1.0.0", "A", {pageStep("a", MacroAction::runMacro)}));
    page.engine.store(pageMacro("local.b", "1.0.0", "B"));
    auto& model = page.shown();

    model.tickBinding(kSingle, true);
    model.setDraftName("A edited");
    model.removeMacro("local.b");
    page.settle();
    EXPECT_EQ(model.draftName(), "A edited");
    EXPECT_EQ(model.state().pendingBindingChanges.size(), 1u);

    page.engine.store(pageMacro("local.c", "1.0.0", "C"));
    model.removeMacro("local.a");
    page.settle();
    EXPECT_EQ(model.state().selectedMacroID, "local.c");
    EXPECT_EQ(page.draft().name, "C");
    EXPECT_TRUE(model.state().pendingBindingChanges.empty());
    // The deleted macro's undo history is kept even though its draft and ticks are gone.
    EXPECT_TRUE(model.state().editHistory.hasEntry("local.a"));

    // A failed deletion keeps the macro open. The second attempt removes the last macro, which
    // leaves neither a selection nor a draft.
    page.engine.failDelete = true;
    model.removeMacro("local.c");
    page.settle();
    EXPECT_EQ(model.state().selectedMacroID, "local.c");
    page.engine.failDelete = false;
    model.removeMacro("local.c");
    page.settle();
    EXPECT_EQ(model.state().selectedMacroID, std::nullopt);
    EXPECT_EQ(model.state().draft, std::nullopt);
}

// A pending change is a difference from the stored binding. Ticking and then unticking an unbound
// trigger therefore leaves nothing to save.
TEST(MacroPageModel, TicksArePendingOnlyWhereTheyDifferFromStorage) {
    Page page;
    page.engine.store(
        pageMacro("local.a", "1.0.0", "Mail", {pageStep("a", MacroAction::runMacro)}));
    page.engine.store(pageMacro("local.b", "1.0.0", "Other"));
    // Two stored bindings: menu double press runs the other macro, and back single press runs the
    // open one. The first gives a tick that replaces a binding, the second an untick that removes
    // one.
    page.engine.bound[{kMenu, kDouble}] = {"local.b", "1.0.0"};
    page.engine.bound[{FarvoxMacroButton::back, kSingle}] = {"local.a", "1.0.0"};
    page.hostTitles["menu/singleClick"] = "Open the menu";
    auto& model = page.shown();

    model.tickBinding(kSingle, true);
    EXPECT_TRUE(model.isBindingTicked(kSingle));
    EXPECT_TRUE(model.showsUnsavedMarker());
    model.tickBinding(kSingle, false);
    EXPECT_TRUE(model.state().pendingBindingChanges.empty());
    EXPECT_TRUE(model.bindingChangeRows().empty());
    EXPECT_FALSE(model.showsUnsavedMarker());

    model.tickBinding(kSingle, true);
    model.tickBinding(kDouble, true);
    const auto rows = model.bindingChangeRows();
    ASSERT_EQ(rows.size(), 2u);
    // Without a macro on the trigger, the line shows the title the host gives this press; the next
    // row shows the name of the macro bound there.
    EXPECT_EQ(rows[0].currentLine, "Menu · Single press now: Open the menu");
    EXPECT_EQ(rows[0].afterSaveLine, "After saving: Mail");
    EXPECT_EQ(rows[1].currentLine, "Menu · Double press now: Other");

    model.setSelectedBindingButton(FarvoxMacroButton::back);
    EXPECT_TRUE(model.isBindingTicked(kSingle));
    // Rows are listed for the chosen button only. The two pending menu changes still exist but do
    // not show under back.
    EXPECT_TRUE(model.bindingChangeRows().empty());
    // Unticking a stored binding is a change as well, and the row then says that the press will do
    // nothing after saving.
    model.tickBinding(kSingle, false);
    ASSERT_EQ(model.bindingChangeRows().size(), 1u);
    EXPECT_EQ(model.bindingChangeRows()[0].currentLine, "Back · Single press now: Mail");
    EXPECT_EQ(model.bindingChangeRows()[0].afterSaveLine, "After saving: No action");

    // tv is reserved: nothing ticks there.
    model.setSelectedBindingButton(FarvoxMacroButton::tv);
    EXPECT_FALSE(model.isBindingTickable());
    model.tickBinding(kSingle, true);
    EXPECT_FALSE(model.isBindingTicked(kSingle));
    EXPECT_EQ(model.buttonTitle(FarvoxMacroButton::tv), "TV");
    // Two changes on menu and one on back. The tick tried on tv added none.
    EXPECT_EQ(model.state().pendingBindingChanges.size(), 3u);

    model.setLocaleIdentifier("zh-Hans");
    model.setSelectedBindingButton(kMenu);
    // The page's own words follow the language, while the host's title is shown as it was given.
    EXPECT_EQ(model.bindingChangeRows()[0].currentLine, "菜单 · 单击 当前：Open the menu");
    EXPECT_EQ(model.buttonTitle(FarvoxMacroButton::ok), "OK");
}

// A save has two parts: the draft, if it was edited, and then the ticks. The answer is true only
// if both succeed, and a failure in the second part does not take back the first.
TEST(MacroPageModel, SavingAppliesTheTicksToTheNewVersionAndKeepsThemWhenThatFails) {
    Page page;
    page.engine.store(
        pageMacro("local.a", "1.0.2", "Mail", {pageStep("a", MacroAction::runMacro)}));
    auto& model = page.shown();
    // Without edits or ticks there is nothing to save.
    EXPECT_FALSE(model.canSaveDraft());

    // Only ticks: applied to the stored version, which is not raised.
    model.tickBinding(kSingle, true);
    EXPECT_TRUE(model.canSaveDraft());
    bool answer = false;
    model.saveChanges([&](bool saved) { answer = saved; });
    page.settle();
    EXPECT_TRUE(answer);
    EXPECT_TRUE(page.engine.saved.empty());
    EXPECT_EQ(page.engine.bound.at({kMenu, kSingle}), (macro::MacroReference{"local.a", "1.0.2"}));

    // Edits and ticks: the draft is saved as 1.0.3 and the ticks point at it.
    model.setDraftName("Mail 2");
    model.tickBinding(kDouble, true);
    model.setMacroNameFocused(true);
    // Submitting from the name field saves like the save button and also takes the focus from the
    // field.
    model.submitDraft();
    page.settle();
    EXPECT_EQ(page.draft().version, "1.0.3");
    EXPECT_FALSE(model.showsUnsavedMarker());
    EXPECT_FALSE(model.state().isMacroNameFocused);
    EXPECT_EQ(page.engine.bound.at({kMenu, kDouble}), (macro::MacroReference{"local.a", "1.0.3"}));
    // Saving does not clear the history, so undo can still go back behind the saved version.
    EXPECT_TRUE(model.canUndo());

    // The profile writer fails: the status says so and the tick waits for the next save.
    page.engine.failBindings = true;
    model.tickBinding(FarvoxMacroTrigger::longPress, true);
    model.saveChanges([&](bool saved) { answer = saved; });
    page.settle();
    EXPECT_FALSE(answer);
    EXPECT_EQ(page.engine.statusMessage(), "macro.status.binding_save_failed");
    EXPECT_EQ(model.statusText(), "The button binding could not be saved.");
    EXPECT_EQ(model.state().pendingBindingChanges.size(), 1u);
    EXPECT_TRUE(model.showsUnsavedMarker());

    // With an edit as well, the draft's save stands and the tick still waits.
    model.setDraftName("Mail 3");
    model.saveChanges([&](bool saved) { answer = saved; });
    page.settle();
    EXPECT_FALSE(answer);
    // The answer was false because of the binding, but the draft was stored as 1.0.4 and is no
    // longer unsaved.
    EXPECT_EQ(page.draft().version, "1.0.4");
    EXPECT_FALSE(model.hasUnsavedChanges());
    EXPECT_EQ(model.state().pendingBindingChanges.size(), 1u);

    page.engine.failBindings = false;
    model.saveChanges([&](bool saved) { answer = saved; });
    page.settle();
    EXPECT_TRUE(answer);
    // The waiting tick was made while 1.0.3 was current. It is bound to 1.0.4, the version current
    // when it finally goes through, and this save raises none.
    EXPECT_EQ(page.engine.bound.at({kMenu, FarvoxMacroTrigger::longPress}),
              (macro::MacroReference{"local.a", "1.0.4"}));
}

// The save works on the draft as it was when it started. When it finishes, the page takes over the
// new version number but keeps the text typed since then.
TEST(MacroPageModel, EditsMadeWhileASaveWaitsAreKept) {
    Page page;
    MacroParameters url;
    url.urlString = "https://";
    page.engine.store(
        pageMacro("local.a", "1.0.0", "Mail", {pageStep("u", MacroAction::openURL, url)}));
    auto& model = page.shown();
    model.setURLText("https://a", 0);
    model.saveChanges();
    model.setURLText("https://ab", 0);
    page.settle();
    EXPECT_EQ(model.urlText(0), "https://ab");
    EXPECT_EQ(page.draft().version, "1.0.1");
    EXPECT_TRUE(model.hasUnsavedChanges());
    EXPECT_EQ(page.engine.macros()[0].steps[0].parameters.urlString, "https://a");
    // Undo goes back to the text that was saved, so the edit made during the save is one ordinary
    // undo state.
    model.undoLastEdit();
    EXPECT_EQ(model.urlText(0), "https://a");
}

// A change in the library may reach the page at any moment. It must not overwrite an edited draft,
// but a macro that is gone cannot stay open.
TEST(MacroPageModel, TheDraftFollowsTheLibraryOnlyWhileNothingIsUnsaved) {
    Page page;
    page.engine.store(pageMacro("local.a", "1.0.0", "A"));
    page.engine.store(pageMacro("local.b", "1.0.0", "B"));
    // make() builds the model without showing it, so the state before appear() can be checked.
    auto& model = page.make();
    EXPECT_EQ(model.state().draft, std::nullopt);
    model.appear();
    EXPECT_EQ(page.activityReports, (std::vector<bool>{false}));
    EXPECT_EQ(model.state().selectedMacroID, "local.a");

    // A draft that differs from what the library now holds stays as it is.
    model.setDraftName("Mine");
    page.engine.store(pageMacro("local.a", "1.0.1", "Later"));
    EXPECT_EQ(model.draftName(), "Mine");
    model.undoLastEdit();
    EXPECT_EQ(model.draftName(), "A");
    // Undo gives back the A that was opened, but the library now holds "Later", so even this draft
    // counts as unsaved.
    EXPECT_TRUE(model.hasUnsavedChanges());

    // Switching saves "A" as 1.0.2; a later library change reaches an unchanged draft.
    model.selectMacro("local.b");
    page.settle();
    // The library had moved on to 1.0.1 by itself, so saving the older draft gives 1.0.2 and not a
    // second 1.0.1.
    EXPECT_EQ(page.engine.macros()[0].version, "1.0.2");
    EXPECT_EQ(model.draftName(), "B");
    // Ticking and unticking leaves nothing pending, so the library change that follows meets a
    // clean page.
    model.tickBinding(kSingle, true);
    model.tickBinding(kSingle, false);
    page.engine.store(pageMacro("local.c", "1.0.0", "C"));
    EXPECT_EQ(model.draftName(), "B");
    EXPECT_EQ(model.state().selectedMacroID, "local.b");

    // The selected macro leaves the library: the first one left opens, edits or not.
    model.setDraftName("Mine");
    model.removeMacro("local.b");
    page.settle();
    EXPECT_EQ(model.state().selectedMacroID, "local.a");
    EXPECT_EQ(model.draftName(), "A");
    EXPECT_EQ(page.draft().version, "1.0.2");
}

// The step to learn has index 1 and the identifier "two". An empty key stands for a step that has
// not been learned yet.
macro::MacroDefinition focusMacro(std::optional<std::string> key) {
    auto parameters = withBundle("org.gnome.TextEditor");
    parameters.localProfileKey = std::move(key);
    return pageMacro("local.mail", "1.0.0", "Mail",
                     {pageStep("one", MacroAction::builtInAction),
                      pageStep("two", MacroAction::focusLearnedTarget, parameters)});
}

// One second of scheduler time lowers the count by one. The engine is called once, when the tenth
// second is complete, and not before.
TEST(MacroPageModel, FocusLearningCountsDownOnTheSchedulerAndLearnsOnce) {
    Page page;
    page.engine.store(focusMacro("focus.k1"));
    auto& model = page.shown();
    model.startFocusLearning("two", 1);
    EXPECT_EQ(model.state().learningStepID, "two");
    EXPECT_EQ(model.state().learningCountdown, 10);
    for (int seconds = 9; seconds >= 1; --seconds) {
        page.scheduler.advance(std::chrono::seconds{1});
        EXPECT_EQ(model.state().learningCountdown, seconds);
        EXPECT_TRUE(page.engine.learnCalls.empty());
    }
    // After nine seconds the count shows 1. One millisecond short of the tenth second nothing may
    // be learned; the last millisecond triggers it.
    page.scheduler.advance(std::chrono::milliseconds{999});
    EXPECT_TRUE(page.engine.learnCalls.empty());
    page.scheduler.advance(std::chrono::milliseconds{1});
    ASSERT_EQ(page.engine.learnCalls.size(), 1u);
    EXPECT_EQ(page.engine.learnCalls[0].id, "focus.k1");
    // The name is made from the macro's name and the step's number counted from one, so index 1
    // becomes 2.
    EXPECT_EQ(page.engine.learnCalls[0].displayName, "Mail - 2");
    EXPECT_EQ(page.engine.learnCalls[0].bundleIdentifier, "org.gnome.TextEditor");
    // No profile is stored under this key yet, so there is none to replace. The second round below
    // has to pass one.
    EXPECT_EQ(page.engine.learnCalls[0].replacing, std::nullopt);
    page.settle();
    EXPECT_EQ(model.state().learningStepID, std::nullopt);
    EXPECT_EQ(model.state().learningCountdown, 0);
    ASSERT_TRUE(model.learnedFocusProfile(page.draft().steps[1]));
    // The step already had this key, so learning changed the stored profile but not the draft.
    EXPECT_FALSE(model.canUndo());

    // Relearning replaces the profile under the same key.
    model.startFocusLearning("two", 1);
    page.scheduler.advance(std::chrono::seconds{10});
    page.settle();
    ASSERT_EQ(page.engine.learnCalls.size(), 2u);
    EXPECT_EQ(page.engine.learnCalls[1].id, "focus.k1");
    EXPECT_TRUE(page.engine.learnCalls[1].replacing);
    model.testLearnedFocus("two");
    EXPECT_EQ(page.engine.calls.back(), "test focus focus.k1");
}

TEST(MacroPageModel, LeavingThePageMidCountdownLearnsNothingAndClearsTheCountdown) {
    Page page;
    page.engine.store(focusMacro("focus.k1"));
    auto& model = page.shown();
    model.startFocusLearning("two", 1);
    page.scheduler.advance(std::chrono::milliseconds{4500});
    // Four whole seconds have passed in 4.5, which leaves 6 of 10.
    EXPECT_EQ(model.state().learningCountdown, 6);
    model.disappear();
    EXPECT_EQ(model.state().learningStepID, std::nullopt);
    EXPECT_EQ(model.state().learningCountdown, 0);
    EXPECT_EQ(page.activityReports.back(), false);
    // Far longer than what was left of the countdown, so a timer that outlived the page would show
    // up as a learning call.
    page.scheduler.advance(std::chrono::seconds{30});
    EXPECT_TRUE(page.engine.learnCalls.empty());

    // Coming back, learning starts afresh.
    model.appear();
    model.startFocusLearning("two", 1);
    EXPECT_EQ(model.state().learningCountdown, 10);
    // There is no such step. The call is ignored and the countdown for "two" goes on.
    model.startFocusLearning("nope", 7);
    EXPECT_EQ(model.state().learningStepID, "two");
}

// A key may be reused only if no other stored macro has it, since learning overwrites the profile
// behind the key and would change that macro too. Otherwise the step gets a new key.
TEST(MacroPageModel, LearningTakesAFreshKeyWhenNoneOrAnotherMacrosAndLandsOnlyInItsStep) {
    struct Case {
        std::optional<std::string> key;
        bool sharedWithAnotherMacro;
        bool keepsKey;
    };
    for (const auto& c : std::vector<Case>{
             {std::nullopt, false, false}, {"focus.k1", true, false}, {"focus.k1", false, true}}) {
        Page page;
        page.engine.store(focusMacro(c.key));
        if (c.sharedWithAnotherMacro) {
            auto other = focusMacro("focus.k1");
            // Same step and key under another macro identifier, as a duplicated macro would have.
            other.macroID = "local.copy";
            page.engine.store(other);
        }
        auto& model = page.shown();
        model.startFocusLearning("two", 1);
        page.scheduler.advance(std::chrono::seconds{10});
        page.settle();
        ASSERT_EQ(page.engine.learnCalls.size(), 1u);
        const auto& learned = page.engine.learnCalls[0].id;
        EXPECT_EQ(learned == "focus.k1", c.keepsKey);
        EXPECT_TRUE(macro::text::matchesWhole("focus\\..+", learned));
        EXPECT_EQ(page.draft().steps[1].parameters.localProfileKey, learned);
        EXPECT_EQ(page.draft().steps[1].parameters.bundleIdentifier, "org.gnome.TextEditor");
        // A new key is an edit of the step and can be undone. A kept key leaves the draft as it
        // was.
        EXPECT_EQ(model.canUndo(), !c.keepsKey);
    }

    // Switched away before the result: the profile is stored, no draft changes.
    Page page;
    page.engine.store(focusMacro(std::nullopt));
    page.engine.store(pageMacro("local.b", "1.0.0", "B"));
    auto& model = page.shown();
    model.startFocusLearning("two", 1);
    // The countdown is not stopped by the switch. The profile is still stored, but the draft now
    // open belongs to another macro and must not receive the key.
    model.selectMacro("local.b");
    page.scheduler.advance(std::chrono::seconds{10});
    page.settle();
    ASSERT_EQ(page.engine.learnCalls.size(), 1u);
    EXPECT_EQ(page.engine.learnedProfiles.size(), 1u);
    EXPECT_EQ(page.draft().macroID, "local.b");
    EXPECT_EQ(page.engine.macros()[0].steps[1].parameters.localProfileKey, std::nullopt);
    EXPECT_EQ(model.state().learningStepID, std::nullopt);

    // A failed learning changes nothing and ends the countdown.
    page.engine.failLearning = true;
    model.selectMacro("local.mail");
    page.settle();
    const auto before = page.draft();
    model.startFocusLearning("two", 1);
    page.scheduler.advance(std::chrono::seconds{10});
    page.settle();
    EXPECT_EQ(page.draft(), before);
    EXPECT_EQ(model.state().learningStepID, std::nullopt);
    // The reason in brackets is the engine's own text, put behind the page's sentence.
    EXPECT_EQ(model.statusText(),
              "The input field could not be learned. (No text field has the focus.)");
}

// The search ignores case, takes spaces as typed and looks in both name and identifier. Choosing
// an entry writes the step, empties its search text and closes its list.
TEST(MacroPageModel, PickersSearchByNameElseIdentifierUntrimmedAndAChoiceClosesThem) {
    Page page;
    page.engine.listedShortcuts = {
        {"com.apple.notes", "Notes"}, {"com.x.note", "Other"}, {"com.y.mail", "Mail"}};
    MacroParameters chosen;
    chosen.shortcutIdentifier = "com.y.mail";
    // Differs from the name listed for the same identifier, to show that the listed name is
    // preferred for the title.
    chosen.shortcutName = "Old mail name";
    auto draft = pageMacro(
        "local.a", "1.0.0", "Alpha",
        {pageStep("s", MacroAction::runShortcut, chosen), pageStep("n", MacroAction::runMacro)});
    draft.schemaVersion = "0.1-draft";
    page.engine.store(draft);
    page.engine.store(pageMacro("local.notebook", "1.0.0", "Beta"));
    page.engine.store(pageMacro("local.c", "1.0.0", "Notes to self"));
    auto& model = page.shown();

    const auto names = [](const auto& list) {
        std::vector<std::string> result;
        for (const auto& item : list) {
            result.push_back(item.name);
        }
        return result;
    };
    // "NOTE" finds Notes by name, and Other and Beta through com.x.note and local.notebook. "
    // note" finds nothing because its space is part of the search, and "alpha" finds nothing
    // because a macro is not offered as a step of itself.
    struct Case {
        std::string search;
        std::vector<std::string> shortcuts;
        std::vector<std::string> macros;
    };
    for (const auto& c :
         std::vector<Case>{{"", {"Notes", "Other", "Mail"}, {"Beta", "Notes to self"}},
                           {"NOTE", {"Notes", "Other"}, {"Beta", "Notes to self"}},
                           {" note", {}, {}},
                           {"alpha", {}, {}},
                           {"zzz", {}, {}}}) {
        SCOPED_TRACE(c.search);
        model.setSystemShortcutSearchText("s", c.search);
        model.setNestedMacroSearchText("n", c.search);
        EXPECT_EQ(names(model.systemShortcutStep(page.draft().steps[0]).filteredShortcuts),
                  c.shortcuts);
        EXPECT_EQ(names(model.nestedMacroStep(page.draft().steps[1]).filteredMacros), c.macros);
    }
    EXPECT_EQ(model.systemShortcutSearchText("n"), "");

    auto shortcutStep = model.systemShortcutStep(page.draft().steps[0]);
    EXPECT_EQ(shortcutStep.title, "Mail");
    EXPECT_TRUE(shortcutStep.isAvailable);
    EXPECT_FALSE(shortcutStep.isTesting);
    // Whether a shortcut is being tested is read from the engine at each call and is not kept by
    // the page.
    page.engine.testingIdentifier = "com.y.mail";
    EXPECT_TRUE(model.systemShortcutStep(page.draft().steps[0]).isTesting);
    auto nestedStep = model.nestedMacroStep(page.draft().steps[1]);
    EXPECT_EQ(nestedStep.title, "No macro chosen");
    EXPECT_EQ(names(nestedStep.candidateMacros),
              (std::vector<std::string>{"Beta", "Notes to self"}));
    EXPECT_FALSE(model.isNestedMacroCandidate(page.engine.macros()[0]));

    model.setSystemShortcutPickerExpanded("s", true);
    model.setSystemShortcutSearchText("s", "NOTE");
    model.chooseSystemShortcut(page.engine.listedShortcuts[1], 0, "s");
    EXPECT_EQ(page.draft().schemaVersion, "0.3-draft");
    MacroParameters expected;
    expected.shortcutIdentifier = "com.x.note";
    expected.shortcutName = "Other";
    // The step now holds only the identifier and name of the choice; nothing of the old shortcut
    // is left.
    EXPECT_EQ(page.draft().steps[0].parameters, expected);
    EXPECT_EQ(model.state().systemShortcutSearchTextByStepID.at("s"), "");
    EXPECT_FALSE(model.isSystemShortcutPickerExpanded("s"));
    const auto depth = model.state().editHistory.depth("local.a");
    model.setSystemShortcutPickerExpanded("s", true);
    // The same choice again adds no undo state but still closes the list.
    model.chooseSystemShortcut(page.engine.listedShortcuts[1], 0, "s");
    EXPECT_EQ(model.state().editHistory.depth("local.a"), depth);
    EXPECT_FALSE(model.isSystemShortcutPickerExpanded("s"));

    model.setNestedMacroPickerExpanded("n", true);
    model.setNestedMacroSearchText("n", "notebook");
    model.chooseNestedMacro(page.engine.macros()[1], 1, "n");
    MacroParameters nested;
    nested.nestedMacroID = "local.notebook";
    nested.nestedMacroName = "Beta";
    EXPECT_EQ(page.draft().steps[1].parameters, nested);
    EXPECT_EQ(model.nestedMacroSearchText("n"), "");
    EXPECT_FALSE(model.isNestedMacroPickerExpanded("n"));
    EXPECT_EQ(model.nestedMacroStep(page.draft().steps[1]).title, "Beta");

    model.testSelectedSystemShortcut("com.x.note");
    model.refreshSystemShortcutList();
    model.applicationDidBecomeActive();
    // Only the last three calls matter here. A refresh the user asks for reports its status, while
    // the one made when the application becomes active is silent.
    EXPECT_EQ(std::vector<std::string>(page.engine.calls.end() - 3, page.engine.calls.end()),
              (std::vector<std::string>{"test shortcut com.x.note", "refresh shortcuts with status",
                                        "refresh shortcuts"}));
}

// Step K carries a key and a modifier of its own besides the profile key, so a test can see that
// recording clears them. Step L has no shortcut at all.
macro::MacroDefinition shortcutMacro(std::string id, std::string key) {
    MacroParameters parameters;
    parameters.shortcutProfileKey = std::move(key);
    parameters.key = "x";
    parameters.modifiers = std::vector{macro::KeyboardModifier::shift};
    return pageMacro(
        std::move(id), "1.0.0", "Mail",
        {pageStep("one", MacroAction::builtInAction), pageStep("two", MacroAction::runMacro),
         pageStep("K", MacroAction::sendKeyboardShortcut, parameters),
         pageStep("L", MacroAction::sendKeyboardShortcut)});
}

const FarvoxKeyboardShortcut kCommandControlK{
    40, "K", {macro::KeyboardModifier::command, macro::KeyboardModifier::control}};

// A recording is first armed and then, once keys arrive, waits for the engine to store them. The
// keyboard is released at that first change, before the result is known.
TEST(MacroPageModel, ARecordingStoresTheShortcutUnderTheStepsKeyAndLetsTheKeyboardGoAtCapture) {
    Page page;
    page.engine.store(shortcutMacro("local.mail", "shortcut.k"));
    auto& model = page.shown();
    model.beginShortcutCapture("K");
    EXPECT_TRUE(model.isShortcutCaptureArmed("K"));
    model.saveCapturedShortcut(kCommandControlK, "K", 2);
    EXPECT_FALSE(model.isShortcutCaptureArmed("K"));
    EXPECT_TRUE(model.isShortcutCaptureWaiting("K"));
    // A second delivery while it is stored is no recording of its own.
    model.saveCapturedShortcut(kCommandControlK, "K", 2);
    page.settle();
    // Stored under the step's existing key and named after the macro and the step's number: index
    // 2 is step 3.
    EXPECT_EQ(page.engine.calls.back(), "save shortcut shortcut.k Mail - 3");
    ASSERT_EQ(page.engine.recordedShortcuts.size(), 1u);
    const auto& record = page.engine.recordedShortcuts[0];
    EXPECT_EQ(record.keyCode, 40);
    EXPECT_EQ(record.keyLabel, "K");
    EXPECT_EQ(record.modifiers, kCommandControlK.modifiers);
    // After recording, the step only points to the stored record. The key "x" and the shift
    // modifier it had before are gone.
    MacroParameters only;
    only.shortcutProfileKey = "shortcut.k";
    EXPECT_EQ(page.draft().steps[2].parameters, only);
    EXPECT_EQ(model.recordedShortcut(page.draft().steps[2]), record);
    EXPECT_FALSE(model.isShortcutCaptureWaiting("K"));
    EXPECT_EQ(model.state().editHistory.depth("local.mail"), 1u);

    // Recording again overwrites the same record and changes nothing in the draft.
    model.beginShortcutCapture("K");
    // The draft refers to the record by key, so new keys in the record need no change in the step
    // and no undo state.
    model.saveCapturedShortcut({41, "L", {}}, "K", 2);
    page.settle();
    EXPECT_EQ(page.engine.recordedShortcuts.size(), 1u);
    EXPECT_EQ(page.engine.recordedShortcuts[0].keyLabel, "L");
    EXPECT_EQ(model.state().editHistory.depth("local.mail"), 1u);

    // Using a recorded shortcut on another step.
    model.useRecordedShortcut("shortcut.k", "L");
    EXPECT_EQ(page.draft().steps[3].parameters, only);
}

// Both macros point to the same record. Overwriting it would change the shortcut of the other
// macro too, so the open draft gets a new key and the copy keeps the old one.
TEST(MacroPageModel, ReRecordingAKeyAnotherStoredMacroUsesTakesAFreshKey) {
    Page page;
    page.engine.store(shortcutMacro("local.mail", "shortcut.k"));
    page.engine.store(shortcutMacro("local.copy", "shortcut.k"));
    auto& model = page.shown();
    model.beginShortcutCapture("K");
    model.saveCapturedShortcut(kCommandControlK, "K", 2);
    page.settle();
    ASSERT_EQ(page.engine.recordedShortcuts.size(), 1u);
    const auto& id = page.engine.recordedShortcuts[0].id;
    EXPECT_NE(id, "shortcut.k");
    EXPECT_TRUE(macro::text::matchesWhole(
        "shortcut\\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}", id));
    EXPECT_EQ(page.draft().steps[2].parameters.shortcutProfileKey, id);
    EXPECT_EQ(page.engine.macros()[1].steps[2].parameters.shortcutProfileKey, "shortcut.k");
}

TEST(MacroPageModel, RecordingsEndOnFailureOnLeavingAndMoveWithTheRecordButton) {
    Page page;
    page.engine.store(shortcutMacro("local.mail", "shortcut.k"));
    auto& model = page.shown();

    model.beginShortcutCapture("K");
    model.showShortcutCaptureFailure(
        FarvoxShortcutCaptureStartFailure::accessibilityPermissionRequired);
    EXPECT_EQ(model.state().shortcutCaptureFailureKey, "macro.shortcut.capture_permission");
    EXPECT_EQ(model.state().shortcutCaptureStepID, std::nullopt);
    // A new attempt clears the failure shown for the previous one.
    model.beginShortcutCapture("K");
    EXPECT_EQ(model.state().shortcutCaptureFailureKey, std::nullopt);
    model.showShortcutCaptureFailure(FarvoxShortcutCaptureStartFailure::eventTapUnavailable);
    EXPECT_EQ(model.state().shortcutCaptureFailureKey, "macro.shortcut.capture_unavailable");

    // Leaving the page ends the recording; a late capture is dropped.
    model.beginShortcutCapture("K");
    model.disappear();
    EXPECT_FALSE(model.isShortcutCaptureWaiting("K"));
    // No recording is active any more, so a late delivery must store nothing.
    model.saveCapturedShortcut(kCommandControlK, "K", 2);
    page.settle();
    EXPECT_TRUE(page.engine.recordedShortcuts.empty());
    model.appear();
    EXPECT_FALSE(model.isShortcutCaptureArmed("K"));

    // A recording started on another step while one is stored is not ended by that save.
    model.beginShortcutCapture("K");
    model.saveCapturedShortcut(kCommandControlK, "K", 2);
    // L is armed while the keys for K are still being stored. When that save ends, it may only
    // finish the recording of K.
    model.beginShortcutCapture("L");
    page.settle();
    EXPECT_TRUE(model.isShortcutCaptureArmed("L"));
    EXPECT_EQ(page.engine.recordedShortcuts.size(), 1u);

    // A failing store leaves the step as it was and ends the recording.
    page.engine.failShortcutSave = true;
    const auto before = page.draft();
    // L is still armed from above, so this delivery is accepted and reaches the store that fails.
    model.saveCapturedShortcut(kCommandControlK, "L", 3);
    page.settle();
    EXPECT_EQ(page.draft(), before);
    EXPECT_EQ(model.state().shortcutCaptureStepID, std::nullopt);
    EXPECT_EQ(page.engine.statusMessage(), "macro.status.shortcut_save_failed");
}

// Presses on the remote choose the button to edit only while edit mode is on. They never tick
// anything by themselves.
TEST(MacroPageModel, TheBindingEditorTakesPressesOnlyInEditModeAndHidingEndsIt) {
    Page page;
    auto& model = page.make();
    model.appear();
    // Without an open macro there is nothing to bind, so edit mode stays off.
    model.setBindingEditorActive(true);
    EXPECT_FALSE(model.state().isBindingEditorActive);
    page.engine.store(pageMacro("local.a", "1.0.0", "A", {pageStep("a", MacroAction::runMacro)}));
    page.settle();

    page.engine.pressButton(FarvoxMacroButton::back);
    EXPECT_EQ(model.state().selectedBindingButton, kMenu);
    model.setBindingEditorActive(true);
    page.engine.pressButton(FarvoxMacroButton::back);
    EXPECT_EQ(model.state().selectedBindingButton, FarvoxMacroButton::back);
    model.setSelectedBindingButton(kMenu);
    page.engine.pressButton(FarvoxMacroButton::back);
    EXPECT_EQ(model.state().selectedBindingButton, FarvoxMacroButton::back);
    EXPECT_TRUE(model.state().pendingBindingChanges.empty());

    model.applicationDidHide();
    EXPECT_FALSE(model.state().isBindingEditorActive);
    page.engine.pressButton(FarvoxMacroButton::home);
    EXPECT_EQ(model.state().selectedBindingButton, FarvoxMacroButton::back);
    // One report from appearing, one when edit mode starts and one when hiding ends it. The
    // refused attempt at the start reported nothing.
    EXPECT_EQ(page.activityReports, (std::vector<bool>{false, true, false}));
}

// A test run gets the current draft with its unsaved edits and does not save it. It needs at least
// one step and no macro already running.
TEST(MacroPageModel, TestingRunsTheDraftAsItIsAndTheStatusLineShowsTheEngine) {
    Page page;
    page.engine.store(pageMacro("local.a", "1.0.0", "A"));
    auto& model = page.shown();
    EXPECT_FALSE(model.canTestDraft());
    model.addStep(MacroAction::builtInAction);
    EXPECT_TRUE(model.canTestDraft());
    model.testDraft();
    ASSERT_EQ(page.engine.executed.size(), 1u);
    EXPECT_EQ(page.engine.executed[0], page.draft());
    EXPECT_TRUE(model.hasUnsavedChanges());
    page.engine.running = true;
    EXPECT_FALSE(model.canTestDraft());

    page.engine.setStatus("");
    // An empty status key means that there is no status line, not an empty one.
    EXPECT_EQ(model.statusText(), std::nullopt);
    page.engine.setStatus("macro.status.save_failed", "too many steps");
    EXPECT_EQ(model.statusText(), "The macro could not be saved. (too many steps)");
    model.setLocaleIdentifier("zh-Hans");
    EXPECT_EQ(model.stepCountText(1), "1 个步骤");
    model.setLocaleIdentifier("en");
    EXPECT_EQ(model.stepCountText(1), "1 step");
    EXPECT_EQ(model.stepCountText(0), "0 steps");
}

// Without the Shortcuts tool (every Linux desktop) no new Shortcut step is offered, while a
// stored one is shown under its stored name, marked as not runnable, and saved back as it was.
TEST(MacroPageModel, WithoutTheShortcutsToolAStoredShortcutStepIsKeptButNoNewOneIsOffered) {
    Page page;
    // Set before the page is shown. The page asks again each time, as the switch back at the end
    // shows.
    page.engine.shortcutsToolInstalled = false;
    MacroParameters stored;
    stored.shortcutIdentifier = "com.x.notes";
    stored.shortcutName = "Notes";
    page.engine.store(pageMacro(
        "local.a", "1.0.0", "Mail",
        {pageStep("s", MacroAction::runShortcut, stored), pageStep("u", MacroAction::openURL)}));
    auto& model = page.shown();
    for (const auto action :
         {MacroAction::openApplication, MacroAction::openURL, MacroAction::waitForApplication,
          MacroAction::sendKeyboardShortcut, MacroAction::runMacro, MacroAction::focusLearnedTarget,
          MacroAction::builtInAction}) {
        EXPECT_TRUE(model.offersStep(action)) << core::rawValue(action);
    }
    EXPECT_FALSE(model.offersStep(MacroAction::runShortcut));
    // The model refuses the step itself and does not rely on the menu hiding it.
    model.addStep(MacroAction::runShortcut);
    EXPECT_EQ(page.draft().steps.size(), 2u);

    const auto step = model.systemShortcutStep(page.draft().steps[0]);
    EXPECT_FALSE(step.canRunHere);
    EXPECT_FALSE(step.isAvailable);
    EXPECT_EQ(step.title, "Notes");
    EXPECT_EQ(step.identifier, "com.x.notes");

    const auto original = page.draft().steps;
    // Only the name is edited, so the save has to carry the Shortcut step along although it cannot
    // run here.
    model.setDraftName("Mail 2");
    model.saveChanges();
    page.settle();
    ASSERT_EQ(page.engine.saved.size(), 1u);
    EXPECT_EQ(page.engine.saved[0].steps, original);

    // Where the tool is installed the step is offered again.
    page.engine.shortcutsToolInstalled = true;
    EXPECT_TRUE(model.offersStep(MacroAction::runShortcut));
    EXPECT_TRUE(model.systemShortcutStep(page.draft().steps[0]).canRunHere);
}

}  // namespace
}  // namespace farvox::macrofarvox
