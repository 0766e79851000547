/*
 * Lets page tests run a MacroPageModel in virtual time against an in-memory engine. Page owns the
 * scheduler, the fakes and the model; a test fills the engine, calls shown(), acts on the model,
 * calls settle() and then looks at the draft, the status or the recorded calls. Requests such as
 * create, save, delete and reload are noted at once but take effect only when the scheduler runs,
 * whereas execute() and applyBindingChanges() act inside the call. The full version history is
 * kept apart from the published list, and bindings point into the history by macro id and version.
 */
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ParlivoMacroFarvox/FarvoxMacroController.h"
#include "ParlivoMacroFarvox/MacroPageEngine.h"
#include "ParlivoMacroFarvox/MacroPageModel.h"
#include "macro-platform/MacroText.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/Text.h"

namespace farvox::macrofarvox::testing {

// The macro engine as the page sees it, in memory: a library of versions per macro id, one active
// button profile, recorded shortcuts and focus targets. Every completion is posted on the
// scheduler (never inside the call); each operation can be made to fail. The calls made are
// listed in `calls`.
class FakeMacroPageEngine final : public MacroPageEngine {
  public:
    explicit FakeMacroPageEngine(core::ManualScheduler& scheduler) : scheduler_(scheduler) {}

    // Adds a stored version (the published macro is the highest version of its id); publishes
    // the library unless told not to.
    void store(const macro::MacroDefinition& definition, bool publishing = true) {
        auto& versions = versions_[definition.macroID];
        versions.push_back(definition);
        // Ascending order is relied on elsewhere: publish() and saveDraft() take the last entry as
        // the highest version, and earlierVersions() returns everything in front of a match.
        std::sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) {
            return FarvoxMacroController::compareVersions(a.version, b.version) < 0;
        });
        // An id keeps the place of its first store, so saving a new version does not move the
        // macro in the published list.
        if (std::find(order_.begin(), order_.end(), definition.macroID) == order_.end()) {
            order_.push_back(definition.macroID);
        }
        // With publishing off, the page goes on seeing the old list until something publishes, for
        // example a reload().
        if (publishing) {
            publish();
        }
    }
    void publish() {
        // Rebuilt from the history, so whatever replacePublished() put in the list is lost here.
        // References to elements of macros() do not survive this call.
        macros_.clear();
        for (const auto& id : order_) {
            if (const auto found = versions_.find(id); found != versions_.end()) {
                macros_.push_back(found->second.back());
            }
        }
        changed_.notify();
    }
    // Replaces the published macro of the same id, as a reload that found another version does.
    void replacePublished(const macro::MacroDefinition& definition) {
        // Touches the published list only, not the history. An id that is not published changes
        // nothing, yet listeners are still notified.
        for (auto& macro : macros_) {
            if (macro.macroID == definition.macroID) {
                macro = definition;
            }
        }
        changed_.notify();
    }
    void setStatus(std::string message, std::optional<std::string> detail = std::nullopt) {
        status_ = std::move(message);
        detail_ = std::move(detail);
        // Clears an earlier failure so that it cannot stand beside a message it does not belong
        // to. The detail goes the same way unless a new one is given.
        failure_.reset();
        changed_.notify();
    }
    // As the controller tells of a failure: its text as the detail, the failure beside it.
    void setFailureStatus(std::string message, MacroFailure failure) {
        // setStatus() resets the failure, so the failure has to be assigned after it. Listeners
        // therefore hear twice: first with the message and detail alone, then with the failure as
        // well.
        setStatus(std::move(message), failure.description);
        failure_ = std::move(failure);
        changed_.notify();
    }
    void pressButton(FarvoxMacroButton button) { interactions_.notify(button); }

    // Scripted failures.
    bool failSave = false;
    bool failCreate = false;
    bool failDuplicate = false;
    bool failDelete = false;
    bool failBindings = false;
    bool failShortcutSave = false;
    bool failLearning = false;
    // Reported by isRunning() just as the test sets it; execute() does not turn it on.
    bool running = false;

    // What was asked.
    std::vector<std::string> calls;
    // Holds what was stored, with the raised version, not the draft as it was handed in.
    std::vector<macro::MacroDefinition> saved;
    std::vector<macro::MacroDefinition> executed;
    // A learnFocus() call is kept here with all its arguments and is not listed in `calls`.
    struct Learned {
        std::string id;
        std::string displayName;
        std::string bundleIdentifier;
        std::optional<macro::LearnedFocusProfile> replacing;
    };
    std::vector<Learned> learnCalls;
    // Filled only when the changes are accepted; a refused attempt shows up in `calls` alone.
    std::vector<FarvoxPendingBindingChanges> appliedChanges;

    // The active profile's bindings of macros, per press.
    std::optional<core::Uuid> activeProfile = core::Uuid::random();
    // The key names neither profile nor remote, as there is just one profile. The reference holds
    // a version too, which saveDraft() moves on with each save.
    std::map<std::pair<FarvoxMacroButton, FarvoxMacroTrigger>, macro::MacroReference> bound;

    std::vector<macro::RecordedKeyboardShortcut> recordedShortcuts;
    std::vector<macro::LearnedFocusProfile> learnedProfiles;
    std::vector<macro::MacOSShortcut> listedShortcuts;
    bool shortcutsToolInstalled = true;
    std::optional<std::string> testingIdentifier;

    const std::vector<macro::MacroDefinition>& macros() const override { return macros_; }
    const std::vector<macro::RecordedKeyboardShortcut>& shortcuts() const override {
        return recordedShortcuts;
    }
    const std::vector<macro::LearnedFocusProfile>& focusProfiles() const override {
        return learnedProfiles;
    }
    const std::vector<macro::MacOSShortcut>& systemShortcuts() const override {
        return listedShortcuts;
    }
    bool isRefreshingSystemShortcuts() const override { return false; }
    bool canRunSystemShortcuts() const override { return shortcutsToolInstalled; }
    const std::optional<std::string>& testingSystemShortcutIdentifier() const override {
        return testingIdentifier;
    }
    bool isRunning() const override { return running; }
    // True from the start, even before a reload() has published anything.
    bool hasLoadedContent() const override { return true; }
    const std::string& statusMessage() const override { return status_; }
    const std::optional<std::string>& statusMessageDetail() const override { return detail_; }
    const std::optional<MacroFailure>& statusFailure() const override { return failure_; }
    core::Signal<>& changed() override { return changed_; }
    core::Signal<FarvoxMacroButton>& buttonInteractions() override { return interactions_; }

    void reload(std::function<void()> done) override {
        calls.push_back("reload");
        // The list is published before the callback runs, so the callback already sees the new
        // macros.
        later([this, done] {
            publish();
            if (done) {
                done();
            }
        });
    }
    void refreshSystemShortcuts(bool showStatus, std::function<void()> done) override {
        calls.push_back(showStatus ? "refresh shortcuts with status" : "refresh shortcuts");
        later([done] {
            if (done) {
                done();
            }
        });
    }
    void createMacro(const std::string& name,
                     Done<std::optional<macro::MacroDefinition>> done) override {
        calls.push_back("create " + name);
        later([this, name, done] {
            // The cut to 20 graphemes comes before the trim, so leading blanks use up the limit:
            // 20 spaces followed by "abc" leave nothing, and the name counts as missing.
            const auto trimmed = macro::text::trimmed(core::truncateGraphemes(name, 20));
            if (failCreate || trimmed.empty()) {
                setStatus(failCreate ? "macro.status.create_failed" : "macro.status.name_required");
                return done(std::nullopt);
            }
            macro::MacroDefinition made;
            made.schemaVersion = "0.3-draft";
            made.name = trimmed;
            keepNew(std::move(made), "macro.status.created", done);
        });
    }
    void duplicateMacro(const macro::MacroDefinition& source,
                        Done<std::optional<macro::MacroDefinition>> done) override {
        calls.push_back("duplicate " + source.macroID);
        later([this, source, done] {
            if (failDuplicate) {
                setStatus("macro.status.duplicate_failed");
                return done(std::nullopt);
            }
            auto copy = source;
            // The 16 graphemes kept and the 4 of the suffix add up to 20, the same limit that
            // createMacro() applies. The steps are copied as they are, while keepNew() replaces
            // the id and version.
            copy.name = core::truncateGraphemes(source.name, 16) + "(副本)";
            keepNew(std::move(copy), "macro.status.duplicated", done);
        });
    }
    void saveDraft(const macro::MacroDefinition& draft,
                   Done<std::optional<macro::MacroDefinition>> done) override {
        calls.push_back("save " + draft.macroID);
        later([this, draft, done] {
            // Either cause ends with an empty answer and an unchanged library. When both apply,
            // the scripted failure decides the message.
            if (failSave || core::trimWhiteSpace(draft.name).empty()) {
                setStatus(failSave ? "macro.status.save_failed" : "macro.status.name_required");
                return done(std::nullopt);
            }
            // The new version follows the highest one stored, not the one the draft was opened
            // from: with 1.0.0 and 1.0.5 stored, a draft of 1.0.0 gets the successor of 1.0.5.
            // Only an id without history builds on the draft's own version, which must be one that
            // nextVersion() accepts.
            const auto found = versions_.find(draft.macroID);
            const auto base =
                found == versions_.end() ? draft.version : found->second.back().version;
            auto stored = draft;
            stored.version = *FarvoxMacroController::nextVersion(base);
            stored.schemaVersion = "0.3-draft";
            // Bindings name an exact version, so they move along with the save. This happens
            // before store() notifies, so a listener that calls boundMacro() then gets the version
            // just saved.
            for (auto& [press, reference] : bound) {
                if (reference.macroID == stored.macroID) {
                    reference.version = stored.version;
                }
            }
            saved.push_back(stored);
            store(stored);
            setStatus("macro.status.saved");
            done(stored);
        });
    }
    void deleteMacro(const std::string& macroID, Done<bool> done) override {
        calls.push_back("delete " + macroID);
        later([this, macroID, done] {
            // The scripted failure is tested first, so nothing is erased in that case. An unknown
            // id erases nothing and is answered as a failure too.
            if (failDelete || !versions_.erase(macroID)) {
                setStatus("macro.status.delete_failed");
                return done(false);
            }
            std::erase(order_, macroID);
            // The macro's bindings go before publish() notifies, so listeners do not meet a
            // binding to a macro that is gone.
            std::erase_if(bound,
                          [&](const auto& entry) { return entry.second.macroID == macroID; });
            publish();
            setStatus("macro.status.deleted");
            done(true);
        });
    }
    std::vector<macro::MacroDefinition> earlierVersions(
        const macro::MacroDefinition& definition) const override {
        const auto found = versions_.find(definition.macroID);
        if (found == versions_.end()) {
            return {};
        }
        const auto& versions = found->second;
        // The match itself is left out. With 1.0.0, 1.0.1 and 1.0.2 stored, asking for 1.0.2 gives
        // the first two, oldest first; asking for 1.0.0, or for a version that was not stored,
        // gives an empty list.
        const auto at = std::find_if(versions.begin(), versions.end(), [&](const auto& candidate) {
            return candidate.version == definition.version;
        });
        return at == versions.end() ? std::vector<macro::MacroDefinition>{}
                                    : std::vector<macro::MacroDefinition>(versions.begin(), at);
    }
    void execute(const macro::MacroDefinition& definition) override {
        // Only noted: neither the status nor `running` changes, and no listener is notified.
        calls.push_back("execute " + definition.macroID);
        executed.push_back(definition);
    }
    bool applyBindingChanges(const FarvoxPendingBindingChanges& changes,
                             const macro::MacroDefinition& macro) override {
        calls.push_back("apply bindings " + macro.macroID + " " + macro.version);
        // Checked before any entry is touched, so a refusal leaves all bindings as they were. The
        // answer comes back directly, not through the scheduler.
        if (failBindings) {
            setStatus("macro.status.binding_save_failed");
            return false;
        }
        appliedChanges.push_back(changes);
        for (const auto& [key, wanted] : changes) {
            // Changes for this button are skipped without failing the call, and they still appear
            // in appliedChanges.
            if (key.button == FarvoxMacroButton::tv) {
                continue;
            }
            // The remote in the key is not looked at, so two keys that differ only by remote reach
            // the same entry.
            const auto press = std::make_pair(key.button, key.trigger);
            if (wanted) {
                // Takes the press over from whichever macro held it. The removal below is
                // narrower: it acts only if the press belongs to this macro, so unticking a press
                // cannot drop another macro's binding.
                bound.insert_or_assign(press, macro::MacroReference{macro.macroID, macro.version});
            } else if (const auto found = bound.find(press);
                       found != bound.end() && found->second.macroID == macro.macroID) {
                bound.erase(found);
            }
        }
        changed_.notify();
        return true;
    }
    // The same profile answers for every remote; a test empties `activeProfile` to have none.
    std::optional<core::Uuid> activeButtonProfileID(const std::optional<core::Uuid>&) override {
        return activeProfile;
    }
    std::optional<macro::MacroDefinition> boundMacro(const core::Uuid&, FarvoxMacroButton button,
                                                     FarvoxMacroTrigger trigger) const override {
        const auto found = bound.find({button, trigger});
        if (found == bound.end()) {
            return std::nullopt;
        }
        const auto versions = versions_.find(found->second.macroID);
        if (versions == versions_.end()) {
            return std::nullopt;
        }
        // Only the exact version counts. A binding to a version not in the history gives an empty
        // answer and does not fall back to the highest one.
        for (const auto& version : versions->second) {
            if (version.version == found->second.version) {
                return version;
            }
        }
        return std::nullopt;
    }
    void saveShortcut(const std::string& id, const std::string& displayName,
                      const FarvoxKeyboardShortcut& shortcut,
                      Done<std::optional<macro::RecordedKeyboardShortcut>> done) override {
        calls.push_back("save shortcut " + id + " " + displayName);
        later([this, id, displayName, shortcut, done] {
            if (failShortcutSave) {
                setStatus("macro.status.shortcut_save_failed");
                return done(std::nullopt);
            }
            // Both times in the record are set to now, also when it replaces an older one; the
            // earlier record's times are not carried over.
            const auto now = scheduler_.now();
            macro::RecordedKeyboardShortcut record{
                id, displayName, shortcut.keyCode, shortcut.keyLabel, shortcut.modifiers, now, now};
            // Keeps ids unique. A record saved again moves to the end of the list.
            std::erase_if(recordedShortcuts, [&](const auto& old) { return old.id == id; });
            recordedShortcuts.push_back(record);
            setStatus("macro.status.shortcut_saved");
            done(record);
        });
    }
    void learnFocus(const std::string& id, const std::string& displayName,
                    const std::string& bundleIdentifier,
                    const std::optional<macro::LearnedFocusProfile>& replacing,
                    Done<std::optional<macro::LearnedFocusProfile>> done) override {
        learnCalls.push_back({id, displayName, bundleIdentifier, replacing});
        // `replacing` is recorded for the test but plays no part here: a profile is replaced when
        // its id is the same.
        later([this, id, displayName, bundleIdentifier, done] {
            if (failLearning) {
                // Gives a text detail but no MacroFailure, so statusFailure() is empty after this.
                setStatus("macro.status.focus_save_failed", "No text field has the focus.");
                return done(std::nullopt);
            }
            macro::LearnedFocusProfile profile;
            profile.id = id;
            profile.displayName = displayName;
            profile.bundleIdentifier = bundleIdentifier;
            std::erase_if(learnedProfiles, [&](const auto& old) { return old.id == id; });
            learnedProfiles.push_back(profile);
            setStatus("macro.status.focus_saved");
            done(profile);
        });
    }
    // The completion is not called, here or in testSystemShortcut(), so settling the scheduler
    // does not report the end of a test to the page.
    void testFocus(const macro::LearnedFocusProfile& profile, std::function<void()>) override {
        calls.push_back("test focus " + profile.id);
    }
    void testSystemShortcut(const std::string& identifier, std::function<void()>) override {
        calls.push_back("test shortcut " + identifier);
    }

  private:
    // Stores a macro new to the library under a fresh local id at its first version, says so
    // and answers with it.
    void keepNew(macro::MacroDefinition made, const std::string& status,
                 const Done<std::optional<macro::MacroDefinition>>& done) {
        // Id and version must be set before store(), which files the macro under its id. A
        // duplicate would otherwise join the history of its source.
        made.macroID = "local." + core::Uuid::random().toLowerString();
        made.version = "1.0.0";
        store(made);
        setStatus(status);
        done(made);
    }

    // Posting keeps a completion from running inside the request that asked for it. The tasks hold
    // `this`, so the engine has to outlive the ones still waiting.
    void later(std::function<void()> task) { scheduler_.post(std::move(task)); }

    core::ManualScheduler& scheduler_;
    std::map<std::string, std::vector<macro::MacroDefinition>> versions_;
    std::vector<std::string> order_;
    std::vector<macro::MacroDefinition> macros_;
    std::string status_;
    std::optional<std::string> detail_;
    std::optional<MacroFailure> failure_;
    core::Signal<> changed_;
    core::Signal<FarvoxMacroButton> interactions_;
};

// Installed applications by identifier.
class FakeApplicationDirectory final : public MacroApplicationDirectory {
  public:
    std::optional<std::string> installedApplicationName(const std::string& identifier) override {
        const auto found = installed.find(identifier);
        return found == installed.end() ? std::nullopt : std::optional(found->second);
    }
    // Filled by the test; an identifier that is not in here counts as not installed.
    std::map<std::string, std::string> installed;
};

inline macro::MacroStep pageStep(std::string id, macro::MacroAction action,
                                 macro::MacroParameters parameters = {}) {
    return macro::MacroStep{std::move(id), action, std::nullopt, std::move(parameters)};
}

// Uses the same schema version that the fake engine writes, so saving an unedited macro changes
// nothing but its version.
inline macro::MacroDefinition pageMacro(std::string id, std::string version, std::string name,
                                        std::vector<macro::MacroStep> steps = {}) {
    macro::MacroDefinition definition;
    definition.schemaVersion = "0.3-draft";
    definition.macroID = std::move(id);
    definition.version = std::move(version);
    definition.name = std::move(name);
    definition.steps = std::move(steps);
    return definition;
}

// A page over the fake engine in virtual time, with the host's calls noted.
struct Page {
    // Declared first because the engine takes a reference to it. Members are destroyed in reverse
    // order, so the model goes before the engine, the applications and the scheduler it refers to.
    core::ManualScheduler scheduler;
    FakeMacroPageEngine engine{scheduler};
    FakeApplicationDirectory applications;
    std::vector<bool> activityReports;
    // Read when the page asks for an application, so it can still be set after make().
    std::optional<std::string> chosenApplication;
    std::map<std::string, std::string> hostTitles;
    std::unique_ptr<MacroPageModel> model;

    // The model keeps references to this object's members, and its callbacks hold `this`, so a
    // Page must stay where it is once this has run. A second call destroys the earlier model, and
    // references to that one end with it.
    MacroPageModel& make(std::optional<core::Uuid> remote = std::nullopt) {
        model = std::make_unique<MacroPageModel>(MacroPageModel::Parts{
            .engine = engine,
            .scheduler = scheduler,
            .applications = applications,
            .selectedRemoteProfileID = remote,
            .configuredActionTitle = [this](std::string_view button, std::string_view trigger)
                -> std::optional<std::string> {
                // Titles are filed under button and trigger joined by a slash: "ok" and
                // "singleClick" are looked up as "ok/singleClick".
                const auto found =
                    hostTitles.find(std::string(button) + "/" + std::string(trigger));
                return found == hostTitles.end() ? std::nullopt : std::optional(found->second);
            },
            .onBindingEditorActivityChanged =
                [this](bool active) { activityReports.push_back(active); },
            .chooseApplication = [this] { return chosenApplication; },
        });
        return *model;
    }
    // Made, shown and loaded.
    MacroPageModel& shown() {
        // Store macros in the engine before this call if the page should find them on its first
        // load. The page is made without a remote; use make() directly to choose one.
        auto& page = make();
        page.appear();
        settle();
        return page;
    }
    // Runs tasks that other tasks post as well, so a chain of requests is finished in one call.
    void settle() { scheduler.runUntilIdle(); }
    // Call only after make() and while a draft is open, since both are dereferenced.
    const macro::MacroDefinition& draft() const { return *model->state().draft; }
};

}  // namespace farvox::macrofarvox::testing
