/*
 * Drives the profile page model over a loaded engine and checks what the page shows, what it
 * stores and what it reports. Page calls edit a draft that walks through the switching, buttons
 * and review steps, and advancing from review hands it to the controller, which writes it. Changes
 * in the controller flow back into the page's list, selection and overview. A test has to call
 * appear() before it relies on the remote's own profile, open a draft before it reads one through
 * the fixture, and settle the engine before it looks at the result of a button press or a recorded
 * shortcut.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ParlivoMacroFarvox/ButtonProfilePageModel.h"
#include "ParlivoMacroFarvox/tests/EngineTestSupport.h"
#include "platform/core/Json.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/Text.h"

namespace farvox::macrofarvox {
namespace {

using testing::Engine;
using testing::macroDefinition;
using Step = FarvoxButtonProfileEditorStep;
using B = FarvoxMacroButton;
using T = FarvoxMacroTrigger;

using testing::kRemote;

// The id is used a second time as the reference's third value, so an action can be recognised by
// either one.
FarvoxHostActionDescriptor action(std::string id, std::string name,
                                  std::optional<std::string> detail = {}) {
    return {{id, name, id}, std::move(detail), "keyboard", true};
}

// "disabled" occurs in a mixed section and as the sole entry of another, which tells hiding the
// action apart from hiding a section left empty. "Play  Pause" has two spaces on purpose: the
// search for two blanks has to find it.
std::vector<FarvoxHostActionSection> hostSections() {
    return {
        {"basicKeys",
         "Keys",
         {action("disabled", "Do Nothing"), action("escape", "Escape", "Leaves a dialog"),
          action("returnKey", "Return")}},
        {"onlyDisabled", "Nothing", {action("disabled", "Do Nothing")}},
        {"systemAndMedia", "Media", {action("playPause", "Play  Pause", "Media key")}},
    };
}

// One page over a loaded engine with a macro library, for the remote kRemote.
struct ProfilePage {
    // Members are destroyed in reverse order, so the page goes first, while the controller and
    // catalogue it refers to and the vector its callback writes to still exist. Keep the page
    // last. The callback holds this, so a fixture has to stay where it was built.
    Engine engine;
    std::vector<bool> reports;
    std::unique_ptr<ButtonProfilePageModel> page;

    explicit ProfilePage(std::vector<FarvoxHostActionSection> sections = hostSections()) {
        engine.store(macroDefinition("local.mail", "1.0.0", "Mail", {}, 1));
        engine.store(macroDefinition("local.notes", "1.0.0", "Write Notes", {}, 2));
        engine.loaded();
        page = std::make_unique<ButtonProfilePageModel>(ButtonProfilePageModel::Inputs{
            .controller = *engine.controller,
            .selectedRemoteProfileID = kRemote,
            .hostActionSections = std::move(sections),
            .onBindingEditorActivityChanged = [this](bool active) { reports.push_back(active); },
            .applications = engine.catalog,
        });
    }
    FarvoxMacroController& controller() { return *engine.controller; }
    // The arrow reaches the page and the dot reaches the fixture: p->draft() is the page's
    // optional, p.draft() the draft inside it.
    ButtonProfilePageModel& operator*() { return *page; }
    ButtonProfilePageModel* operator->() { return page.get(); }
    // Dereferences without a check, so a draft must be open. Tests that expect none ask p->draft()
    // instead.
    const FarvoxButtonProfileDraft& draft() { return *page->draft(); }
    // The page shown, with a second profile "Work" saved beside the prepared default.
    core::Uuid appearWithSecondProfile() {
        // Appearing comes first because it prepares the remote's own default profile. "Work" is
        // then the second one and does not become active by being created.
        page->appear();
        return controller().createButtonProfile("Work", kRemote)->id;
    }
};

TEST(ButtonProfilePageModel, FirstAppearancePreparesSavesAndSelectsTheActiveProfile) {
    ProfilePage p;
    // Counts the stored profiles that belong to this remote. Before the page appears the
    // controller has none, and no document has been written either.
    const auto own = [&] {
        return std::count_if(
            p.controller().buttonProfiles().begin(), p.controller().buttonProfiles().end(),
            [](const auto& profile) { return profile.remoteProfileID == kRemote; });
    };
    ASSERT_EQ(own(), 0);
    EXPECT_FALSE(std::filesystem::exists(p.engine.document()));

    p->appear();

    const auto listed = p->listedProfiles();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(own(), 1);
    EXPECT_EQ(listed[0].remoteProfileID, kRemote);
    EXPECT_TRUE(std::filesystem::exists(p.engine.document()));
    EXPECT_EQ(p->selectedProfileID(), p->activeProfile()->id);
    EXPECT_EQ(p->selectedActionSectionID(), "saved-shortcuts");
    // Appearing reports once that no binding editor is active, so the receiver starts from a known
    // state.
    EXPECT_EQ(p.reports, std::vector<bool>{false});
    EXPECT_EQ(p->displayName(listed[0]), "Default");
}

TEST(ButtonProfilePageModel, SelectionFollowsTheListOnlyWhenTheSelectedProfileLeavesIt) {
    ProfilePage p;
    const auto work = p.appearWithSecondProfile();
    const auto first = p->activeProfile()->id;
    // Selecting is a matter of the view: the active profile, which the controller decides, stays
    // as it was.
    p->selectProfile(work);
    EXPECT_EQ(p->selectedProfileID(), work);
    EXPECT_EQ(p->activeProfile()->id, first) << "a card press changes nothing but the view";

    // Another list change keeps a still listed selection.
    p.controller().createButtonProfile("Third", kRemote);
    EXPECT_EQ(p->selectedProfileID(), work);

    // Deleted elsewhere: the active profile is shown.
    ASSERT_TRUE(p.controller().deleteButtonProfile(work, kRemote));
    EXPECT_EQ(p->selectedProfileID(), first);

    // While a draft is open the selection is left alone.
    const auto third = p->listedProfiles().back().id;
    p->selectProfile(third);
    p->createProfile();
    ASSERT_TRUE(p.controller().deleteButtonProfile(third, kRemote));
    // For as long as the draft is open the selection names a profile that no longer exists.
    // Closing the editor is what makes the page check it again and fall back to the active
    // profile.
    EXPECT_EQ(p->selectedProfileID(), third);
    p->cancelEditor();
    EXPECT_EQ(p->selectedProfileID(), first);
}

TEST(ButtonProfilePageModel, CreateDuplicateAndEditFillTheDraft) {
    ProfilePage p;
    p->appear();
    const auto defaultProfile = p->listedProfiles()[0];
    // A default profile with a generated name, bindings on ok and on tv, rules for two
    // applications and automatic switching.
    FarvoxButtonProfileDraft stored;
    // Reusing the id makes the save replace the prepared profile instead of adding another.
    stored.id = defaultProfile.id;
    stored.remoteProfileID = kRemote;
    stored.usesGeneratedDefaultName = true;
    stored.bindings = {
        {{B::ok, T::singleClick}, FarvoxButtonProfileBinding::shortcut("shortcut.a")},
        {{B::tv, T::singleClick}, FarvoxButtonProfileBinding::shortcut("shortcut.b")}};
    stored.mode = FarvoxButtonProfileMode::automatic;
    // Given as B before A, and compared further down as a set, so the order of the applications
    // carries no meaning.
    stored.applicationBundleIdentifiers = {"org.example.B", "org.example.A"};
    ASSERT_TRUE(p.controller().saveButtonProfileDraft(stored));
    // Read again after the save, since defaultProfile is a copy taken before it and lacks the
    // bindings and the mode.
    const auto profile = p->listedProfiles()[0];

    // A button and a search text are set before the editor opens, so that the checks for menu,
    // single press and an empty search prove a reset and not merely the initial values.
    p->selectButton(B::back);
    p->setActionSearchText("x");
    p->createProfile();
    EXPECT_NE(p.draft().id, profile.id);
    EXPECT_EQ(p.draft().remoteProfileID, kRemote);
    EXPECT_EQ(p.draft().name, "");
    EXPECT_FALSE(p.draft().usesGeneratedDefaultName);
    EXPECT_TRUE(p.draft().bindings.empty());
    EXPECT_EQ(p.draft().mode, FarvoxButtonProfileMode::manual);
    EXPECT_TRUE(p.draft().applicationBundleIdentifiers.empty());
    EXPECT_TRUE(p.draft().activateAfterSave);
    EXPECT_FALSE(p->editingProfileID());
    EXPECT_EQ(p->editorTitle(), "New Profile");
    EXPECT_EQ(p->selectedButton(), B::menu);
    EXPECT_EQ(p->selectedTrigger(), T::singleClick);
    EXPECT_EQ(p->actionSearchText(), "");
    p->cancelEditor();

    p->selectProfile(profile.id);
    p->duplicateSelectedProfile();
    EXPECT_NE(p.draft().id, profile.id);
    // The copy is named after the displayed name, although the original has only a generated one.
    // From then on the name counts as typed, so the generated flag is off.
    EXPECT_EQ(p.draft().name, "Default Copy");
    EXPECT_FALSE(p.draft().usesGeneratedDefaultName);
    // Of the stored profile's content only bindings are carried over, without the one on tv. The
    // mode and the applications start afresh: the copy is manual and has no rules.
    EXPECT_EQ(p.draft().bindings,
              (FarvoxButtonBindings{
                  {{B::ok, T::singleClick}, FarvoxButtonProfileBinding::shortcut("shortcut.a")}}));
    EXPECT_EQ(p.draft().mode, FarvoxButtonProfileMode::manual);
    EXPECT_TRUE(p.draft().applicationBundleIdentifiers.empty());
    EXPECT_EQ(p.draft().source, FarvoxButtonProfileSource::local);
    EXPECT_TRUE(p.draft().activateAfterSave);
    EXPECT_FALSE(p->editingProfileID());
    EXPECT_EQ(p->editorTitle(), "New Profile");
    p->cancelEditor();

    p->editProfile(profile);
    EXPECT_EQ(p.draft().id, profile.id);
    // The stored draft was saved without a name. With the generated flag set, the editor fills in
    // the displayed default name and keeps the flag until something is typed.
    EXPECT_EQ(p.draft().name, "Default");
    EXPECT_TRUE(p.draft().usesGeneratedDefaultName);
    EXPECT_EQ(p.draft().mode, FarvoxButtonProfileMode::automatic);
    EXPECT_EQ(p.draft().applicationBundleIdentifiers,
              (std::set<std::string>{"org.example.A", "org.example.B"}));
    EXPECT_EQ(p->editingProfileID(), profile.id);
    EXPECT_EQ(p->editorTitle(), "Edit Profile");
    const auto active = p->activeProfile();
    // Editing offers activation for the profile that is active already. The expectation is
    // computed from activeProfile() and therefore holds whichever profile is active in automatic
    // mode.
    EXPECT_EQ(p.draft().activateAfterSave, active && active->id == profile.id);
    p->cancelEditor();

    const auto work = p.controller().createButtonProfile("Work", kRemote);
    p->editProfile(*work);
    EXPECT_FALSE(p.draft().activateAfterSave) << "Work is not the active profile";
}

TEST(ButtonProfilePageModel, DeletingNeedsASecondProfileThatIsNotTheDefault) {
    ProfilePage p;
    p->appear();
    const auto first = *p->selectedProfileID();
    EXPECT_FALSE(p->canDeleteSelectedProfile()) << "the only profile";

    const auto work = p.controller().createButtonProfile("Work", kRemote)->id;
    // A second profile alone is not enough, because the selected one is still the default that the
    // remote falls back to.
    EXPECT_FALSE(p->canDeleteSelectedProfile()) << "the default profile";
    p->selectProfile(work);
    EXPECT_TRUE(p->canDeleteSelectedProfile());

    // Makes the profile active before it is deleted, so the delete has to replace both the active
    // profile and the selection.
    ASSERT_TRUE(p.controller().selectButtonProfile(work, kRemote));
    p->deleteSelectedProfile();
    EXPECT_EQ(p->listedProfiles().size(), 1u);
    EXPECT_EQ(p->selectedProfileID(), first) << "the remote's active profile, now the default";

    // A refused delete keeps the selection.
    p->deleteSelectedProfile();
    EXPECT_EQ(p->selectedProfileID(), first);
    EXPECT_EQ(p.controller().statusMessage(), "profile.status.delete_not_allowed");
}

// Each row names a step, the fields to set once it is reached, and whether Next is then open.
TEST(ButtonProfilePageModel, CanAdvanceByStepNameModeAndApplications) {
    struct Case {
        const char* what;
        Step step;
        const char* name;
        bool generatedName;
        FarvoxButtonProfileMode mode;
        bool withApplication;
        bool editingDefault;
        bool capturing;
        bool expected;
    };
    constexpr auto manual = FarvoxButtonProfileMode::manual;
    constexpr auto automatic = FarvoxButtonProfileMode::automatic;
    // A typed name must hold more than white space, while a generated one may stay empty.
    // Automatic mode needs an application, except for the default profile, which serves as the
    // fallback without any rule. The review row has an empty name and may still advance: the name
    // is judged on the switching step here, and again when saving.
    const Case cases[] = {
        {"typed name, manual", Step::switching, "Work", false, manual, false, false, false, true},
        {"empty typed name", Step::switching, "", false, manual, false, false, false, false},
        {"blank typed name", Step::switching, " \n ", false, manual, false, false, false, false},
        {"untouched generated name", Step::switching, "", true, manual, false, false, false, true},
        {"automatic, no app", Step::switching, "Work", false, automatic, false, false, false,
         false},
        {"automatic, an app", Step::switching, "Work", false, automatic, true, false, false, true},
        {"automatic, no app, the default", Step::switching, "Work", false, automatic, false, true,
         false, true},
        {"manual keeps apps aside", Step::switching, "Work", false, manual, true, false, false,
         true},
        {"buttons", Step::buttons, "Work", false, manual, false, false, false, true},
        {"buttons while recording", Step::buttons, "Work", false, manual, false, false, true,
         false},
        {"review", Step::review, "", false, manual, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProfilePage p;
        p->appear();
        EXPECT_FALSE(p->canAdvance()) << "no draft";
        // A generated name exists on the prepared default profile and not on a new draft, so these
        // rows have to edit that profile.
        if (c.editingDefault || c.generatedName) {
            p->editProfile(p->listedProfiles()[0]);
        } else {
            p->createProfile();
        }
        // Walk to the step with an always-valid draft, then set the case's fields.
        if (!c.generatedName) {
            p->setDraftName("x");
        }
        // Ends only if every advance moves on, which is why the draft has a valid name at this
        // point. Setting the case's empty or blank name earlier could keep the editor on the first
        // step for good.
        while (p->editorStep() != c.step) {
            p->advanceEditor();
        }
        if (!c.generatedName) {
            p->setDraftName(c.name);
        }
        // Guards the table itself: typing any name clears the flag, so rows with a generated name
        // must have skipped both calls of setDraftName.
        EXPECT_EQ(p->draft()->usesGeneratedDefaultName, c.generatedName);
        p->selectSwitchingMode(c.mode);
        if (c.withApplication) {
            p->toggleApplication("org.example.App", false);
        }
        // Started last, since recording shuts Next and the walk to the step would not get through.
        if (c.capturing) {
            p->startShortcutRecording();
        }
        EXPECT_EQ(p->canAdvance(), c.expected);
    }
}

TEST(ButtonProfilePageModel, NameIsCutAtTwentyGraphemesAndTypingClearsTheGeneratedFlag) {
    ProfilePage p;
    p->appear();
    p->editProfile(p->listedProfiles()[0]);
    EXPECT_TRUE(p.draft().usesGeneratedDefaultName);
    // A flag is one grapheme made of two code points, eight bytes in UTF-8. The cut has to fall
    // between flags, so the twenty that remain are forty code points. Cutting by code points would
    // leave ten flags.
    const std::string flags = "🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳";
    p->setDraftName(flags);
    EXPECT_EQ(core::graphemeCount(p.draft().name), 20u);
    EXPECT_EQ(p->nameCounterText(), "20 of 20 characters");
    EXPECT_FALSE(p.draft().usesGeneratedDefaultName);
    // The outer spaces stay while typing, otherwise a space could never be entered between two
    // words.
    p->setDraftName(" Work ");
    EXPECT_EQ(p.draft().name, " Work ") << "not trimmed while typing";
}

TEST(ButtonProfilePageModel, NavigationCancelDuringARecordingAndClosing) {
    ProfilePage p;
    p->appear();
    p->createProfile();
    p->setDraftName("Work");
    // There is no step before switching, so going back there changes nothing and does not close
    // the editor.
    p->goToPreviousStep();
    EXPECT_EQ(p->editorStep(), Step::switching);
    p->advanceEditor();
    EXPECT_EQ(p->editorStep(), Step::buttons);
    EXPECT_EQ(p->stepCountText(), "Step 2 of 3");

    p->startShortcutRecording();
    p->advanceEditor();
    EXPECT_EQ(p->editorStep(), Step::buttons) << "Next is shut while recording";
    // Cancel works in two stages. During a recording it ends that and keeps the draft with its
    // edits; a further Cancel would close the editor.
    p->cancelEditor();
    EXPECT_FALSE(p->isCapturingShortcut());
    ASSERT_TRUE(p->draft()) << "the first Cancel only ends the recording";

    p->startShortcutRecording();
    p->goToPreviousStep();
    EXPECT_FALSE(p->isCapturingShortcut()) << "leaving the buttons step ends the recording";
    // Going back had led from buttons to switching, so two advances are needed to reach review.
    p->advanceEditor();
    p->advanceEditor();
    EXPECT_EQ(p->editorStep(), Step::review);
    p->goToPreviousStep();
    EXPECT_EQ(p->editorStep(), Step::buttons);

    p->selectButton(B::back);
    p->cancelEditor();
    // Closing drops the draft, the edited id and the step. The chosen button is left alone,
    // because opening the next draft resets it anyway.
    EXPECT_FALSE(p->draft());
    EXPECT_FALSE(p->editingProfileID());
    EXPECT_EQ(p->editorStep(), Step::switching);
    EXPECT_EQ(p->selectedButton(), B::back) << "kept until the next opening";
    EXPECT_TRUE(p.controller().buttonProfiles(kRemote).size() == 1) << "nothing stored";
}

TEST(ButtonProfilePageModel, SavingStoresTheProfileWithItsRulesAndSelectsIt) {
    ProfilePage p;
    p->appear();
    // Installed under the desktop id "codex", while the rule is later stored under the preset's
    // identifier "com.openai.codex". The catalogue does this mapping.
    p.engine.catalog.install("codex", "Codex Desktop");
    p->createProfile();
    p->setDraftName("Work");
    p->selectSwitchingMode(FarvoxButtonProfileMode::automatic);
    // The catalogue offers presets whose application is installed, hence a single entry here.
    ASSERT_EQ(p->ruleCatalogue().size(), 1u);
    p->toggleApplication(std::string(p->ruleCatalogue()[0].bundleIdentifier), false);
    p->advanceEditor();
    p->selectButton(B::ok);
    p->setSelectedTrigger(T::doubleClick);
    p->selectActionSection("basicKeys");
    // Index 0 is "escape", since the "disabled" action that comes first in the section is filtered
    // out.
    p->setCurrentBinding(FarvoxButtonProfileBinding::host(p->filteredHostActions()[0].reference));
    p->setSelectedTrigger(T::singleClick);
    // Switching off a press is a binding too, namely to the "disabled" action. With the double
    // press bound above, the one button accounts for two configured bindings.
    p->setDisableSwitch(true);
    EXPECT_EQ(p->configuredCount(), 2u);
    p->advanceEditor();
    // Taken before the save, because a successful save closes the draft and p.draft() would then
    // dereference an empty optional.
    const auto id = p.draft().id;
    // On review, advancing saves. The draft's id becomes the id of the stored profile, which the
    // page then selects.
    p->advanceEditor();

    EXPECT_FALSE(p->draft());
    EXPECT_EQ(p->selectedProfileID(), id);
    const auto saved = p->selectedProfile();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, "Work");
    EXPECT_EQ(saved->bindings.size(), 2u);
    EXPECT_EQ(p.controller().applicationBundleIdentifiers(id, kRemote),
              std::vector<std::string>{"com.openai.codex"});
    // Looks into the written file as well, so the rule is known to have reached the disk and not
    // just the controller's memory.
    EXPECT_NE(testsupport::readFile(p.engine.document()).find("com.openai.codex"),
              std::string::npos);
}

TEST(ButtonProfilePageModel, AFailedWriteKeepsTheEditorOnReviewAndShowsTheStatus) {
    ProfilePage p;
    p->appear();
    p->createProfile();
    p->setDraftName("Work");
    p->advanceEditor();
    p->advanceEditor();
    // A copy, not a reference, so that it can show that the failed save left the draft unchanged.
    const auto before = *p->draft();
    p.engine.failWrites = true;

    p->advanceEditor();
    EXPECT_EQ(p->editorStep(), Step::review);
    EXPECT_EQ(*p->draft(), before);
    // The general message is followed by the write error in brackets.
    EXPECT_EQ(p->saveFailureText(), "The profiles could not be saved. (disk full)");
    // The failed write must not leave the new profile in the controller's list, or the page would
    // show something that is not stored.
    EXPECT_EQ(p->listedProfiles().size(), 1u);

    // A refusal names its reason too; the next try clears the old text.
    p->goToPreviousStep();
    p->goToPreviousStep();
    // The blank name is saved directly, past the check that shuts Next, so the refusal comes from
    // saving itself. Writes work again by then, which leaves the name as the one cause.
    p->setDraftName(" ");
    p.engine.failWrites = false;
    p->saveProfileDraft();
    EXPECT_EQ(p->saveFailureText(), "Enter a profile name.");
    p->setDraftName("Work");
    p->saveProfileDraft();
    EXPECT_FALSE(p->draft());
    EXPECT_FALSE(p->saveFailureText());
}

TEST(ButtonProfilePageModel, SectionsListShortcutsHostSectionsWithoutDisabledAndMacros) {
    ProfilePage p;
    p->appear();
    // Host sections keep their given order between the shortcuts and the macros. "onlyDisabled"
    // has nothing left to list once "disabled" is hidden, so it gets no entry.
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& section : p->actionSections()) {
        seen.emplace_back(section.id, section.title);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                        {"saved-shortcuts", "Saved Shortcuts"},
                        {"basicKeys", "Keys"},
                        {"systemAndMedia", "Media"},
                        {"macro", "Macros"}}));
    // Index 1 is "basicKeys": three actions were given and two are listed.
    EXPECT_EQ(p->actionSections()[1].actions.size(), 2u) << "\"disabled\" is never listed";

    ProfilePage empty(std::vector<FarvoxHostActionSection>{});
    // Shortcuts and macros do not come from the host, so these two sections remain even when it
    // offers none.
    EXPECT_EQ(empty->actionSections().size(), 2u);
}

TEST(ButtonProfilePageModel, DisableSwitchRemoveAndTheReservedButton) {
    // The only "disabled" action sits in a section that gets no chip.
    ProfilePage p({{"onlyDisabled", "Nothing", {action("disabled", "Do Nothing")}},
                   {"keys", "Keys", {action("escape", "Escape")}}});
    p->appear();
    p->createProfile();
    p->selectButton(B::ok);
    p->selectActionSection("macro");
    p->setCurrentBinding(FarvoxButtonProfileBinding::macro({"local.mail", "1.0.0"}));
    EXPECT_FALSE(p->disableSwitchValue());

    // Turning the switch on replaces the macro and does not remember it, which is why turning it
    // off leaves the press unbound.
    p->setDisableSwitch(true);
    EXPECT_TRUE(p->disableSwitchValue());
    // The title comes from the "disabled" action's own name, so the action is found although its
    // section is not shown.
    EXPECT_EQ(p->currentBindingTitle(), "Do Nothing");
    p->setDisableSwitch(false);
    EXPECT_FALSE(p->currentBinding()) << "unbound, not the macro again";

    p->setCurrentBinding(FarvoxButtonProfileBinding::macro({"local.mail", "1.0.0"}));
    // Off removes a binding only when that binding is the "disabled" action. Without this
    // condition, a switch that is already off could delete a macro.
    p->setDisableSwitch(false);
    EXPECT_TRUE(p->currentBinding()) << "off while bound elsewhere changes nothing";
    p->setCurrentBinding(std::nullopt);
    EXPECT_FALSE(p->currentBinding());
    EXPECT_EQ(p->currentBindingTitle(), "Not assigned");
    EXPECT_EQ(p->selectedActionSectionID(), "macro") << "removing keeps the section";

    // The reserved button can be selected, but neither a binding nor the disable switch takes
    // effect on it.
    p->selectButton(B::tv);
    p->setCurrentBinding(FarvoxButtonProfileBinding::macro({"local.mail", "1.0.0"}));
    p->setDisableSwitch(true);
    EXPECT_TRUE(p.draft().bindings.empty()) << "tv is never bound";

    ProfilePage none({{"keys", "Keys", {action("escape", "Escape")}}});
    none->appear();
    none->createProfile();
    // The switch needs an action to bind to. Where the host offers no "disabled" one, it stays
    // off.
    none->setDisableSwitch(true);
    EXPECT_FALSE(none->disableSwitchValue()) << "no \"disabled\" action offered";
}

TEST(ButtonProfilePageModel, SearchIsUntrimmedOverNamesDetailsAndIds) {
    ProfilePage p;
    p->appear();
    p->createProfile();
    // Reads whichever list the current section shows and reduces it to display names, so that
    // macros and host actions share one table.
    const auto names = [&](ButtonProfilePageModel::SectionContent content) {
        std::vector<std::string> out;
        if (content == ButtonProfilePageModel::SectionContent::macros) {
            for (const auto& m : p->filteredMacros()) {
                out.push_back(m.name);
            }
        } else {
            for (const auto& a : p->filteredHostActions()) {
                out.push_back(a.reference.displayName);
            }
        }
        return out;
    };
    struct Case {
        const char* section;
        const char* search;
        std::vector<std::string> expected;
    };
    // Case is ignored, and a macro's id counts as well as its name: "local.m" fits local.mail but
    // not local.notes. A leading blank is part of the search, so " mail" finds nothing, while two
    // blanks match the two inside "Play  Pause". "dialog" occurs in the detail text alone.
    // "disabled" finds nothing because that action is not listed to begin with.
    const Case cases[] = {
        {"macro", "", {"Mail", "Write Notes"}},
        {"macro", "NOTES", {"Write Notes"}},
        {"macro", "local.m", {"Mail"}},
        {"macro", " mail", {}},
        {"basicKeys", "escape", {"Escape"}},
        {"basicKeys", "DIALOG", {"Escape"}},
        {"basicKeys", "disabled", {}},
        {"systemAndMedia", "  ", {"Play  Pause"}},
        {"systemAndMedia", "media key", {"Play  Pause"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " / '" + c.search + "'");
        p->selectActionSection(c.section);
        p->setActionSearchText(c.search);
        EXPECT_EQ(names(p->sectionContent()), c.expected);
    }
    // A section id that is not on offer leads to an empty state instead of an error.
    p->selectActionSection("gone");
    EXPECT_EQ(p->sectionContent(), ButtonProfilePageModel::SectionContent::noActions);
}

TEST(ButtonProfilePageModel, BindingsSortByRawStringsAndLabelsFallBack) {
    ProfilePage p;
    FarvoxButtonBindings bindings;
    // Refers to a shortcut that is not stored, so its label has to come from the fallback.
    const auto some = FarvoxButtonProfileBinding::shortcut("shortcut.gone");
    // Four buttons with three triggers give twelve bindings, named here in an order that differs
    // from the sorted one.
    for (const auto button : {B::volumeUp, B::volumeDown, B::ok, B::back}) {
        for (const auto trigger : {T::singleClick, T::longPress, T::doubleClick}) {
            bindings[{button, trigger}] = some;
        }
    }
    std::vector<std::string> order;
    for (const auto& [key, binding] : ButtonProfilePageModel::sortedBindings(bindings)) {
        order.push_back(p->bindingKeyTitle(key));
    }
    // Buttons sort first and triggers within them, both alphabetically: double comes before long
    // and long before single. The list therefore does not depend on the order of insertion.
    EXPECT_EQ(order, (std::vector<std::string>{
                         "Back · Double press", "Back · Long press", "Back · Single press",
                         "OK · Double press", "OK · Long press", "OK · Single press",
                         "Volume down · Double press", "Volume down · Long press",
                         "Volume down · Single press", "Volume up · Double press",
                         "Volume up · Long press", "Volume up · Single press"}));
    // A button is highlighted once however many triggers it has, so twelve bindings come down to
    // four buttons.
    EXPECT_EQ(ButtonProfilePageModel::highlightedButtons(bindings),
              (std::set<B>{B::volumeUp, B::volumeDown, B::ok, B::back}));
    EXPECT_EQ(p->bindingLabel(some), "Shortcut unavailable");
    // A missing macro still shows its id, whereas a missing shortcut gets a fixed text.
    EXPECT_EQ(p->bindingLabel(FarvoxButtonProfileBinding::macro({"local.gone", "1"})),
              "local.gone");
    // Version 0.9 is not in the library, which has 1.0.0. The name is looked up by the macro's id
    // regardless of the version.
    EXPECT_EQ(p->bindingLabel(FarvoxButtonProfileBinding::macro({"local.mail", "0.9"})), "Mail");
    p->setLocaleIdentifier("zh-Hans");
    EXPECT_EQ(p->buttonTitle(B::ok), "OK");
    EXPECT_EQ(p->buttonTitle(B::tv), "TV");
    EXPECT_EQ(p->buttonTitle(B::back), "返回");
}

TEST(ButtonProfilePageModel, CatalogueAndChoosingAnotherApplication) {
    ProfilePage p;
    p->appear();
    EXPECT_TRUE(p->ruleCatalogue().empty());
    // The application itself is installed as well but must not appear among the rule targets.
    p.engine.catalog.install("com.quobel.Farvox", "Farvox");
    p.engine.catalog.install("zed", "Zed Editor");
    p.engine.catalog.install("google-chrome", "Google Chrome");
    std::vector<std::string> names;
    for (const auto& preset : p->ruleCatalogue()) {
        names.emplace_back(preset.rawValue);
    }
    // Zed was installed before Chrome, so the order does not follow installation.
    EXPECT_EQ(names, (std::vector<std::string>{"chrome", "zed"}));
    // A preset has a name of its own and needs no installed application. Other identifiers are
    // looked up in the catalogue, and an unknown one gets a fixed text.
    EXPECT_EQ(p->applicationDisplayName("com.apple.Safari"), "Safari") << "preset, not installed";
    EXPECT_EQ(p->applicationDisplayName("org.example.Gone"), "Unavailable application");
    p.engine.catalog.install("org.gnome.TextEditor", "Text Editor");
    EXPECT_EQ(p->applicationDisplayName("org.gnome.TextEditor"), "Text Editor");

    const auto folder = p.engine.folder.path() / "applications";
    std::filesystem::create_directories(folder);
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // before its path is returned.
    const auto write = [&](const std::string& name, const std::string& body) {
        std::ofstream(folder / name) << body;
        return folder / name;
    };
    const auto entry = "[Desktop Entry]\nType=Application\nName=X\nExec=x\n";
    const auto editor = write("org.gnome.TextEditor.desktop", entry);
    const auto own = write("com.quobel.Farvox.desktop", entry);
    const auto chrome = write("google-chrome.desktop", entry);
    // This file has the right extension but no entry inside, and the next has a valid entry under
    // the wrong extension. Together they show that both the name and the content are checked.
    const auto notEntry = write("notes.desktop", "hello");
    const auto wrongName = write("org.example.Tool.txt", entry);

    EXPECT_FALSE(p->chooseOtherApplication(editor)) << "no draft";
    p->createProfile();
    EXPECT_TRUE(p->chooseOtherApplication(editor));
    // The result tells whether the set changed, so a second choice of the same application gives
    // false as well.
    EXPECT_FALSE(p->chooseOtherApplication(editor)) << "already in the set";
    EXPECT_FALSE(p->chooseOtherApplication(own));
    EXPECT_FALSE(p->chooseOtherApplication(notEntry));
    EXPECT_FALSE(p->chooseOtherApplication(wrongName));
    EXPECT_FALSE(p->chooseOtherApplication(folder / "missing.desktop"));
    // The file name gives "google-chrome", which is stored as "com.google.Chrome". Without this
    // mapping one application could be in the set under two identifiers.
    EXPECT_TRUE(p->chooseOtherApplication(chrome));
    EXPECT_EQ(p.draft().applicationBundleIdentifiers,
              (std::set<std::string>{"com.google.Chrome", "org.gnome.TextEditor"}))
        << "an alias of a preset comes in as the preset's identifier";
    EXPECT_TRUE(p->isApplicationSelected("com.google.Chrome"));
}

TEST(ButtonProfilePageModel, ActivityReportsFollowTheStepsAndDisappearance) {
    ProfilePage p;
    p->appear();
    p->createProfile();
    p->setDraftName("Work");
    p->advanceEditor();
    p->advanceEditor();
    p->goToPreviousStep();
    // The draft survives disappearing on the buttons step. The report turns false while the page
    // is hidden and true again when it comes back.
    p->disappear();
    p->appear();
    p->cancelEditor();
    p->disappear();
    // Reports are not reduced to changes: opening the draft repeats false, and cancelling sends it
    // twice. A receiver has to cope with the same value several times in a row.
    EXPECT_EQ(p.reports, (std::vector<bool>{false,         // appear
                                            false,         // the draft opens on switching
                                            true,          // buttons
                                            false,         // review
                                            true,          // back on buttons
                                            false,         // disappear
                                            true,          // appear again on buttons
                                            false, false,  // the draft closes, the step resets
                                            false}));      // disappear
}

TEST(ButtonProfilePageModel, PhysicalPressesSelectOnlyOnTheButtonsStep) {
    ProfilePage p;
    p->appear();
    // The press reaches the page through the engine's queued work, so it must settle before the
    // selection is checked.
    const auto press = [&](B button) {
        p.controller().noteButtonInteraction(button);
        p.engine.settle();
    };
    // Pressed before any draft exists. The editor opened next must start on menu and not pick up
    // this earlier press.
    press(B::back);
    p->createProfile();
    p->setDraftName("Work");
    press(B::back);
    EXPECT_EQ(p->selectedButton(), B::menu) << "switching step";
    p->advanceEditor();
    p->setSelectedTrigger(T::longPress);
    p->selectActionSection("macro");
    press(B::back);
    // The press changes the button alone; the trigger and the action section stay as the user left
    // them.
    EXPECT_EQ(p->selectedButton(), B::back);
    EXPECT_EQ(p->selectedTrigger(), T::longPress);
    EXPECT_EQ(p->selectedActionSectionID(), "macro");
    // A later controller change does not bring an old press back.
    p->selectButton(B::up);
    // Any controller change notifies the page, and the last press was on back. Had the page
    // applied that press again, the selection of up would be lost.
    p.controller().createButtonProfile("Other", kRemote);
    EXPECT_EQ(p->selectedButton(), B::up);
    p->advanceEditor();
    press(B::home);
    EXPECT_EQ(p->selectedButton(), B::up) << "review step";
}

TEST(ButtonProfilePageModel, ARecordedShortcutBindsWhereItWasRecordedWhileThatDraftIsOpen) {
    ProfilePage p;
    p->appear();
    p->createProfile();
    p->setDraftName("Work");
    p->advanceEditor();
    p->selectButton(B::ok);
    p->setSelectedTrigger(T::doubleClick);
    p->startShortcutRecording();
    EXPECT_TRUE(p->isCapturingShortcut());
    const FarvoxKeyboardShortcut combination{40, "K", {macro::KeyboardModifier::command}};
    // Ends the recording at once and leaves the save to the queue, so there is a span in which the
    // user can act before the shortcut is stored.
    p->handleCapturedShortcut(combination);
    EXPECT_FALSE(p->isCapturingShortcut()) << "ends before anything is stored";
    p->selectButton(B::back);  // the user moves on while the save runs
    p.engine.settle();

    ASSERT_EQ(p.controller().shortcuts().size(), 1u);
    const auto stored = p.controller().shortcuts()[0];
    // The id is the prefix "shortcut." with nine characters and a UUID with 36. It is in lower
    // case throughout, unlike the upper-case ids in the profile document.
    EXPECT_EQ(stored.id.rfind("shortcut.", 0), 0u);
    EXPECT_EQ(stored.id.size(), 9u + 36u);
    EXPECT_EQ(stored.id, core::lowercase(stored.id));
    EXPECT_EQ(stored.displayName, "Shortcut 1");
    // Bound to the button and trigger of the recording, although back is selected by the time the
    // save ends.
    EXPECT_EQ(p.draft().bindings.at({B::ok, T::doubleClick}),
              FarvoxButtonProfileBinding::shortcut(stored.id));
    EXPECT_EQ(p.draft().bindings.size(), 1u);
    EXPECT_EQ(p->shortcutCaptureStatusKey(), "profile.shortcut.saved");

    // Recorded, then the editor closes and another opens before the save ends: stored, not
    // bound.
    p->startShortcutRecording();
    // The same combination is stored a second time under a new id and the next number; equal
    // shortcuts are not merged.
    p->handleCapturedShortcut(combination);
    p->cancelEditor();
    // A draft is open again when the save ends, but it is a different one. Checking merely that
    // some draft is open would put the binding into the wrong profile.
    p->createProfile();
    p.engine.settle();
    EXPECT_EQ(p.controller().shortcuts().size(), 2u);
    EXPECT_TRUE(std::any_of(p.controller().shortcuts().begin(), p.controller().shortcuts().end(),
                            [](const auto& s) { return s.displayName == "Shortcut 2"; }));
    EXPECT_TRUE(p.draft().bindings.empty());
    EXPECT_EQ(p->shortcutCaptureStatusKey(), "profile.shortcut.saved");

    p->handleShortcutCaptureFailure(FarvoxShortcutCaptureStartFailure::eventTapUnavailable);
    EXPECT_EQ(p->shortcutCaptureStatusKey(), "macro.shortcut.capture_unavailable");
    // A new recording clears the message of the previous attempt, so an old failure is not shown
    // beside it.
    p->startShortcutRecording();
    EXPECT_FALSE(p->shortcutCaptureStatusKey());
}

TEST(ButtonProfilePageModel, OverviewSwitchingStates) {
    ProfilePage p;
    p->appear();
    const auto first = p->listedProfiles()[0];
    const auto work = *p.controller().createButtonProfile("Work", kRemote);
    using S = ButtonProfilePageModel::SwitchingState;
    // In manual mode a profile without applications counts as manual, the default profile
    // included.
    EXPECT_EQ(p->overview(first).state, S::manual);
    EXPECT_TRUE(p->overview(first).showsNoApplications);

    // The rule exists but the remote is still in manual mode, so it has no effect yet and shows as
    // paused.
    ASSERT_TRUE(p.controller().setApplicationProfileRule("org.example.A", work.id, kRemote, true));
    EXPECT_EQ(p->overview(work).state, S::paused);
    p->enableAutomaticSwitching();
    EXPECT_EQ(p->overview(work).state, S::automatic);
    // In automatic mode the default profile is used where no rule applies. It then has a purpose
    // without applications, so the hint about missing ones goes away.
    EXPECT_EQ(p->overview(first).state, S::defaultFallback);
    EXPECT_FALSE(p->overview(first).showsNoApplications);
    const auto third = *p.controller().createButtonProfile("Third", kRemote);
    // Neither a rule nor the default role leads to this profile, so it can be reached by hand
    // alone, even in automatic mode.
    EXPECT_EQ(p->overview(third).state, S::manual);

    // Using a profile by hand also switches the remote back to manual, otherwise the next rule
    // could replace the choice.
    p->useProfile(third);
    EXPECT_EQ(p.controller().buttonProfileMode(kRemote), FarvoxButtonProfileMode::manual);
    EXPECT_TRUE(p->overview(third).isActive);
    p->setDefaultProfile(third);
    EXPECT_TRUE(p->overview(third).isDefault);
    // The rule is still counted after the return to manual mode, since changing the mode deletes
    // none.
    EXPECT_EQ(p->profileSummary(work), "0 bindings · 1 applications");
    const auto badges = p->badges(third);
    EXPECT_EQ(badges, (ButtonProfilePageModel::Badges{false, true, true}));
}

}  // namespace
}  // namespace farvox::macrofarvox
