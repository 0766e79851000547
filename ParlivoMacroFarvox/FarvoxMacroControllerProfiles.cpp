/*
 * Answers which button profile applies to a remote and changes profiles, selections, application
 * rules and bindings, all directly on the controller's lists and without queuing. A typical change
 * checks accessEnabled_, calls ensureButtonProfiles so that a selection can be found, copies what
 * it is about to alter, edits the lists and calls trySave. That rebuilds the bindings of the
 * active profiles before writing, so undoing a failed change means restoring the lists and also
 * bringing the active state back in line. Status and notification come last. An empty remote ID
 * stands for the profiles shared by remotes without their own.
 */
#include <algorithm>

#include "ParlivoMacroFarvox/FarvoxMacroController.h"
#include "macro-platform/MacroText.h"
#include "platform/core/Text.h"

// Listing and changing button profiles, selections, application rules and bindings. Every change
// writes the whole document at once and puts back what it changed when the write fails.
namespace farvox::macrofarvox {

namespace {

// Cut to 20 user-perceived characters first, then trimmed.
std::string normalizedName(std::string_view name) {
    // The trim also removes a blank that the cut leaves at the end: 19 letters, a blank and more
    // text come out as the 19 letters.
    return macro::text::trimmed(core::truncateGraphemes(name, kMacroNameLength));
}

}  // namespace

// The active bindings are rebuilt before the write, so they already reflect the change when the
// write throws. A caller that takes its change back has to refresh them again. profileSaves_ is
// raised before the write too and therefore counts failed attempts.
void FarvoxMacroController::saveButtonProfiles() {
    rebuildBindingsFromActiveProfiles();
    ++profileSaves_;
    // If preserving throws, the flag stays set and the write below is not reached, so the
    // unreadable document is still in place and the next save tries again. Once a copy is kept,
    // the flag is cleared even if the write then fails.
    if (documentUnreadable_) {
        // The document the last load could not read is kept before it is replaced.
        files_.preserveDocumentFile("unreadable-document");
        documentUnreadable_ = false;
    }
    files_.write(currentDocument());
}

// A returned value means failure and std::nullopt means success, so "if (trySave())" enters the
// error branch. Nothing is restored here; that is left to the caller, which knows what it changed.
std::optional<MacroFailure> FarvoxMacroController::trySave() {
    try {
        saveButtonProfiles();
        return std::nullopt;
    } catch (const std::exception& error) {
        return MacroFailure::current(error);
    }
}

// MARK: queries

std::vector<FarvoxButtonProfile> FarvoxMacroController::buttonProfiles(
    const std::optional<core::Uuid>& remote) const {
    // Collects the remote's own profiles first. The shared ones are used when it has none: a
    // remote with one own profile gets just that one, while a remote without any gets all profiles
    // that have no remote ID. An empty remote matches the shared profiles in the first loop and
    // needs no fallback.
    std::vector<FarvoxButtonProfile> out;
    for (const auto& profile : buttonProfiles_) {
        if (profile.remoteProfileID == remote) {
            out.push_back(profile);
        }
    }
    if (out.empty() && remote) {
        for (const auto& profile : buttonProfiles_) {
            if (!profile.remoteProfileID) {
                out.push_back(profile);
            }
        }
    }
    return out;
}

// Returns a copy, so the caller's value is not affected when buttonProfiles_ grows or is edited
// later.
std::optional<FarvoxButtonProfile> FarvoxMacroController::activeButtonProfile(
    const std::optional<core::Uuid>& remote) {
    const auto id = activeButtonProfileID(remote);
    const auto* profile = id ? findProfile(*id) : nullptr;
    return profile ? std::optional(*profile) : std::nullopt;
}

bool FarvoxMacroController::isDefaultButtonProfile(const core::Uuid& profileID,
                                                   const std::optional<core::Uuid>& remote) const {
    const auto selection = buttonProfileSelection(remote);
    return selection && selection->defaultProfileID == profileID;
}

// Without a selection for the remote, the mode counts as manual.
FarvoxButtonProfileMode FarvoxMacroController::buttonProfileMode(
    const std::optional<core::Uuid>& remote) const {
    const auto selection = buttonProfileSelection(remote);
    return selection ? selection->mode : FarvoxButtonProfileMode::manual;
}

std::vector<std::string> FarvoxMacroController::applicationBundleIdentifiers(
    const core::Uuid& profileID, const std::optional<core::Uuid>& remote) const {
    std::vector<std::string> out;
    for (const auto& rule : applicationProfileRules_) {
        // Disabled rules are left out, and the remote has to match exactly; there is no fallback
        // to shared rules as there is for profiles.
        if (rule.enabled && rule.remoteProfileID == remote && rule.buttonProfileID == profileID) {
            out.push_back(rule.bundleIdentifier);
        }
    }
    // Compares normalized forms, so an accented letter written as one code point or as a letter
    // plus a combining mark sorts to the same place. The returned texts stay as they were stored.
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return core::nfc(a) < core::nfc(b); });
    return out;
}

// The first matching rule decides. The functions below that add rules first remove those for the
// same application and remote, so what they add leaves no second match.
std::optional<core::Uuid> FarvoxMacroController::assignedButtonProfileID(
    const std::string& bundleIdentifier, const std::optional<core::Uuid>& remote) const {
    for (const auto& rule : applicationProfileRules_) {
        if (rule.enabled && rule.remoteProfileID == remote &&
            rule.bundleIdentifier == bundleIdentifier) {
            return rule.buttonProfileID;
        }
    }
    return std::nullopt;
}

// Just records which application is in front and tells observers; the active profile is not chosen
// again here.
void FarvoxMacroController::refreshFrontmostApplicationSnapshot() {
    frontmostBundleIdentifier_ = monitor_.currentBundleIdentifier();
    notifyChanged();
}

// MARK: changes

void FarvoxMacroController::prepareButtonProfiles(const std::optional<core::Uuid>& remote) {
    // When ensureButtonProfiles returns false, there is neither a write nor a notification, so
    // repeated calls cost little.
    if (!accessEnabled_ || !ensureButtonProfiles(remote)) {
        return;
    }
    if (auto failure = trySave()) {
        setFailureStatus("profile.status.save_failed", std::move(*failure));
    }
    notifyChanged();
}

std::optional<FarvoxButtonProfile> FarvoxMacroController::createButtonProfile(
    const std::string& name, const std::optional<core::Uuid>& remote,
    const std::optional<core::Uuid>& copying) {
    if (!accessEnabled_) {
        return std::nullopt;
    }
    ensureButtonProfiles(remote);
    const auto normalized = normalizedName(name);
    if (normalized.empty()) {
        setStatus("profile.status.name_required");
        notifyChanged();
        return std::nullopt;
    }
    // The profile to copy has to belong to exactly this remote. Otherwise source stays null, and
    // the new profile starts without bindings and is reported as created, not as duplicated.
    const FarvoxButtonProfile* source = nullptr;
    if (copying) {
        const auto found =
            std::find_if(buttonProfiles_.begin(), buttonProfiles_.end(), [&](const auto& profile) {
                return profile.id == *copying && profile.remoteProfileID == remote;
            });
        source = found == buttonProfiles_.end() ? nullptr : &*found;
    }
    // Remembered as a flag because source points into buttonProfiles_, and the push_back below may
    // move the elements. The bindings are read through source before that happens.
    const bool duplicated = source != nullptr;
    auto profile = FarvoxButtonProfile::make(core::Uuid::random(), remote, normalized, false,
                                             source ? source->bindings : FarvoxButtonBindings{},
                                             FarvoxButtonProfileSource::local);
    buttonProfiles_.push_back(profile);
    if (auto failure = trySave()) {
        // Removed by ID rather than by position. Nothing here selects the new profile, so taking
        // it out again needs no new choice of active profile.
        std::erase_if(buttonProfiles_, [&](const auto& p) { return p.id == profile.id; });
        setFailureStatus("profile.status.save_failed", std::move(*failure));
        notifyChanged();
        return std::nullopt;
    }
    setStatus(duplicated ? "profile.status.duplicated" : "profile.status.created");
    notifyChanged();
    return profile;
}

bool FarvoxMacroController::renameButtonProfile(const core::Uuid& profileID,
                                                const std::string& name) {
    if (!accessEnabled_) {
        return false;
    }
    auto* profile = findProfile(profileID);
    if (!profile) {
        return false;
    }
    const auto normalized = normalizedName(name);
    if (normalized.empty()) {
        setStatus("profile.status.name_required");
        notifyChanged();
        return false;
    }
    // The whole profile is copied, so a failed save brings back both the old name and the flag for
    // a generated name.
    const auto kept = *profile;
    profile->name = normalized;
    // From here on the name counts as given by the user, even if it happens to read like the
    // generated one.
    profile->usesGeneratedDefaultName = false;
    if (auto failure = trySave()) {
        *findProfile(profileID) = kept;
        setFailureStatus("profile.status.save_failed", std::move(*failure));
        notifyChanged();
        return false;
    }
    setStatus("profile.status.renamed");
    notifyChanged();
    return true;
}

bool FarvoxMacroController::deleteButtonProfile(const core::Uuid& profileID,
                                                const std::optional<core::Uuid>& remote) {
    const auto own = ownSelectionIndex(remote);
    // At least two profiles must be available and the default one cannot be deleted, so a profile
    // remains to fall back on. The order matters at the end: own is tested before it is
    // dereferenced.
    if (!accessEnabled_ || !isProfileOf(profileID, remote) || buttonProfiles(remote).size() < 2 ||
        !own || buttonProfileSelections_[*own].defaultProfileID == profileID) {
        setStatus("profile.status.delete_not_allowed");
        notifyChanged();
        return false;
    }
    // The snapshot is written while the profile is still in the lists, so it contains what is
    // about to be deleted. As nothing has changed yet, a failure here needs no rollback.
    try {
        files_.writeSnapshot("delete-profile", currentDocument());
    } catch (const std::exception& error) {
        setFailureStatus("profile.status.save_failed", MacroFailure::current(error));
        notifyChanged();
        return false;
    }
    const auto keptProfiles = buttonProfiles_;
    const auto keptSelections = buttonProfileSelections_;
    const auto keptRules = applicationProfileRules_;
    std::erase_if(buttonProfiles_, [&](const auto& p) { return p.id == profileID; });
    // Rules are removed by profile ID whatever their remote, so none is left pointing at a profile
    // that no longer exists.
    std::erase_if(applicationProfileRules_,
                  [&](const auto& rule) { return rule.buttonProfileID == profileID; });
    // A manual choice of the deleted profile moves to the default, which the check above ensures
    // is a different one. The index is still valid because entries were erased from the other
    // lists, not from the selections.
    auto& selection = buttonProfileSelections_[*own];
    if (selection.manualProfileID == profileID) {
        selection.manualProfileID = selection.defaultProfileID;
    }
    // The deleted profile may have been the active one, so the active choice is made again before
    // the save rebuilds the bindings.
    refreshActiveButtonProfile(*own, std::nullopt);
    if (auto failure = trySave()) {
        // The three lists are put back from copies. The active IDs were not copied, so they are
        // reconciled afterwards, once the lists are complete again.
        buttonProfiles_ = keptProfiles;
        buttonProfileSelections_ = keptSelections;
        applicationProfileRules_ = keptRules;
        reconcileActiveButtonProfiles();
        setFailureStatus("profile.status.save_failed", std::move(*failure));
        notifyChanged();
        return false;
    }
    setStatus("profile.status.deleted");
    notifyChanged();
    return true;
}

bool FarvoxMacroController::setDefaultButtonProfile(const core::Uuid& profileID,
                                                    const std::optional<core::Uuid>& remote) {
    if (!accessEnabled_ || !isProfileOf(profileID, remote)) {
        return false;
    }
    ensureButtonProfiles(remote);
    const auto own = ownSelectionIndex(remote);
    if (!own) {
        return false;
    }
    const auto kept = buttonProfileSelections_[*own];
    buttonProfileSelections_[*own].defaultProfileID = profileID;
    // In manual mode the active profile follows manualProfileID, so a new default changes nothing
    // at once. In automatic mode the default can be the profile in use, so the choice is made
    // again.
    if (buttonProfileSelections_[*own].mode == FarvoxButtonProfileMode::automatic) {
        refreshActiveButtonProfile(*own, std::nullopt);
    }
    if (auto failure = trySave()) {
        buttonProfileSelections_[*own] = kept;
        reconcileActiveButtonProfiles();
        setFailureStatus("profile.status.save_failed", std::move(*failure));
        notifyChanged();
        return false;
    }
    setStatus("profile.status.default_updated");
    notifyChanged();
    return true;
}

bool FarvoxMacroController::selectButtonProfile(const core::Uuid& profileID,
                                                const std::optional<core::Uuid>& remote) {
    if (!accessEnabled_ || !isProfileOf(profileID, remote)) {
        return false;
    }
    ensureButtonProfiles(remote);
    const auto own = ownSelectionIndex(remote);
    if (!own) {
        return false;
    }
    const auto kept = buttonProfileSelections_[*own];
    // Picking a profile by hand also ends automatic mode; otherwise a change of application could
    // replace the choice. The manual ID and the active ID are set together so that they agree.
    buttonProfileSelections_[*own].mode = FarvoxButtonProfileMode::manual;
    buttonProfileSelections_[*own].manualProfileID = profileID;
    activeButtonProfileIDs_[selectionKey(remote)] = profileID;
    if (auto failure = trySave()) {
        buttonProfileSelections_[*own] = kept;
        reconcileActiveButtonProfiles();
        setFailureStatus("profile.status.save_failed", std::move(*failure));
        notifyChanged();
        return false;
    }
    // Runs after the save has succeeded, so a selection that was rolled back does not alter the
    // monitoring. It is needed because the mode may just have changed from automatic to manual.
    updateFrontmostApplicationMonitoring();
    setStatus("profile.status.selected");
    notifyChanged();
    return true;
}

bool FarvoxMacroController::setButtonProfileMode(FarvoxButtonProfileMode mode,
                                                 const std::optional<core::Uuid>& remote) {
    if (!accessEnabled_) {
        return false;
    }
    ensureButtonProfiles(remote);
    const auto own = ownSelectionIndex(remote);
    if (!own) {
        return false;
    }
    const auto kept = buttonProfileSelections_[*own];
    buttonProfileSelections_[*own].mode = mode;
    // Manual mode returns to the profile held in manualProfileID, whatever automatic mode had made
    // active. Automatic mode reads the frontmost application right away, so a matching rule can
    // apply without waiting for the next switch.
    if (mode == FarvoxButtonProfileMode::manual) {
        activeButtonProfileIDs_[selectionKey(remote)] =
            buttonProfileSelections_[*own].manualProfileID;
    } else {
        frontmostBundleIdentifier_ = monitor_.currentBundleIdentifier();
        refreshActiveButtonProfile(*own, frontmostBundleIdentifier_);
    }
    if (auto failure = trySave()) {
        buttonProfileSelections_[*own] = kept;
        reconcileActiveButtonProfiles();
        setFailureStatus("profile.status.save_failed", std::move(*failure));
        notifyChanged();
        return false;
    }
    updateFrontmostApplicationMonitoring();
    setStatus(mode == FarvoxButtonProfileMode::automatic ? "profile.status.automatic_enabled"
                                                         : "profile.status.manual_enabled");
    notifyChanged();
    return true;
}

bool FarvoxMacroController::setApplicationProfileRule(const std::string& bundleIdentifier,
                                                      const core::Uuid& buttonProfileID,
                                                      const std::optional<core::Uuid>& remote,
                                                      bool enabled) {
    if (!accessEnabled_ || !isProfileOf(buttonProfileID, remote)) {
        return false;
    }
    // The identifier is stored and compared in trimmed form. A blank one, or the application's
    // own, is refused without a status.
    const auto stripped = macro::text::trimmed(bundleIdentifier);
    if (stripped.empty() || stripped == kOwnBundleIdentifier) {
        return false;
    }
    const auto kept = applicationProfileRules_;
    // Earlier rules for this application and remote are dropped whichever profile they name, so
    // there is one answer per pair. Adding a rule for profile B moves the application away from
    // profile A, and calling with enabled false stops after the removal.
    std::erase_if(applicationProfileRules_, [&](const auto& rule) {
        return rule.remoteProfileID == remote && rule.bundleIdentifier == stripped;
    });
    if (enabled) {
        applicationProfileRules_.push_back(FarvoxApplicationProfileRule::make(
            core::Uuid::random(), remote, stripped, buttonProfileID, true));
    }
    // A new choice is needed just when automatic mode is on and the changed rule concerns the
    // application recorded as frontmost. A rule for another application has no bearing on the
    // current profile.
    const auto selection = buttonProfileSelection(remote);
    if (selection && selection->mode == FarvoxButtonProfileMode::automatic &&
        frontmostBundleIdentifier_ == stripped) {
        if (const auto own = ownSelectionIndex(remote)) {
            refreshActiveButtonProfile(*own, std::nullopt);
        }
    }
    if (auto failure = trySave()) {
        applicationProfileRules_ = kept;
        reconcileActiveButtonProfiles();
        setFailureStatus("profile.status.save_failed", std::move(*failure));
        notifyChanged();
        return false;
    }
    setStatus(enabled ? "profile.status.rule_added" : "profile.status.rule_removed");
    notifyChanged();
    return true;
}

std::optional<FarvoxButtonProfile> FarvoxMacroController::saveButtonProfileDraft(
    const FarvoxButtonProfileDraft& draft) {
    if (!accessEnabled_) {
        return std::nullopt;
    }
    const auto remote = draft.remoteProfileID;
    ensureButtonProfiles(remote);
    const auto own = ownSelectionIndex(remote);
    if (!own) {
        return std::nullopt;
    }
    const auto normalized = normalizedName(draft.name);
    // A blank name is accepted for a generated default name, because the text is then replaced by
    // "Default" below.
    if (!draft.usesGeneratedDefaultName && normalized.empty()) {
        setStatus("profile.status.name_required");
        notifyChanged();
        return std::nullopt;
    }
    const auto existing = std::find_if(buttonProfiles_.begin(), buttonProfiles_.end(),
                                       [&](const auto& profile) { return profile.id == draft.id; });
    // A draft cannot move a profile to another remote: an ID already used under a different one is
    // refused before anything is changed.
    if (existing != buttonProfiles_.end() && existing->remoteProfileID != remote) {
        return std::nullopt;
    }
    // Copies all four lists that this save can alter, including the active IDs, which the smaller
    // changes above work out again instead. Taking the copies leaves the existing iterator valid.
    const auto keptProfiles = buttonProfiles_;
    const auto keptSelections = buttonProfileSelections_;
    const auto keptRules = applicationProfileRules_;
    const auto keptActive = activeButtonProfileIDs_;
    const auto profile = FarvoxButtonProfile::make(
        draft.id, remote, draft.usesGeneratedDefaultName ? "Default" : normalized,
        draft.usesGeneratedDefaultName, draft.bindings, draft.source, draft.derivedFromPresetID);
    // existing must not be used after this step, since push_back can invalidate it. In that branch
    // it was the end position anyway.
    if (existing == buttonProfiles_.end()) {
        buttonProfiles_.push_back(profile);
    } else {
        *existing = profile;
    }
    // The draft carries the full list of applications for this profile. Clearing the old rules
    // first means that an application missing from the draft loses its rule.
    std::erase_if(applicationProfileRules_, [&](const auto& rule) {
        return rule.remoteProfileID == remote && rule.buttonProfileID == profile.id;
    });
    // The set is ordered by the texts as given, before they are stripped.
    for (const auto& identifier : draft.applicationBundleIdentifiers) {
        const auto stripped = macro::text::trimmed(identifier);
        if (stripped.empty() || stripped == kOwnBundleIdentifier) {
            continue;
        }
        // Takes the application away from any other profile of this remote. It also merges entries
        // that become equal once trimmed: "app" and " app" leave one rule, because the second
        // removes the one the first added.
        std::erase_if(applicationProfileRules_, [&](const auto& rule) {
            return rule.remoteProfileID == remote && rule.bundleIdentifier == stripped;
        });
        applicationProfileRules_.push_back(FarvoxApplicationProfileRule::make(
            core::Uuid::random(), remote, stripped, profile.id, true));
    }
    auto& selection = buttonProfileSelections_[*own];
    selection.mode = draft.mode;
    const auto key = selectionKey(remote);
    // In automatic mode the default is put in place first, and the refresh then gets the
    // application that is in front now. activateAfterSave counts in manual mode only, where it
    // sets the manual and the active ID together.
    if (draft.mode == FarvoxButtonProfileMode::automatic) {
        activeButtonProfileIDs_[key] = selection.defaultProfileID;
        refreshActiveButtonProfile(*own, monitor_.currentBundleIdentifier());
    } else if (draft.activateAfterSave) {
        selection.manualProfileID = profile.id;
        activeButtonProfileIDs_[key] = profile.id;
    }
    if (auto failure = trySave()) {
        buttonProfiles_ = keptProfiles;
        buttonProfileSelections_ = keptSelections;
        applicationProfileRules_ = keptRules;
        activeButtonProfileIDs_ = keptActive;
        // trySave had already rebuilt the bindings from the draft. With the active IDs restored
        // from their copy, a rebuild is enough and no reconciling is needed.
        rebuildBindingsFromActiveProfiles();
        setFailureStatus("profile.status.save_failed", std::move(*failure));
        notifyChanged();
        return std::nullopt;
    }
    updateFrontmostApplicationMonitoring();
    setStatus("profile.status.saved");
    notifyChanged();
    return profile;
}

void FarvoxMacroController::bind(const std::optional<macro::MacroDefinition>& macro,
                                 const std::optional<core::Uuid>& remote, FarvoxMacroButton button,
                                 FarvoxMacroTrigger trigger) {
    if (button == FarvoxMacroButton::tv) {
        return;
    }
    ensureButtonProfiles(remote);
    if (const auto id = activeButtonProfileID(remote)) {
        // Dereferencing gives a plain Uuid, which selects the overload for a profile ID instead of
        // calling this one again. The edit lands in whichever profile is active for the remote at
        // this moment.
        bind(macro, *id, button, trigger);
    }
}

void FarvoxMacroController::bind(const std::optional<macro::MacroDefinition>& macro,
                                 const core::Uuid& buttonProfileID, FarvoxMacroButton button,
                                 FarvoxMacroTrigger trigger) {
    // An empty macro leaves the binding empty, which the next overload takes as a request to clear
    // the slot. A macro is stored with its version, so the button stays on that version until
    // repointMacroBindings moves it.
    std::optional<FarvoxButtonProfileBinding> binding;
    if (macro) {
        binding = FarvoxButtonProfileBinding::macro({macro->macroID, macro->version});
    }
    bind(binding, buttonProfileID, button, trigger);
}

void FarvoxMacroController::bind(const std::optional<FarvoxButtonProfileBinding>& binding,
                                 const core::Uuid& buttonProfileID, FarvoxMacroButton button,
                                 FarvoxMacroTrigger trigger) {
    if (!accessEnabled_ || button == FarvoxMacroButton::tv) {
        return;
    }
    auto* profile = findProfile(buttonProfileID);
    if (!profile) {
        return;
    }
    const auto kept = *profile;
    const FarvoxButtonBindingKey slot{button, trigger};
    // A slot is one button with one trigger and holds at most one binding, so a new one replaces
    // the old. Erasing an empty slot does nothing, yet the save and the "removed" status still
    // follow.
    if (binding) {
        profile->bindings.insert_or_assign(slot, *binding);
    } else {
        profile->bindings.erase(slot);
    }
    if (auto failure = trySave()) {
        *findProfile(buttonProfileID) = kept;
        // The failed save had rebuilt the active bindings with the changed profile, so they are
        // rebuilt from the restored one.
        rebuildBindingsFromActiveProfiles();
        setFailureStatus("macro.status.binding_save_failed", std::move(*failure));
        notifyChanged();
        return;
    }
    setStatus(binding ? "profile.status.binding_saved" : "profile.status.binding_removed");
    notifyChanged();
}

bool FarvoxMacroController::applyBindingChanges(
    const std::unordered_map<FarvoxMacroBindingKey, bool, FarvoxMacroBindingKeyHash>& changes,
    const macro::MacroDefinition& macro) {
    if (!accessEnabled_) {
        return false;
    }
    // One copy covers the whole batch. All changes are made in memory and written with one save,
    // so a failed write takes back every binding change together.
    const auto kept = buttonProfiles_;
    for (const auto& [key, bound] : changes) {
        if (key.button == FarvoxMacroButton::tv) {
            continue;
        }
        // The profile is looked up again for each change after this call, so no pointer into
        // buttonProfiles_ is held while profiles may be added. A change whose remote has no active
        // profile is skipped and does not make the batch fail.
        ensureButtonProfiles(key.remoteProfileID);
        const auto id = activeButtonProfileID(key.remoteProfileID);
        auto* target = id ? findProfile(*id) : nullptr;
        if (!target) {
            continue;
        }
        const FarvoxButtonBindingKey slot{key.button, key.trigger};
        // Binding takes over the slot whatever it held. Unbinding clears it just when it refers to
        // this macro, in any version: if the slot has since been given to macro B, a false entry
        // for macro A leaves B in place. The reference is tested for null before it is read.
        if (bound) {
            target->bindings.insert_or_assign(
                slot, FarvoxButtonProfileBinding::macro({macro.macroID, macro.version}));
        } else if (const auto found = target->bindings.find(slot);
                   found != target->bindings.end() && found->second.macroReference() &&
                   found->second.macroReference()->macroID == macro.macroID) {
            target->bindings.erase(found);
        }
    }
    // A value from trySave means that the write failed.
    if (trySave()) {
        buttonProfiles_ = kept;
        rebuildBindingsFromActiveProfiles();
        setStatus("macro.status.binding_save_failed");
        notifyChanged();
        return false;
    }
    // Success is passed on through the return value and a notification; the status text keeps what
    // it had before.
    notifyChanged();
    return true;
}

}  // namespace farvox::macrofarvox
