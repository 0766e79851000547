/*
 * Holds the values of a macro document, the string tables that spell its enumerations in JSON, and
 * the conversions to and from nlohmann::json. The types are plain data with member-wise equality:
 * a definition owns its scope and steps, and a step owns its parameters. Optional members keep
 * "absent" apart from "present but empty". The table specialisations stand between the namespace
 * blocks so that they are complete before the raw-value helpers are used on these enumerations.
 * The JSON type is merely forward-declared here, so code that builds or inspects JSON needs
 * nlohmann's full header.
 */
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

#include <nlohmann/json_fwd.hpp>

#include "platform/core/RawValueTable.h"

// The values of one macro document and their JSON form. Decoding here checks shape and types
// only; every rule on the values belongs to MacroValidator.
namespace farvox::macro {

// An enumerator added here also needs a row in its RawValueTable below and a larger array size
// there, because the table is written by hand and not derived from the enumeration.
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

}  // namespace farvox::macro

template <>
struct farvox::core::RawValueTable<farvox::macro::MacroAction> {
    using MacroAction = macro::MacroAction;
    // The array size has to match the rows. A size that is too small fails to compile, but one
    // that is too large compiles and pads with value-initialised pairs: 9 with these eight rows
    // would add a second openApplication entry with an empty name.
    static constexpr std::array<std::pair<MacroAction, std::string_view>, 8> entries{{
        {MacroAction::openApplication, "openApplication"},
        {MacroAction::openURL, "openURL"},
        {MacroAction::waitForApplication, "waitForApplication"},
        {MacroAction::focusLearnedTarget, "focusLearnedTarget"},
        {MacroAction::sendKeyboardShortcut, "sendKeyboardShortcut"},
        {MacroAction::runShortcut, "runShortcut"},
        {MacroAction::runMacro, "runMacro"},
        {MacroAction::builtInAction, "builtInAction"},
    }};
};

template <>
struct farvox::core::RawValueTable<farvox::macro::ApplicationWaitState> {
    using ApplicationWaitState = macro::ApplicationWaitState;
    // The strings are the spelling used in JSON, so an enumerator can be renamed in C++ without
    // changing the format, while editing a string changes it.
    static constexpr std::array<std::pair<ApplicationWaitState, std::string_view>, 3> entries{{
        {ApplicationWaitState::running, "running"},
        {ApplicationWaitState::frontmost, "frontmost"},
        {ApplicationWaitState::frontmostWindow, "frontmostWindow"},
    }};
};

template <>
struct farvox::core::RawValueTable<farvox::macro::KeyboardModifier> {
    using KeyboardModifier = macro::KeyboardModifier;
    static constexpr std::array<std::pair<KeyboardModifier, std::string_view>, 5> entries{{
        {KeyboardModifier::command, "command"},
        {KeyboardModifier::shift, "shift"},
        {KeyboardModifier::option, "option"},
        {KeyboardModifier::control, "control"},
        {KeyboardModifier::function, "function"},
    }};
};

template <>
struct farvox::core::RawValueTable<farvox::macro::BuiltInAction> {
    using BuiltInAction = macro::BuiltInAction;
    static constexpr std::array<std::pair<BuiltInAction, std::string_view>, 8> entries{{
        {BuiltInAction::escape, "escape"},
        {BuiltInAction::commandTab, "commandTab"},
        {BuiltInAction::playPause, "playPause"},
        {BuiltInAction::previousTrack, "previousTrack"},
        {BuiltInAction::nextTrack, "nextTrack"},
        {BuiltInAction::volumeUp, "volumeUp"},
        {BuiltInAction::volumeDown, "volumeDown"},
        {BuiltInAction::mute, "mute"},
    }};
};

// Scope kinds are not enumerable for callers; the table serves raw-value lookup only.
template <>
struct farvox::core::RawValueTable<farvox::macro::MacroScopeKind> {
    using MacroScopeKind = macro::MacroScopeKind;
    static constexpr std::array<std::pair<MacroScopeKind, std::string_view>, 2> entries{{
        {MacroScopeKind::global, "global"},
        {MacroScopeKind::application, "application"},
    }};
};

namespace farvox::macro {

// The raw-value helpers of platform/core (rawValue, fromRawValue, allCases), also under this
// module's name for the callers of its enumerations.
using core::allCases;
using core::fromRawValue;
using core::rawValue;

// Default time limit of a step of this action, in milliseconds.
std::int64_t defaultTimeoutMilliseconds(MacroAction action);

struct MacroSchema {
    static constexpr std::string_view currentVersion = "0.3-draft";
    // The std::less<> comparator allows lookup by string_view, so currentVersion can be searched
    // for without building a std::string.
    static const std::set<std::string, std::less<>>& supportedVersions();
};

// The two members are independent at this level: a global scope with a list, or an application
// scope without one, can be represented and is not refused by the type.
struct MacroScope {
    MacroScopeKind kind = MacroScopeKind::global;
    std::optional<std::vector<std::string>> bundleIdentifiers;
    friend bool operator==(const MacroScope&, const MacroScope&) = default;
};

// One flat set of fields serves all actions. Nothing in the type ties a field to the action that
// uses it, so a step can carry parameters its action has no use for, or lack ones it needs.
struct MacroParameters {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> urlString;
    std::optional<ApplicationWaitState> state;
    std::optional<std::string> localProfileKey;
    // Being a vector, it keeps order and duplicates, and both count in equality: {command, shift}
    // differs from {shift, command}.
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
    // Left empty when the step sets no limit of its own; read it through
    // effectiveTimeoutMilliseconds() so that the action's default applies. The runtime may shorten
    // the result further to fit the time left for the whole macro.
    std::optional<std::int64_t> timeoutMilliseconds;
    MacroParameters parameters;
    friend bool operator==(const MacroStep&, const MacroStep&) = default;

    // timeoutMilliseconds when present, else the action's default.
    std::int64_t effectiveTimeoutMilliseconds() const;
};

struct MacroDefinition {
    std::string schemaVersion;
    std::string macroID;
    // Together with macroID this forms the MacroReference reported for a run; schemaVersion is
    // separate and takes no part in that identity.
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
    // Orders by macroID first, then by version, both as plain text. Version "0.10" therefore sorts
    // before "0.9", so this suits ordered containers but not finding the newest version.
    friend auto operator<=>(const MacroReference&, const MacroReference&) = default;
};

// A decoding failure: where in the document, and why.
class MacroDecodingError : public std::runtime_error {
  public:
    MacroDecodingError(std::string path, std::string reason);
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }

  private:
    // Kept apart from the what() text, so a handler can read the location and the cause without
    // parsing a message.
    std::string path_;
    std::string reason_;
};

// Strict-shape decoding of one document; throws MacroDecodingError with a "$"-rooted path.
MacroDefinition decodeMacroDefinition(const nlohmann::json& json);

// nlohmann finds these overloads through the enumeration's own namespace, so they must stay in
// farvox::macro and be visible where a value is converted. Without them the library falls back to
// the underlying integer, and openURL would be written as 1.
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
// Reading is declared for whole definitions and references. Scopes, parameters and steps have a
// to_json but no matching from_json in this header.
void from_json(const nlohmann::json& json, MacroReference& value);

}  // namespace farvox::macro

template <>
struct std::hash<farvox::macro::MacroReference> {
    // Reads the same two fields that operator== compares, so equal references hash alike, as
    // unordered containers require.
    std::size_t operator()(const farvox::macro::MacroReference& reference) const noexcept {
        const std::size_t first = std::hash<std::string>{}(reference.macroID);
        // Mixing shifted copies of the first hash into the second makes the result depend on which
        // field holds which text. A plain XOR of the two hashes would give 0 whenever macroID and
        // version are the same string.
        return first ^ (std::hash<std::string>{}(reference.version) + 0x9e3779b97f4a7c15ULL +
                        (first << 6) + (first >> 2));
    }
};
