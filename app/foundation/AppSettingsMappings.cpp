// Button mappings and remote device profiles of AppSettings.

#include <algorithm>

#include "app/foundation/AppSettings.h"

namespace farvox::foundation {

// Answers what a remote button does for a trigger, edits those mappings and keeps the list of
// remote profiles. Mappings live in two places: flat settings for the selected profile, and an
// encoded copy inside each profile that is decoded when another profile is asked for.
// selectRemoteProfile moves from one profile to another by loading its mappings into the flat
// settings. Edits copy a setting, change the copy and pass it to the setter instead of touching
// the stored value. Looking up a profile for a connected device may also adopt an existing profile
// or create a new one.
const RemoteDeviceMappings& AppSettings::defaultRemoteDeviceMappings() {
    // Encoded once, on the first call, and kept from then on, so callers may hold the reference.
    // remoteProfileID compares against it to recognise profiles that still have the default
    // mappings.
    static const RemoteDeviceMappings mappings =
        encodeButtonMappingDictionaries(defaultButtonBindings(), {}, {}, {}, {});
    return mappings;
}

// Decodes the mappings of a profile other than the selected one. An empty result tells the caller
// to use the flat settings, and it is given for no id, for the selected id and for an id that is
// not in the list.
std::optional<AppSettings::MappingSource> AppSettings::profileMappingSource(
    const std::optional<core::Uuid>& remoteProfileID) const {
    if (!remoteProfileID || remoteProfileID == selectedRemoteProfileID_.value_) {
        return std::nullopt;
    }
    const auto& profiles = remoteDeviceProfiles_.value_;
    auto it = std::find_if(profiles.begin(), profiles.end(),
                           [&](const auto& profile) { return profile.id == *remoteProfileID; });
    if (it == profiles.end()) {
        return std::nullopt;
    }
    const auto& mappings = it->mappings;
    // The result owns freshly decoded maps and does not point into the profile. Each call decodes
    // all five, so a caller should keep the result while it needs several of them.
    return MappingSource{decodeButtonBindings(mappings.buttonBindings),
                         decodeButtonShortcuts(mappings.buttonShortcuts),
                         decodeButtonApplicationProfileIDs(mappings.buttonApplicationProfileIDs),
                         decodeSecondaryButtonBindings(mappings.secondaryButtonBindings),
                         decodeButtonRapidPressEnabled(mappings.buttonRapidPressEnabled),
                         true};
}

namespace {

// Looks a button up without inserting it, as indexing would, and returns a copy, so the result
// does not depend on the map's lifetime.
template <typename Map>
std::optional<typename Map::mapped_type> entry(const Map& map, RemoteButton button) {
    auto it = map.find(button);
    return it == map.end() ? std::nullopt : std::optional(it->second);
}

// A missing button and a missing trigger mean the same: the action is disabled.
ConfiguredButtonAction secondaryEntry(const SecondaryButtonBindings& map, RemoteButton button,
                                      ButtonTrigger trigger) {
    auto outer = map.find(button);
    if (outer == map.end()) {
        return ConfiguredButtonAction::disabled();
    }
    auto inner = outer->second.find(trigger);
    return inner == outer->second.end() ? ConfiguredButtonAction::disabled() : inner->second;
}

}  // namespace

// The other queries for actions and shortcuts go through here. It answers from the flat settings
// or from a decoded profile, depending on profileMappingSource.
ConfiguredButtonAction AppSettings::configuredAction(
    RemoteButton button, ButtonTrigger trigger, std::optional<core::Uuid> remoteProfileID) const {
    const auto source = profileMappingSource(remoteProfileID);
    if (!source) {
        return secondaryButtonBinding(button, trigger);
    }
    // Only a single click is put together from three separate maps. The other triggers keep
    // action, shortcut and application profile in one entry.
    if (trigger != ButtonTrigger::singleClick) {
        return secondaryEntry(source->secondary, button, trigger);
    }
    // Tries the profile's own binding, then the default binding, then disabled. A binding stored
    // as disabled counts as found, so the default does not replace it.
    const auto action =
        entry(source->bindings, button)
            .value_or(entry(defaultButtonBindings(), button).value_or(ButtonAction::disabled));
    return {action, entry(source->shortcuts, button), entry(source->applicationProfileIDs, button)};
}

// Reads the flat settings only. It handles the single click too, so configuredAction can pass on
// any trigger.
ConfiguredButtonAction AppSettings::secondaryButtonBinding(RemoteButton button,
                                                           ButtonTrigger trigger) const {
    if (trigger != ButtonTrigger::singleClick) {
        return secondaryEntry(secondaryButtonBindings_.value_, button, trigger);
    }
    return {entry(buttonBindings_.value_, button).value_or(ButtonAction::disabled),
            entry(buttonShortcuts_.value_, button),
            entry(buttonApplicationProfileIDs_.value_, button)};
}

ButtonAction AppSettings::buttonAction(RemoteButton button,
                                       std::optional<core::Uuid> remoteProfileID) const {
    return configuredAction(button, ButtonTrigger::singleClick, remoteProfileID).action;
}

std::optional<CustomKeyboardShortcut> AppSettings::buttonShortcut(
    RemoteButton button, std::optional<core::Uuid> remoteProfileID) const {
    return configuredAction(button, ButtonTrigger::singleClick, remoteProfileID).shortcut;
}

bool AppSettings::isRapidPressEnabled(RemoteButton button,
                                      std::optional<core::Uuid> remoteProfileID) const {
    const auto source = profileMappingSource(remoteProfileID);
    // The map may refer into source, so source has to stay a named local until the lookup is done.
    const auto& map = source ? source->rapidPress : buttonRapidPressEnabled_.value_;
    return entry(map, button).value_or(false);
}

// Only the action is looked at, so a double click or long press entry that is disabled does not
// count even if it still has a shortcut.
bool AppSettings::hasMultiPressActions(RemoteButton button,
                                       std::optional<core::Uuid> remoteProfileID) const {
    for (auto trigger : {ButtonTrigger::doubleClick, ButtonTrigger::longPress}) {
        if (configuredAction(button, trigger, remoteProfileID).action != ButtonAction::disabled) {
            return true;
        }
    }
    return false;
}

// Changes the flat settings, and so the selected profile's mappings; there is no parameter for
// another profile.
void AppSettings::setButtonAction(ButtonAction action, RemoteButton button, ButtonTrigger trigger) {
    if (trigger == ButtonTrigger::singleClick) {
        auto bindings = buttonBindings_.value_;
        bindings[button] = action;
        setButtonBindings(std::move(bindings));
        return;
    }
    auto secondary = secondaryButtonBindings_.value_;
    auto& inner = secondary[button];
    auto existing = inner.find(trigger);
    // Starts with the new action alone and then takes over the shortcut and application profile of
    // an existing entry. Changing the action of a double click therefore keeps its shortcut.
    ConfiguredButtonAction configured{action};
    if (existing != inner.end()) {
        configured.shortcut = existing->second.shortcut;
        configured.applicationProfileID = existing->second.applicationProfileID;
    }
    inner[trigger] = std::move(configured);
    setSecondaryButtonBindings(std::move(secondary));
}

// An empty shortcut removes the present one. For a single click the map entry is erased; for other
// triggers just the field is cleared and the action stays.
void AppSettings::setButtonShortcut(std::optional<CustomKeyboardShortcut> shortcut,
                                    RemoteButton button, ButtonTrigger trigger) {
    if (trigger == ButtonTrigger::singleClick) {
        auto shortcuts = buttonShortcuts_.value_;
        if (shortcut) {
            shortcuts[button] = std::move(*shortcut);
        } else {
            shortcuts.erase(button);
        }
        setButtonShortcuts(std::move(shortcuts));
        return;
    }
    auto secondary = secondaryButtonBindings_.value_;
    auto outer = secondary.find(button);
    // A shortcut for these triggers needs an entry to sit in. Without one the call does nothing,
    // so setButtonAction has to come first. The check also keeps the indexing below from creating
    // an entry.
    if (outer == secondary.end() || !outer->second.contains(trigger)) {
        return;
    }
    outer->second[trigger].shortcut = std::move(shortcut);
    setSecondaryButtonBindings(std::move(secondary));
}

// Follows the rules of setButtonShortcut: an empty id removes the present one, and triggers other
// than single click need an existing entry.
void AppSettings::setButtonApplicationProfileID(std::optional<core::Uuid> id, RemoteButton button,
                                                ButtonTrigger trigger) {
    if (trigger == ButtonTrigger::singleClick) {
        auto ids = buttonApplicationProfileIDs_.value_;
        if (id) {
            ids[button] = *id;
        } else {
            ids.erase(button);
        }
        setButtonApplicationProfileIDs(std::move(ids));
        return;
    }
    auto secondary = secondaryButtonBindings_.value_;
    auto outer = secondary.find(button);
    if (outer == secondary.end() || !outer->second.contains(trigger)) {
        return;
    }
    outer->second[trigger].applicationProfileID = id;
    setSecondaryButtonBindings(std::move(secondary));
}

// Only enabled buttons are stored. Switching off erases the entry, which isRapidPressEnabled reads
// as false, so the map is empty when no button uses rapid press.
void AppSettings::setRapidPressEnabled(bool enabled, RemoteButton button) {
    auto flags = buttonRapidPressEnabled_.value_;
    if (enabled) {
        flags[button] = true;
    } else {
        flags.erase(button);
    }
    setButtonRapidPressEnabled(std::move(flags));
}

void AppSettings::resetButtonMappings() {
    setButtonBindings(defaultButtonBindings());
    setButtonShortcuts({});
    setButtonApplicationProfileIDs({});
    setSecondaryButtonBindings({});
    setButtonRapidPressEnabled({});
    // Has to follow the reset of the bindings above, which would otherwise put the default action
    // back on the power button. With the option on, power ends up as toggleLongRecording and the
    // backup holds escape.
    if (experimentalContinuousRecordingEnabled_.value_) {
        setContinuousRecordingPowerBindingBackup(ConfiguredButtonAction{ButtonAction::escape});
        setButtonAction(ButtonAction::toggleLongRecording, RemoteButton::power,
                        ButtonTrigger::singleClick);
    }
}

// ---------------------------------------------------------------------------------------------
// Remote device profiles

std::optional<RemoteDeviceProfile> AppSettings::selectedRemoteDeviceProfile() const {
    if (!selectedRemoteProfileID_.value_) {
        return std::nullopt;
    }
    const auto& profiles = remoteDeviceProfiles_.value_;
    auto it = std::find_if(profiles.begin(), profiles.end(), [&](const auto& profile) {
        return profile.id == *selectedRemoteProfileID_.value_;
    });
    // Returns a copy. A selected id that matches no profile gives the same empty result as no
    // selection.
    return it == profiles.end() ? std::nullopt : std::optional(*it);
}

// Selecting the current profile again or an unknown id changes nothing, so the flat mappings are
// not reloaded in those cases.
void AppSettings::selectRemoteProfile(const core::Uuid& id) {
    if (selectedRemoteProfileID_.value_ == id) {
        return;
    }
    const auto& profiles = remoteDeviceProfiles_.value_;
    auto it = std::find_if(profiles.begin(), profiles.end(),
                           [&](const auto& profile) { return profile.id == id; });
    if (it == profiles.end()) {
        return;
    }
    // Copied because the iterator points into the stored list and would dangle if a call below
    // replaced that list.
    const auto profile = *it;
    // Between the next two calls the new id is already selected while the flat settings still hold
    // the previous profile's mappings. The flag marks that stretch and is lowered once both agree.
    isLoadingRemoteProfile_ = true;
    setSelectedRemoteProfileID(id);
    loadFlatMappingsFromProfile(profile);
    isLoadingRemoteProfile_ = false;
}

// A new remote starts with the selected profile's mappings. If no selected profile is found, the
// flat settings are encoded instead.
RemoteDeviceMappings AppSettings::mappingsForNewRemoteProfile() const {
    if (auto selected = selectedRemoteDeviceProfile()) {
        return selected->mappings;
    }
    return encodeButtonMappingDictionaries(
        buttonBindings_.value_, buttonShortcuts_.value_, buttonApplicationProfileIDs_.value_,
        secondaryButtonBindings_.value_, buttonRapidPressEnabled_.value_);
}

// More than a lookup: it returns the profile that has this identifier, else gives the identifier
// to a matching profile, else creates one. The last two change the stored list.
core::Uuid AppSettings::remoteProfileID(const core::Uuid& bluetoothIdentifier) {
    if (auto existing = existingRemoteProfileID(bluetoothIdentifier)) {
        return *existing;
    }
    auto profiles = remoteDeviceProfiles_.value_;
    auto candidate = std::find_if(profiles.begin(), profiles.end(), [](const auto& profile) {
        // A profile can be adopted only if it has no Bluetooth identifier and its model is still
        // unknown. One with a known model is passed over, even without an identifier.
        return !profile.bluetoothIdentifier && profile.model == XiaomiRemoteModel::unknown;
    });
    if (candidate != profiles.end()) {
        candidate->bluetoothIdentifier = bluetoothIdentifier;
        // Read before the list is moved away, because the iterator refers to an element of that
        // list.
        const auto id = candidate->id;
        setRemoteDeviceProfiles(std::move(profiles));
        return id;
    }
    RemoteDeviceProfile profile{makeUuid_(),  XiaomiRemoteModel::unknown,   "", bluetoothIdentifier,
                                std::nullopt, mappingsForNewRemoteProfile()};
    const auto id = profile.id;
    profiles.push_back(std::move(profile));
    setRemoteDeviceProfiles(std::move(profiles));
    return id;
}

// Works like the Bluetooth overload but chooses differently: first the selected profile if it has
// no fingerprint, then the first profile without one, then a new profile. With A fingerprinted and
// B and C not, selecting C yields C, while selecting A yields B. The model plays no part.
core::Uuid AppSettings::remoteProfileID(const std::string& hidFingerprint) {
    if (auto existing = existingRemoteProfileID(hidFingerprint)) {
        return *existing;
    }
    auto profiles = remoteDeviceProfiles_.value_;
    auto candidate = profiles.end();
    if (selectedRemoteProfileID_.value_) {
        candidate = std::find_if(profiles.begin(), profiles.end(), [&](const auto& profile) {
            return profile.id == *selectedRemoteProfileID_.value_ && !profile.hidFingerprint;
        });
    }
    if (candidate == profiles.end()) {
        candidate = std::find_if(profiles.begin(), profiles.end(),
                                 [](const auto& profile) { return !profile.hidFingerprint; });
    }
    if (candidate != profiles.end()) {
        if (candidate->mappings == defaultRemoteDeviceMappings()) {
            // Never set up: take the mappings of the first profile that was.
            auto setUp = std::find_if(profiles.begin(), profiles.end(), [&](const auto& profile) {
                return profile.id != candidate->id &&
                       profile.mappings != defaultRemoteDeviceMappings();
            });
            // If every other profile has the default mappings too, the candidate keeps its own.
            if (setUp != profiles.end()) {
                candidate->mappings = setUp->mappings;
            }
        }
        candidate->hidFingerprint = hidFingerprint;
        const auto id = candidate->id;
        setRemoteDeviceProfiles(std::move(profiles));
        return id;
    }
    // The initialisers go by position: this overload leaves the Bluetooth identifier empty and
    // fills the fingerprint, the reverse of the other one.
    RemoteDeviceProfile profile{makeUuid_(),    XiaomiRemoteModel::unknown,   "", std::nullopt,
                                hidFingerprint, mappingsForNewRemoteProfile()};
    const auto id = profile.id;
    profiles.push_back(std::move(profile));
    setRemoteDeviceProfiles(std::move(profiles));
    return id;
}

// An empty optional never equals a value, so profiles without an identifier cannot match. The
// first match in list order wins.
std::optional<core::Uuid> AppSettings::existingRemoteProfileID(
    const core::Uuid& bluetoothIdentifier) const {
    for (const auto& profile : remoteDeviceProfiles_.value_) {
        if (profile.bluetoothIdentifier == bluetoothIdentifier) {
            return profile.id;
        }
    }
    return std::nullopt;
}

std::optional<core::Uuid> AppSettings::existingRemoteProfileID(
    const std::string& hidFingerprint) const {
    for (const auto& profile : remoteDeviceProfiles_.value_) {
        if (profile.hidFingerprint == hidFingerprint) {
            return profile.id;
        }
    }
    return std::nullopt;
}

// Detecting unknown never overwrites a known model, and an unchanged model does not reach the
// setter. Once the model is known, the Bluetooth overload of remoteProfileID no longer adopts the
// profile.
void AppSettings::updateRemoteModel(XiaomiRemoteModel model, const core::Uuid& profileID) {
    if (model == XiaomiRemoteModel::unknown) {
        return;
    }
    auto profiles = remoteDeviceProfiles_.value_;
    auto it = std::find_if(profiles.begin(), profiles.end(),
                           [&](const auto& profile) { return profile.id == profileID; });
    if (it == profiles.end() || it->model == model) {
        return;
    }
    it->model = model;
    setRemoteDeviceProfiles(std::move(profiles));
}

// Accepts an empty id so that the optional id of a button action can be passed straight in. An id
// whose profile is gone gives an empty result.
std::optional<CustomApplicationProfile> AppSettings::customApplicationProfile(
    const std::optional<core::Uuid>& id) const {
    if (!id) {
        return std::nullopt;
    }
    for (const auto& profile : customApplicationProfiles_.value_) {
        if (profile.id == *id) {
            return profile;
        }
    }
    return std::nullopt;
}

// The id comes with the profile and is not compared with those in the list. Lookup and update stop
// at the first match, so the caller has to supply a unique one.
core::Uuid AppSettings::addCustomApplicationProfile(const CustomApplicationProfile& profile) {
    auto profiles = customApplicationProfiles_.value_;
    profiles.push_back(profile);
    setCustomApplicationProfiles(std::move(profiles));
    return profile.id;
}

// Replaces the whole profile and keeps its place in the list. An unknown id is ignored, not added.
void AppSettings::updateCustomApplicationProfile(const CustomApplicationProfile& profile) {
    auto profiles = customApplicationProfiles_.value_;
    auto it = std::find_if(profiles.begin(), profiles.end(),
                           [&](const auto& existing) { return existing.id == profile.id; });
    if (it == profiles.end()) {
        return;
    }
    *it = profile;
    setCustomApplicationProfiles(std::move(profiles));
}

}  // namespace farvox::foundation
