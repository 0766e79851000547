/*
 * Pins the exact text and values that the macro vocabulary reads and writes: button and trigger
 * names, binding keys as JSON, shortcuts made from key events, preset applications, and the choice
 * of language for macro strings. The tests call free functions and value types directly and share
 * no fixture, so their order does not matter. Larger sets of cases sit in local tables, where a
 * row holds the input followed by the expected result.
 */
#include <gtest/gtest.h>

#include "ParlivoMacroFarvox/MacroStrings.h"
#include "ParlivoMacroFarvox/MacroVocabulary.h"
#include "platform/core/Json.h"

namespace farvox::macrofarvox {
namespace {

using macro::KeyboardModifier;

TEST(MacroVocabulary, ReadsButtonsAndTriggersByTheirExactRawValues) {
    EXPECT_EQ(parseMacroButton("volume_up"), FarvoxMacroButton::volumeUp);
    EXPECT_EQ(parseMacroTrigger("doubleClick"), FarvoxMacroTrigger::doubleClick);
    // Near misses: the enumerator's spelling, another case, a blank on either side and empty text.
    // Parsing must neither trim nor fold case.
    for (const auto* text : {"volumeUp", "Volume_up", " ok", "ok ", ""}) {
        EXPECT_FALSE(parseMacroButton(text)) << text;
    }
    EXPECT_FALSE(parseMacroTrigger("singleclick"));
}

TEST(MacroVocabulary, BindingKeysDifferByRemote) {
    const FarvoxMacroBindingKey global{std::nullopt, FarvoxMacroButton::ok,
                                       FarvoxMacroTrigger::singleClick};
    auto remote = global;
    remote.remoteProfileID = core::Uuid::random();
    EXPECT_NE(global, remote);
    // Without a remote the key has two members only; a remote written as null would break the
    // equality.
    core::Json json = global;
    EXPECT_EQ(json, core::parseJsonOrThrow(R"({"button":"ok","trigger":"singleClick"})"));
    EXPECT_EQ(json.get<FarvoxMacroBindingKey>(), global);
    core::Json remoteJson = remote;
    EXPECT_EQ(remoteJson.get<FarvoxMacroBindingKey>(), remote);
    EXPECT_THROW(core::parseJsonOrThrow(R"({"button":"volumeUp","trigger":"singleClick"})")
                     .get<FarvoxMacroBindingKey>(),
                 std::runtime_error);
}

TEST(MacroVocabulary, TakesAShortcutFromAKeyEvent) {
    // The 0x800000 bit gives the function modifier for key 105 but not for the arrow key 123.
    // Labels are upper-cased by full Unicode rules, so "ß" grows to "SS"; keys 36 and 76 get names
    // in place of their control characters, and a key without characters falls back to its number.
    const struct {
        std::uint16_t keyCode;
        std::uint64_t flags;
        std::string characters;
        std::string label;
        std::vector<KeyboardModifier> modifiers;
    } cases[] = {
        {123, 0x20000 | 0x800000, "", "\u2190", {KeyboardModifier::shift}},
        {0, 0x100000 | 0x20000, "a", "A", {KeyboardModifier::command, KeyboardModifier::shift}},
        {36, 0, "\r", "Return", {}},
        {76, 0, "\x03", "Enter", {}},
        {105, 0x800000, "", "Key Code 105", {KeyboardModifier::function}},
        {7,
         0x40000 | 0x80000 | 0x10000,
         "ß",
         "SS",
         {KeyboardModifier::option, KeyboardModifier::control}},
    };
    for (const auto& c : cases) {
        const auto shortcut =
            FarvoxKeyboardShortcut::fromKeyEvent(c.keyCode, c.flags, c.characters);
        EXPECT_EQ(shortcut, (FarvoxKeyboardShortcut{c.keyCode, c.label, c.modifiers})) << c.keyCode;
    }
}

TEST(MacroVocabulary, ListsThePresetApplications) {
    EXPECT_EQ(presetApplications().size(), 20u);
    EXPECT_EQ(presetApplications().front().bundleIdentifier, "com.quobel.Farvox");
    EXPECT_EQ(presetApplications().front().displayName, "Farvox");
    EXPECT_EQ(presetApplication("neteaseMusic")->bundleIdentifier, "com.netease.163music");
    EXPECT_FALSE(presetApplication("Zed"));
}

TEST(MacroStrings, LooksUpInTheLocaleThenTheSystemLanguage) {
    // Case and region do not matter for Chinese, so "ZH_tw" finds the same text as "zh-Hans". An
    // unknown key comes back as itself.
    const struct {
        std::string key;
        std::string locale;
        std::string system;
        std::string text;
    } cases[] = {
        {"settings.section.macros", "zh-Hans", "en", "组合动作"},
        {"settings.section.macros", "ZH_tw", "en", "组合动作"},
        {"settings.section.macros", "de_DE", "zh-Hans", "Macros"},
        {"settings.section.macros", "", "zh-Hans", "Macros"},
        {"no.such.key", "zh-Hans", "zh-Hans", "no.such.key"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(macroLocalizedString(c.key, c.locale, c.system), c.text) << c.locale;
    }
}

TEST(MacroStrings, TakesTheSystemLanguageFromTheEnvironment) {
    using Env = std::map<std::string, std::string>;
    // The first variable with a value decides: LANGUAGE, then LC_MESSAGES, then LANG. Of
    // "en_GB:zh_CN" the first entry counts, and an empty LANGUAGE is passed over.
    const struct {
        Env environment;
        std::string table;
    } cases[] = {
        {{}, "en"},
        {{{"LANG", "zh_CN.UTF-8"}}, "zh-Hans"},
        {{{"LANGUAGE", "en_GB:zh_CN"}, {"LANG", "zh_CN.UTF-8"}}, "en"},
        {{{"LANGUAGE", ""}, {"LC_MESSAGES", "zh_TW"}, {"LANG", "C"}}, "zh-Hans"},
    };
    for (const auto& c : cases) {
        const auto table = systemLanguageTable([&](const char* name) -> std::optional<std::string> {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? std::nullopt : std::optional(found->second);
        });
        EXPECT_EQ(table, c.table);
    }
}

}  // namespace
}  // namespace farvox::macrofarvox
