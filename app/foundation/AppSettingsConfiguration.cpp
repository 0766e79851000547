// Export and import of the personalised configuration.

#include <cmath>

#include "app/foundation/AppSettings.h"
#include "app/foundation/JsonDecoding.h"
#include "platform/core/Json.h"

namespace farvox::foundation {

namespace {

using core::Json;

// Turns the personalised settings into a JSON document and back. On export the current values are
// copied into a PersonalizedConfiguration whose maps use text keys, and to_json then lays that out
// as JSON. On import the text is parsed, decoded by from_json and checked by
// validatedConfiguration, and only then do the setters run, so a rejected document changes no
// setting. Members held in a std::optional may be missing from a document, and what a missing one
// means on import differs from member to member. Both directions use the same member names, so a
// renamed member has to change in to_json and from_json together.
template <typename Value, typename Read>
std::map<std::string, Value> readTextKeyed(const Json& value, std::string_view what, Read read) {
    // The object check comes before the loop, so the members are walked only once the value is
    // known to have names. The text in what is passed on to identify the member being read.
    json::requireObject(value, what);
    std::map<std::string, Value> result;
    for (const auto& [name, member] : value.items()) {
        // An exception from read leaves the function at once, so one bad member rejects the whole
        // map instead of being skipped.
        result.emplace(name, read(member));
    }
    return result;
}

template <typename Map>
Json writeTextKeyed(const Map& map) {
    // Starting from an explicit object makes an empty map come out as {} and not as null, which
    // matters because readTextKeyed asks for an object.
    Json object = Json::object();
    for (const auto& [key, value] : map) {
        object[key] = value;
    }
    return object;
}

}  // namespace

// The message is picked by two nested tests, and the last branch takes whatever is left. A new
// Kind would therefore get the voice key text until it has a test of its own.
AppConfigurationError::AppConfigurationError(Kind kind)
    : std::runtime_error(kind == Kind::unsupportedVersion
                             ? "unsupported configuration format version"
                             : (kind == Kind::invalidValues
                                    ? "configuration values out of range"
                                    : "the voice key cannot be changed now")),
      kind_(kind) {}

// The switch has no default label, so compilers that warn about unhandled enumerators can point
// out a new Kind. The return after it covers a value outside the enumerators.
std::string_view AppConfigurationError::localizationKey() const {
    switch (kind_) {
        case Kind::unsupportedVersion:
            return "configuration.import.unsupported_version";
        case Kind::invalidValues:
            return "configuration.import.invalid_file";
        case Kind::unsafeVoiceKeyChange:
            return "configuration.import.voice_key_busy";
    }
    return "configuration.import.invalid_file";
}

// Plain members are written every time, while an empty optional leaves its key out altogether.
// from_json relies on that, since a missing key is how it recognises an empty optional.
void to_json(Json& json, const PersonalizedConfiguration& c) {
    json = Json::object();
    json["formatVersion"] = c.formatVersion;
    json["gainDB"] = c.gainDB;
    json["selectedAudioDeviceUID"] = c.selectedAudioDeviceUID;
    json["customMappingEnabled"] = c.customMappingEnabled;
    json["buttonBindings"] = writeTextKeyed(c.buttonBindings);
    json["buttonShortcuts"] = writeTextKeyed(c.buttonShortcuts);
    // Tests whether the map is present, not whether it has entries: a present but empty map is
    // still written as {}.
    if (c.buttonApplicationProfileIDs) {
        Json ids = Json::object();
        for (const auto& [name, id] : *c.buttonApplicationProfileIDs) {
            // Identifiers leave as text here and are read back one by one with readUuid in
            // from_json.
            ids[name] = id.toString();
        }
        json["buttonApplicationProfileIDs"] = std::move(ids);
    }
    Json secondary = Json::object();
    // Two levels of names: the outer key is the button and the inner key the trigger, as filled in
    // by exportPersonalizedConfiguration.
    for (const auto& [name, inner] : c.secondaryButtonBindings) {
        secondary[name] = writeTextKeyed(inner);
    }
    json["secondaryButtonBindings"] = std::move(secondary);
    if (c.buttonRapidPressEnabled) {
        json["buttonRapidPressEnabled"] = writeTextKeyed(*c.buttonRapidPressEnabled);
    }
    if (c.customApplicationProfiles) {
        json["customApplicationProfiles"] = *c.customApplicationProfiles;
    }
    json["applicationLanguage"] = c.applicationLanguage;
    json["showDockIcon"] = c.showDockIcon;
    if (c.openMainWindowAtLaunch) {
        json["openMainWindowAtLaunch"] = *c.openMainWindowAtLaunch;
    }
    if (c.checksForPreReleaseUpdates) {
        json["checksForPreReleaseUpdates"] = *c.checksForPreReleaseUpdates;
    }
    if (c.experimentalContinuousRecordingEnabled) {
        json["experimentalContinuousRecordingEnabled"] = *c.experimentalContinuousRecordingEnabled;
    }
    if (c.voiceFnTapModeEnabled) {
        json["voiceFnTapModeEnabled"] = *c.voiceFnTapModeEnabled;
    }
    if (c.voiceKeyMode) {
        json["voiceKeyMode"] = *c.voiceKeyMode;
    }
    if (c.continuousRecordingPowerBindingBackup) {
        json["continuousRecordingPowerBindingBackup"] = *c.continuousRecordingPowerBindingBackup;
    }
}

// Decodes into a local object and hands it over in the last step, so the caller's configuration
// keeps its old content if any member fails. Every std::exception raised on the way leaves as a
// ConfigurationDecodingError, which gives callers one type to handle for a malformed document.
void from_json(const Json& value, PersonalizedConfiguration& configuration) {
    try {
        json::requireObject(value, "configuration");
        PersonalizedConfiguration c;
        // Keeps a missing flag apart from one that is false: missing gives nullopt, and
        // applyPersonalizedConfiguration treats the two differently.
        const auto flag = [&](std::string_view key) -> std::optional<bool> {
            const auto* member = json::optionalMember(value, key);
            return member ? std::optional(json::readBool(*member, key)) : std::nullopt;
        };
        c.formatVersion =
            json::readInteger(json::requireMember(value, "formatVersion"), "formatVersion");
        c.gainDB = json::readDouble(json::requireMember(value, "gainDB"), "gainDB");
        c.selectedAudioDeviceUID = json::readString(
            json::requireMember(value, "selectedAudioDeviceUID"), "selectedAudioDeviceUID");
        c.customMappingEnabled = json::readBool(json::requireMember(value, "customMappingEnabled"),
                                                "customMappingEnabled");
        // Button names stay plain text at this stage. They are turned into RemoteButton keys
        // later, by the decode functions that applyPersonalizedConfiguration calls.
        c.buttonBindings = readTextKeyed<ButtonAction>(
            json::requireMember(value, "buttonBindings"), "buttonBindings",
            [](const Json& member) { return member.get<ButtonAction>(); });
        c.buttonShortcuts = readTextKeyed<CustomKeyboardShortcut>(
            json::requireMember(value, "buttonShortcuts"), "buttonShortcuts",
            [](const Json& member) { return member.get<CustomKeyboardShortcut>(); });
        if (const auto* ids = json::optionalMember(value, "buttonApplicationProfileIDs")) {
            c.buttonApplicationProfileIDs = readTextKeyed<core::Uuid>(
                *ids, "buttonApplicationProfileIDs",
                [](const Json& member) { return json::readUuid(member, "identifier"); });
        }
        c.secondaryButtonBindings = readTextKeyed<std::map<std::string, ConfiguredButtonAction>>(
            json::requireMember(value, "secondaryButtonBindings"), "secondaryButtonBindings",
            [](const Json& member) {
                // The inner read reuses the outer member's name, so an error at either level is
                // reported under secondaryButtonBindings.
                return readTextKeyed<ConfiguredButtonAction>(
                    member, "secondaryButtonBindings",
                    [](const Json& inner) { return inner.get<ConfiguredButtonAction>(); });
            });
        if (const auto* rapid = json::optionalMember(value, "buttonRapidPressEnabled")) {
            c.buttonRapidPressEnabled =
                readTextKeyed<bool>(*rapid, "buttonRapidPressEnabled", [](const Json& member) {
                    return json::readBool(member, "buttonRapidPressEnabled");
                });
        }
        if (const auto* profiles = json::optionalMember(value, "customApplicationProfiles")) {
            // Tested by hand so that the message names the member, which a failed vector
            // conversion would not do.
            if (!profiles->is_array()) {
                throw DecodingError("customApplicationProfiles: expected an array");
            }
            c.customApplicationProfiles = profiles->get<std::vector<CustomApplicationProfile>>();
        }
        c.applicationLanguage =
            json::requireMember(value, "applicationLanguage").get<AppLanguage>();
        c.showDockIcon = json::readBool(json::requireMember(value, "showDockIcon"), "showDockIcon");
        c.openMainWindowAtLaunch = flag("openMainWindowAtLaunch");
        c.checksForPreReleaseUpdates = flag("checksForPreReleaseUpdates");
        c.experimentalContinuousRecordingEnabled = flag("experimentalContinuousRecordingEnabled");
        c.voiceFnTapModeEnabled = flag("voiceFnTapModeEnabled");
        if (const auto* mode = json::optionalMember(value, "voiceKeyMode")) {
            c.voiceKeyMode = mode->get<VoiceKeyMode>();
        }
        if (const auto* backup =
                json::optionalMember(value, "continuousRecordingPowerBindingBackup")) {
            c.continuousRecordingPowerBindingBackup = backup->get<ConfiguredButtonAction>();
        }
        configuration = std::move(c);
    } catch (const ConfigurationDecodingError&) {
        // Rethrown unchanged ahead of the general handler, so a message that is already complete
        // does not get the prefix below.
        throw;
    } catch (const std::exception& error) {
        throw ConfigurationDecodingError(std::string("not a configuration document: ") +
                                         error.what());
    }
}

// Collects the live settings into a PersonalizedConfiguration, converts it with to_json and
// returns indented text. Enum keys become text through rawValue, because JSON object keys are
// strings.
std::string AppSettings::exportPersonalizedConfiguration() const {
    // The preferences file holds what the document says before the document leaves.
    defaults_.flush();
    PersonalizedConfiguration c;
    // Has to equal the version that validatedConfiguration accepts, otherwise the program could
    // not import its own export.
    c.formatVersion = 1;
    c.gainDB = gainDB_.value();
    c.selectedAudioDeviceUID = selectedAudioDeviceUID_.value();
    c.customMappingEnabled = customMappingEnabled_.value();
    for (const auto& [button, action] : buttonBindings_.value()) {
        c.buttonBindings.emplace(rawValue(button), action);
    }
    for (const auto& [button, shortcut] : buttonShortcuts_.value()) {
        c.buttonShortcuts.emplace(rawValue(button), shortcut);
    }
    // Fills the optional even when no button has an identifier, so the member is exported as {}.
    // The rapid press flags further down are left out when empty.
    auto& ids = c.buttonApplicationProfileIDs.emplace();
    for (const auto& [button, id] : buttonApplicationProfileIDs_.value()) {
        ids.emplace(rawValue(button), id);
    }
    for (const auto& [button, inner] : secondaryButtonBindings_.value()) {
        // Indexing creates the outer entry before the inner loop runs, so a button with an empty
        // trigger map is still exported.
        auto& triggers = c.secondaryButtonBindings[std::string(rawValue(button))];
        for (const auto& [trigger, action] : inner) {
            triggers.emplace(rawValue(trigger), action);
        }
    }
    if (!buttonRapidPressEnabled_.value().empty()) {
        auto& flags = c.buttonRapidPressEnabled.emplace();
        for (const auto& [button, enabled] : buttonRapidPressEnabled_.value()) {
            flags.emplace(rawValue(button), enabled);
        }
    }
    c.customApplicationProfiles = customApplicationProfiles_.value();
    c.applicationLanguage = applicationLanguage_.value();
    c.showDockIcon = showDockIcon_.value();
    c.openMainWindowAtLaunch = openMainWindowAtLaunch_.value();
    c.checksForPreReleaseUpdates = checksForPreReleaseUpdates_.value();
    c.experimentalContinuousRecordingEnabled = experimentalContinuousRecordingEnabled_.value();
    c.voiceFnTapModeEnabled = voiceFnTapModeEnabled_.value();
    c.voiceKeyMode = voiceKeyMode_.value();
    c.continuousRecordingPowerBindingBackup = continuousRecordingPowerBindingBackup_;
    const Json document(c);
    // JSON has no notation for NaN or infinity. The check stops the export with an error instead
    // of producing a document that would not carry the value.
    if (json::hasNonFiniteNumber(document)) {
        throw ConfigurationEncodingError(
            "the settings hold a number that a configuration document cannot hold");
    }
    return core::toPrettyJson(document);
}

// Tap mode is reported only while the voice key mode is function. A stored flag of true together
// with another mode yields false, and the stored flag itself is not changed.
VoiceKeySettings AppSettings::currentVoiceKeySettings() const {
    return {voiceKeyMode_.value(),
            voiceFnTapModeEnabled_.value() && voiceKeyMode_.value() == VoiceKeyMode::function};
}

namespace {
// Applies the rule of currentVoiceKeySettings to a document, so the two results can be compared. A
// missing mode counts as function and a missing flag as false: a document with only the flag set
// to true gives function with tap mode on.
VoiceKeySettings voiceKeySettingsOf(const PersonalizedConfiguration& c) {
    const auto mode = c.voiceKeyMode.value_or(VoiceKeyMode::function);
    return {mode, c.voiceFnTapModeEnabled.value_or(false) && mode == VoiceKeyMode::function};
}
}  // namespace

// Tells which voice key settings a document would bring without applying it. It throws for the
// same documents as validatedConfiguration.
VoiceKeySettings AppSettings::voiceKeySettings(std::string_view configurationData) const {
    return voiceKeySettingsOf(validatedConfiguration(configurationData));
}

// Text that is not JSON or does not decode ends in ConfigurationDecodingError. A document that
// decodes but has another version or a gain out of range ends in AppConfigurationError.
PersonalizedConfiguration AppSettings::validatedConfiguration(
    std::string_view configurationData) const {
    auto json = core::parseJson(configurationData);
    if (!json) {
        throw ConfigurationDecodingError("not a configuration document: the file is not JSON");
    }
    // Runs from_json on the whole document before the version is looked at, so a document that
    // cannot be decoded is reported as such whatever version it states.
    auto configuration = json->get<PersonalizedConfiguration>();
    if (configuration.formatVersion != 1) {
        throw AppConfigurationError(AppConfigurationError::Kind::unsupportedVersion);
    }
    // Both ends are allowed: 0 and 24 pass, -0.5 and 24.5 do not. NaN needs the isfinite test,
    // because it compares false with both limits and would slip through.
    if (!std::isfinite(configuration.gainDB) || configuration.gainDB < 0 ||
        configuration.gainDB > 24) {
        throw AppConfigurationError(AppConfigurationError::Kind::invalidValues);
    }
    return configuration;
}

// Everything that validatedConfiguration can reject is rejected before the first setter runs.
void AppSettings::applyPersonalizedConfiguration(std::string_view configurationData) {
    const auto c = validatedConfiguration(configurationData);
    const auto voiceKey = voiceKeySettingsOf(c);

    // The document's bindings are laid over the defaults, not over the current bindings. A button
    // the document does not mention goes back to its default action.
    ButtonBindings bindings = defaultButtonBindings();
    for (const auto& [button, action] : decodeButtonBindings(c.buttonBindings)) {
        bindings[button] = action;
    }

    setGainDB(c.gainDB);
    setSelectedAudioDeviceUID(c.selectedAudioDeviceUID);
    setCustomMappingEnabled(c.customMappingEnabled);
    setButtonBindings(std::move(bindings));
    setButtonShortcuts(decodeButtonShortcuts(c.buttonShortcuts));
    setButtonApplicationProfileIDs(
        decodeButtonApplicationProfileIDs(c.buttonApplicationProfileIDs));
    setSecondaryButtonBindings(decodeSecondaryButtonBindings(c.secondaryButtonBindings));
    setButtonRapidPressEnabled(decodeButtonRapidPressEnabled(c.buttonRapidPressEnabled));
    // A missing list is treated as an empty one, so it replaces the current custom profiles with
    // none.
    setCustomApplicationProfiles(
        c.customApplicationProfiles.value_or(std::vector<CustomApplicationProfile>{}));
    setApplicationLanguage(c.applicationLanguage);
    setShowDockIcon(c.showDockIcon);
    // Here a missing flag leaves the current setting alone, unlike the missing list above.
    if (c.openMainWindowAtLaunch) {
        setOpenMainWindowAtLaunch(*c.openMainWindowAtLaunch);
    }
    if (c.checksForPreReleaseUpdates) {
        setChecksForPreReleaseUpdates(*c.checksForPreReleaseUpdates);
    }
    // Uses the resolved pair and not the raw members, so a document without a voice key mode sets
    // function instead of keeping the current mode.
    setVoiceKeyMode(voiceKey.mode);
    setVoiceFnTapModeEnabled(voiceKey.fnTapModeEnabled);
    // Called last, when the imported bindings are already in place for it to work on. The backup
    // may be empty if the document has none.
    normalizeContinuousRecordingBindings(c.continuousRecordingPowerBindingBackup);
}

}  // namespace farvox::foundation
