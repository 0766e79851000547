/*
 * Converts a remote's button configuration between maps keyed by enumerations, maps keyed by
 * raw-value text, and JSON. The encode and decode functions move between the first two, the
 * to_json and from_json pairs between the text-keyed maps and JSON. Keys pass through JSON
 * unchecked, so an entry with an unknown button name survives loading and saving of the stored
 * form. It is lost once the configuration is decoded to the enumerations and encoded again.
 */
#include "app/foundation/RemoteDeviceProfile.h"

#include "app/foundation/JsonDecoding.h"
#include "platform/core/Json.h"

namespace farvox::foundation {

namespace {

// Reads a JSON object into a map, passing each member's value to `read` and keeping the key as it
// is. An exception from `read` ends the whole call, so one unreadable value rejects the map,
// whereas an unknown key does not.
template <typename Value, typename Read>
std::map<std::string, Value> readTextKeyedMap(const core::Json& value, std::string_view what,
                                              Read read) {
    json::requireObject(value, what);
    std::map<std::string, Value> result;
    for (const auto& [key, member] : value.items()) {
        result.emplace(key, read(member));
    }
    return result;
}

// An empty map gives an empty JSON object, not null, because the object is created before the
// loop.
template <typename Value>
core::Json writeTextKeyedMap(const std::map<std::string, Value>& map) {
    core::Json object = core::Json::object();
    for (const auto& [key, value] : map) {
        object[key] = value;
    }
    return object;
}

}  // namespace

RemoteDeviceMappings encodeButtonMappingDictionaries(const ButtonBindings& bindings,
                                                     const ButtonShortcuts& shortcuts,
                                                     const ButtonApplicationProfileIDs& profileIDs,
                                                     const SecondaryButtonBindings& secondary,
                                                     const ButtonRapidPressEnabled& rapidPress) {
    RemoteDeviceMappings mappings;
    for (const auto& [button, action] : bindings) {
        mappings.buttonBindings.emplace(rawValue(button), action);
    }
    for (const auto& [button, shortcut] : shortcuts) {
        mappings.buttonShortcuts.emplace(rawValue(button), shortcut);
    }
    // The optional is filled only when there is something to store; otherwise it stays absent and
    // to_json writes no member for it.
    if (!profileIDs.empty()) {
        auto& ids = mappings.buttonApplicationProfileIDs.emplace();
        for (const auto& [button, id] : profileIDs) {
            ids.emplace(rawValue(button), id);
        }
    }
    for (const auto& [button, inner] : secondary) {
        // The subscript creates the button's entry even when its inner map is empty, so such a
        // button is stored with an empty map and dropped again by decodeSecondaryButtonBindings.
        // Unlike emplace, the subscript needs an explicit std::string, since a string_view does
        // not convert to one implicitly.
        auto& stored = mappings.secondaryButtonBindings[std::string(rawValue(button))];
        for (const auto& [trigger, action] : inner) {
            stored.emplace(rawValue(trigger), action);
        }
    }
    for (const auto& [button, enabled] : rapidPress) {
        if (enabled) {
            // Created at the first true flag, so a map of false flags leaves the optional absent.
            // {up: true, down: false} is stored as {"up": true}; after decoding, down is missing
            // and not false, so readers must treat a missing button as off.
            if (!mappings.buttonRapidPressEnabled) {
                mappings.buttonRapidPressEnabled.emplace();
            }
            mappings.buttonRapidPressEnabled->emplace(rawValue(button), true);
        }
    }
    return mappings;
}

namespace {
// Shared by the decoders whose map has a single level of keys. Matching is exact and
// case-sensitive: "volume_up" is kept, "volumeUp" is dropped. Each button has its own raw value,
// so two stored keys cannot meet in one button and emplace loses nothing.
template <typename Value>
std::map<RemoteButton, Value> decodeButtonKeyed(const std::map<std::string, Value>& stored) {
    std::map<RemoteButton, Value> result;
    for (const auto& [key, value] : stored) {
        if (auto button = fromRawValue<RemoteButton>(key)) {
            result.emplace(*button, value);
        }
    }
    return result;
}
}  // namespace

ButtonBindings decodeButtonBindings(const std::map<std::string, ButtonAction>& stored) {
    return decodeButtonKeyed(stored);
}

ButtonShortcuts decodeButtonShortcuts(const std::map<std::string, CustomKeyboardShortcut>& stored) {
    return decodeButtonKeyed(stored);
}

ButtonApplicationProfileIDs decodeButtonApplicationProfileIDs(
    const std::optional<std::map<std::string, core::Uuid>>& stored) {
    // Absent and empty maps both decode to an empty map, so the difference between them ends here.
    return stored ? decodeButtonKeyed(*stored) : ButtonApplicationProfileIDs{};
}

SecondaryButtonBindings decodeSecondaryButtonBindings(
    const std::map<std::string, std::map<std::string, ConfiguredButtonAction>>& stored) {
    SecondaryButtonBindings result;
    for (const auto& [key, inner] : stored) {
        auto button = fromRawValue<RemoteButton>(key);
        if (!button) {
            continue;
        }
        std::map<ButtonTrigger, ConfiguredButtonAction> triggers;
        for (const auto& [triggerKey, action] : inner) {
            if (auto trigger = fromRawValue<ButtonTrigger>(triggerKey)) {
                triggers.emplace(*trigger, action);
            }
        }
        // A button whose stored triggers are all unknown would otherwise remain with an empty
        // inner map, and a caller testing for the button's presence would take it as having
        // secondary bindings.
        if (!triggers.empty()) {
            result.emplace(*button, std::move(triggers));
        }
    }
    return result;
}

ButtonRapidPressEnabled decodeButtonRapidPressEnabled(
    const std::optional<std::map<std::string, bool>>& stored) {
    return stored ? decodeButtonKeyed(*stored) : ButtonRapidPressEnabled{};
}

void to_json(core::Json& json, const RemoteDeviceMappings& mappings) {
    json = core::Json::object();
    json["buttonBindings"] = writeTextKeyedMap(mappings.buttonBindings);
    json["buttonShortcuts"] = writeTextKeyedMap(mappings.buttonShortcuts);
    // The two optional maps are written when present, even if empty, and left out when absent,
    // which keeps that difference in the JSON. The other three maps are written in either case
    // because from_json requires them.
    if (mappings.buttonApplicationProfileIDs) {
        core::Json ids = core::Json::object();
        for (const auto& [key, id] : *mappings.buttonApplicationProfileIDs) {
            // Identifiers are stored as text, the form readUuid takes back in from_json, so this
            // map is built here and not by writeTextKeyedMap.
            ids[key] = id.toString();
        }
        json["buttonApplicationProfileIDs"] = std::move(ids);
    }
    core::Json secondary = core::Json::object();
    for (const auto& [key, inner] : mappings.secondaryButtonBindings) {
        secondary[key] = writeTextKeyedMap(inner);
    }
    json["secondaryButtonBindings"] = std::move(secondary);
    if (mappings.buttonRapidPressEnabled) {
        json["buttonRapidPressEnabled"] = writeTextKeyedMap(*mappings.buttonRapidPressEnabled);
    }
}

// Everything is read into a local result that is moved to the output at the end, so an exception
// part way leaves the caller's mappings as they were. Keep the final move last when adding
// members.
void from_json(const core::Json& value, RemoteDeviceMappings& mappings) {
    json::requireObject(value, "mappings");
    RemoteDeviceMappings result;
    result.buttonBindings = readTextKeyedMap<ButtonAction>(
        json::requireMember(value, "buttonBindings"), "buttonBindings",
        [](const core::Json& member) { return member.get<ButtonAction>(); });
    result.buttonShortcuts = readTextKeyedMap<CustomKeyboardShortcut>(
        json::requireMember(value, "buttonShortcuts"), "buttonShortcuts",
        [](const core::Json& member) { return member.get<CustomKeyboardShortcut>(); });
    if (const auto* ids = json::optionalMember(value, "buttonApplicationProfileIDs")) {
        result.buttonApplicationProfileIDs = readTextKeyedMap<core::Uuid>(
            *ids, "buttonApplicationProfileIDs",
            [](const core::Json& member) { return json::readUuid(member, "identifier"); });
    }
    result.secondaryButtonBindings =
        readTextKeyedMap<std::map<std::string, ConfiguredButtonAction>>(
            json::requireMember(value, "secondaryButtonBindings"), "secondaryButtonBindings",
            [](const core::Json& member) {
                // The outer keys are buttons and the inner ones triggers, so the reader is applied
                // twice. Neither level is checked against the enumerations here.
                return readTextKeyedMap<ConfiguredButtonAction>(
                    member, "secondaryButtonBindings",
                    [](const core::Json& inner) { return inner.get<ConfiguredButtonAction>(); });
            });
    if (const auto* rapid = json::optionalMember(value, "buttonRapidPressEnabled")) {
        result.buttonRapidPressEnabled =
            readTextKeyedMap<bool>(*rapid, "buttonRapidPressEnabled", [](const core::Json& member) {
                return json::readBool(member, "buttonRapidPressEnabled");
            });
    }
    mappings = std::move(result);
}

void to_json(core::Json& json, const RemoteDeviceProfile& profile) {
    json = {{"id", profile.id.toString()},
            {"model", profile.model},
            {"customName", profile.customName},
            {"mappings", profile.mappings}};
    // The optional identity members are left out when absent, not written as null, and from_json
    // then leaves the matching fields unset.
    if (profile.bluetoothIdentifier) {
        json["bluetoothIdentifier"] = profile.bluetoothIdentifier->toString();
    }
    if (profile.hidFingerprint) {
        json["hidFingerprint"] = *profile.hidFingerprint;
    }
}

// Follows the same pattern as the mappings: a local result is filled first, so a profile that
// fails to read does not overwrite the caller's object. The nested mappings go through their own
// from_json, and a failure there rejects the whole profile.
void from_json(const core::Json& value, RemoteDeviceProfile& profile) {
    json::requireObject(value, "RemoteDeviceProfile");
    RemoteDeviceProfile result;
    result.id = json::readUuid(json::requireMember(value, "id"), "id");
    result.model = json::requireMember(value, "model").get<XiaomiRemoteModel>();
    result.customName = json::readString(json::requireMember(value, "customName"), "customName");
    if (const auto* bluetooth = json::optionalMember(value, "bluetoothIdentifier")) {
        result.bluetoothIdentifier = json::readUuid(*bluetooth, "bluetoothIdentifier");
    }
    if (const auto* fingerprint = json::optionalMember(value, "hidFingerprint")) {
        result.hidFingerprint = json::readString(*fingerprint, "hidFingerprint");
    }
    result.mappings = json::requireMember(value, "mappings").get<RemoteDeviceMappings>();
    profile = std::move(result);
}

}  // namespace farvox::foundation
