/*
 * Converts button profiles, selections and application rules to JSON and back, and builds
 * cleaned-up profiles and rules for callers. Reading is strict: member finds a value, a typed
 * reader such as text or uuid checks it, and the first mismatch throws ButtonProfileDecodingError
 * naming the problem, so no partly read entry is returned. The JSON readers check only the shape
 * of an entry. Links between entries and unwanted bindings are left to normalized in the document
 * codec, which runs after them.
 */
#include "ParlivoMacroFarvox/ButtonProfileModel.h"

#include "macro-platform/MacroText.h"
#include "platform/core/Base64.h"
#include "platform/core/Json.h"
#include "platform/core/Text.h"

namespace farvox::macrofarvox {

namespace {

// Being noreturn, it lets callers use the checked value right after the test without an else
// branch.
[[noreturn]] void fail(const std::string& reason) {
    throw ButtonProfileDecodingError(reason);
}

// The object test comes first, so an array or a text is reported as the wrong kind of value and
// not as a missing key. A null value counts as found here and is then refused by the typed reader.
// The result refers into the given object, which must outlive it.
const core::Json& member(const core::Json& object, const char* key) {
    if (!object.is_object()) {
        fail(std::string("expected an object holding \"") + key + "\"");
    }
    const auto found = object.find(key);
    if (found == object.end()) {
        fail(std::string("missing key \"") + key + "\"");
    }
    return *found;
}

// A missing key and null both read as absent.
const core::Json* optionalMember(const core::Json& object, const char* key) {
    // There is no object test here. Callers have already read a required key of the same value
    // through member, which throws for anything but an object.
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// The key serves only the error message; the value has already been looked up by the caller.
std::string text(const core::Json& value, const char* key) {
    if (!value.is_string()) {
        fail(std::string("\"") + key + "\" is not a text");
    }
    return value.get<std::string>();
}

// Two different failures are told apart: a value that is no text fails in text, and a text that
// does not parse fails here.
core::Uuid uuid(const core::Json& value, const char* key) {
    const auto parsed = core::Uuid::parse(text(value, key));
    if (!parsed) {
        fail(std::string("\"") + key + "\" is not a UUID");
    }
    return *parsed;
}

// Only a missing or null value gives an empty result. A value that is present but malformed still
// throws, so a damaged remote id cannot turn an entry into a global one.
std::optional<core::Uuid> optionalUuid(const core::Json& object, const char* key) {
    const auto* value = optionalMember(object, key);
    return value ? std::optional(uuid(*value, key)) : std::nullopt;
}

// E has to be named at the call, as it appears only in the return type. An unknown raw value
// throws, so a single unknown button or mode name makes the whole document unreadable.
template <typename E>
E rawCase(const core::Json& value, const char* key) {
    const auto parsed = core::fromRawValue<E>(text(value, key));
    if (!parsed) {
        fail(std::string("\"") + key + "\" has an unknown value");
    }
    return *parsed;
}

// Nothing is converted: 1 or the text "true" is refused.
bool boolean(const core::Json& value, const char* key) {
    if (!value.is_boolean()) {
        fail(std::string("\"") + key + "\" is not a Boolean");
    }
    return value.get<bool>();
}

// For a global entry the key is left out, not written as null. optionalUuid reads the missing key
// back as an empty remote.
void putRemote(core::Json& json, const std::optional<core::Uuid>& remote) {
    if (remote) {
        json["remoteProfileID"] = remote->toString();
    }
}

}  // namespace

// Shortens the name by graphemes, so a character made of several code points is not cut in half,
// and drops tv bindings. profileFromJson does not go through here and keeps the name at the length
// it finds.
FarvoxButtonProfile FarvoxButtonProfile::make(core::Uuid id,
                                              std::optional<core::Uuid> remoteProfileID,
                                              std::string_view name, bool usesGeneratedDefaultName,
                                              FarvoxButtonBindings bindings,
                                              FarvoxButtonProfileSource source,
                                              std::optional<std::string> derivedFromPresetID) {
    return FarvoxButtonProfile{id,
                               remoteProfileID,
                               core::truncateGraphemes(name, kMacroNameLength),
                               usesGeneratedDefaultName,
                               sanitizedBindings(std::move(bindings)),
                               source,
                               std::move(derivedFromPresetID)};
}

// Removes tv bindings whatever their trigger. make applies it to new profiles and normalized to
// loaded ones, so both ways in keep the same rule.
FarvoxButtonBindings FarvoxButtonProfile::sanitizedBindings(FarvoxButtonBindings bindings) {
    std::erase_if(bindings,
                  [](const auto& entry) { return entry.first.button == FarvoxMacroButton::tv; });
    return bindings;
}

// Trimming can leave the identifier empty. The rule is still returned, but normalized drops rules
// with an empty identifier when the document is next decoded.
FarvoxApplicationProfileRule FarvoxApplicationProfileRule::make(
    core::Uuid id, std::optional<core::Uuid> remoteProfileID, std::string_view bundleIdentifier,
    core::Uuid buttonProfileID, bool enabled) {
    return FarvoxApplicationProfileRule{id, remoteProfileID, macro::text::trimmed(bundleIdentifier),
                                        buttonProfileID, enabled};
}

core::Json toJson(const FarvoxButtonBindingKey& key) {
    return core::Json{{"button", std::string(core::rawValue(key.button))},
                      {"trigger", std::string(core::rawValue(key.trigger))}};
}

// Writes an object with a single key that names the kind of binding, which bindingFromJson uses to
// choose its branch. The macro and host forms wrap their fields in "_0", while the shortcut form
// does not; the reader expects exactly this difference.
core::Json toJson(const FarvoxButtonProfileBinding& binding) {
    return std::visit(
        [](const auto& value) -> core::Json {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, macro::MacroReference>) {
                return core::Json{
                    {"macro", {{"_0", {{"macroID", value.macroID}, {"version", value.version}}}}}};
            } else if constexpr (std::is_same_v<T, FarvoxHostActionReference>) {
                // The payload is written as Base64 because JSON text cannot hold arbitrary bytes.
                return core::Json{{"host",
                                   {{"_0",
                                     {{"displayName", value.displayName},
                                      {"id", value.id},
                                      {"payload", core::base64Encode(value.payload)}}}}}};
            } else {
                // Takes whatever kind the tests above leave over, so a new kind of binding needs
                // its own branch before this one. The doubled inner braces make an object with one
                // pair; single braces would make an array of two texts.
                return core::Json{{"shortcut", {{"profileKey", value.profileKey}}}};
            }
        },
        binding.value);
}

// Bindings become one flat array, because their keys are objects and JSON allows only texts as
// member names. Two bindings give four elements: key, binding, key, binding. The reader depends on
// this alternation.
core::Json toJson(const FarvoxButtonProfile& profile) {
    core::Json pairs = core::Json::array();
    for (const auto& [key, binding] : profile.bindings) {
        pairs.push_back(toJson(key));
        pairs.push_back(toJson(binding));
    }
    core::Json json{{"bindings", std::move(pairs)},
                    {"id", profile.id.toString()},
                    {"name", profile.name},
                    {"source", std::string(core::rawValue(profile.source))},
                    {"usesGeneratedDefaultName", profile.usesGeneratedDefaultName}};
    // Left out when empty, which the reader takes as absent.
    if (profile.derivedFromPresetID) {
        json["derivedFromPresetID"] = *profile.derivedFromPresetID;
    }
    putRemote(json, profile.remoteProfileID);
    return json;
}

core::Json toJson(const FarvoxButtonProfileSelection& selection) {
    core::Json json{{"defaultProfileID", selection.defaultProfileID.toString()},
                    {"manualProfileID", selection.manualProfileID.toString()},
                    {"mode", std::string(core::rawValue(selection.mode))}};
    putRemote(json, selection.remoteProfileID);
    return json;
}

core::Json toJson(const FarvoxApplicationProfileRule& rule) {
    core::Json json{{"bundleIdentifier", rule.bundleIdentifier},
                    {"buttonProfileID", rule.buttonProfileID.toString()},
                    {"enabled", rule.enabled},
                    {"id", rule.id.toString()}};
    putRemote(json, rule.remoteProfileID);
    return json;
}

FarvoxButtonBindingKey bindingKeyFromJson(const core::Json& json) {
    return FarvoxButtonBindingKey{rawCase<FarvoxMacroButton>(member(json, "button"), "button"),
                                  rawCase<FarvoxMacroTrigger>(member(json, "trigger"), "trigger")};
}

FarvoxButtonProfileBinding bindingFromJson(const core::Json& json) {
    if (!json.is_object()) {
        fail("a binding is not an object");
    }
    // Exactly one known kind must be present: an empty object counts 0 and one with both "macro"
    // and "host" counts 2, and both are refused. Other keys are not counted, so "shortcut" beside
    // an unknown key still passes.
    const int cases = static_cast<int>(json.contains("macro")) +
                      static_cast<int>(json.contains("host")) +
                      static_cast<int>(json.contains("shortcut"));
    if (cases != 1) {
        fail("Invalid number of keys found, expected one.");
    }
    if (json.contains("macro")) {
        const auto& reference = member(member(json, "macro"), "_0");
        return FarvoxButtonProfileBinding::macro({text(member(reference, "macroID"), "macroID"),
                                                  text(member(reference, "version"), "version")});
    }
    if (json.contains("host")) {
        const auto& reference = member(member(json, "host"), "_0");
        // A text that is not valid Base64 gives no payload and rejects the binding, instead of
        // passing on damaged bytes.
        const auto payload = core::base64Decode(text(member(reference, "payload"), "payload"));
        if (!payload) {
            fail("\"payload\" is not Base64");
        }
        return FarvoxButtonProfileBinding::host(
            {text(member(reference, "id"), "id"),
             text(member(reference, "displayName"), "displayName"), *payload});
    }
    // Only "shortcut" can be left, since the count was one and the other two kinds have returned.
    return FarvoxButtonProfileBinding::shortcut(
        text(member(member(json, "shortcut"), "profileKey"), "profileKey"));
}

FarvoxButtonProfile profileFromJson(const core::Json& json) {
    FarvoxButtonProfile profile;
    const auto& pairs = member(json, "bindings");
    if (!pairs.is_array()) {
        fail("\"bindings\" is not an array");
    }
    // Must come before the loop, which reads two elements per step. With three elements, the step
    // at i = 2 would read index 3, past the end.
    if (pairs.size() % 2 != 0) {
        fail("\"bindings\" has an odd number of elements");
    }
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        // A key given twice: the later pair stays.
        profile.bindings.insert_or_assign(bindingKeyFromJson(pairs[i]),
                                          bindingFromJson(pairs[i + 1]));
    }
    // The typed check still applies to a value that is present, so a number here throws and is not
    // taken as absent.
    if (const auto* preset = optionalMember(json, "derivedFromPresetID")) {
        profile.derivedFromPresetID = text(*preset, "derivedFromPresetID");
    }
    profile.id = uuid(member(json, "id"), "id");
    profile.name = text(member(json, "name"), "name");
    profile.remoteProfileID = optionalUuid(json, "remoteProfileID");
    profile.source = rawCase<FarvoxButtonProfileSource>(member(json, "source"), "source");
    profile.usesGeneratedDefaultName =
        boolean(member(json, "usesGeneratedDefaultName"), "usesGeneratedDefaultName");
    return profile;
}

// Checks that the ids are well formed, not that they belong to a profile. That needs the whole
// document and happens in normalized.
FarvoxButtonProfileSelection selectionFromJson(const core::Json& json) {
    FarvoxButtonProfileSelection selection;
    selection.defaultProfileID = uuid(member(json, "defaultProfileID"), "defaultProfileID");
    selection.manualProfileID = uuid(member(json, "manualProfileID"), "manualProfileID");
    selection.mode = rawCase<FarvoxButtonProfileMode>(member(json, "mode"), "mode");
    selection.remoteProfileID = optionalUuid(json, "remoteProfileID");
    return selection;
}

// The identifier is taken as written, without the trimming that make does. An empty one is no
// error here; normalized removes the rule later.
FarvoxApplicationProfileRule ruleFromJson(const core::Json& json) {
    FarvoxApplicationProfileRule rule;
    rule.bundleIdentifier = text(member(json, "bundleIdentifier"), "bundleIdentifier");
    rule.buttonProfileID = uuid(member(json, "buttonProfileID"), "buttonProfileID");
    rule.enabled = boolean(member(json, "enabled"), "enabled");
    rule.id = uuid(member(json, "id"), "id");
    rule.remoteProfileID = optionalUuid(json, "remoteProfileID");
    return rule;
}

}  // namespace farvox::macrofarvox
