#include "app/foundation/ButtonTexts.h"

#include <map>

namespace farvox::foundation {

std::string fullName(RemoteButton button, const LocalizationStore& localization) {
    return localization.string(fullNameKey(button));
}

std::string titleText(ButtonAction action, const LocalizationStore& localization) {
    const auto t = title(action);
    return t.isLocalizationKey ? localization.string(t.text) : std::string(t.text);
}

std::string titleText(VoiceKeyMode mode, const LocalizationStore& localization) {
    return localization.string(titleKey(mode));
}

std::string keyboardKeyLabel(const LocalizationStore& localization, std::uint16_t keyCode,
                             std::uint64_t /*modifierFlagsRawValue*/, const std::string& keyLabel) {
    static const std::map<std::uint16_t, std::string_view> kNamedKeys{
        {36, "keyboard.key.return"},     {48, "keyboard.key.tab"},      {49, "keyboard.key.space"},
        {71, "keyboard.key.clear"},      {76, "keyboard.key.enter"},    {114, "keyboard.key.help"},
        {115, "keyboard.key.home"},      {116, "keyboard.key.page_up"}, {119, "keyboard.key.end"},
        {121, "keyboard.key.page_down"},
    };
    if (auto it = kNamedKeys.find(keyCode); it != kNamedKeys.end()) {
        return localization.string(it->second);
    }
    if (keyLabel.starts_with("Key Code ") || keyLabel.starts_with("键码 ")) {
        return localization.format("keyboard.key_code", {std::to_string(keyCode)});
    }
    return keyLabel;
}

std::string displayText(const CustomKeyboardShortcut& shortcut,
                        const LocalizationStore& localization,
                        const StandaloneModifierTitle& standaloneModifierTitle) {
    if (standaloneModifierTitle) {
        if (auto title =
                standaloneModifierTitle(shortcut.keyCode, shortcut.modifierFlagsRawValue)) {
            return *title;
        }
    }
    const auto flags = shortcut.modifierFlagsRawValue;
    std::string text;
    if (flags & kControlModifierFlag) {
        text += "⌃";
    }
    if (flags & kOptionModifierFlag) {
        text += "⌥";
    }
    if (flags & kShiftModifierFlag) {
        text += "⇧";
    }
    if (flags & kCommandModifierFlag) {
        text += "⌘";
    }
    if (flags & kFunctionModifierFlag) {
        text += "fn ";
    }
    return text + keyboardKeyLabel(localization, shortcut.keyCode, flags, shortcut.keyLabel);
}

}  // namespace farvox::foundation
