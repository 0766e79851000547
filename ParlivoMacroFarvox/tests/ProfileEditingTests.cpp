/*
 * Checks how the controller edits button profiles: what it reports, what it writes to disk and
 * what it keeps in memory. One table of changes is run twice, first with working writes and then
 * with failing ones, and every entry gets a newly built Edited so that no change sees the effects
 * of another. The remaining tests cover deletion with its snapshot and fallback, and the rules for
 * names, application rules and drafts.
 */
#include <gtest/gtest.h>

#include "ParlivoMacroFarvox/tests/EngineTestSupport.h"
#include "platform/core/Json.h"

namespace farvox::macrofarvox {
namespace {

using testing::Engine;
using testing::macroDefinition;

using testing::kOk;
using testing::kRemote;
using testing::kSingle;

// A loaded engine with one macro, a remote with two profiles of its own ("Default" and
// "Second") and everything saved once.
struct Edited {
    Engine engine;
    FarvoxMacroController* controller = nullptr;
    macro::MacroDefinition macro;
    core::Uuid first;
    core::Uuid second;

    Edited() {
        engine.store(macroDefinition("com.example.a", "1.0.0", "A", {}, 1));
        controller = &engine.loaded();
        macro = controller->macros()[0];
        // The remote's profiles must be prepared before the active one is read, because the result
        // is dereferenced at once. Creating "Second" comes last and leaves
        // "profile.status.created" as the status, which the "apply" entry below counts on.
        controller->prepareButtonProfiles(kRemote);
        first = *controller->activeButtonProfileID(kRemote);
        second = controller->createButtonProfile("Second", kRemote)->id;
    }
};

// One edit with the status expected from it. `run` tells whether the controller accepted the edit,
// and both table tests rely on that answer.
struct Change {
    const char* name;
    std::function<bool(Edited&)> run;
    const char* successKey;
    const char* failureKey;
    // Whether a failed write also shows the write error as the status detail; "apply" is the one
    // entry without it.
    bool failureHasDetail = true;
};

const std::vector<Change>& changes() {
    static const std::vector<Change> list{
        {"create",
         [](Edited& e) { return e.controller->createButtonProfile("Third", kRemote).has_value(); },
         "profile.status.created", "profile.status.save_failed"},
        {"duplicate",
         [](Edited& e) {
             return e.controller->createButtonProfile("Copy", kRemote, e.first).has_value();
         },
         "profile.status.duplicated", "profile.status.save_failed"},
        {"rename", [](Edited& e) { return e.controller->renameButtonProfile(e.second, "New"); },
         "profile.status.renamed", "profile.status.save_failed"},
        {"default",
         [](Edited& e) { return e.controller->setDefaultButtonProfile(e.second, kRemote); },
         "profile.status.default_updated", "profile.status.save_failed"},
        {"select", [](Edited& e) { return e.controller->selectButtonProfile(e.second, kRemote); },
         "profile.status.selected", "profile.status.save_failed"},
        {"mode",
         [](Edited& e) {
             return e.controller->setButtonProfileMode(FarvoxButtonProfileMode::automatic, kRemote);
         },
         "profile.status.automatic_enabled", "profile.status.save_failed"},
        {"rule",
         [](Edited& e) {
             // The blanks around the identifier are deliberate: it has to be accepted all the
             // same.
             return e.controller->setApplicationProfileRule(" org.gnome.Terminal\n", e.second,
                                                            kRemote, true);
         },
         "profile.status.rule_added", "profile.status.save_failed"},
        {"draft",
         [](Edited& e) {
             // One save that carries a name, a mode, an activation, two applications and a macro
             // binding, so a failed write has profiles, selections and rules to put back together.
             FarvoxButtonProfileDraft draft;
             draft.id = e.second;
             draft.remoteProfileID = kRemote;
             draft.name = "Drafted";
             draft.mode = FarvoxButtonProfileMode::manual;
             draft.activateAfterSave = true;
             draft.applicationBundleIdentifiers = {"org.b", "org.a"};
             draft.bindings.emplace(FarvoxButtonBindingKey{kOk, kSingle},
                                    FarvoxButtonProfileBinding::macro({"com.example.a", "1.0.0"}));
             return e.controller->saveButtonProfileDraft(draft).has_value();
         },
         "profile.status.saved", "profile.status.save_failed"},
        {"bind",
         [](Edited& e) {
             // Success is read from the status. In the failing run the status is already
             // "binding_saved" from an earlier bind, so a failed bind has to replace it for this
             // to give false.
             e.controller->bind(e.macro, e.first, kOk, kSingle);
             return e.controller->statusMessage() == "profile.status.binding_saved";
         },
         "profile.status.binding_saved", "macro.status.binding_save_failed"},
        {"apply",
         [](Edited& e) {
             // Success sets no status of its own; the key expected below comes from creating
             // "Second" in Edited.
             return e.controller->applyBindingChanges(
                 {{FarvoxMacroBindingKey{kRemote, kOk, kSingle}, true}}, e.macro);
         },
         // The status stays as the last change left it.
         "profile.status.created", "macro.status.binding_save_failed", false},
        {"delete", [](Edited& e) { return e.controller->deleteButtonProfile(e.second, kRemote); },
         "profile.status.deleted", "profile.status.save_failed"},
    };
    return list;
}

TEST(ProfileEditing, EveryChangeWritesAPrivateDocumentWithSortedKeys) {
    for (const auto& change : changes()) {
        Edited e;
        // Building Edited has already written, so only the increase counts. A change may write
        // more than once.
        const auto writesBefore = e.engine.writes;
        ASSERT_TRUE(change.run(e)) << change.name;
        EXPECT_EQ(e.controller->statusMessage(), change.successKey) << change.name;
        EXPECT_FALSE(e.controller->statusMessageDetail()) << change.name;
        EXPECT_GT(e.engine.writes, writesBefore) << change.name;
        // Only the owner may read or write the document, and only the owner may enter its
        // directory.
        EXPECT_EQ(testsupport::modeOf(e.engine.document()), 0600u) << change.name;
        EXPECT_EQ(testsupport::modeOf(e.engine.root()), 0700u) << change.name;
        // Parsing the file and printing it again must give the same text, which pins both layout
        // and key order.
        const auto text = testsupport::readFile(e.engine.document());
        EXPECT_EQ(text, core::toPrettyJson(core::parseJsonOrThrow(text))) << change.name;
        // What is on disk is what memory holds.
        e.controller->reload();
        const auto profiles = e.controller->buttonProfiles();
        e.engine.settle();
        // The id passed here is random, so the profiles can only match if their ids come from the
        // document.
        EXPECT_EQ(FarvoxButtonProfileCodec::decode(text, core::Uuid::random()).profiles, profiles)
            << change.name;
    }
}

TEST(ProfileEditing, AFailedWritePutsBackWhatTheChangeChanged) {
    for (const auto& change : changes()) {
        Edited e;
        // Gives the profiles a binding before writes start to fail, so that putting bindings back
        // is tested on more than an empty list.
        e.controller->bind(e.macro, e.first, FarvoxMacroButton::menu, kSingle);
        // These are copies, taken before the change, so they still hold the old values when the
        // controller's own lists are compared with them.
        const auto profiles = e.controller->buttonProfiles();
        const auto selections = e.controller->buttonProfileSelections();
        const auto rules = e.controller->applicationProfileRules();
        const auto bindings = e.controller->bindings();
        const auto active = e.controller->activeButtonProfileID(kRemote);
        const auto onDisk = testsupport::readFile(e.engine.document());
        // Switched on only now, as the setup above has to write successfully.
        e.engine.failWrites = true;
        EXPECT_FALSE(change.run(e)) << change.name;
        EXPECT_EQ(e.controller->statusMessage(), change.failureKey) << change.name;
        EXPECT_EQ(e.controller->statusMessageDetail(),
                  change.failureHasDetail ? std::optional<std::string>("disk full") : std::nullopt)
            << change.name;
        EXPECT_EQ(e.controller->buttonProfiles(), profiles) << change.name;
        EXPECT_EQ(e.controller->buttonProfileSelections(), selections) << change.name;
        EXPECT_EQ(e.controller->applicationProfileRules(), rules) << change.name;
        EXPECT_EQ(e.controller->bindings(), bindings) << change.name;
        EXPECT_EQ(e.controller->activeButtonProfileID(kRemote), active) << change.name;
        EXPECT_EQ(testsupport::readFile(e.engine.document()), onDisk) << change.name;
    }
}

TEST(ProfileEditing, DeletionKeepsASnapshotAndFallsBackToTheDefault) {
    Edited e;
    auto& c = *e.controller;
    // Makes the profile both the manual choice and the target of a rule, so its deletion has to
    // clean up in both places.
    ASSERT_TRUE(c.selectButtonProfile(e.second, kRemote));
    ASSERT_TRUE(c.setApplicationProfileRule("org.gnome.Terminal", e.second, kRemote, true));
    const auto snapshots = e.engine.root() / "button-profile-snapshots";

    // The default, another remote's profile, an unknown id: refused, no snapshot.
    for (const auto& [id, remote] : {std::pair{e.first, std::optional(kRemote)},
                                     std::pair{e.second, std::optional<core::Uuid>()},
                                     std::pair{core::Uuid::random(), std::optional(kRemote)}}) {
        EXPECT_FALSE(c.deleteButtonProfile(id, remote));
        EXPECT_EQ(c.statusMessage(), "profile.status.delete_not_allowed");
    }
    // Not even the directory exists, so a snapshot is taken only after the deletion has been
    // allowed.
    EXPECT_FALSE(std::filesystem::exists(snapshots));

    const auto before = c.buttonProfiles();
    ASSERT_TRUE(c.deleteButtonProfile(e.second, kRemote));
    const auto names = testsupport::namesIn(snapshots);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("delete-profile-", 0), 0u);
    // The snapshot holds the profiles as they were before the deletion, the deleted one included.
    EXPECT_EQ(FarvoxButtonProfileCodec::decode(testsupport::readFile(snapshots / names[0]),
                                               core::Uuid::random())
                  .profiles,
              before);
    // The choice moves to the default profile, and the rule that pointed at the deleted one goes
    // with it.
    EXPECT_EQ(c.buttonProfileSelection(kRemote)->manualProfileID, e.first);
    EXPECT_EQ(c.activeButtonProfileID(kRemote), e.first);
    EXPECT_TRUE(c.applicationProfileRules().empty());

    // After stop: refused, nothing written.
    c.setAccessEnabled(false);
    // Counted after access is switched off, so an equal count at the end shows that the refused
    // calls wrote nothing.
    const auto writes = e.engine.writes;
    EXPECT_FALSE(c.createButtonProfile("Late", kRemote));
    EXPECT_FALSE(c.deleteButtonProfile(e.first, kRemote));
    EXPECT_EQ(c.statusMessage(), "profile.status.delete_not_allowed");
    EXPECT_EQ(e.engine.writes, writes);
}

TEST(ProfileEditing, NamesRulesAndDraftsFollowTheirRules) {
    Edited e;
    auto& c = *e.controller;
    EXPECT_EQ(c.createButtonProfile("  two words  ", kRemote)->name, "two words");
    // The name is cut to 20 characters before it is trimmed: 5 blanks and 15 letters fill the
    // limit, and the trim leaves the 15 letters.
    EXPECT_EQ(c.createButtonProfile("     abcdefghijklmnopqrst", kRemote)->name, "abcdefghijklmno");
    // The ideographic space counts as blank too, so nothing is left of this name.
    EXPECT_FALSE(c.createButtonProfile(" \n\u3000", kRemote));
    EXPECT_EQ(c.statusMessage(), "profile.status.name_required");
    // Copying another remote's profile copies nothing.
    const auto global = c.buttonProfiles(std::nullopt)[0].id;
    // Without this binding the copy would be empty in either case, and the check below would prove
    // nothing. The call still succeeds, but reports a created profile and not a duplicated one.
    c.bind(e.macro, global, kOk, kSingle);
    EXPECT_TRUE(c.createButtonProfile("Copied", kRemote, global)->bindings.empty());
    EXPECT_EQ(c.statusMessage(), "profile.status.created");

    // Farvox itself cannot have a rule, and neither can a blank identifier.
    EXPECT_FALSE(c.setApplicationProfileRule("com.quobel.Farvox", e.second, kRemote, true));
    EXPECT_FALSE(c.setApplicationProfileRule("  ", e.second, kRemote, true));
    EXPECT_TRUE(c.setApplicationProfileRule("org.x", e.first, kRemote, true));
    // An application has one profile per remote: the second call moves the rule, so the count
    // stays at 1.
    EXPECT_TRUE(c.setApplicationProfileRule("org.x", e.second, kRemote, true));
    EXPECT_EQ(c.assignedButtonProfileID("org.x", kRemote), e.second);
    EXPECT_EQ(c.applicationProfileRules().size(), 1u);

    FarvoxButtonProfileDraft draft;
    draft.id = e.first;
    draft.remoteProfileID = kRemote;
    // An empty name is accepted here because the draft asks for the generated one.
    draft.name = "";
    draft.usesGeneratedDefaultName = true;
    // Saving takes "org.x" over from the second profile, trims " org.b" and drops Farvox's own
    // identifier. The two that remain come back sorted.
    draft.applicationBundleIdentifiers = {"org.x", " org.b", "com.quobel.Farvox"};
    const auto saved = c.saveButtonProfileDraft(draft);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, "Default");
    EXPECT_EQ(c.applicationBundleIdentifiers(e.first, kRemote),
              (std::vector<std::string>{"org.b", "org.x"}));
    EXPECT_EQ(c.applicationProfileRules()[0].bundleIdentifier, "org.b");
    // Rules belong to a remote, so the same application has no profile when no remote is given.
    EXPECT_FALSE(c.assignedButtonProfileID("org.x", std::nullopt));
    // Manual without activation: the choice stays.
    EXPECT_EQ(c.activeButtonProfileID(kRemote), e.first);
}

}  // namespace
}  // namespace farvox::macrofarvox
