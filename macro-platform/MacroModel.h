#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The values of one macro document and their JSON form. Decoding here checks shape and types
// only; every rule on the values belongs to MacroValidator.
namespace farvox::macro {

enum class MacroAction {
    openApplication,
    openURL,
    waitForApplication,
    focusLearnedTarget,
    sendKeyboardShortcut,
    runShortcut,
    runMacro,
    builtInAction,
};

enum class ApplicationWaitState { running, frontmost, frontmostWindow };

enum class KeyboardModifier { command, shift, option, control, function };

enum class BuiltInAction {
    escape,
    commandTab,
    playPause,
    previousTrack,
    nextTrack,
    volumeUp,
    volumeDown,
    mute,
};

enum class MacroScopeKind { global, application };

std::string_view rawValue(MacroAction value);
std::string_view rawValue(ApplicationWaitState value);
std::string_view rawValue(KeyboardModifier value);
std::string_view rawValue(BuiltInAction value);
std::string_view rawValue(MacroScopeKind value);

template <typename E>
struct EnumCases;
template <>
struct EnumCases<MacroAction> {
    static constexpr std::array values{MacroAction::openApplication,
                                       MacroAction::openURL,
                                       MacroAction::waitForApplication,
                                       MacroAction::focusLearnedTarget,
                                       MacroAction::sendKeyboardShortcut,
                                       MacroAction::runShortcut,
                                       MacroAction::runMacro,
                                       MacroAction::builtInAction};
};
template <>
struct EnumCases<ApplicationWaitState> {
    static constexpr std::array values{ApplicationWaitState::running,
                                       ApplicationWaitState::frontmost,
                                       ApplicationWaitState::frontmostWindow};
};
template <>
struct EnumCases<KeyboardModifier> {
    static constexpr std::array values{KeyboardModifier::command, KeyboardModifier::shift,
                                       KeyboardModifier::option, KeyboardModifier::control,
                                       KeyboardModifier::function};
};
template <>
struct EnumCases<BuiltInAction> {
    static constexpr std::array values{BuiltInAction::escape,     BuiltInAction::commandTab,
                                       BuiltInAction::playPause,  BuiltInAction::previousTrack,
                                       BuiltInAction::nextTrack,  BuiltInAction::volumeUp,
                                       BuiltInAction::volumeDown, BuiltInAction::mute};
};
// Scope kinds are not enumerable for callers; the table serves raw-value lookup only.
template <>
struct EnumCases<MacroScopeKind> {
    static constexpr std::array values{MacroScopeKind::global, MacroScopeKind::application};
};

// Every case in declaration order.
template <typename E>
constexpr const auto& allCases() {
    return EnumCases<E>::values;
}

// The case whose raw value equals the text exactly (case-sensitive, no trimming).
template <typename E>
std::optional<E> fromRawValue(std::string_view text) {
    for (E value : EnumCases<E>::values) {
        if (rawValue(value) == text) {
            return value;
        }
    }
    return std::nullopt;
}

// Default time limit of a step of this action, in milliseconds.
std::int64_t defaultTimeoutMilliseconds(MacroAction action);

struct MacroSchema {
    static constexpr std::string_view currentVersion = "0.3-draft";
    static const std::set<std::string, std::less<>>& supportedVersions();
};

struct MacroScope {
    MacroScopeKind kind = MacroScopeKind::global;
    std::optional<std::vector<std::string>> bundleIdentifiers;
    friend bool operator==(const MacroScope&, const MacroScope&) = default;
};

struct MacroParameters {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> urlString;
    std::optional<ApplicationWaitState> state;
    std::optional<std::string> localProfileKey;
    std::optional<std::vector<KeyboardModifier>> modifiers;
    std::optional<std::string> key;
    std::optional<std::string> shortcutProfileKey;
    std::optional<std::string> shortcutIdentifier;
    std::optional<std::string> shortcutName;
    std::optional<std::string> nestedMacroID;
    std::optional<std::string> nestedMacroName;
    std::optional<BuiltInAction> builtInAction;
    friend bool operator==(const MacroParameters&, const MacroParameters&) = default;
};

struct MacroStep {
    std::string stepID;
    MacroAction action = MacroAction::openApplication;
    std::optional<std::int64_t> timeoutMilliseconds;
    MacroParameters parameters;
    friend bool operator==(const MacroStep&, const MacroStep&) = default;

    // timeoutMilliseconds when present, else the action's default.
    std::int64_t effectiveTimeoutMilliseconds() const;
};

struct MacroDefinition {
    std::string schemaVersion;
    std::string macroID;
    std::string version;
    std::string name;
    std::optional<std::string> summary;
    std::optional<MacroScope> scope;
    std::vector<MacroStep> steps;
    friend bool operator==(const MacroDefinition&, const MacroDefinition&) = default;
};

struct MacroReference {
    std::string macroID;
    std::string version;
    friend bool operator==(const MacroReference&, const MacroReference&) = default;
    friend auto operator<=>(const MacroReference&, const MacroReference&) = default;
};

// A decoding failure: where in the document, and why.
class MacroDecodingError : public std::runtime_error {
  public:
    MacroDecodingError(std::string path, std::string reason);
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }

  private:
    std::string path_;
    std::string reason_;
};

// Strict-shape decoding of one document; throws MacroDecodingError with a "$"-rooted path.
MacroDefinition decodeMacroDefinition(const nlohmann::json& json);

void to_json(nlohmann::json& json, MacroAction value);
void to_json(nlohmann::json& json, ApplicationWaitState value);
void to_json(nlohmann::json& json, KeyboardModifier value);
void to_json(nlohmann::json& json, BuiltInAction value);
void to_json(nlohmann::json& json, MacroScopeKind value);
void from_json(const nlohmann::json& json, MacroAction& value);
void from_json(const nlohmann::json& json, ApplicationWaitState& value);
void from_json(const nlohmann::json& json, KeyboardModifier& value);
void from_json(const nlohmann::json& json, BuiltInAction& value);
void from_json(const nlohmann::json& json, MacroScopeKind& value);

void to_json(nlohmann::json& json, const MacroScope& value);
void to_json(nlohmann::json& json, const MacroParameters& value);
void to_json(nlohmann::json& json, const MacroStep& value);
void to_json(nlohmann::json& json, const MacroDefinition& value);
void to_json(nlohmann::json& json, const MacroReference& value);
// These throw MacroDecodingError on a wrong shape.
void from_json(const nlohmann::json& json, MacroDefinition& value);
void from_json(const nlohmann::json& json, MacroReference& value);

}  // namespace farvox::macro

template <>
struct std::hash<farvox::macro::MacroReference> {
    std::size_t operator()(const farvox::macro::MacroReference& reference) const noexcept {
        const std::size_t first = std::hash<std::string>{}(reference.macroID);
        return first ^ (std::hash<std::string>{}(reference.version) + 0x9e3779b97f4a7c15ULL +
                        (first << 6) + (first >> 2));
    }
};
