/*
 * Turns the steps of a macro into a list of what they need, and turns each need into display text,
 * JSON and a hash. The static makers start from a default object and set only the kind and its
 * payload. Comparison covers every field, so two needs built from the same values are equal only
 * because the unused fields stay at their defaults. to_json and from_json mirror each other,
 * choosing the payload keys by kind, and the reader builds its result through the same makers. The
 * hash is taken from the JSON text, so it follows any change to that form.
 */
#include "macro-platform/MacroCapability.h"

#include <set>

#include "platform/core/Json.h"

namespace farvox::macro {

using Json = nlohmann::json;

MacroCapability MacroCapability::openApplication(std::string bundleIdentifier) {
    MacroCapability c;
    c.kind = Kind::openApplication;
    c.bundleIdentifier = std::move(bundleIdentifier);
    return c;
}

MacroCapability MacroCapability::openURL(std::string url) {
    MacroCapability c;
    c.kind = Kind::openURL;
    c.url = std::move(url);
    return c;
}

MacroCapability MacroCapability::waitForApplication(std::string bundleIdentifier,
                                                    ApplicationWaitState state) {
    MacroCapability c;
    c.kind = Kind::waitForApplication;
    c.bundleIdentifier = std::move(bundleIdentifier);
    c.state = state;
    return c;
}

MacroCapability MacroCapability::focusLearnedTarget(std::string bundleIdentifier) {
    MacroCapability c;
    c.kind = Kind::focusLearnedTarget;
    c.bundleIdentifier = std::move(bundleIdentifier);
    return c;
}

// Keeps the modifiers in the order given. The order counts in comparison, so command, shift, K and
// shift, command, K are two different capabilities.
MacroCapability MacroCapability::sendKeyboardShortcut(std::vector<KeyboardModifier> modifiers,
                                                      std::string key) {
    MacroCapability c;
    c.kind = Kind::sendKeyboardShortcut;
    c.modifiers = std::move(modifiers);
    c.key = std::move(key);
    return c;
}

MacroCapability MacroCapability::useRecordedKeyboardShortcut(std::string profileKey) {
    MacroCapability c;
    c.kind = Kind::useRecordedKeyboardShortcut;
    c.profileKey = std::move(profileKey);
    return c;
}

// Both values take part in comparison, but description() shows the name alone, so two shortcuts
// with one name and different identifiers stay separate entries with the same text.
MacroCapability MacroCapability::runShortcut(std::string identifier, std::string name) {
    MacroCapability c;
    c.kind = Kind::runShortcut;
    c.identifier = std::move(identifier);
    c.name = std::move(name);
    return c;
}

MacroCapability MacroCapability::runMacro(std::string macroID, std::string name) {
    MacroCapability c;
    c.kind = Kind::runMacro;
    c.macroID = std::move(macroID);
    c.name = std::move(name);
    return c;
}

MacroCapability MacroCapability::builtIn(BuiltInAction action) {
    MacroCapability c;
    c.kind = Kind::builtInAction;
    c.action = action;
    return c;
}

// Builds the text from the payload of the current kind and reads no other field, so kind must
// match the fields that were filled in.
std::string MacroCapability::description() const {
    switch (kind) {
        case Kind::openApplication:
            return "打开 App " + bundleIdentifier;
        case Kind::openURL:
            return "打开网址 " + url;
        case Kind::waitForApplication:
            return "等待 " + bundleIdentifier + " 达到 " + std::string(rawValue(state));
        case Kind::focusLearnedTarget:
            return "使用辅助功能聚焦 " + bundleIdentifier + " 的本机学习输入框";
        case Kind::sendKeyboardShortcut: {
            // Each modifier brings its own trailing " + ", so the key can follow directly. With no
            // modifiers and the key K the text is "发送 K".
            std::string text = "发送 ";
            for (auto modifier : modifiers) {
                text += std::string(rawValue(modifier)) + " + ";
            }
            return text + key;
        }
        case Kind::useRecordedKeyboardShortcut:
            return "发送本机录入的快捷键 " + profileKey;
        case Kind::runShortcut:
            return "依赖本机快捷指令：" + name;
        case Kind::runMacro:
            return "依赖本机组合动作：" + name;
        case Kind::builtInAction:
            return "执行内置动作 " + std::string(rawValue(action));
    }
    // Reached only if kind holds a value outside the enumerators. The switch has no default case,
    // which lets a compiler warn when a new kind is not handled.
    return {};
}

// Writes the kind and just the payload keys that belong to it, so an openURL capability for "u"
// becomes {"kind":"openURL","url":"u"}. A key added here has to be read in from_json as well, or
// it is lost on a round trip.
void to_json(Json& json, const MacroCapability& c) {
    using Kind = MacroCapability::Kind;
    // Replaces whatever the caller's value held, so no keys of an earlier content survive.
    json = Json::object();
    json["kind"] = std::string(rawValue(c.kind));
    switch (c.kind) {
        case Kind::openApplication:
        case Kind::focusLearnedTarget:
            json["bundleIdentifier"] = c.bundleIdentifier;
            break;
        case Kind::openURL:
            json["url"] = c.url;
            break;
        case Kind::waitForApplication:
            json["bundleIdentifier"] = c.bundleIdentifier;
            json["state"] = c.state;
            break;
        case Kind::sendKeyboardShortcut: {
            // Starts as an array so that an empty modifier list is written as []. A default Json
            // value would stay null, which from_json rejects.
            Json list = Json::array();
            for (auto modifier : c.modifiers) {
                list.push_back(modifier);
            }
            json["modifiers"] = std::move(list);
            json["key"] = c.key;
            break;
        }
        case Kind::useRecordedKeyboardShortcut:
            json["profileKey"] = c.profileKey;
            break;
        case Kind::runShortcut:
            json["identifier"] = c.identifier;
            json["name"] = c.name;
            break;
        case Kind::runMacro:
            json["macroID"] = c.macroID;
            json["name"] = c.name;
            break;
        case Kind::builtInAction:
            json["action"] = c.action;
            break;
    }
}

namespace {

// Looks the key up and throws with a path such as "$.url" when it is absent. A key that is present
// with a null value is returned like any other, and the caller's type check then refuses it. The
// result refers into json, so it must not outlive it.
const Json& requiredField(const Json& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end()) {
        throw MacroDecodingError(std::string("$.") + key, "缺少必需字段");
    }
    return *found;
}

// Checks the type first so that a wrong one is reported as a MacroDecodingError with its path, not
// as the JSON library's own type error. An empty string is accepted.
std::string requiredStringField(const Json& json, const char* key) {
    const Json& value = requiredField(json, key);
    if (!value.is_string()) {
        throw MacroDecodingError(std::string("$.") + key, "类型不匹配，应为字符串");
    }
    return value.get<std::string>();
}

// Accepts only text listed in the raw value table of E. Other text is repeated in the error
// message, so the bad value can be found in the document.
template <typename E>
E requiredEnum(const Json& json, const char* key) {
    const std::string text = requiredStringField(json, key);
    if (auto value = fromRawValue<E>(text)) {
        return *value;
    }
    throw MacroDecodingError(std::string("$.") + key, "无效的取值 " + text);
}

}  // namespace

// Reads the kind first, since it decides which keys are required. Keys that the kind does not use
// are ignored. The target is assigned only after the payload has been read and checked, so it
// keeps its old value when an exception is thrown.
void from_json(const Json& json, MacroCapability& c) {
    using Kind = MacroCapability::Kind;
    if (!json.is_object()) {
        throw MacroDecodingError("$", "类型不匹配，应为对象");
    }
    const std::string kindText = requiredStringField(json, "kind");
    const auto kind = fromRawValue<Kind>(kindText);
    if (!kind) {
        throw MacroDecodingError("$.kind", "无效的取值 " + kindText);
    }
    switch (*kind) {
        case Kind::openApplication:
            c = MacroCapability::openApplication(requiredStringField(json, "bundleIdentifier"));
            break;
        case Kind::openURL:
            c = MacroCapability::openURL(requiredStringField(json, "url"));
            break;
        case Kind::waitForApplication:
            c = MacroCapability::waitForApplication(
                requiredStringField(json, "bundleIdentifier"),
                requiredEnum<ApplicationWaitState>(json, "state"));
            break;
        case Kind::focusLearnedTarget:
            c = MacroCapability::focusLearnedTarget(requiredStringField(json, "bundleIdentifier"));
            break;
        case Kind::sendKeyboardShortcut: {
            // The key must be present even for a shortcut without modifiers, in which case it
            // holds an empty array.
            const Json& list = requiredField(json, "modifiers");
            if (!list.is_array()) {
                throw MacroDecodingError("$.modifiers", "类型不匹配，应为数组");
            }
            // Collected in document order, with repeats kept. One bad item ends the whole read,
            // and its error names the list, not the index of the item.
            std::vector<KeyboardModifier> modifiers;
            for (const auto& item : list) {
                if (!item.is_string()) {
                    throw MacroDecodingError("$.modifiers", "类型不匹配，应为字符串");
                }
                auto modifier = fromRawValue<KeyboardModifier>(item.get<std::string>());
                if (!modifier) {
                    throw MacroDecodingError("$.modifiers",
                                             "无效的取值 " + item.get<std::string>());
                }
                modifiers.push_back(*modifier);
            }
            c = MacroCapability::sendKeyboardShortcut(std::move(modifiers),
                                                      requiredStringField(json, "key"));
            break;
        }
        case Kind::useRecordedKeyboardShortcut:
            c = MacroCapability::useRecordedKeyboardShortcut(
                requiredStringField(json, "profileKey"));
            break;
        case Kind::runShortcut:
            c = MacroCapability::runShortcut(requiredStringField(json, "identifier"),
                                             requiredStringField(json, "name"));
            break;
        case Kind::runMacro:
            c = MacroCapability::runMacro(requiredStringField(json, "macroID"),
                                          requiredStringField(json, "name"));
            break;
        case Kind::builtInAction:
            c = MacroCapability::builtIn(requiredEnum<BuiltInAction>(json, "action"));
            break;
    }
}

// Walks the steps once and offers at most one capability for each. A step whose needed parameters
// are absent adds nothing and raises no error, so an incomplete definition still gives a list. For
// the steps openURL "u", openURL "u", openApplication "a" the result has two entries: the address,
// then the application.
std::vector<MacroCapability> MacroCapabilityAnalyzer::capabilities(
    const MacroDefinition& definition) const {
    std::vector<MacroCapability> result;
    std::set<MacroCapability> seen;
    // The set decides whether a capability is new, while the vector keeps the order of first
    // appearance, which the sorted set would lose. The set takes a copy, so the original can still
    // be moved into the result afterwards.
    auto offer = [&](MacroCapability capability) {
        if (seen.insert(capability).second) {
            result.push_back(std::move(capability));
        }
    };
    for (const auto& step : definition.steps) {
        const auto& p = step.parameters;
        switch (step.action) {
            case MacroAction::openApplication:
                if (p.bundleIdentifier) {
                    offer(MacroCapability::openApplication(*p.bundleIdentifier));
                }
                break;
            case MacroAction::openURL:
                if (p.urlString) {
                    offer(MacroCapability::openURL(*p.urlString));
                }
                break;
            case MacroAction::waitForApplication:
                // Both values are needed, and the state is part of the identity: waiting for one
                // application in two different states gives two entries.
                if (p.bundleIdentifier && p.state) {
                    offer(MacroCapability::waitForApplication(*p.bundleIdentifier, *p.state));
                }
                break;
            case MacroAction::focusLearnedTarget:
                if (p.bundleIdentifier) {
                    offer(MacroCapability::focusLearnedTarget(*p.bundleIdentifier));
                }
                break;
            case MacroAction::sendKeyboardShortcut:
                // A recorded profile takes precedence: when it is set, key and modifiers on the
                // same step are ignored.
                if (p.shortcutProfileKey) {
                    offer(MacroCapability::useRecordedKeyboardShortcut(*p.shortcutProfileKey));
                } else if (p.key) {
                    // Absent modifiers count as an empty list, so a step that leaves them out and
                    // one that gives an empty list yield the same capability.
                    offer(MacroCapability::sendKeyboardShortcut(
                        p.modifiers.value_or(std::vector<KeyboardModifier>{}), *p.key));
                }
                break;
            case MacroAction::runShortcut:
                if (p.shortcutIdentifier && p.shortcutName) {
                    offer(MacroCapability::runShortcut(*p.shortcutIdentifier, *p.shortcutName));
                }
                break;
            case MacroAction::runMacro:
                // The nested macro is reported as a single dependency. Its own steps are not
                // looked into here, so their needs do not appear in the result.
                if (p.nestedMacroID && p.nestedMacroName) {
                    offer(MacroCapability::runMacro(*p.nestedMacroID, *p.nestedMacroName));
                }
                break;
            case MacroAction::builtInAction:
                if (p.builtInAction) {
                    offer(MacroCapability::builtIn(*p.builtInAction));
                }
                break;
        }
    }
    return result;
}

}  // namespace farvox::macro

// Equal capabilities produce the same JSON text and therefore the same hash, as unordered
// containers require. Fields outside the kind's payload are not written, so objects differing only
// there share a hash and are told apart by operator==.
std::size_t std::hash<farvox::macro::MacroCapability>::operator()(
    const farvox::macro::MacroCapability& c) const noexcept {
    return std::hash<std::string>{}(nlohmann::json(c).dump());
}
