/*
 * Drives a page that lists one remote's button profiles and edits one of them through a three-step
 * editor: switching, buttons, review. The controller holds the stored profiles, selections, macros
 * and shortcuts, while this model holds what the page shows: the selected profile, the current
 * step and a draft copy. Edits change the draft, and stored profiles stay as they are until the
 * save at the review step hands the draft to the controller. Changes flow back through the
 * controller's signals, which refresh the selection, and notify() announces new state to the page.
 * An open draft freezes the selection, so the editor must drop its draft before the selection can
 * be synchronised again.
 */
#include "ParlivoMacroFarvox/ButtonProfilePageModel.h"

#include <algorithm>
#include <fstream>

#include "ParlivoMacroFarvox/MacroFailure.h"
#include "ParlivoMacroFarvox/MacroStrings.h"
#include "app/foundation/LocalizationStore.h"
#include "macro-platform/MacroText.h"
#include "platform/core/RawValueTable.h"
#include "platform/core/Text.h"

namespace farvox::macrofarvox {

namespace {

using Step = FarvoxButtonProfileEditorStep;

std::string number(std::size_t value) {
    return std::to_string(value);
}

// Whether the binding asks the host for the action with this id.
bool isHostBinding(const std::optional<FarvoxButtonProfileBinding>& binding, std::string_view id) {
    // An unset binding, or one that holds a macro or a shortcut, gives a null pointer here and so
    // answers false.
    const auto* reference =
        binding ? std::get_if<FarvoxHostActionReference>(&binding->value) : nullptr;
    return reference && reference->id == id;
}

// Whether the file is a desktop entry we can read: its name ends in ".desktop" and it holds the
// entry's group within its first 64 KiB.
bool isReadableDesktopEntry(const std::filesystem::path& file) {
    // The error_code overload keeps a missing or inaccessible path from throwing, so it simply
    // counts as not readable.
    std::error_code error;
    if (file.extension() != ".desktop" || !std::filesystem::is_regular_file(file, error)) {
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    std::string head(64 * 1024, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than the buffer ends the read early and sets the stream's fail bit, but
    // gcount still tells how many bytes arrived. Cutting the string to that count keeps the zero
    // padding out of the search. A 300-byte entry leaves head 300 bytes long.
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head.find("[Desktop Entry]") != std::string::npos;
}

}  // namespace

// Checks the number before the cast, so an out-of-range value does not become a step that the
// switches in this model have no case for. 0, 1 and 2 convert; -1 and 3 give nullopt.
std::optional<FarvoxButtonProfileEditorStep> editorStepFromRawValue(int rawValue) {
    if (rawValue < 0 || rawValue > 2) {
        return std::nullopt;
    }
    return static_cast<FarvoxButtonProfileEditorStep>(rawValue);
}

// Keeps the controller, applications and aliases for later calls and takes the profile list as it
// stands now as the baseline that controllerChanged compares against. Both signal handlers capture
// this, so the model must stay at one address while it is subscribed.
ButtonProfilePageModel::ButtonProfilePageModel(Inputs inputs)
    : controller_(inputs.controller),
      remote_(inputs.selectedRemoteProfileID),
      hostSections_(std::move(inputs.hostActionSections)),
      onActivity_(std::move(inputs.onBindingEditorActivityChanged)),
      applications_(inputs.applications),
      aliases_(inputs.aliases),
      locale_(std::move(inputs.localeIdentifier)),
      seenProfiles_(controller_.buttonProfiles()) {
    controllerSubscription_ = controller_.changed.connect([this] { controllerChanged(); });
    pressSubscription_ = controller_.buttonInteractionNoted.connect(
        [this](FarvoxMacroButton b) { physicalPress(b); });
}

// A shortcut save may finish after the page is gone. Its callback shares this flag and checks it
// before it touches the model, so the flag has to be cleared here.
ButtonProfilePageModel::~ButtonProfilePageModel() {
    *alive_ = false;
}

// Texts are looked up with the locale at the moment they are asked for, so a notification is
// enough to have them read again in the new language.
void ButtonProfilePageModel::setLocaleIdentifier(std::string localeIdentifier) {
    locale_ = std::move(localeIdentifier);
    notify();
}

std::string ButtonProfilePageModel::text(std::string_view key) const {
    return macroLocalizedString(key, locale_);
}

// MARK: hooks

void ButtonProfilePageModel::appear() {
    // The profiles are prepared before the selection is synchronised, because the synchronisation
    // picks from the controller's list and its active profile.
    controller_.prepareButtonProfiles(remote_);
    controller_.refreshFrontmostApplicationSnapshot();
    syncSelectedProfile();
    ensureValidActionSection();
    reportBindingEditorActivity();
    notify();
}

void ButtonProfilePageModel::disappear() {
    // Reports false whatever the editor's state is, since a hidden page cannot be editing a
    // binding. The draft stays, and appear() reports the real state again.
    if (onActivity_) {
        onActivity_(false);
    }
}

void ButtonProfilePageModel::controllerChanged() {
    // The profile list compared by value: any change of any remote's profiles.
    if (controller_.buttonProfiles() != seenProfiles_) {
        seenProfiles_ = controller_.buttonProfiles();
        // The selected profile may have been deleted or moved elsewhere, so the selection is
        // checked again. Other controller changes, such as a new active profile, skip this and
        // only notify.
        syncSelectedProfile();
    }
    notify();
}

// Lets the user pick a button in the editor by pressing it on the remote. Presses are ignored
// outside the buttons step, where a changed selection would not be expected, and a repeated press
// of the selected button causes no notification.
void ButtonProfilePageModel::physicalPress(FarvoxMacroButton button) {
    if (draft_ && editorStep_ == Step::buttons && selectedButton_ != button) {
        selectedButton_ = button;
        notify();
    }
}

// Changes the step and reports the binding editor's activity, but leaves notify() to the caller,
// because callers here change more state before the page should redraw. Setting the current step
// again does nothing.
void ButtonProfilePageModel::setEditorStep(Step step) {
    if (step == editorStep_) {
        return;
    }
    editorStep_ = step;
    if (step != Step::buttons) {
        // Recording belongs to the buttons step. Left on, it would still count as running when the
        // user returns, and canAdvance would hold the editor at that step.
        isCapturingShortcut_ = false;
    }
    reportBindingEditorActivity();
}

// Replaces the draft and reports activity only when a draft appears or disappears. Swapping one
// draft for another leaves the answer of isBindingEditorActive unchanged. The caller must notify.
void ButtonProfilePageModel::setDraftPresence(std::optional<FarvoxButtonProfileDraft> draft) {
    const bool was = draft_.has_value();
    draft_ = std::move(draft);
    if (was != draft_.has_value()) {
        reportBindingEditorActivity();
    }
}

// True while a draft is open at the buttons step, the state in which the activity callback gets
// true. Both setDraftPresence and setEditorStep can change the answer, so both report it.
bool ButtonProfilePageModel::isBindingEditorActive() const {
    return draft_.has_value() && editorStep_ == Step::buttons;
}

void ButtonProfilePageModel::reportBindingEditorActivity() {
    if (onActivity_) {
        onActivity_(isBindingEditorActive());
    }
}

void ButtonProfilePageModel::resetEditorSelection() {
    // A new session number marks a new opening of the editor. A shortcut save started in an
    // earlier opening compares its stored number with this one and then leaves the new draft
    // alone.
    ++editorSession_;
    setEditorStep(Step::switching);
    // The starting button must be one that can be bound, so it must not be the reserved tv button,
    // whose bindings setCurrentBinding refuses.
    selectedButton_ = FarvoxMacroButton::menu;
    selectedTrigger_ = FarvoxMacroTrigger::singleClick;
    actionSearchText_.clear();
    ensureValidActionSection();
}

// MARK: library

std::vector<FarvoxButtonProfile> ButtonProfilePageModel::listedProfiles() const {
    return controller_.buttonProfiles(remote_);
}

std::optional<FarvoxButtonProfile> ButtonProfilePageModel::activeProfile() const {
    return controller_.activeButtonProfile(remote_);
}

// Looks the selected id up in the list as it is now, so an id whose profile has since been removed
// gives nullopt rather than an outdated copy.
std::optional<FarvoxButtonProfile> ButtonProfilePageModel::selectedProfile() const {
    if (!selectedProfileID_) {
        return std::nullopt;
    }
    for (auto& profile : listedProfiles()) {
        if (profile.id == *selectedProfileID_) {
            return profile;
        }
    }
    return std::nullopt;
}

// A generated default name is looked up in the page's language each time, so it follows a language
// change; the stored name is used only for profiles without that flag.
std::string ButtonProfilePageModel::displayName(const FarvoxButtonProfile& profile) const {
    return profile.usesGeneratedDefaultName ? text("profile.default_name") : profile.name;
}

std::string ButtonProfilePageModel::profileSummary(const FarvoxButtonProfile& profile) const {
    return foundation::formatLocalized(
        text("profile.summary"),
        {number(profile.bindings.size()),
         number(controller_.applicationBundleIdentifiers(profile.id, remote_).size())});
}

ButtonProfilePageModel::Badges ButtonProfilePageModel::badges(
    const FarvoxButtonProfile& profile) const {
    const auto active = activeProfile();
    // The badges are independent of each other. A profile can be selected on the page without
    // being the active one, and comparing an unset selection with an id gives false.
    return Badges{selectedProfileID_ == profile.id, active && active->id == profile.id,
                  controller_.isDefaultButtonProfile(profile.id, remote_)};
}

void ButtonProfilePageModel::selectProfile(const core::Uuid& profileID) {
    selectedProfileID_ = profileID;
    notify();
}

// Keeps the selection on a profile that still exists for this remote. The order of choice is the
// present selection, then the active profile, then the first listed one, then none.
void ButtonProfilePageModel::syncSelectedProfile() {
    // While a draft is open the selection stays put, even if the controller's list changes under
    // it. closeEditor drops the draft first and then calls this to catch up.
    if (draft_) {
        return;
    }
    const auto listed = listedProfiles();
    if (selectedProfileID_ && std::any_of(listed.begin(), listed.end(), [&](const auto& profile) {
            return profile.id == *selectedProfileID_;
        })) {
        return;
    }
    if (const auto active = activeProfile()) {
        selectedProfileID_ = active->id;
    } else if (!listed.empty()) {
        selectedProfileID_ = listed.front().id;
    } else {
        selectedProfileID_.reset();
    }
    notify();
}

// Opens the editor on an empty draft with a fresh id. Nothing is stored until the save. The name
// starts empty and is not marked as generated, so canAdvance refuses to leave the first step until
// a name is typed.
void ButtonProfilePageModel::createProfile() {
    FarvoxButtonProfileDraft draft;
    draft.id = core::Uuid::random();
    draft.remoteProfileID = remote_;
    draft.bindings = FarvoxButtonProfile::sanitizedBindings({});
    draft.activateAfterSave = true;
    setDraftPresence(std::move(draft));
    // An unset id marks the draft as a new profile, and editorTitle picks its wording from that.
    editingProfileID_.reset();
    resetEditorSelection();
    notify();
}

void ButtonProfilePageModel::duplicateSelectedProfile() {
    const auto selected = selectedProfile();
    if (!selected) {
        return;
    }
    // The copy takes the bindings and a name derived from the shown one. Mode, application rules
    // and preset origin keep the draft's defaults, so the copy starts as a local, manual profile
    // without applications, even if the source had some.
    FarvoxButtonProfileDraft draft;
    draft.id = core::Uuid::random();
    draft.remoteProfileID = remote_;
    draft.name = foundation::formatLocalized(text("profile.copy_name"), {displayName(*selected)});
    draft.bindings = FarvoxButtonProfile::sanitizedBindings(selected->bindings);
    draft.activateAfterSave = true;
    setDraftPresence(std::move(draft));
    editingProfileID_.reset();
    resetEditorSelection();
    notify();
}

// The default profile and the last remaining one must stay. With two profiles listed, the one that
// is not the default can be deleted, and after that no deletion is offered.
bool ButtonProfilePageModel::canDeleteSelectedProfile() const {
    const auto selected = selectedProfile();
    return selected && listedProfiles().size() >= 2 &&
           !controller_.isDefaultButtonProfile(selected->id, remote_);
}

void ButtonProfilePageModel::deleteSelectedProfile() {
    // The controller decides whether the deletion happens. On a refusal the selection must stay as
    // it is, so the fallback below runs only after a success.
    if (!selectedProfileID_ || !controller_.deleteButtonProfile(*selectedProfileID_, remote_)) {
        return;
    }
    if (const auto active = activeProfile()) {
        selectedProfileID_ = active->id;
    } else if (const auto listed = listedProfiles(); !listed.empty()) {
        selectedProfileID_ = listed.front().id;
    } else {
        selectedProfileID_.reset();
    }
    notify();
}

// Copies a stored profile into a draft under the same id, so saving addresses the existing profile
// rather than a new one. Mode and applications are not part of the profile and are gathered from
// the controller for this remote.
void ButtonProfilePageModel::editProfile(const FarvoxButtonProfile& profile) {
    FarvoxButtonProfileDraft draft;
    draft.id = profile.id;
    draft.remoteProfileID = profile.remoteProfileID;
    // The name field gets the shown, localized name, while the generated flag is carried over. If
    // the user does not touch the name, the profile keeps following the language; setDraftName
    // clears the flag.
    draft.name = displayName(profile);
    draft.usesGeneratedDefaultName = profile.usesGeneratedDefaultName;
    draft.bindings = FarvoxButtonProfile::sanitizedBindings(profile.bindings);
    draft.source = profile.source;
    draft.derivedFromPresetID = profile.derivedFromPresetID;
    const auto selection = controller_.buttonProfileSelection(remote_);
    // A remote without a stored selection counts as manual, the same fallback that the overview
    // uses.
    draft.mode = selection ? selection->mode : FarvoxButtonProfileMode::manual;
    for (auto& identifier : controller_.applicationBundleIdentifiers(profile.id, remote_)) {
        draft.applicationBundleIdentifiers.insert(std::move(identifier));
    }
    const auto active = activeProfile();
    // Editing the active profile keeps it active by default, while editing another one does not
    // switch to it unless the user asks for that.
    draft.activateAfterSave = active && active->id == profile.id;
    setDraftPresence(std::move(draft));
    editingProfileID_ = profile.id;
    resetEditorSelection();
    notify();
}

// MARK: overview

ButtonProfilePageModel::Overview ButtonProfilePageModel::overview(
    const FarvoxButtonProfile& profile) const {
    Overview out;
    const auto selection = controller_.buttonProfileSelection(remote_);
    out.mode = selection ? selection->mode : FarvoxButtonProfileMode::manual;
    out.applications = controller_.applicationBundleIdentifiers(profile.id, remote_);
    out.isDefault = controller_.isDefaultButtonProfile(profile.id, remote_);
    const auto active = activeProfile();
    out.isActive = active && active->id == profile.id;
    out.bindingCount = profile.bindings.size();
    const bool automatic = out.mode == FarvoxButtonProfileMode::automatic;
    const bool hasApplications = !out.applications.empty();
    // The mode belongs to the remote and the applications to the profile, so the two are combined.
    // Manual mode with applications means the rules exist but are paused. Automatic mode without
    // applications is the fallback for the default profile and reads as manual for another one.
    if (!automatic && hasApplications) {
        out.state = SwitchingState::paused;
    } else if (automatic && hasApplications) {
        out.state = SwitchingState::automatic;
    } else if (automatic && out.isDefault) {
        out.state = SwitchingState::defaultFallback;
    } else {
        out.state = SwitchingState::manual;
    }
    // The hint about missing applications is left out for the default profile in automatic mode,
    // which needs no rules. With no applications, a profile that is not the default shows the hint
    // in either mode.
    out.showsNoApplications = !hasApplications && !(automatic && out.isDefault);
    return out;
}

void ButtonProfilePageModel::setDefaultProfile(const FarvoxButtonProfile& profile) {
    controller_.setDefaultButtonProfile(profile.id, remote_);
    notify();
}

void ButtonProfilePageModel::useProfile(const FarvoxButtonProfile& profile) {
    controller_.selectButtonProfile(profile.id, remote_);
    notify();
}

void ButtonProfilePageModel::enableAutomaticSwitching() {
    controller_.setButtonProfileMode(FarvoxButtonProfileMode::automatic, remote_);
    notify();
}

// MARK: labels and applications

std::string ButtonProfilePageModel::buttonTitle(FarvoxMacroButton button,
                                                std::string_view localeIdentifier) {
    using B = FarvoxMacroButton;
    // These two titles are the same in every language and bypass the string table. Other buttons
    // build their key from the stored raw value, so a changed raw value also needs a changed
    // string key.
    switch (button) {
        case B::ok:
            return "OK";
        case B::tv:
            return "TV";
        default:
            return macroLocalizedString("remote.button." + std::string(core::rawValue(button)),
                                        localeIdentifier);
    }
}

std::string ButtonProfilePageModel::buttonTitle(FarvoxMacroButton button) const {
    return buttonTitle(button, locale_);
}

std::string ButtonProfilePageModel::triggerTitle(FarvoxMacroTrigger trigger) const {
    switch (trigger) {
        case FarvoxMacroTrigger::singleClick:
            return text("macro.trigger.single");
        case FarvoxMacroTrigger::doubleClick:
            return text("macro.trigger.double");
        case FarvoxMacroTrigger::longPress:
            return text("macro.trigger.long");
    }
    // Reached only if the value is not one of the named triggers; the switch has no default.
    return {};
}

// Bindings hold references, so the label is resolved when it is shown and a renamed macro appears
// under its new name. A macro that no longer exists falls back to its id, a missing shortcut to a
// fixed text, and a host action carries its own display name.
std::string ButtonProfilePageModel::bindingLabel(const FarvoxButtonProfileBinding& binding) const {
    if (const auto* reference = binding.macroReference()) {
        for (const auto& macro : controller_.macros()) {
            if (macro.macroID == reference->macroID) {
                return macro.name;
            }
        }
        return reference->macroID;
    }
    if (const auto* host = std::get_if<FarvoxHostActionReference>(&binding.value)) {
        return host->displayName;
    }
    const auto& key = std::get<FarvoxShortcutBinding>(binding.value).profileKey;
    for (const auto& shortcut : controller_.shortcuts()) {
        if (shortcut.id == key) {
            return recordedShortcutLabel(shortcut, locale_);
        }
    }
    return text("profile.shortcut.unavailable");
}

std::string ButtonProfilePageModel::bindingKeyTitle(const FarvoxButtonBindingKey& key) const {
    return buttonTitle(key.button) + " \u00B7 " + triggerTitle(key.trigger);
}

// Several press kinds of one button collapse into one entry. Bindings for a single and a long
// press on the same button highlight it once.
std::set<FarvoxMacroButton> ButtonProfilePageModel::highlightedButtons(
    const FarvoxButtonBindings& bindings) {
    std::set<FarvoxMacroButton> out;
    for (const auto& [key, binding] : bindings) {
        out.insert(key.button);
    }
    return out;
}

std::vector<std::pair<FarvoxButtonBindingKey, FarvoxButtonProfileBinding>>
ButtonProfilePageModel::sortedBindings(const FarvoxButtonBindings& bindings) {
    std::vector<std::pair<FarvoxButtonBindingKey, FarvoxButtonProfileBinding>> out(bindings.begin(),
                                                                                   bindings.end());
    // The map orders its keys by enum value. This list is ordered by the raw text of the button
    // and then of the trigger, so reordering the enums does not move rows.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        const auto buttonA = core::rawValue(a.first.button);
        const auto buttonB = core::rawValue(b.first.button);
        // Compares the trigger only for equal buttons, which gives the strict ordering that
        // std::sort requires.
        if (buttonA != buttonB) {
            return buttonA < buttonB;
        }
        return core::rawValue(a.first.trigger) < core::rawValue(b.first.trigger);
    });
    return out;
}

const std::set<FarvoxMacroButton>& ButtonProfilePageModel::reservedButtons() {
    static const std::set<FarvoxMacroButton> reserved{FarvoxMacroButton::tv};
    return reserved;
}

// Rules store a bundle identifier while the system knows desktop ids, so the alias table
// translates before the check.
bool ButtonProfilePageModel::isApplicationInstalled(const std::string& bundleIdentifier) const {
    return aliases_.installedDesktopId(bundleIdentifier, applications_).has_value();
}

std::string ButtonProfilePageModel::applicationDisplayName(
    const std::string& bundleIdentifier) const {
    // Preset names win over the installed entry's name, so a preset application has a name here
    // even when it is not installed.
    for (const auto& preset : presetApplications()) {
        if (preset.bundleIdentifier == bundleIdentifier) {
            return std::string(preset.displayName);
        }
    }
    const auto desktopId = aliases_.installedDesktopId(bundleIdentifier, applications_);
    const auto installed =
        desktopId ? applications_.installedApplication(*desktopId) : std::nullopt;
    if (!installed) {
        return text("profile.application.unavailable");
    }
    return installed->name;
}

// Offers the preset applications that are installed here. The program's own identifier is left
// out, as it is in chooseOtherApplication, so no rule is offered for the program itself.
std::vector<FarvoxPresetApplication> ButtonProfilePageModel::ruleCatalogue() const {
    std::vector<FarvoxPresetApplication> out;
    for (const auto& preset : presetApplications()) {
        if (preset.bundleIdentifier != kOwnBundleIdentifier &&
            isApplicationInstalled(std::string(preset.bundleIdentifier))) {
            out.push_back(preset);
        }
    }
    return out;
}

// Adds an application picked as a desktop file to the draft. False means that the file was
// refused, no draft is open, or the application was already in the set.
bool ButtonProfilePageModel::chooseOtherApplication(const std::filesystem::path& desktopFile) {
    if (!isReadableDesktopEntry(desktopFile)) {
        return false;
    }
    // The desktop id is the file name without its extension, so "org.example.app.desktop" gives
    // "org.example.app". The alias table then turns it into the identifier that the rules use.
    const auto desktopId = desktopFile.stem().string();
    const auto identifier = aliases_.identifierForDesktopId(desktopId);
    const auto own = applications_.ownApplication().identity;
    // The program can show up under its bundle identifier, under the same text as a desktop id, or
    // under the identity it has on this system, so all three are compared.
    if (identifier == kOwnBundleIdentifier || desktopId == kOwnBundleIdentifier ||
        (own && desktopId == *own) || !draft_) {
        return false;
    }
    const bool inserted = draft_->applicationBundleIdentifiers.insert(identifier).second;
    notify();
    return inserted;
}

// MARK: editor frame and switching step

std::string ButtonProfilePageModel::editorTitle() const {
    return text(editingProfileID_ ? "profile.editor.edit_title" : "profile.editor.create_title");
}

std::string ButtonProfilePageModel::stepCountText() const {
    return foundation::formatLocalized(
        text("profile.editor.step_count"),
        {number(static_cast<std::size_t>(editorStep_) + 1), number(stepCount)});
}

std::string ButtonProfilePageModel::nameCounterText() const {
    // Counts user-perceived characters, the same unit that setDraftName cuts by. An accented
    // letter made of two code points counts as one.
    const auto count = draft_ ? core::graphemeCount(draft_->name) : 0;
    return foundation::formatLocalized(text("profile.editor.name_limit"),
                                       {number(count), number(nameLimit)});
}

std::string ButtonProfilePageModel::draftName() const {
    return draft_ ? draft_->name : "";
}

void ButtonProfilePageModel::setDraftName(const std::string& name) {
    if (!draft_) {
        return;
    }
    draft_->name = core::truncateGraphemes(name, nameLimit);
    // Any edit makes the name the user's own. Were the flag kept, displayName would go on showing
    // the generated text instead of what was typed.
    draft_->usesGeneratedDefaultName = false;
    notify();
}

bool ButtonProfilePageModel::draftActivatesAfterSave() const {
    return draft_ ? draft_->activateAfterSave : true;
}

void ButtonProfilePageModel::setDraftActivatesAfterSave(bool value) {
    if (draft_) {
        draft_->activateAfterSave = value;
        notify();
    }
}

void ButtonProfilePageModel::selectSwitchingMode(FarvoxButtonProfileMode mode) {
    if (draft_) {
        // Changes the draft alone. The remote's real mode stays as it is until the draft is saved.
        draft_->mode = mode;
        notify();
    }
}

bool ButtonProfilePageModel::isApplicationSelected(const std::string& bundleIdentifier) const {
    return draft_ && draft_->applicationBundleIdentifiers.contains(bundleIdentifier);
}

// isSelected is the state before the toggle, so true removes the application and false adds it.
// Repeating a call with the same value does no harm, because the set ignores it.
void ButtonProfilePageModel::toggleApplication(const std::string& bundleIdentifier,
                                               bool isSelected) {
    if (!draft_) {
        return;
    }
    if (isSelected) {
        draft_->applicationBundleIdentifiers.erase(bundleIdentifier);
    } else {
        draft_->applicationBundleIdentifiers.insert(bundleIdentifier);
    }
    notify();
}

// MARK: buttons step

std::size_t ButtonProfilePageModel::configuredCount() const {
    // Counts pairs of button and press kind, not buttons: one button with a single and a double
    // press bound counts as two.
    return draft_ ? draft_->bindings.size() : 0;
}

void ButtonProfilePageModel::selectButton(FarvoxMacroButton button) {
    selectedButton_ = button;
    notify();
}

// MARK: binding panel

void ButtonProfilePageModel::setSelectedTrigger(FarvoxMacroTrigger trigger) {
    selectedTrigger_ = trigger;
    notify();
}

void ButtonProfilePageModel::setActionSearchText(std::string text) {
    actionSearchText_ = std::move(text);
    notify();
}

// Looks up the selected button together with the selected press kind. No draft and no binding for
// that pair both give nullopt, which the panel shows as unassigned.
std::optional<FarvoxButtonProfileBinding> ButtonProfilePageModel::currentBinding() const {
    if (!draft_) {
        return std::nullopt;
    }
    const auto found = draft_->bindings.find({selectedButton_, selectedTrigger_});
    if (found == draft_->bindings.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::string ButtonProfilePageModel::currentBindingTitle() const {
    const auto binding = currentBinding();
    return binding ? bindingLabel(*binding) : text("profile.binding.unassigned");
}

void ButtonProfilePageModel::setCurrentBinding(
    const std::optional<FarvoxButtonProfileBinding>& binding) {
    // The tv button is reserved and can be selected but not bound. Refusing it here keeps the
    // draft consistent with sanitizedBindings, which drops the button's entries.
    if (selectedButton_ == FarvoxMacroButton::tv || !draft_) {
        return;
    }
    const FarvoxButtonBindingKey key{selectedButton_, selectedTrigger_};
    if (binding) {
        draft_->bindings[key] = *binding;
    } else {
        // Clearing removes the entry instead of storing an empty one, so the counts and the
        // highlighted buttons stay right without further checks.
        draft_->bindings.erase(key);
    }
    notify();
}

// Builds the section list anew: shortcuts first, then the host's sections, then macros. The first
// and the last carry no actions because their contents come from the controller.
std::vector<FarvoxHostActionSection> ButtonProfilePageModel::actionSections() const {
    std::vector<FarvoxHostActionSection> out;
    out.push_back({shortcutActionSectionID, text("profile.shortcut.section"), {}});
    for (const auto& section : hostSections_) {
        FarvoxHostActionSection listed{section.id, section.title, {}};
        for (const auto& action : section.actions) {
            // The action that disables a button has its own switch in the panel, so it is not
            // listed. A host section that held nothing else becomes empty and is left out.
            if (action.reference.id != disabledHostActionID) {
                listed.actions.push_back(action);
            }
        }
        if (!listed.actions.empty()) {
            out.push_back(std::move(listed));
        }
    }
    out.push_back({macroActionSectionID, text("macro.page.title"), {}});
    return out;
}

// Falls back to the shortcut section when the chosen one is unset or no longer listed. That
// section is present in every list, so the fallback is a valid choice. The caller notifies.
void ButtonProfilePageModel::ensureValidActionSection() {
    if (selectedActionSectionID_) {
        for (const auto& section : actionSections()) {
            if (section.id == *selectedActionSectionID_) {
                return;
            }
        }
    }
    selectedActionSectionID_ = shortcutActionSectionID;
}

void ButtonProfilePageModel::selectActionSection(const std::string& sectionID) {
    // Recording happens in the shortcut section, so choosing another section ends it.
    if (sectionID != shortcutActionSectionID) {
        isCapturingShortcut_ = false;
    }
    selectedActionSectionID_ = sectionID;
    notify();
}

bool ButtonProfilePageModel::isSelectedHostSection(const std::string& sectionID) const {
    return selectedActionSectionID_ == sectionID && sectionID != shortcutActionSectionID &&
           sectionID != macroActionSectionID;
}

// An empty search text matches every action. Otherwise a folded match in the display name or, if
// there is one, in the detail is enough.
bool ButtonProfilePageModel::hostActionMatchesSearch(
    const FarvoxHostActionDescriptor& descriptor) const {
    if (actionSearchText_.empty()) {
        return true;
    }
    return core::containsFolded(descriptor.reference.displayName, actionSearchText_) ||
           (descriptor.detail && core::containsFolded(*descriptor.detail, actionSearchText_));
}

bool ButtonProfilePageModel::macroMatchesSearch(const macro::MacroDefinition& macro) const {
    if (actionSearchText_.empty()) {
        return true;
    }
    // The id is searched as well as the name, so a macro can be found by the id that bindingLabel
    // shows when a name is missing.
    return core::containsFolded(macro.name, actionSearchText_) ||
           core::containsFolded(macro.macroID, actionSearchText_);
}

bool ButtonProfilePageModel::disableSwitchValue() const {
    return isHostBinding(currentBinding(), disabledHostActionID);
}

void ButtonProfilePageModel::setDisableSwitch(bool on) {
    if (on) {
        // The binding needs the host's full reference, with its payload, so it is taken from the
        // host's catalogue instead of being built from the id. The search uses the unfiltered
        // sections, because actionSections leaves this action out.
        for (const auto& section : hostSections_) {
            for (const auto& action : section.actions) {
                if (action.reference.id == disabledHostActionID) {
                    setCurrentBinding(FarvoxButtonProfileBinding::host(action.reference));
                    return;
                }
            }
        }
    }
    // Turning the switch off removes the binding only if it is the disabling action. A macro or
    // shortcut bound to the same key survives.
    if (disableSwitchValue()) {
        setCurrentBinding(std::nullopt);
    }
}

std::string ButtonProfilePageModel::macroStepCountText(std::size_t count) const {
    return foundation::formatLocalized(
        text(count == 1 ? "macro.step.count.one" : "macro.step.count.other"), {number(count)});
}

ButtonProfilePageModel::SectionContent ButtonProfilePageModel::sectionContent() const {
    if (selectedActionSectionID_ == shortcutActionSectionID) {
        return SectionContent::shortcuts;
    }
    if (selectedActionSectionID_ == macroActionSectionID) {
        return SectionContent::macros;
    }
    // The id may name a host section that is not listed, for example because filtering left it
    // empty. Only a listed section counts as host actions; otherwise the panel reports that there
    // are no actions.
    for (const auto& section : actionSections()) {
        if (isSelectedHostSection(section.id)) {
            return SectionContent::hostActions;
        }
    }
    return SectionContent::noActions;
}

std::vector<FarvoxHostActionDescriptor> ButtonProfilePageModel::filteredHostActions() const {
    std::vector<FarvoxHostActionDescriptor> out;
    for (const auto& section : actionSections()) {
        if (!isSelectedHostSection(section.id)) {
            continue;
        }
        for (const auto& action : section.actions) {
            if (hostActionMatchesSearch(action)) {
                out.push_back(action);
            }
        }
        // At most one section is selected, so the remaining ones need no look.
        break;
    }
    return out;
}

std::vector<macro::MacroDefinition> ButtonProfilePageModel::filteredMacros() const {
    std::vector<macro::MacroDefinition> out;
    for (const auto& macro : controller_.macros()) {
        if (macroMatchesSearch(macro)) {
            out.push_back(macro);
        }
    }
    return out;
}

bool ButtonProfilePageModel::isChosen(const FarvoxHostActionDescriptor& descriptor) const {
    return isHostBinding(currentBinding(), descriptor.reference.id);
}

bool ButtonProfilePageModel::isChosen(const macro::MacroDefinition& macro) const {
    const auto binding = currentBinding();
    const auto* reference = binding ? binding->macroReference() : nullptr;
    // Compares the macro's id alone, so a binding made to another version of the macro still marks
    // it as chosen.
    return reference && reference->macroID == macro.macroID;
}

bool ButtonProfilePageModel::isChosen(const macro::RecordedKeyboardShortcut& shortcut) const {
    const auto binding = currentBinding();
    const auto* key = binding ? std::get_if<FarvoxShortcutBinding>(&binding->value) : nullptr;
    return key && key->profileKey == shortcut.id;
}

// MARK: shortcut recording

void ButtonProfilePageModel::startShortcutRecording() {
    // A status left from an earlier recording would otherwise stand beside the new one.
    shortcutCaptureStatusKey_.reset();
    isCapturingShortcut_ = true;
    notify();
}

void ButtonProfilePageModel::cancelShortcutRecording() {
    isCapturingShortcut_ = false;
    shortcutCaptureStatusKey_.reset();
    notify();
}

// Stores a recorded shortcut under a new random id and, when the save reports success, binds it in
// the draft. The default name carries the next number: with four stored shortcuts the new one is
// named with 5.
void ButtonProfilePageModel::handleCapturedShortcut(const FarvoxKeyboardShortcut& shortcut) {
    const auto id = "shortcut." + core::Uuid::random().toLowerString();
    const auto name = foundation::formatLocalized(text("profile.shortcut.default_name"),
                                                  {number(controller_.shortcuts().size() + 1)});
    // Recording ends before the save starts, so canAdvance no longer blocks on it while the save
    // is pending.
    isCapturingShortcut_ = false;
    notify();
    // The shortcut belongs to the draft, button and press kind of this moment: a save that ends
    // after the editor closed, or after another opening, stores it without binding it anywhere.
    const auto session = editorSession_;
    // The key is copied because the user may select another button or press kind before the save
    // answers. The callback therefore writes to the draft directly instead of using
    // setCurrentBinding, which would take the selection of that later moment.
    const FarvoxButtonBindingKey key{selectedButton_, selectedTrigger_};
    const bool bindable = draft_.has_value();
    controller_.saveShortcut(id, name, shortcut,
                             [this, alive = alive_, session, key,
                              bindable](std::optional<macro::RecordedKeyboardShortcut> stored) {
                                 // This check must come first: after the destructor has run,
                                 // reading any member through this would be invalid. The flag
                                 // lives on because the callback holds a share of it.
                                 if (!*alive) {
                                     return;
                                 }
                                 if (!stored) {
                                     shortcutCaptureStatusKey_ = "profile.shortcut.save_failed";
                                     notify();
                                     return;
                                 }
                                 // All conditions must hold: a draft was open at the capture, one
                                 // is open now, and it belongs to the same opening. The tv check
                                 // repeats the rule of setCurrentBinding, which this path goes
                                 // round. The shortcut stays stored even when it is not bound.
                                 if (bindable && draft_ && editorSession_ == session &&
                                     key.button != FarvoxMacroButton::tv) {
                                     draft_->bindings[key] =
                                         FarvoxButtonProfileBinding::shortcut(stored->id);
                                 }
                                 shortcutCaptureStatusKey_ = "profile.shortcut.saved";
                                 notify();
                             });
}

void ButtonProfilePageModel::handleShortcutCaptureFailure(
    FarvoxShortcutCaptureStartFailure failure) {
    // The status is kept as a string key rather than finished text, so it can be shown in the
    // page's current language.
    shortcutCaptureStatusKey_ =
        failure == FarvoxShortcutCaptureStartFailure::accessibilityPermissionRequired
            ? "macro.shortcut.capture_permission"
            : "macro.shortcut.capture_unavailable";
    isCapturingShortcut_ = false;
    notify();
}

// MARK: navigation and saving

bool ButtonProfilePageModel::canAdvance() const {
    if (!draft_) {
        return false;
    }
    switch (editorStep_) {
        case Step::switching:
            // A name of nothing but white space counts as empty. A generated name passes without
            // this check, because its shown text comes from the string table.
            if (!draft_->usesGeneratedDefaultName && macro::text::trimmed(draft_->name).empty()) {
                return false;
            }
            // Automatic mode needs something that can activate the profile: an application, or the
            // role of default profile. A new draft in automatic mode without applications
            // therefore cannot advance, while the default profile can.
            if (draft_->mode == FarvoxButtonProfileMode::manual ||
                !draft_->applicationBundleIdentifiers.empty()) {
                return true;
            }
            return controller_.isDefaultButtonProfile(draft_->id, remote_);
        case Step::buttons:
            return !isCapturingShortcut_;
        case Step::review:
            return true;
    }
    return false;
}

// Going back skips canAdvance, so unfinished input does not trap the user. Leaving the buttons
// step this way also ends a running recording, and at the first step nothing moves.
void ButtonProfilePageModel::goToPreviousStep() {
    if (editorStep_ == Step::review) {
        setEditorStep(Step::buttons);
    } else if (editorStep_ == Step::buttons) {
        setEditorStep(Step::switching);
    }
    notify();
}

void ButtonProfilePageModel::advanceEditor() {
    if (!canAdvance()) {
        return;
    }
    switch (editorStep_) {
        case Step::switching:
            setEditorStep(Step::buttons);
            break;
        case Step::buttons:
            setEditorStep(Step::review);
            break;
        case Step::review:
            saveProfileDraft();
            // Returns without the notification below, because saveProfileDraft notifies on both
            // success and failure.
            return;
    }
    notify();
}

void ButtonProfilePageModel::saveProfileDraft() {
    if (!draft_) {
        return;
    }
    // Clears the text of an earlier attempt, so a retry does not leave an outdated failure on the
    // page.
    saveFailureText_.reset();
    const auto saved = controller_.saveButtonProfileDraft(*draft_);
    if (!saved) {
        // The controller names the reason of a refusal or a failed write; a refusal it gives no
        // reason for reads as a failed save.
        auto key = controller_.statusMessage();
        // What a write threw is told in the page's language; the controller keeps its own text.
        const auto& failure = controller_.statusFailure();
        std::optional<std::string> detail =
            failure ? std::optional(macroFailureText(*failure, nullptr, locale_))
                    : controller_.statusMessageDetail();
        if (key != "profile.status.name_required" && key != "profile.status.save_failed") {
            key = "profile.status.save_failed";
            // The detail is dropped together with the replaced key, since it belongs to the
            // message that is no longer shown.
            detail.reset();
        }
        saveFailureText_ = detail && !detail->empty()
                               ? foundation::formatLocalized(text("profile.status.detail_format"),
                                                             {text(key), *detail})
                               : text(key);
        notify();
        // The draft and the step are left untouched, so the user can correct the input and try
        // again.
        return;
    }
    // Set before closeEditor, whose synchronisation keeps a selection that is still listed. A
    // newly created profile is thus selected instead of the active one.
    selectedProfileID_ = saved->id;
    closeEditor();
}

// Works in two stages: the first cancel ends a running recording and keeps the editor open, and
// the next one discards the draft.
void ButtonProfilePageModel::cancelEditor() {
    if (isCapturingShortcut_) {
        cancelShortcutRecording();
        return;
    }
    closeEditor();
}

void ButtonProfilePageModel::closeEditor() {
    saveFailureText_.reset();
    // The draft must go before syncSelectedProfile runs, because that method returns at once while
    // a draft exists.
    setDraftPresence(std::nullopt);
    editingProfileID_.reset();
    setEditorStep(Step::switching);
    syncSelectedProfile();
    notify();
}

}  // namespace farvox::macrofarvox
