/*
 * Converts macro definitions to JSON and back and supplies the default time limits of their steps.
 * Encoding leaves out optional fields that are unset, and decoding reads a missing key and a null
 * alike as unset, so the two directions agree. Decoding descends from the definition to its scope,
 * steps and parameters, passing along a path such as "$.steps[2].action", and stops at the first
 * fault with a MacroDecodingError that names it. It checks presence, types and enum values only
 * and ignores unknown keys; whether the values make sense together is not decided here.
 */
#include "macro-platform/MacroModel.h"

#include <cmath>
#include <limits>

#include "platform/core/Json.h"

namespace farvox::macro {

using Json = nlohmann::json;

// The switch has no default label, so compilers can warn when a new action lacks a case. Such an
// action, or a value outside the enum, would get the 2000 ms after the switch.
std::int64_t defaultTimeoutMilliseconds(MacroAction action) {
    switch (action) {
        case MacroAction::openApplication:
            return 8000;
        case MacroAction::openURL:
            return 5000;
        case MacroAction::waitForApplication:
            return 5000;
        case MacroAction::focusLearnedTarget:
            return 2000;
        case MacroAction::sendKeyboardShortcut:
            return 2000;
        case MacroAction::runShortcut:
            return 60000;
        case MacroAction::runMacro:
            return 60000;
        case MacroAction::builtInAction:
            return 2000;
    }
    return 2000;
}

// Built on the first call and shared afterwards; initialisation of a local static is thread-safe.
// std::less<> allows lookups with a string_view without making a std::string. Decoding does not
// consult this set.
const std::set<std::string, std::less<>>& MacroSchema::supportedVersions() {
    static const std::set<std::string, std::less<>> versions{"0.1-draft", "0.2-draft", "0.3-draft"};
    return versions;
}

// Only an absent value takes the default; a stored 0 stays 0. A keyboard shortcut step with no
// timeout gets 2000, one with 500 keeps 500.
std::int64_t MacroStep::effectiveTimeoutMilliseconds() const {
    return timeoutMilliseconds.value_or(defaultTimeoutMilliseconds(action));
}

// The base class is initialised before the members, so the message copies path and reason before
// they are moved from.
MacroDecodingError::MacroDecodingError(std::string path, std::string reason)
    : std::runtime_error(path + ": " + reason),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

// ---------------------------------------------------------------------------------------------
// Encoding

void to_json(Json& json, MacroAction value) {
    // nlohmann::json finds these overloads through the enum's namespace. Without one it would
    // write the enum as its underlying number, which readEnum refuses because it expects a string.
    core::rawValueToJson(json, value);
}
void to_json(Json& json, ApplicationWaitState value) {
    core::rawValueToJson(json, value);
}
void to_json(Json& json, KeyboardModifier value) {
    core::rawValueToJson(json, value);
}
void to_json(Json& json, BuiltInAction value) {
    core::rawValueToJson(json, value);
}
void to_json(Json& json, MacroScopeKind value) {
    core::rawValueToJson(json, value);
}

// An unset optional leaves its key out instead of writing null. A set but empty value is still
// written, so it remains distinct from an unset one.
template <typename T>
static void putOptional(Json& object, const char* key, const std::optional<T>& value) {
    if (value) {
        object[key] = *value;
    }
}

void to_json(Json& json, const MacroScope& value) {
    json = Json::object();
    json["kind"] = value.kind;
    putOptional(json, "bundleIdentifiers", value.bundleIdentifiers);
}

// A new parameter needs a line both here and in decodeParameters. With only one of them the value
// is lost without an error when a library is loaded and written again.
void to_json(Json& json, const MacroParameters& value) {
    json = Json::object();
    putOptional(json, "bundleIdentifier", value.bundleIdentifier);
    putOptional(json, "urlString", value.urlString);
    putOptional(json, "state", value.state);
    putOptional(json, "localProfileKey", value.localProfileKey);
    // A present but empty list becomes [] and is read back as an empty list, not as unset.
    if (value.modifiers) {
        Json list = Json::array();
        for (auto modifier : *value.modifiers) {
            list.push_back(modifier);
        }
        json["modifiers"] = std::move(list);
    }
    putOptional(json, "key", value.key);
    putOptional(json, "shortcutProfileKey", value.shortcutProfileKey);
    putOptional(json, "shortcutIdentifier", value.shortcutIdentifier);
    putOptional(json, "shortcutName", value.shortcutName);
    putOptional(json, "nestedMacroID", value.nestedMacroID);
    putOptional(json, "nestedMacroName", value.nestedMacroName);
    putOptional(json, "builtInAction", value.builtInAction);
}

void to_json(Json& json, const MacroStep& value) {
    json = Json::object();
    json["stepID"] = value.stepID;
    json["action"] = value.action;
    // Writes only an explicit timeout. A step that relies on the default stays that way, so a
    // later change of the defaults applies to stored macros too.
    putOptional(json, "timeoutMilliseconds", value.timeoutMilliseconds);
    // Written even when no parameter is set, as {}, because decodeStep requires the key.
    json["parameters"] = value.parameters;
}

void to_json(Json& json, const MacroDefinition& value) {
    json = Json::object();
    json["schemaVersion"] = value.schemaVersion;
    json["macroID"] = value.macroID;
    json["version"] = value.version;
    json["name"] = value.name;
    putOptional(json, "summary", value.summary);
    putOptional(json, "scope", value.scope);
    // Starts as an array so that a macro without steps writes [] and not null, which the decoder
    // would report as a missing field.
    Json steps = Json::array();
    for (const auto& step : value.steps) {
        steps.push_back(step);
    }
    json["steps"] = std::move(steps);
}

void to_json(Json& json, const MacroReference& value) {
    json = Json{{"macroID", value.macroID}, {"version", value.version}};
}

// ---------------------------------------------------------------------------------------------
// Decoding

namespace {

// Gives the type word for error messages. The three number forms share one word, since the
// difference lies in how the parser stores them and not in what the user wrote.
const char* typeName(const Json& json) {
    switch (json.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::object:
            return "对象";
        case Json::value_t::array:
            return "数组";
        case Json::value_t::string:
            return "字符串";
        case Json::value_t::boolean:
            return "布尔值";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return "数字";
        default:
            return "未知类型";
    }
}

// A number under "name" gives "$.name: 类型不匹配，应为字符串，实际为数字". The noreturn mark lets readInteger end
// with this call and no return value.
[[noreturn]] void typeMismatch(const std::string& path, const char* expected, const Json& found) {
    throw MacroDecodingError(
        path, std::string("类型不匹配，应为") + expected + "，实际为" + typeName(found));
}

// Has to run before member(): find() on a value that is not an object just reports nothing found,
// so a wrong type would show up as a missing field.
const Json& requireObject(const Json& json, const std::string& path) {
    if (!json.is_object()) {
        typeMismatch(path, "对象", json);
    }
    return json;
}

// The value under key, or nullptr when the key is missing or null.
const Json* member(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    // The pointer leads into object, so it is valid only while that JSON value lives and stays
    // unchanged.
    return &*found;
}

// A null counts as missing here as well. The path in the error includes the key, as in
// "$.steps[1].stepID".
const Json& requireMember(const Json& object, const char* key, const std::string& path) {
    const Json* value = member(object, key);
    if (!value) {
        throw MacroDecodingError(path + "." + key, "缺少必需字段");
    }
    return *value;
}

std::string readString(const Json& json, const std::string& path) {
    if (!json.is_string()) {
        typeMismatch(path, "字符串", json);
    }
    return json.get<std::string>();
}

// Accepts the three ways nlohmann::json stores numbers, provided the value fits a signed 64-bit
// integer. Texts such as "5000" are not converted.
std::int64_t readInteger(const Json& json, const std::string& path) {
    // is_number_integer is true for unsigned values too, so they are excluded here and go through
    // the range test below. The parser stores non-negative integers as unsigned, so an ordinary
    // timeout takes that second branch.
    if (json.is_number_integer() && !json.is_number_unsigned()) {
        return json.get<std::int64_t>();
    }
    if (json.is_number_unsigned()) {
        const auto value = json.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw MacroDecodingError(path, "整数超出范围");
        }
        return static_cast<std::int64_t>(value);
    }
    if (json.is_number_float()) {
        // A number written with a fraction part is accepted when it is a whole number that fits.
        const double value = json.get<double>();
        // The bounds are -2^63, which fits, and 2^63, which does not, hence >= on one side and <
        // on the other. They must hold before the cast, as converting a double out of range is
        // undefined. 5000.0 gives 5000, while 2.5 is refused.
        if (std::isfinite(value) && std::trunc(value) == value && value >= -9.2233720368547758e18 &&
            value < 9.2233720368547758e18) {
            return static_cast<std::int64_t>(value);
        }
        throw MacroDecodingError(path, "必须是整数");
    }
    typeMismatch(path, "整数", json);
}

// An unknown name is an error that quotes the text; it never falls back to a default value.
template <typename E>
E readEnum(const Json& json, const std::string& path) {
    const std::string text = readString(json, path);
    if (auto value = fromRawValue<E>(text)) {
        return *value;
    }
    throw MacroDecodingError(path, "无效的取值 " + text);
}

// Only a missing key or null gives nullopt. A value of another type still throws, and an empty
// string counts as set.
std::optional<std::string> optionalString(const Json& object, const char* key,
                                          const std::string& path) {
    if (const Json* value = member(object, key)) {
        return readString(*value, path + "." + key);
    }
    return std::nullopt;
}

template <typename E>
std::optional<E> optionalEnum(const Json& object, const char* key, const std::string& path) {
    if (const Json* value = member(object, key)) {
        return readEnum<E>(*value, path + "." + key);
    }
    return std::nullopt;
}

// Requires "kind" but not the list, and does not check whether the two suit each other. A bad
// element is reported by its index, for example "$.scope.bundleIdentifiers[0]".
MacroScope decodeScope(const Json& json, const std::string& path) {
    requireObject(json, path);
    MacroScope scope;
    scope.kind = readEnum<MacroScopeKind>(requireMember(json, "kind", path), path + ".kind");
    if (const Json* list = member(json, "bundleIdentifiers")) {
        const std::string listPath = path + ".bundleIdentifiers";
        if (!list->is_array()) {
            typeMismatch(listPath, "数组", *list);
        }
        std::vector<std::string> identifiers;
        for (std::size_t i = 0; i < list->size(); ++i) {
            identifiers.push_back(readString((*list)[i], listPath + "[" + std::to_string(i) + "]"));
        }
        scope.bundleIdentifiers = std::move(identifiers);
    }
    return scope;
}

// The fields are optional whatever the step's action is, because the action is not passed in. A
// shortcut step without a key therefore decodes without an error here.
MacroParameters decodeParameters(const Json& json, const std::string& path) {
    requireObject(json, path);
    MacroParameters p;
    p.bundleIdentifier = optionalString(json, "bundleIdentifier", path);
    p.urlString = optionalString(json, "urlString", path);
    p.state = optionalEnum<ApplicationWaitState>(json, "state", path);
    p.localProfileKey = optionalString(json, "localProfileKey", path);
    if (const Json* list = member(json, "modifiers")) {
        const std::string listPath = path + ".modifiers";
        if (!list->is_array()) {
            typeMismatch(listPath, "数组", *list);
        }
        std::vector<KeyboardModifier> modifiers;
        for (std::size_t i = 0; i < list->size(); ++i) {
            modifiers.push_back(
                readEnum<KeyboardModifier>((*list)[i], listPath + "[" + std::to_string(i) + "]"));
        }
        p.modifiers = std::move(modifiers);
    }
    p.key = optionalString(json, "key", path);
    p.shortcutProfileKey = optionalString(json, "shortcutProfileKey", path);
    p.shortcutIdentifier = optionalString(json, "shortcutIdentifier", path);
    p.shortcutName = optionalString(json, "shortcutName", path);
    p.nestedMacroID = optionalString(json, "nestedMacroID", path);
    p.nestedMacroName = optionalString(json, "nestedMacroName", path);
    p.builtInAction = optionalEnum<BuiltInAction>(json, "builtInAction", path);
    return p;
}

MacroStep decodeStep(const Json& json, const std::string& path) {
    requireObject(json, path);
    MacroStep step;
    step.stepID = readString(requireMember(json, "stepID", path), path + ".stepID");
    step.action = readEnum<MacroAction>(requireMember(json, "action", path), path + ".action");
    if (const Json* timeout = member(json, "timeoutMilliseconds")) {
        // Any 64-bit integer is taken, including zero and negative numbers; no range is applied at
        // this point.
        step.timeoutMilliseconds = readInteger(*timeout, path + ".timeoutMilliseconds");
    }
    step.parameters =
        decodeParameters(requireMember(json, "parameters", path), path + ".parameters");
    return step;
}

}  // namespace

// Also used directly by the store when it reads snapshots. The schema version is taken as plain
// text and not compared with the supported ones, so a definition with an unknown version still
// decodes.
MacroDefinition decodeMacroDefinition(const Json& json) {
    const std::string path = "$";
    requireObject(json, path);
    MacroDefinition definition;
    definition.schemaVersion =
        readString(requireMember(json, "schemaVersion", path), "$.schemaVersion");
    definition.macroID = readString(requireMember(json, "macroID", path), "$.macroID");
    definition.version = readString(requireMember(json, "version", path), "$.version");
    definition.name = readString(requireMember(json, "name", path), "$.name");
    definition.summary = optionalString(json, "summary", path);
    if (const Json* scope = member(json, "scope")) {
        definition.scope = decodeScope(*scope, "$.scope");
    }
    const Json& steps = requireMember(json, "steps", path);
    if (!steps.is_array()) {
        typeMismatch("$.steps", "数组", steps);
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The index in the path counts from zero, so a fault in the second step is reported under
        // "$.steps[1]". Steps keep their order from the file.
        definition.steps.push_back(decodeStep(steps[i], "$.steps[" + std::to_string(i) + "]"));
    }
    return definition;
}

// Lets json.get<MacroDefinition>() work. The result is assigned only after decoding succeeds, so a
// fault leaves value as it was.
void from_json(const Json& json, MacroDefinition& value) {
    value = decodeMacroDefinition(json);
}

void from_json(const Json& json, MacroReference& value) {
    requireObject(json, "$");
    value.macroID = readString(requireMember(json, "macroID", "$"), "$.macroID");
    value.version = readString(requireMember(json, "version", "$"), "$.version");
}

void from_json(const Json& json, MacroAction& value) {
    // This hook does not know where the value sits in a larger document, so an error names "$",
    // the value itself. Code in this file calls readEnum with the full path instead.
    value = readEnum<MacroAction>(json, "$");
}
void from_json(const Json& json, ApplicationWaitState& value) {
    value = readEnum<ApplicationWaitState>(json, "$");
}
void from_json(const Json& json, KeyboardModifier& value) {
    value = readEnum<KeyboardModifier>(json, "$");
}
void from_json(const Json& json, BuiltInAction& value) {
    value = readEnum<BuiltInAction>(json, "$");
}
void from_json(const Json& json, MacroScopeKind& value) {
    value = readEnum<MacroScopeKind>(json, "$");
}

}  // namespace farvox::macro
