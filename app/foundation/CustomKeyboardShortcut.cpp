/*
 * Stores recorded key combinations as JSON and works out the label for a captured key. The label
 * is saved beside the key code and not derived again on reading, so a change to the names below
 * leaves stored labels as they are.
 */
#include "app/foundation/CustomKeyboardShortcut.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <map>

#include "app/foundation/JsonDecoding.h"
#include "platform/core/Json.h"

namespace farvox::foundation {

void to_json(core::Json& json, const CustomKeyboardShortcut& shortcut) {
    json = core::Json::object();
    json["keyCode"] = shortcut.keyCode;
    json["modifierFlagsRawValue"] = shortcut.modifierFlagsRawValue;
    json["keyLabel"] = shortcut.keyLabel;
}

void from_json(const core::Json& value, CustomKeyboardShortcut& shortcut) {
    json::requireObject(value, "CustomKeyboardShortcut");
    CustomKeyboardShortcut result;
    // The limit 0xFFFF is the largest uint16_t, so the cast loses nothing: 65535 passes, and 65536
    // is refused instead of becoming key code 0.
    result.keyCode = static_cast<std::uint16_t>(
        json::readUnsigned(json::requireMember(value, "keyCode"), "keyCode", 0xFFFF));
    result.modifierFlagsRawValue = json::readUnsigned(
        json::requireMember(value, "modifierFlagsRawValue"), "modifierFlagsRawValue");
    result.keyLabel = json::readString(json::requireMember(value, "keyLabel"), "keyLabel");
    shortcut = std::move(result);
}

std::string fixedKeyName(std::uint16_t keyCode, const std::string& charactersIgnoringModifiers) {
    static const std::map<std::uint16_t, std::string_view> kNames{
        {36, "Return"}, {48, "Tab"},        {49, "Space"}, {51, "⌫"},    {53, "Esc"},
        {64, "F17"},    {71, "Clear"},      {76, "Enter"}, {79, "F18"},  {80, "F19"},
        {90, "F20"},    {96, "F5"},         {97, "F6"},    {98, "F7"},   {99, "F3"},
        {100, "F8"},    {101, "F9"},        {103, "F11"},  {105, "F13"}, {106, "F16"},
        {107, "F14"},   {109, "F10"},       {111, "F12"},  {113, "F15"}, {114, "Help"},
        {115, "Home"},  {116, "Page Up"},   {117, "⌦"},    {118, "F4"},  {119, "End"},
        {120, "F2"},    {121, "Page Down"}, {122, "F1"},   {123, "←"},   {124, "→"},
        {125, "↓"},     {126, "↑"},
    };
    // The table is asked before the characters, because some of these keys produce nothing
    // visible: code 49 gives "Space" even when the characters are a single blank.
    if (auto it = kNames.find(keyCode); it != kNames.end()) {
        return std::string(it->second);
    }
    if (!charactersIgnoringModifiers.empty()) {
        // Locale-independent full upper-casing ("ß" becomes "SS").
        auto text = icu::UnicodeString::fromUTF8(charactersIgnoringModifiers);
        // The user's locale must not change the label: Turkish rules would turn "i" into "İ", the
        // root locale gives "I".
        text.toUpper(icu::Locale::getRoot());
        std::string upper;
        text.toUTF8String(upper);
        return upper;
    }
    // Reached for a code outside the table with no characters: 63 gives "Key Code 63".
    return "Key Code " + std::to_string(keyCode);
}

}  // namespace farvox::foundation
