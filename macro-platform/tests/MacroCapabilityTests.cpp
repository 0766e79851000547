/*
 * Checks how the steps of a macro are turned into the list of capabilities it needs, and how a
 * capability travels to JSON and back. The analyzer test feeds many steps through at once and
 * compares the descriptions, so order, repeats and skipped steps are all visible in one list. The
 * JSON test covers one value from each factory it lists and then input that must be refused.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "macro-platform/MacroCapability.h"
#include "macro-platform/tests/MacroTestSupport.h"
#include "platform/core/Json.h"

using namespace farvox::macro;
using namespace farvox::macro::testing;
using Json = nlohmann::json;

namespace {

MacroParameters bundle(std::string id) {
    MacroParameters p;
    p.bundleIdentifier = std::move(id);
    return p;
}

// An absent modifier list and an empty one are different inputs, so both the modifiers and the key
// are optional here.
MacroParameters keys(std::optional<std::vector<KeyboardModifier>> modifiers,
                     std::optional<std::string> key, std::optional<std::string> profile = {}) {
    MacroParameters p;
    p.modifiers = std::move(modifiers);
    p.key = std::move(key);
    p.shortcutProfileKey = std::move(profile);
    return p;
}

}  // namespace

// Fourteen steps give ten capabilities. Step 3 repeats step 1, and steps 8, 9 and 11 yield nothing
// because a needed value is absent: the key, the state to wait for, and the shortcut's name.
TEST(MacroCapabilityAnalyzer, DerivesInFirstUseOrderWithoutRepeats) {
    MacroParameters wait = bundle("com.a.b");
    MacroParameters waitNoState = bundle("com.a.b");
    wait.state = ApplicationWaitState::frontmost;
    MacroParameters shortcutNoName;
    shortcutNoName.shortcutIdentifier = "X";
    MacroParameters nested;
    nested.nestedMacroID = "com.example.nested";
    nested.nestedMacroName = "Nested";
    MacroParameters media;
    media.builtInAction = BuiltInAction::mute;
    MacroParameters url;
    url.urlString = "https://example.com";
    const std::vector<MacroStep> steps{
        step("1", MacroAction::openApplication, bundle("com.a.b")),
        step("2", MacroAction::focusLearnedTarget, bundle("com.a.b")),
        step("3", MacroAction::openApplication, bundle("com.a.b")),
        step("4", MacroAction::sendKeyboardShortcut, keys(std::nullopt, "K")),
        step("5", MacroAction::sendKeyboardShortcut,
             keys(std::vector{KeyboardModifier::command, KeyboardModifier::shift}, "K")),
        step("6", MacroAction::sendKeyboardShortcut,
             keys(std::vector{KeyboardModifier::shift, KeyboardModifier::command}, "K")),
        step("7", MacroAction::sendKeyboardShortcut,
             keys(std::vector<KeyboardModifier>{}, "K", "recorded")),
        step("8", MacroAction::sendKeyboardShortcut, keys(std::nullopt, std::nullopt)),
        step("9", MacroAction::waitForApplication, waitNoState),
        step("10", MacroAction::waitForApplication, wait),
        step("11", MacroAction::runShortcut, shortcutNoName),
        step("12", MacroAction::runMacro, nested),
        step("13", MacroAction::builtInAction, media),
        step("14", MacroAction::openURL, url),
    };
    std::vector<std::string> texts;
    for (const auto& c : MacroCapabilityAnalyzer().capabilities(definition(steps))) {
        texts.push_back(c.description());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "打开 App com.a.b",
                         "使用辅助功能聚焦 com.a.b 的本机学习输入框",
                         "发送 K",
                         "发送 command + shift + K",
                         "发送 shift + command + K",
                         "发送本机录入的快捷键 recorded",
                         "等待 com.a.b 达到 frontmost",
                         "依赖本机组合动作：Nested",
                         "执行内置动作 mute",
                         "打开网址 https://example.com",
                     }));
    EXPECT_TRUE(MacroCapabilityAnalyzer().capabilities(definition()).empty());
    EXPECT_EQ(MacroCapability::runShortcut("ID", "早安").description(), "依赖本机快捷指令：早安");
}

TEST(MacroCapability, JsonRoundTripAndStrictDecoding) {
    const std::vector<MacroCapability> all{
        MacroCapability::openApplication("com.a.b"),
        MacroCapability::openURL("https://example.com/x"),
        MacroCapability::waitForApplication("com.a.b", ApplicationWaitState::frontmostWindow),
        MacroCapability::focusLearnedTarget("com.a.b"),
        MacroCapability::sendKeyboardShortcut({KeyboardModifier::command}, "K"),
        MacroCapability::useRecordedKeyboardShortcut("rec"),
        MacroCapability::runShortcut("ID", "Name"),
        MacroCapability::runMacro("com.example.nested", "Nested"),
        MacroCapability::builtIn(BuiltInAction::volumeUp),
    };
    std::unordered_set<MacroCapability> set(all.begin(), all.end());
    // Equal sizes show that no two of these values compare equal, so a set can be used to remove
    // repeats without losing a kind.
    EXPECT_EQ(set.size(), all.size());
    for (const auto& c : all) {
        // The value is printed on failure, as the loop alone would not tell which kind broke.
        EXPECT_EQ(Json(c).get<MacroCapability>(), c) << Json(c).dump();
    }
    // Keys come out in alphabetical order without spaces. The next check shows that the built-in
    // kind is written as "builtInAction", not by its factory's name.
    EXPECT_EQ(Json(all[4]).dump(),
              R"({"key":"K","kind":"sendKeyboardShortcut","modifiers":["command"]})");
    EXPECT_EQ(Json(all[8]).dump(), R"({"action":"volumeUp","kind":"builtInAction"})");
    // The inputs lack the modifiers, name an unknown kind, give a number as the URL and name an
    // unknown state. Each must surface as MacroDecodingError and not as an exception of the JSON
    // library, so callers have one type to catch.
    for (const char* bad :
         {R"({"kind":"sendKeyboardShortcut","key":"K"})", R"({"kind":"teleport"})",
          R"({"kind":"openURL","url":3})",
          R"({"kind":"waitForApplication","bundleIdentifier":"a","state":"x"})"}) {
        EXPECT_THROW(Json::parse(bad).get<MacroCapability>(), MacroDecodingError) << bad;
    }
    // Keys the kind does not use are ignored.
    EXPECT_EQ(Json::parse(R"({"kind":"openURL","url":"u","name":"n"})").get<MacroCapability>(),
              MacroCapability::openURL("u"));
}
