/*
 * Keeps the application's settings in memory and mirrors them into a UserDefaults store.
 * Construction loads the simple values first, then the button maps, statistics and onboarding
 * answers, and last the remote profiles, which are built from the button maps if no list is
 * stored. Later changes go through setters that notify listeners, replace the value and write it
 * out. The five button maps exist twice, as flat settings and inside the selected remote profile,
 * and their setters keep both in step. Structured values are stored as compact JSON, and one that
 * does not decode falls back to a default. performLaunchMigration runs on an already loaded object
 * and settles whether onboarding counts as done.
 */
#include "app/foundation/AppSettings.h"

#include <cmath>
#include <type_traits>

#include "app/foundation/JsonDecoding.h"
#include "platform/core/Json.h"

namespace farvox::foundation {

namespace {

using core::Json;

namespace key {
// These names are the stored format: renaming one makes the values already saved under the old
// name unreachable. hasExistingUserData() spells several of them out again, so the two lists have
// to agree.
constexpr std::string_view gainDB = "gainDB";
constexpr std::string_view selectedAudioDeviceUID = "selectedAudioDeviceUID";
constexpr std::string_view customMappingEnabled = "customMappingEnabled";
// Only read, as the fallback for customMappingEnabled when that key is absent.
constexpr std::string_view exclusiveHID = "exclusiveHID";
constexpr std::string_view buttonBindings = "buttonBindings";
constexpr std::string_view buttonShortcuts = "buttonShortcuts";
constexpr std::string_view buttonApplicationProfileIDs = "buttonApplicationProfileIDs";
constexpr std::string_view buttonRapidPressEnabled = "buttonRapidPressEnabled";
constexpr std::string_view secondaryButtonBindings = "secondaryButtonBindings";
constexpr std::string_view customApplicationProfiles = "customApplicationProfiles";
constexpr std::string_view applicationLanguage = "applicationLanguage";
constexpr std::string_view showDockIcon = "showDockIcon";
constexpr std::string_view openMainWindowAtLaunch = "openMainWindowAtLaunch";
constexpr std::string_view checksForPreReleaseUpdates = "checksForPreReleaseUpdates";
constexpr std::string_view experimentalContinuousRecordingEnabled =
    "experimentalContinuousRecordingEnabled";
constexpr std::string_view voiceFnTapModeEnabled = "voiceFnTapModeEnabled";
constexpr std::string_view voiceKeyMode = "voiceKeyMode";
constexpr std::string_view dictationKey = "dictationKey";
constexpr std::string_view localTranscriptHistoryEnabled = "localTranscriptHistoryEnabled";
constexpr std::string_view localOriginalAudioRecordingEnabled =
    "localOriginalAudioRecordingEnabled";
constexpr std::string_view continuousRecordingPowerBindingBackup =
    "continuousRecordingPowerBindingBackup";
// The dot is part of one flat key name; the prefix only groups related keys.
constexpr std::string_view totalButtonPressCount = "usage.totalButtonPressCount";
constexpr std::string_view totalVoiceDuration = "usage.totalVoiceDuration";
constexpr std::string_view dailyStatistics = "usage.dailyStatistics";
constexpr std::string_view voiceSessionRanking = "usage.voiceSessionRanking";
constexpr std::string_view trustedPhoneIdentityFingerprints =
    "security.trustedPhoneIdentityFingerprints";
constexpr std::string_view onboardingCompletedVersion = "onboarding.completedVersion";
constexpr std::string_view onboardingStep = "onboarding.step";
constexpr std::string_view onboardingControlMethod = "onboarding.controlMethod";
constexpr std::string_view onboardingRemoteAvailability = "onboarding.remoteAvailability";
constexpr std::string_view onboardingVoiceTool = "onboarding.voiceTool";
constexpr std::string_view remoteDeviceProfiles = "remoteDeviceProfiles";
constexpr std::string_view selectedRemoteProfileID = "selectedRemoteProfileID";
// Read only when no profile list is available, to give the newly made profile its Bluetooth
// identifier.
constexpr std::string_view peripheralIdentifier = "peripheralIdentifier";
}  // namespace key

// Linux input-event key codes run from KEY_ESC (1) to KEY_MAX (767).
bool isDictationKeyCode(std::int64_t code) {
    // Takes 64 bits so that a stored number is tested before it is narrowed: 65537 cut to 16 bits
    // would be 1 and would pass.
    return code >= 1 && code <= 767;
}

// Button-keyed maps in their stored form: member names are the buttons' raw values.
template <typename Value, typename ToJson>
Json buttonKeyedJson(const std::map<RemoteButton, Value>& map, ToJson toJson) {
    // Starting from an object, not a null value, makes an empty map come out as {}, which
    // textKeyed() accepts when it is read back.
    Json object = Json::object();
    for (const auto& [button, value] : map) {
        object[std::string(rawValue(button))] = toJson(value);
    }
    return object;
}

Json bindingsJson(const ButtonBindings& map) {
    return buttonKeyedJson(map, [](ButtonAction action) { return Json(action); });
}
Json shortcutsJson(const ButtonShortcuts& map) {
    return buttonKeyedJson(map, [](const CustomKeyboardShortcut& s) { return Json(s); });
}
Json profileIDsJson(const ButtonApplicationProfileIDs& map) {
    return buttonKeyedJson(map, [](const core::Uuid& id) { return Json(id.toString()); });
}
Json secondaryJson(const SecondaryButtonBindings& map) {
    // Two levels deep: button name, then trigger name, then the action. readSecondary() is the
    // matching reader.
    return buttonKeyedJson(map, [](const std::map<ButtonTrigger, ConfiguredButtonAction>& inner) {
        Json object = Json::object();
        for (const auto& [trigger, action] : inner) {
            object[std::string(rawValue(trigger))] = action;
        }
        return object;
    });
}
Json rapidPressJson(const ButtonRapidPressEnabled& map) {
    return buttonKeyedJson(map, [](bool enabled) { return Json(enabled); });
}

// A text-keyed JSON object read member by member; a member that does not decode fails the
// whole document.
template <typename Value, typename Read>
std::map<std::string, Value> textKeyed(const Json& value, Read read) {
    // The exception from a wrong type or a failing member travels up to decodedDocument(), which
    // turns it into no value. One bad member therefore costs the whole map, and the caller falls
    // back to its default.
    json::requireObject(value, "map");
    std::map<std::string, Value> result;
    for (const auto& [name, member] : value.items()) {
        result.emplace(name, read(member));
    }
    return result;
}

// Reads the outer and the inner object with the same helper and leaves the names as text;
// decodeSecondaryButtonBindings() turns them into buttons and triggers.
std::map<std::string, std::map<std::string, ConfiguredButtonAction>> readSecondary(
    const Json& value) {
    return textKeyed<std::map<std::string, ConfiguredButtonAction>>(value, [](const Json& inner) {
        return textKeyed<ConfiguredButtonAction>(
            inner, [](const Json& action) { return action.get<ConfiguredButtonAction>(); });
    });
}

// A reader of a JSON array of values; anything else fails the whole document.
template <typename Value>
auto arrayOf(const char* what) {
    // The reader captures only the pointer, so what must outlive it; the callers pass string
    // literals.
    return [what](const Json& json) {
        if (!json.is_array()) {
            throw DecodingError(std::string(what) + ": expected an array");
        }
        return json.get<std::vector<Value>>();
    };
}

// A stored document decoded as a whole by `read`; none when it is missing, is not JSON or does
// not decode.
template <typename Read>
auto decodedDocument(const UserDefaults& defaults, std::string_view key, Read read)
    -> std::optional<std::invoke_result_t<Read, const Json&>> {
    // The result does not tell a missing value from an unreadable one. Callers that are about to
    // overwrite the key use keepUnreadableValueAside(), which does nothing when the key is absent.
    const auto data = defaults.dataForKey(key);
    const auto json = data ? core::parseJson(*data) : std::nullopt;
    if (!json) {
        return std::nullopt;
    }
    try {
        return read(*json);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What an installation that chose its control method before the remote's availability was
// asked for has answered.
OnboardingRemoteAvailability remoteAvailabilityOf(OnboardingControlMethod method) {
    switch (method) {
        case OnboardingControlMethod::unselected:
            return OnboardingRemoteAvailability::unselected;
        case OnboardingControlMethod::physicalRemote:
            return OnboardingRemoteAvailability::hasRemote;
        // Both of these work without a physical remote, so the answer is that there is none.
        case OnboardingControlMethod::iPhoneApp:
        case OnboardingControlMethod::webRemote:
            return OnboardingRemoteAvailability::noRemote;
    }
    // Reached only by a value outside the named cases.
    return OnboardingRemoteAvailability::unselected;
}

// Reads an optional sign and decimal digits; empty text, a lone sign, any other character or a
// number beyond 64 bits gives none. Spaces and dotted versions such as "1.2" are refused as well.
std::optional<std::int64_t> parseBuild(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Accumulate toward the negative side so that the smallest value fits.
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const int digit = c - '0';
        // Tests before multiplying, since signed overflow is undefined. With value at
        // -922337203685477580, a next digit of 8 gives exactly the smallest 64-bit number and
        // passes, while 9 is refused.
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        // The smallest value has no positive counterpart, so 9223372036854775808 without a minus
        // sign is out of range.
        if (value == std::numeric_limits<std::int64_t>::min()) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and loading

const ButtonBindings& AppSettings::defaultButtonBindings() {
    // Made once and returned by reference. Loading copies this map and lays the stored bindings
    // over it, so a button missing from the stored document keeps the action given here.
    static const ButtonBindings bindings{
        {RemoteButton::power, ButtonAction::escape},
        {RemoteButton::up, ButtonAction::arrowUp},
        {RemoteButton::left, ButtonAction::arrowLeft},
        {RemoteButton::ok, ButtonAction::returnKey},
        {RemoteButton::right, ButtonAction::arrowRight},
        {RemoteButton::down, ButtonAction::arrowDown},
        {RemoteButton::back, ButtonAction::deleteBackward},
        {RemoteButton::volumeUp, ButtonAction::volumeUp},
        {RemoteButton::home, ButtonAction::showDesktop},
        {RemoteButton::volumeDown, ButtonAction::volumeDown},
        {RemoteButton::menu, ButtonAction::contextMenu},
        {RemoteButton::tv, ButtonAction::appSwitcher},
    };
    return bindings;
}

// Construction can write as well as read: load() saves the profile list, the selected profile and
// the normalised recording settings. It also needs makeUuid_ when no profile is stored, so the
// three members are set before it runs.
AppSettings::AppSettings(UserDefaults& defaults, const core::Clock& clock, UuidGenerator makeUuid)
    : defaults_(defaults), clock_(clock), makeUuid_(std::move(makeUuid)) {
    load();
}

// For example, usage.dailyStatistics is kept under usage.dailyStatistics.unreadable.
std::string AppSettings::unreadableBackupKey(std::string_view key) {
    return std::string(key) + ".unreadable";
}

// Saves the raw stored value under a second key before the caller replaces the original. The
// original key is left as it is, and an absent value needs no copy.
void AppSettings::keepUnreadableValueAside(std::string_view key) {
    auto value = defaults_.object(key);
    if (!value) {
        return;
    }
    // Keep every distinct unreadable value once: "<key>.unreadable", then "-2", "-3"...
    const auto base = unreadableBackupKey(key);
    // Tries at most 99 names; if all of them hold other values, nothing more is saved.
    for (int attempt = 1; attempt < 100; ++attempt) {
        const auto candidate = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        const auto existing = defaults_.object(candidate);
        if (!existing) {
            defaults_.setObject(candidate, std::move(*value));
            return;
        }
        // The same unreadable value was saved on an earlier launch, so repeated launches do not
        // fill further names.
        if (*existing == *value) {
            return;
        }
    }
}

void AppSettings::load() {
    // The first four steps assign value_ directly, so they neither notify listeners nor write the
    // settings back. The last two use the setters and do both.
    loadPlainPreferences();
    loadButtonMappings();
    loadUsageStatistics();
    loadOnboardingState();
    // After the mappings: a missing profile list is made from them.
    loadRemoteDeviceProfiles();
    // Runs last because it may change the power button, and that change has to reach the selected
    // profile, which is known only after the profiles are loaded. The backup it takes was read by
    // loadPlainPreferences().
    normalizeContinuousRecordingBindings(continuousRecordingPowerBindingBackup_);
}

void AppSettings::loadPlainPreferences() {
    const auto& d = defaults_;
    // contains() separates a stored zero from no value, so a gain set to 0 is kept and only an
    // absent one gets the default.
    gainDB_.value_ = d.contains(key::gainDB) ? d.doubleForKey(key::gainDB) : kDefaultGainDB;
    selectedAudioDeviceUID_.value_ = d.stringForKey(key::selectedAudioDeviceUID).value_or("");
    // The older exclusiveHID flag counts only while the newer key has never been stored; a stored
    // false in the newer key wins over it.
    customMappingEnabled_.value_ = d.contains(key::customMappingEnabled)
                                       ? d.boolForKey(key::customMappingEnabled)
                                       : d.boolForKey(key::exclusiveHID);
    applicationLanguage_.value_ =
        fromRawValue<AppLanguage>(d.stringForKey(key::applicationLanguage).value_or(""))
            .value_or(AppLanguage::system);
    // This setting and the next are on by default, so absence has to be tested apart from a stored
    // false.
    showDockIcon_.value_ = d.contains(key::showDockIcon) ? d.boolForKey(key::showDockIcon) : true;
    openMainWindowAtLaunch_.value_ =
        d.contains(key::openMainWindowAtLaunch) ? d.boolForKey(key::openMainWindowAtLaunch) : true;
    checksForPreReleaseUpdates_.value_ = d.boolForKey(key::checksForPreReleaseUpdates);
    experimentalContinuousRecordingEnabled_.value_ =
        d.boolForKey(key::experimentalContinuousRecordingEnabled);
    voiceFnTapModeEnabled_.value_ = d.boolForKey(key::voiceFnTapModeEnabled);
    voiceKeyMode_.value_ =
        fromRawValue<VoiceKeyMode>(d.stringForKey(key::voiceKeyMode).value_or(""))
            .value_or(VoiceKeyMode::function);
    // Codes outside 1 to 767 are replaced by the default key, and the range test comes before the
    // cast to 16 bits.
    const auto dictationKey = d.integerForKey(key::dictationKey);
    dictationKey_.value_ =
        isDictationKeyCode(dictationKey) ? std::uint16_t(dictationKey) : kDefaultDictationKey;
    localTranscriptHistoryEnabled_.value_ = d.boolForKey(key::localTranscriptHistoryEnabled);
    localOriginalAudioRecordingEnabled_.value_ =
        d.boolForKey(key::localOriginalAudioRecordingEnabled);
    // A missing or unreadable backup both give none, and normalizeContinuousRecordingBindings()
    // then looks only at the current power binding.
    continuousRecordingPowerBindingBackup_ =
        decodedDocument(d, key::continuousRecordingPowerBindingBackup,
                        [](const Json& j) { return j.get<ConfiguredButtonAction>(); });
    if (auto fingerprints = d.stringArrayForKey(key::trustedPhoneIdentityFingerprints)) {
        // The set drops duplicates that the stored array may hold.
        trustedPhoneIdentityFingerprints_.value_ =
            std::set<std::string>(fingerprints->begin(), fingerprints->end());
    }
}

void AppSettings::loadButtonMappings() {
    const auto& d = defaults_;
    // Lays the stored bindings over the defaults: a document that names only tv changes that one
    // button and leaves the other eleven as they were. The maps below have no such base and become
    // empty when nothing can be read.
    ButtonBindings bindings = defaultButtonBindings();
    if (auto stored = decodedDocument(d, key::buttonBindings, [](const Json& j) {
            return decodeButtonBindings(
                textKeyed<ButtonAction>(j, [](const Json& v) { return v.get<ButtonAction>(); }));
        })) {
        for (const auto& [button, action] : *stored) {
            bindings[button] = action;
        }
    }
    buttonBindings_.value_ = std::move(bindings);
    buttonShortcuts_.value_ =
        decodedDocument(d, key::buttonShortcuts, [](const Json& j) {
            return decodeButtonShortcuts(textKeyed<CustomKeyboardShortcut>(
                j, [](const Json& v) { return v.get<CustomKeyboardShortcut>(); }));
        }).value_or(ButtonShortcuts{});
    buttonApplicationProfileIDs_.value_ =
        decodedDocument(d, key::buttonApplicationProfileIDs, [](const Json& j) {
            return decodeButtonApplicationProfileIDs(textKeyed<core::Uuid>(
                j, [](const Json& v) { return json::readUuid(v, "identifier"); }));
        }).value_or(ButtonApplicationProfileIDs{});
    buttonRapidPressEnabled_.value_ =
        decodedDocument(d, key::buttonRapidPressEnabled, [](const Json& j) {
            return decodeButtonRapidPressEnabled(
                textKeyed<bool>(j, [](const Json& v) { return json::readBool(v, "flag"); }));
        }).value_or(ButtonRapidPressEnabled{});
    secondaryButtonBindings_.value_ =
        decodedDocument(d, key::secondaryButtonBindings, [](const Json& j) {
            return decodeSecondaryButtonBindings(readSecondary(j));
        }).value_or(SecondaryButtonBindings{});
    // This list is shared by all remotes: it is not among the mappings copied into a remote
    // profile.
    customApplicationProfiles_.value_ =
        decodedDocument(d, key::customApplicationProfiles,
                        arrayOf<CustomApplicationProfile>("customApplicationProfiles"))
            .value_or(std::vector<CustomApplicationProfile>{});
}

void AppSettings::loadUsageStatistics() {
    const auto& d = defaults_;
    totalButtonPressCount_.value_ = d.numberForKey(key::totalButtonPressCount).value_or(0);
    const double voiceDuration = d.doubleForKey(key::totalVoiceDuration);
    // A duration that is not a number or is negative counts as zero, so later additions start from
    // a usable total.
    totalVoiceDuration_.value_ =
        (std::isnan(voiceDuration) || voiceDuration < 0) ? 0.0 : voiceDuration;
    auto days = decodedDocument(d, key::dailyStatistics, [](const Json& j) {
        return textKeyed<DailyUsageStatistics>(
            j, [](const Json& v) { return v.get<DailyUsageStatistics>(); });
    });
    // An absent document arrives here too, and then nothing is kept.
    if (!days) {
        // The next recording replaces the stored document: keep what cannot be read.
        keepUnreadableValueAside(key::dailyStatistics);
    }
    dailyStatistics_.value_ = days.value_or(DailyStatisticsMap{});
    // Prepares the JSON text of each day, as "day":{...}, so that writeDailyStatistics() can later
    // encode just the changed day and reuse the rest.
    for (const auto& [day, statistics] : dailyStatistics_.value_) {
        encodedDays_[day] =
            core::toCompactJson(Json(day)) + ':' + core::toCompactJson(Json(statistics));
    }
    // The ranking goes through the normalising function even when the list is empty, so what was
    // stored is not taken as already in order.
    voiceSessionRanking_.value_ = normalizedVoiceSessionRanking(
        decodedDocument(d, key::voiceSessionRanking,
                        arrayOf<VoiceSessionUsageRecord>("usage.voiceSessionRanking"))
            .value_or(std::vector<VoiceSessionUsageRecord>{}));
}

void AppSettings::loadOnboardingState() {
    const auto& d = defaults_;
    onboardingCompletedVersion_.value_ = d.integerForKey(key::onboardingCompletedVersion);
    // The order of this function matters: the control method's fallback uses the step, and the
    // remote availability's fallback uses the control method.
    onboardingStep_.value_ =
        fromRawValue<OnboardingStep>(d.stringForKey(key::onboardingStep).value_or(""))
            .value_or(OnboardingStep::welcome);
    onboardingControlMethod_.value_ =
        fromRawValue<OnboardingControlMethod>(
            d.stringForKey(key::onboardingControlMethod).value_or(""))
            .value_or(caseIndex(onboardingStep_.value_) <= caseIndex(OnboardingStep::controlMethod)
                          ? OnboardingControlMethod::unselected
                          : OnboardingControlMethod::physicalRemote);
    onboardingRemoteAvailability_.value_ =
        fromRawValue<OnboardingRemoteAvailability>(
            d.stringForKey(key::onboardingRemoteAvailability).value_or(""))
            .value_or(remoteAvailabilityOf(onboardingControlMethod_.value_));
    onboardingVoiceTool_.value_ =
        fromRawValue<OnboardingVoiceTool>(d.stringForKey(key::onboardingVoiceTool).value_or(""))
            .value_or(OnboardingVoiceTool::unselected);
}

// Ends with at least one profile in the list and one of them selected. A stored list that is not
// empty wins over the flat button maps; otherwise a single profile is made from those maps.
void AppSettings::loadRemoteDeviceProfiles() {
    auto profiles = decodedDocument(defaults_, key::remoteDeviceProfiles,
                                    arrayOf<RemoteDeviceProfile>("remoteDeviceProfiles"));
    if (profiles && !profiles->empty()) {
        // No profile is selected at this point. The list is set before the selection so that the
        // chosen identifier refers to a profile in it.
        setRemoteDeviceProfiles(std::move(*profiles));
        std::optional<core::Uuid> selected;
        if (auto text = defaults_.stringForKey(key::selectedRemoteProfileID)) {
            selected = core::Uuid::parse(*text);
        }
        const auto& list = remoteDeviceProfiles();
        // A missing, unparsable or unknown identifier finds nothing, and the first profile is
        // chosen; the list is known not to be empty here.
        const auto found = std::find_if(list.begin(), list.end(), [&](const auto& profile) {
            return selected && profile.id == *selected;
        });
        const auto chosen = found != list.end() ? found->id : list.front().id;
        setSelectedRemoteProfileID(chosen);
        // A copy is needed: the setters in loadFlatMappingsFromProfile() can replace the whole
        // list and overwrite this profile's mappings while the rest of them is still to be read.
        const auto profile =
            *std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.id == chosen; });
        loadFlatMappingsFromProfile(profile);
        return;
    }
    // A stored list that decodes but is empty does not come in here, since there is nothing in it
    // to keep.
    if (!profiles) {
        // The bootstrapped profile is about to replace the stored list: keep what cannot be
        // read.
        keepUnreadableValueAside(key::remoteDeviceProfiles);
    }
    // One new profile made from the flat mappings.
    std::optional<core::Uuid> bluetooth;
    if (auto text = defaults_.stringForKey(key::peripheralIdentifier)) {
        bluetooth = core::Uuid::parse(*text);
    }
    // Uses the maps that loadButtonMappings() filled, so the new profile behaves like the settings
    // the user had before profiles.
    const auto flatMappings = encodeButtonMappingDictionaries(
        buttonBindings_.value_, buttonShortcuts_.value_, buttonApplicationProfileIDs_.value_,
        secondaryButtonBindings_.value_, buttonRapidPressEnabled_.value_);
    RemoteDeviceProfile profile{
        makeUuid_(), XiaomiRemoteModel::unknown, "", bluetooth, std::nullopt, flatMappings};
    // Taken before the profile is moved into the list, after which its fields should not be read.
    const auto id = profile.id;
    setRemoteDeviceProfiles({std::move(profile)});
    setSelectedRemoteProfileID(id);
}

// Replaces the five flat maps with those of the profile. Each setter also calls
// storeMappingsInSelectedProfile(), so the profile has to be selected already, and the argument
// must not refer into the list those calls replace.
void AppSettings::loadFlatMappingsFromProfile(const RemoteDeviceProfile& profile) {
    // Starts from the defaults, as loadButtonMappings() does, so a button the profile does not
    // name gets its default and not the binding of the previous profile.
    ButtonBindings bindings = defaultButtonBindings();
    for (const auto& [button, action] : decodeButtonBindings(profile.mappings.buttonBindings)) {
        bindings[button] = action;
    }
    setButtonBindings(std::move(bindings));
    setButtonShortcuts(decodeButtonShortcuts(profile.mappings.buttonShortcuts));
    setButtonApplicationProfileIDs(
        decodeButtonApplicationProfileIDs(profile.mappings.buttonApplicationProfileIDs));
    setSecondaryButtonBindings(
        decodeSecondaryButtonBindings(profile.mappings.secondaryButtonBindings));
    setButtonRapidPressEnabled(
        decodeButtonRapidPressEnabled(profile.mappings.buttonRapidPressEnabled));
}

// ---------------------------------------------------------------------------------------------
// Assignment

template <typename T, typename Write>
void AppSettings::assign(Published<T>& property, T value, Write write) {
    // Listeners are told before the value changes: one that reads the property during the call
    // still sees the old value, while changes_ carries the new one. The write comes last and gets
    // the value from the property, because the argument has been moved from. Setting an equal
    // value still notifies and writes.
    objectWillChange_.notify();
    property.changes_.notify(value);
    property.value_ = std::move(value);
    write(property.value_);
}

void AppSettings::writeJsonKey(std::string_view key, const Json& json) {
    // JSON has no form for NaN or infinity. The write is skipped, so the store keeps its earlier
    // document while memory already has the new value.
    if (json::hasNonFiniteNumber(json)) {
        return;
    }
    store(key, DefaultsValue{DefaultsData{core::toCompactJson(json)}});
}

void AppSettings::setGainDB(double value) {
    assign(gainDB_, value, [&](double v) { defaults_.setDouble(key::gainDB, v); });
}

void AppSettings::setSelectedAudioDeviceUID(std::string value) {
    assign(selectedAudioDeviceUID_, std::move(value),
           [&](const std::string& v) { defaults_.setString(key::selectedAudioDeviceUID, v); });
}

void AppSettings::setCustomMappingEnabled(bool value) {
    assign(customMappingEnabled_, value,
           [&](bool v) { defaults_.setBool(key::customMappingEnabled, v); });
}

// The copy into the selected profile follows assign(), because storeMappingsInSelectedProfile()
// reads the property and not the argument. The other four map setters follow the same order, and a
// new map kept per remote would need it too.
void AppSettings::setButtonBindings(ButtonBindings value) {
    assign(buttonBindings_, std::move(value),
           [&](const auto& v) { writeJsonKey(key::buttonBindings, bindingsJson(v)); });
    storeMappingsInSelectedProfile();
}

void AppSettings::setButtonShortcuts(ButtonShortcuts value) {
    assign(buttonShortcuts_, std::move(value),
           [&](const auto& v) { writeJsonKey(key::buttonShortcuts, shortcutsJson(v)); });
    storeMappingsInSelectedProfile();
}

void AppSettings::setButtonApplicationProfileIDs(ButtonApplicationProfileIDs value) {
    assign(buttonApplicationProfileIDs_, std::move(value), [&](const auto& v) {
        writeJsonKey(key::buttonApplicationProfileIDs, profileIDsJson(v));
    });
    storeMappingsInSelectedProfile();
}

void AppSettings::setSecondaryButtonBindings(SecondaryButtonBindings value) {
    assign(secondaryButtonBindings_, std::move(value),
           [&](const auto& v) { writeJsonKey(key::secondaryButtonBindings, secondaryJson(v)); });
    storeMappingsInSelectedProfile();
}

void AppSettings::setButtonRapidPressEnabled(ButtonRapidPressEnabled value) {
    assign(buttonRapidPressEnabled_, std::move(value),
           [&](const auto& v) { writeJsonKey(key::buttonRapidPressEnabled, rapidPressJson(v)); });
    storeMappingsInSelectedProfile();
}

// Not followed by storeMappingsInSelectedProfile(), since these profiles do not belong to one
// remote.
void AppSettings::setCustomApplicationProfiles(std::vector<CustomApplicationProfile> value) {
    assign(customApplicationProfiles_, std::move(value),
           [&](const auto& v) { writeJsonKey(key::customApplicationProfiles, Json(v)); });
}

void AppSettings::setRemoteDeviceProfiles(std::vector<RemoteDeviceProfile> value) {
    assign(remoteDeviceProfiles_, std::move(value),
           [&](const auto& v) { writeJsonKey(key::remoteDeviceProfiles, Json(v)); });
}

// Changes only which profile receives later mapping changes; it does not load that profile's
// mappings into the flat maps. No selection is stored as an absent key.
void AppSettings::setSelectedRemoteProfileID(std::optional<core::Uuid> value) {
    assign(selectedRemoteProfileID_, std::move(value), [&](const std::optional<core::Uuid>& v) {
        if (v) {
            defaults_.setString(key::selectedRemoteProfileID, v->toString());
        } else {
            defaults_.removeObject(key::selectedRemoteProfileID);
        }
    });
}

void AppSettings::setApplicationLanguage(AppLanguage value) {
    assign(applicationLanguage_, value, [&](AppLanguage v) {
        // Stores the raw text of the case, not its position, so reordering the cases does not
        // change saved settings. The other settings of this kind do the same.
        defaults_.setString(key::applicationLanguage, std::string(rawValue(v)));
    });
}

void AppSettings::setDictationKey(std::uint16_t value) {
    // Corrected before assign(), so listeners, memory and the store all see the same valid code; 0
    // or 768, for example, becomes the default key.
    if (!isDictationKeyCode(value)) {
        value = kDefaultDictationKey;
    }
    assign(dictationKey_, value,
           [&](std::uint16_t v) { defaults_.setInteger(key::dictationKey, v); });
}

// Read straight from the store with one key per source: a source "abc" uses
// "inputSourceEngine.abc". A source without an entry gives empty text.
std::string AppSettings::inputSourceEngine(std::string_view sourceID) const {
    return defaults_.stringForKey("inputSourceEngine." + std::string(sourceID)).value_or("");
}

// There is no property behind this value, so no listener is notified.
void AppSettings::setInputSourceEngine(std::string_view sourceID, std::string engine) {
    defaults_.setString("inputSourceEngine." + std::string(sourceID), std::move(engine));
}

void AppSettings::setShowDockIcon(bool value) {
    assign(showDockIcon_, value, [&](bool v) { defaults_.setBool(key::showDockIcon, v); });
}

void AppSettings::setOpenMainWindowAtLaunch(bool value) {
    assign(openMainWindowAtLaunch_, value,
           [&](bool v) { defaults_.setBool(key::openMainWindowAtLaunch, v); });
}

void AppSettings::setChecksForPreReleaseUpdates(bool value) {
    assign(checksForPreReleaseUpdates_, value,
           [&](bool v) { defaults_.setBool(key::checksForPreReleaseUpdates, v); });
}

void AppSettings::setExperimentalContinuousRecordingEnabled(bool value) {
    assign(experimentalContinuousRecordingEnabled_, value,
           [&](bool v) { defaults_.setBool(key::experimentalContinuousRecordingEnabled, v); });
}

void AppSettings::setVoiceFnTapModeEnabled(bool value) {
    assign(voiceFnTapModeEnabled_, value,
           [&](bool v) { defaults_.setBool(key::voiceFnTapModeEnabled, v); });
}

void AppSettings::setVoiceKeyMode(VoiceKeyMode value) {
    assign(voiceKeyMode_, value, [&](VoiceKeyMode v) {
        defaults_.setString(key::voiceKeyMode, std::string(rawValue(v)));
    });
}

void AppSettings::setPendingOnboardingVoiceKeyMigration(std::optional<VoiceKeyMode> value) {
    // The empty writer keeps this value in memory only, so it is gone after a restart.
    assign(pendingOnboardingVoiceKeyMigration_, value, [](const auto&) {});
}

void AppSettings::setLocalTranscriptHistoryEnabled(bool value) {
    assign(localTranscriptHistoryEnabled_, value,
           [&](bool v) { defaults_.setBool(key::localTranscriptHistoryEnabled, v); });
}

void AppSettings::setLocalOriginalAudioRecordingEnabled(bool value) {
    assign(localOriginalAudioRecordingEnabled_, value,
           [&](bool v) { defaults_.setBool(key::localOriginalAudioRecordingEnabled, v); });
}

// A plain member, not a published property, so listeners are not told. Clearing it removes the
// key, and the next load then finds no backup.
void AppSettings::setContinuousRecordingPowerBindingBackup(
    std::optional<ConfiguredButtonAction> backup) {
    continuousRecordingPowerBindingBackup_ = std::move(backup);
    if (continuousRecordingPowerBindingBackup_) {
        writeJsonKey(key::continuousRecordingPowerBindingBackup,
                     Json(*continuousRecordingPowerBindingBackup_));
    } else {
        defaults_.removeObject(key::continuousRecordingPowerBindingBackup);
    }
}

void AppSettings::setTotalButtonPressCount(std::uint64_t value) {
    // Goes through store(), unlike the simple settings, so the count can be collected with other
    // pending writes.
    assign(totalButtonPressCount_, value,
           [&](std::uint64_t v) { store(key::totalButtonPressCount, DefaultsValue{v}); });
}

void AppSettings::setTotalVoiceDuration(double value) {
    assign(totalVoiceDuration_, value,
           [&](double v) { store(key::totalVoiceDuration, DefaultsValue{v}); });
}

// Follows the steps of assign() but hands over to writeDailyStatistics(), where the null argument
// asks for every day to be encoded again, since any of them may differ.
void AppSettings::setDailyStatistics(DailyStatisticsMap value) {
    objectWillChange_.notify();
    dailyStatistics_.changes_.notify(value);
    dailyStatistics_.value_ = std::move(value);
    writeDailyStatistics(nullptr);
}

// Rebuilds the stored document from one cached text per day. Pass the day's name when only that
// day has changed since the last call, and null otherwise; a wrong choice leaves outdated text in
// the cache.
void AppSettings::writeDailyStatistics(const std::string* changedDay) {
    const auto encodeDay = [&](const std::string& day, const DailyUsageStatistics& statistics) {
        const Json json(statistics);
        // A day holding NaN or infinity is remembered as unencodable and its old text is dropped.
        // The document is then not stored until the day is encoded with finite numbers or a full
        // rebuild no longer contains it.
        if (json::hasNonFiniteNumber(json)) {
            encodedDays_.erase(day);
            unencodableDays_.insert(day);
            return;
        }
        unencodableDays_.erase(day);
        encodedDays_[day] = core::toCompactJson(Json(day)) + ':' + core::toCompactJson(json);
    };
    const auto& days = dailyStatistics_.value_;
    if (changedDay) {
        // Only this day changed since the texts were last made.
        encodeDay(*changedDay, days.at(*changedDay));
    } else {
        // Both collections are emptied first, so days that are no longer in the map leave no text
        // behind.
        encodedDays_.clear();
        unencodableDays_.clear();
        for (const auto& [day, statistics] : days) {
            encodeDay(day, statistics);
        }
    }
    if (!unencodableDays_.empty()) {
        // The whole map cannot be encoded: the stored document stays as it was.
        return;
    }
    // Two braces plus a comma for each text. Texts of 10 and 12 characters give 26, one more than
    // the 25 used, so the string does not have to grow while it is put together.
    std::size_t size = 2;
    for (const auto& [day, text] : encodedDays_) {
        size += text.size() + 1;
    }
    std::string document;
    document.reserve(size);
    document += '{';
    for (const auto& [day, text] : encodedDays_) {
        // Only the opening brace is there before the first day, so a longer document means a comma
        // is due.
        if (document.size() > 1) {
            document += ',';
        }
        document += text;
    }
    document += '}';
    store(key::dailyStatistics, DefaultsData{std::move(document)});
}

// While pendingWrites_ is set, values are collected there and do not reach defaults_ here. Setters
// that call defaults_ directly bypass this, so their writes are not part of the batch.
void AppSettings::store(std::string_view key, DefaultsValue value) {
    if (pendingWrites_) {
        pendingWrites_->emplace_back(key, std::move(value));
    } else {
        defaults_.setObject(key, std::move(value));
    }
}

void AppSettings::setVoiceSessionRanking(std::vector<VoiceSessionUsageRecord> value) {
    assign(voiceSessionRanking_, std::move(value),
           [&](const auto& v) { writeJsonKey(key::voiceSessionRanking, Json(v)); });
}

void AppSettings::setTrustedPhoneIdentityFingerprints(std::set<std::string> value) {
    assign(trustedPhoneIdentityFingerprints_, std::move(value), [&](const auto& v) {
        // The set hands out its members in sorted order, so the same fingerprints give the same
        // stored array whatever order they were added in.
        defaults_.setStringArray(key::trustedPhoneIdentityFingerprints,
                                 std::vector<std::string>(v.begin(), v.end()));
    });
}

void AppSettings::setOnboardingCompletedVersion(std::int64_t value) {
    assign(onboardingCompletedVersion_, value,
           [&](std::int64_t v) { defaults_.setInteger(key::onboardingCompletedVersion, v); });
}

void AppSettings::assignOnboardingStep(OnboardingStep value) {
    assign(onboardingStep_, value, [&](OnboardingStep v) {
        defaults_.setString(key::onboardingStep, std::string(rawValue(v)));
    });
}

void AppSettings::assignOnboardingRemoteAvailability(OnboardingRemoteAvailability value) {
    assign(onboardingRemoteAvailability_, value, [&](OnboardingRemoteAvailability v) {
        defaults_.setString(key::onboardingRemoteAvailability, std::string(rawValue(v)));
    });
}

void AppSettings::setOnboardingControlMethod(OnboardingControlMethod value) {
    assign(onboardingControlMethod_, value, [&](OnboardingControlMethod v) {
        defaults_.setString(key::onboardingControlMethod, std::string(rawValue(v)));
    });
}

void AppSettings::assignOnboardingVoiceTool(OnboardingVoiceTool value) {
    assign(onboardingVoiceTool_, value, [&](OnboardingVoiceTool v) {
        defaults_.setString(key::onboardingVoiceTool, std::string(rawValue(v)));
    });
}

// ---------------------------------------------------------------------------------------------
// Store operations

void AppSettings::storeMappingsInSelectedProfile() {
    // Without a selection there is no profile to update, which is the case while the first profile
    // is being made. The loading flag also suspends the copying.
    if (isLoadingRemoteProfile_ || !selectedRemoteProfileID_.value_) {
        return;
    }
    // Works on a copy and hands it to the setter, so listeners hear of the change and the list is
    // stored. All five maps are encoded each time, whichever of them changed.
    auto profiles = remoteDeviceProfiles_.value_;
    auto it = std::find_if(profiles.begin(), profiles.end(), [&](const auto& profile) {
        return profile.id == *selectedRemoteProfileID_.value_;
    });
    // A selection that is not in the list changes nothing.
    if (it == profiles.end()) {
        return;
    }
    it->mappings = encodeButtonMappingDictionaries(
        buttonBindings_.value_, buttonShortcuts_.value_, buttonApplicationProfileIDs_.value_,
        secondaryButtonBindings_.value_, buttonRapidPressEnabled_.value_);
    setRemoteDeviceProfiles(std::move(profiles));
}

// Switches continuous recording off and takes its action off the power button. The earlier binding
// comes back from the backup, or becomes escape if there is none; without a backup, any other
// power binding is left alone.
void AppSettings::normalizeContinuousRecordingBindings(
    std::optional<ConfiguredButtonAction> backup) {
    setExperimentalContinuousRecordingEnabled(false);
    const auto powerAction = [&] {
        auto it = buttonBindings_.value_.find(RemoteButton::power);
        // A power button with no entry counts as disabled, which does not trigger the restore.
        return it == buttonBindings_.value_.end() ? ButtonAction::disabled : it->second;
    }();
    if (backup || powerAction == ButtonAction::toggleLongRecording) {
        ConfiguredButtonAction restore =
            backup.value_or(ConfiguredButtonAction{ButtonAction::escape});
        // A backup that itself holds the recording action would bring back what is being removed,
        // so escape takes its place.
        if (restore.action == ButtonAction::toggleLongRecording) {
            restore = ConfiguredButtonAction{ButtonAction::escape};
        }
        // Action, shortcut and application profile are restored together, so that nothing from the
        // replaced binding stays behind in the other two.
        setButtonAction(restore.action, RemoteButton::power, ButtonTrigger::singleClick);
        setButtonShortcut(restore.shortcut, RemoteButton::power, ButtonTrigger::singleClick);
        setButtonApplicationProfileID(restore.applicationProfileID, RemoteButton::power,
                                      ButtonTrigger::singleClick);
    }
    // Cleared only after the restore, so the backup is not given up before the binding is back.
    // With it gone, a later load leaves a power binding the user has since chosen alone.
    setContinuousRecordingPowerBindingBackup(std::nullopt);
}

void AppSettings::trustPhoneIdentityFingerprint(const std::string& fingerprint) {
    if (fingerprint.empty()) {
        return;
    }
    // Changes a copy and passes it to the setter, so the addition is announced and stored. Adding
    // a known fingerprint leaves the set equal but is still announced and written.
    auto fingerprints = trustedPhoneIdentityFingerprints_.value_;
    fingerprints.insert(fingerprint);
    setTrustedPhoneIdentityFingerprints(std::move(fingerprints));
}

// ---------------------------------------------------------------------------------------------
// Launch migration

bool AppSettings::hasExistingUserData() const {
    // Keys that load() writes on every first start must stay off this list: remoteDeviceProfiles,
    // selectedRemoteProfileID and experimentalContinuousRecordingEnabled. Construction has already
    // saved those, so with them here a new user would look like an existing one.
    static constexpr std::array<std::string_view, 18> kOlderKeys{
        "gainDB",
        "selectedAudioDeviceUID",
        "customMappingEnabled",
        "exclusiveHID",
        "buttonBindings",
        "buttonShortcuts",
        "buttonApplicationProfileIDs",
        "secondaryButtonBindings",
        "customApplicationProfiles",
        "peripheralIdentifier",
        "applicationLanguage",
        "voiceFnTapModeEnabled",
        "voiceKeyMode",
        "usage.totalButtonPressCount",
        "usage.totalVoiceDuration",
        "usage.dailyStatistics",
        "usage.voiceSessionRanking",
        "security.trustedPhoneIdentityFingerprints",
    };
    return std::any_of(kOlderKeys.begin(), kOlderKeys.end(),
                       [&](std::string_view key) { return defaults_.contains(key); });
}

// Marks onboarding as completed for a user who was there before it existed. The version key is set
// to 1 whether or not that was needed, so each key is handled once; the result tells whether this
// call did so.
bool AppSettings::runOnboardingMigration(const char* versionKey, bool isFresh) {
    if (defaults_.integerForKey(versionKey) >= 1) {
        return false;
    }
    static constexpr std::array<std::string_view, 5> kOnboardingKeys{
        key::onboardingCompletedVersion, key::onboardingStep, key::onboardingRemoteAvailability,
        key::onboardingControlMethod, key::onboardingVoiceTool};
    const bool stateExists =
        std::any_of(kOnboardingKeys.begin(), kOnboardingKeys.end(),
                    [&](std::string_view key) { return defaults_.contains(key); });
    // All three must hold: onboarding not completed, none of its keys stored, and an installation
    // that is not new. Any stored key means onboarding has begun, so it is left to continue from
    // there.
    if (onboardingCompletedVersion_.value_ <= 0 && !stateExists && !isFresh) {
        completeOnboarding();
    }
    defaults_.setInteger(versionKey, 1);
    return true;
}

// Returns whether this launch follows an update, and settles the onboarding migrations on the way.
// Call it once per launch: it stores currentBuild, so a second call compares the build with itself
// and returns false.
bool AppSettings::performLaunchMigration(const std::string& currentBuild, bool hasLaunchedBefore) {
    constexpr std::string_view kLastBuild = "launch.lastLaunchedBuild";
    const auto storedBuild = defaults_.stringForKey(kLastBuild);
    bool updated = false;
    if (!storedBuild) {
        // No recorded build but an earlier launch means the previous version did not record one,
        // which counts as an update.
        updated = hasLaunchedBefore;
    } else if (!storedBuild->empty()) {
        // Compared as numbers: going from "99" to "100" is an update, though as text "100" sorts
        // first. If either build is not a plain number, or the new one is equal or lower, the
        // result is false.
        const auto stored = parseBuild(*storedBuild);
        const auto current = parseBuild(currentBuild);
        updated = stored && current && *stored < *current;
    }
    // Consulted only when needed, and at most once.
    std::optional<bool> fresh;
    const auto isFresh = [&] {
        if (!fresh) {
            fresh = !storedBuild && !hasLaunchedBefore && !hasExistingUserData();
        }
        return *fresh;
    };
    // The version is tested here too, although runOnboardingMigration() does so itself, because
    // isFresh() is evaluated before the call and would search the store on each launch.
    if (defaults_.integerForKey("onboarding.migrationVersion") < 1) {
        runOnboardingMigration("onboarding.migrationVersion", isFresh());
    }
    if (defaults_.integerForKey("onboarding.installStateMigrationVersion") < 1) {
        runOnboardingMigration("onboarding.installStateMigrationVersion", isFresh());
    }
    // Written after the migrations, so a launch that ends before this point still finds the older
    // build next time.
    defaults_.setString(kLastBuild, currentBuild);
    return updated;
}

}  // namespace farvox::foundation
