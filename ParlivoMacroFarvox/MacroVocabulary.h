#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/RemoteButton.h"
#include "macro-platform/LocalAutomationProfileStore.h"
#include "macro-platform/MacroModel.h"
#include "platform/core/JsonFwd.h"
#include "platform/core/Uuid.h"

// The names the macro engine binds with: the remote's buttons and press kinds (the application's
// own RemoteButton and ButtonTrigger, read by exact raw value), the key of a derived binding, a
// shortcut taken from one key press, and the preset applications of the profile editor.
namespace farvox::macrofarvox {

// The longest name of a macro or a profile, in characters.
inline constexpr std::size_t kMacroNameLength = 20;

using FarvoxMacroButton = foundation::RemoteButton;
using FarvoxMacroTrigger = foundation::ButtonTrigger;

// Exact, case-sensitive raw values ("volume_up", "singleClick"); none for any other text.
std::optional<FarvoxMacroButton> parseMacroButton(std::string_view text);
std::optional<FarvoxMacroTrigger> parseMacroTrigger(std::string_view text);

// A derived binding's key: the remote (none: the global profiles), the button and the press.
struct FarvoxMacroBindingKey {
    std::optional<core::Uuid> remoteProfileID;
    FarvoxMacroButton button = FarvoxMacroButton::power;
    FarvoxMacroTrigger trigger = FarvoxMacroTrigger::singleClick;
    friend bool operator==(const FarvoxMacroBindingKey&, const FarvoxMacroBindingKey&) = default;
};

void to_json(core::Json& json, const FarvoxMacroBindingKey& key);
// Throws std::runtime_error on a missing or unknown button or trigger, or a bad UUID.
void from_json(const core::Json& json, FarvoxMacroBindingKey& key);

struct FarvoxMacroBindingKeyHash {
    std::size_t operator()(const FarvoxMacroBindingKey& key) const noexcept;
};

// A shortcut captured from one key press: a stored virtual key code, its label and the modifiers
// in the order command, shift, option, control, function.
struct FarvoxKeyboardShortcut {
    std::uint16_t keyCode = 0;
    std::string keyLabel;
    std::vector<macro::KeyboardModifier> modifiers;
    friend bool operator==(const FarvoxKeyboardShortcut&, const FarvoxKeyboardShortcut&) = default;

    // From a key-down event: its stored key code, its modifier flags (command 0x100000, shift
    // 0x20000, option 0x80000, control 0x40000, function 0x800000) and the characters it gives
    // with the modifiers ignored.
    static FarvoxKeyboardShortcut fromKeyEvent(std::uint16_t keyCode, std::uint64_t modifierFlags,
                                               std::string_view characters);
};

// The label of a shortcut recorded on this computer, in the language of the locale ("zh…" is
// Chinese, anything else English): the key table's label of the keys it posts ("Shift+Ctrl+K").
std::string recordedShortcutLabel(const macro::RecordedKeyboardShortcut& shortcut,
                                  std::string_view localeIdentifier);

struct FarvoxInstalledApplication {
    std::string displayName;
    std::string bundleIdentifier;
    const std::string& id() const { return bundleIdentifier; }
    friend bool operator==(const FarvoxInstalledApplication&,
                           const FarvoxInstalledApplication&) = default;
};

struct FarvoxPresetApplication {
    std::string_view rawValue;
    std::string_view displayName;
    std::string_view bundleIdentifier;
    friend bool operator==(const FarvoxPresetApplication&,
                           const FarvoxPresetApplication&) = default;
};

// The twenty preset applications in listing order; the first is this application.
const std::array<FarvoxPresetApplication, 20>& presetApplications();
std::optional<FarvoxPresetApplication> presetApplication(std::string_view rawValue);

// The identity this application has in profiles and rules.
inline constexpr std::string_view kOwnBundleIdentifier = "com.quobel.Farvox";

}  // namespace farvox::macrofarvox
