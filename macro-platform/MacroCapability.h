#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "macro-platform/MacroModel.h"

namespace farvox::macro {

// What a macro needs from the machine in order to run, derived from its steps.
struct MacroCapability {
    enum class Kind {
        openApplication,
        openURL,
        waitForApplication,
        focusLearnedTarget,
        sendKeyboardShortcut,
        useRecordedKeyboardShortcut,
        runShortcut,
        runMacro,
        builtInAction,
    };

    Kind kind = Kind::openApplication;
    // Payloads; only those of the kind are meaningful (the others stay empty).
    std::string bundleIdentifier;
    std::string url;
    ApplicationWaitState state = ApplicationWaitState::running;
    std::vector<KeyboardModifier> modifiers;
    std::string key;
    std::string profileKey;
    std::string identifier;
    std::string name;
    std::string macroID;
    BuiltInAction action = BuiltInAction::escape;

    static MacroCapability openApplication(std::string bundleIdentifier);
    static MacroCapability openURL(std::string url);
    static MacroCapability waitForApplication(std::string bundleIdentifier,
                                              ApplicationWaitState state);
    static MacroCapability focusLearnedTarget(std::string bundleIdentifier);
    static MacroCapability sendKeyboardShortcut(std::vector<KeyboardModifier> modifiers,
                                                std::string key);
    static MacroCapability useRecordedKeyboardShortcut(std::string profileKey);
    static MacroCapability runShortcut(std::string identifier, std::string name);
    static MacroCapability runMacro(std::string macroID, std::string name);
    static MacroCapability builtIn(BuiltInAction action);

    // The text shown for the capability, e.g. "发送 command + shift + K".
    std::string description() const;

    friend bool operator==(const MacroCapability&, const MacroCapability&) = default;
    friend auto operator<=>(const MacroCapability&, const MacroCapability&) = default;
};

}  // namespace farvox::macro

template <>
struct farvox::core::RawValueTable<farvox::macro::MacroCapability::Kind> {
    using Kind = macro::MacroCapability::Kind;
    static constexpr std::array<std::pair<Kind, std::string_view>, 9> entries{{
        {Kind::openApplication, "openApplication"},
        {Kind::openURL, "openURL"},
        {Kind::waitForApplication, "waitForApplication"},
        {Kind::focusLearnedTarget, "focusLearnedTarget"},
        {Kind::sendKeyboardShortcut, "sendKeyboardShortcut"},
        {Kind::useRecordedKeyboardShortcut, "useRecordedKeyboardShortcut"},
        {Kind::runShortcut, "runShortcut"},
        {Kind::runMacro, "runMacro"},
        {Kind::builtInAction, "builtInAction"},
    }};
};

namespace farvox::macro {

void to_json(nlohmann::json& json, const MacroCapability& capability);
// Throws MacroDecodingError on an unknown kind, a missing payload key or a wrong type.
void from_json(const nlohmann::json& json, MacroCapability& capability);

class MacroCapabilityAnalyzer {
  public:
    // One capability per step at most, in step order, without repeats. Never fails.
    std::vector<MacroCapability> capabilities(const MacroDefinition& definition) const;
};

}  // namespace farvox::macro

template <>
struct std::hash<farvox::macro::MacroCapability> {
    std::size_t operator()(const farvox::macro::MacroCapability& capability) const noexcept;
};
