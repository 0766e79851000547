/*
 * Converts the macro vocabulary between its forms: buttons, triggers and binding keys to and from
 * text and JSON, key events into labelled shortcuts, and recorded shortcuts into display labels.
 * It also holds the ordered table of preset applications. Reading JSON is strict and throws on a
 * malformed key, while the plain lookups answer with an empty optional.
 */
#include "ParlivoMacroFarvox/MacroVocabulary.h"

#include <stdexcept>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "ParlivoMacroFarvox/StepExecutor.h"
#include "app/automation/KeyLabels.h"
#include "app/foundation/LocalizationStore.h"
#include "platform/core/Json.h"

namespace farvox::macrofarvox {

std::optional<FarvoxMacroButton> parseMacroButton(std::string_view text) {
    return core::fromRawValue<FarvoxMacroButton>(text);
}

std::optional<FarvoxMacroTrigger> parseMacroTrigger(std::string_view text) {
    return core::fromRawValue<FarvoxMacroTrigger>(text);
}

void to_json(core::Json& json, const FarvoxMacroBindingKey& key) {
    json = core::Json::object();
    // A key without a remote omits the field altogether; from_json reads a missing field and a
    // null alike as no remote.
    if (key.remoteProfileID) {
        json["remoteProfileID"] = key.remoteProfileID->toString();
    }
    json["button"] = std::string(core::rawValue(key.button));
    json["trigger"] = std::string(core::rawValue(key.trigger));
}

void from_json(const core::Json& json, FarvoxMacroBindingKey& key) {
    if (!json.is_object()) {
        throw std::runtime_error("binding key is not an object");
    }
    // Throws for a missing field as well as for one of another type, and names the field in the
    // message.
    const auto text = [&](const char* name) -> std::string {
        const auto found = json.find(name);
        if (found == json.end() || !found->is_string()) {
            throw std::runtime_error(std::string("binding key needs the text \"") + name + "\"");
        }
        return found->get<std::string>();
    };
    const auto button = parseMacroButton(text("button"));
    const auto trigger = parseMacroTrigger(text("trigger"));
    if (!button || !trigger) {
        throw std::runtime_error("binding key names an unknown button or trigger");
    }
    // Built apart and assigned at the end, so a throw on the way leaves the caller's key
    // untouched.
    FarvoxMacroBindingKey out{std::nullopt, *button, *trigger};
    if (const auto remote = json.find("remoteProfileID");
        remote != json.end() && !remote->is_null()) {
        if (!remote->is_string()) {
            throw std::runtime_error("remoteProfileID is not a text");
        }
        out.remoteProfileID = core::Uuid::parse(remote->get<std::string>());
        // A malformed ID has to fail here. Passing it on as an empty optional would turn a binding
        // for one remote into one for the global set.
        if (!out.remoteProfileID) {
            throw std::runtime_error("remoteProfileID is not a UUID");
        }
    }
    key = out;
}

// Mixes all three fields, with 0x51 (81) in place of an absent remote. For no remote, button value
// 2 and trigger value 1: 81 * 31 + 2 = 2513, then 2513 * 7 + 1 = 17592. Overflow merely wraps, as
// the type is unsigned.
std::size_t FarvoxMacroBindingKeyHash::operator()(const FarvoxMacroBindingKey& key) const noexcept {
    std::size_t hash = key.remoteProfileID ? std::hash<core::Uuid>{}(*key.remoteProfileID) : 0x51;
    hash = hash * 31 + static_cast<std::size_t>(key.button);
    return hash * 7 + static_cast<std::size_t>(key.trigger);
}

namespace {

std::string upperCased(std::string_view text) {
    std::string out;
    // Full Unicode mapping can lengthen the text: "ß" becomes "SS". The root locale keeps the
    // result the same under every system language, so "i" gives "I" even under Turkish.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

// The range matches the four arrow cases in fromKeyEvent; keep the two in step.
bool isArrowKey(std::uint16_t keyCode) {
    return keyCode >= 123 && keyCode <= 126;
}

}  // namespace

FarvoxKeyboardShortcut FarvoxKeyboardShortcut::fromKeyEvent(std::uint16_t keyCode,
                                                            std::uint64_t modifierFlags,
                                                            std::string_view characters) {
    FarvoxKeyboardShortcut shortcut;
    shortcut.keyCode = keyCode;
    // These keys are labelled by code because their characters are blank or unprintable. Codes 36
    // and 76 stay apart as "Return" and "Enter".
    switch (keyCode) {
        case 36:
            shortcut.keyLabel = "Return";
            break;
        case 48:
            shortcut.keyLabel = "Tab";
            break;
        case 49:
            shortcut.keyLabel = "Space";
            break;
        case 51:
            shortcut.keyLabel = "\u232B";
            break;
        case 53:
            shortcut.keyLabel = "Esc";
            break;
        case 76:
            shortcut.keyLabel = "Enter";
            break;
        case 123:
            shortcut.keyLabel = "\u2190";
            break;
        case 124:
            shortcut.keyLabel = "\u2192";
            break;
        case 125:
            shortcut.keyLabel = "\u2193";
            break;
        case 126:
            shortcut.keyLabel = "\u2191";
            break;
        default:
            // The characters "a" give the label "A"; key code 122 without characters gives "Key
            // Code 122".
            shortcut.keyLabel =
                characters.empty() ? "Key Code " + std::to_string(keyCode) : upperCased(characters);
    }
    using macro::KeyboardModifier;
    // Each flag is tested on its own, and the list comes out in this fixed order whatever order
    // the keys were pressed in. Flags 0x120000 give command and shift.
    if (modifierFlags & 0x100000) {
        shortcut.modifiers.push_back(KeyboardModifier::command);
    }
    if (modifierFlags & 0x20000) {
        shortcut.modifiers.push_back(KeyboardModifier::shift);
    }
    if (modifierFlags & 0x80000) {
        shortcut.modifiers.push_back(KeyboardModifier::option);
    }
    if (modifierFlags & 0x40000) {
        shortcut.modifiers.push_back(KeyboardModifier::control);
    }
    // macOS sets the function flag on arrow keys by itself, so without this exception a plain
    // arrow would be recorded as a combination with the function key.
    if ((modifierFlags & 0x800000) && !isArrowKey(keyCode)) {
        shortcut.modifiers.push_back(KeyboardModifier::function);
    }
    return shortcut;
}

std::string recordedShortcutLabel(const macro::RecordedKeyboardShortcut& shortcut,
                                  std::string_view localeIdentifier) {
    // Only the first two letters count, so "zh-Hans" and "ZH" both mean Chinese. The size test
    // comes first because it makes the two index reads valid.
    const bool chinese = localeIdentifier.size() >= 2 &&
                         (localeIdentifier[0] == 'z' || localeIdentifier[0] == 'Z') &&
                         (localeIdentifier[1] == 'h' || localeIdentifier[1] == 'H');
    const auto language =
        chinese ? foundation::AppLanguage::simplifiedChinese : foundation::AppLanguage::english;
    // A store made for this call alone: its language getter returns the value chosen above and its
    // setter does nothing, so the label follows localeIdentifier and not the application's own
    // language setting.
    const foundation::LocalizationStore localization(
        foundation::LanguageSetting{[language] { return language; },
                                    [](foundation::AppLanguage) {}},
        foundation::StringTableBundle::builtIn(), [] { return std::vector<std::string>{}; });
    return automation::keyCombinationLabel(shortcut.keyCode,
                                           modifierFlags(shortcut.effectiveModifiers()),
                                           shortcut.keyLabel, localization);
}

const std::array<FarvoxPresetApplication, 20>& presetApplications() {
    // The order matters, because the default application falls back to the first installed entry.
    // The size is written in the return type and here: too many entries fail to compile, while too
    // few would leave blank presets at the end.
    static const std::array<FarvoxPresetApplication, 20> presets{{
        {"farvox", "Farvox", "com.quobel.Farvox"},
        {"codex", "Codex", "com.openai.codex"},
        {"claude", "Claude", "com.anthropic.claudefordesktop"},
        {"cmux", "cmux", "com.cmuxterm.app"},
        {"feishu", "飞书", "com.electron.lark"},
        {"weChat", "微信", "com.tencent.xinWeChat"},
        {"weather", "天气", "com.apple.weather"},
        {"shortcuts", "快捷指令", "com.apple.shortcuts"},
        {"doubao", "豆包", "com.bot.pc.doubao"},
        {"openCode", "OpenCode", "ai.opencode.desktop"},
        {"workBuddy", "WorkBuddy", "com.workbuddy.workbuddy"},
        {"jianying", "剪映", "com.lemon.lvpro"},
        {"cursor", "Cursor", "com.todesktop.230313mzl4w4u92"},
        {"xcode", "Xcode", "com.apple.dt.Xcode"},
        {"slack", "Slack", "com.tinyspeck.slackmacgap"},
        {"weCom", "企业微信", "com.tencent.WeWorkMac"},
        {"neteaseMusic", "网易云音乐", "com.netease.163music"},
        {"chrome", "Chrome", "com.google.Chrome"},
        {"safari", "Safari", "com.apple.Safari"},
        {"zed", "Zed", "dev.zed.Zed"},
    }};
    return presets;
}

std::optional<FarvoxPresetApplication> presetApplication(std::string_view rawValue) {
    for (const auto& preset : presetApplications()) {
        // An exact, case-sensitive match on the short name, not the bundle identifier: "weChat" is
        // found, "wechat" is not.
        if (preset.rawValue == rawValue) {
            return preset;
        }
    }
    return std::nullopt;
}

}  // namespace farvox::macrofarvox
