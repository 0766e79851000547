#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string>

#include "app/foundation/LocalizationStore.h"

namespace farvox::macrofarvox {
const std::map<std::string, std::string>& embeddedMacroStringTables();
}

namespace farvox::macrofarvox {
namespace {

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Every text the program shows from its string tables: the application's (en, zh-Hans) and the
// macro engine's own, as "<table>/<key>" → text.
std::map<std::string, std::string> everyShownText() {
    std::map<std::string, std::string> texts;
    const auto& bundle = foundation::StringTableBundle::builtIn();
    for (const auto& localization : bundle.localizations()) {
        for (const auto& [key, text] : *bundle.table(localization)) {
            texts[localization + "/" + key] = text;
        }
    }
    for (const auto& [localization, json] : embeddedMacroStringTables()) {
        const auto table = foundation::StringTableBundle::parseTable(json);
        EXPECT_TRUE(table) << localization;
        for (const auto& [key, text] : table.value_or(foundation::StringTableBundle::Table{})) {
            texts["ParlivoMacroFarvox/" + localization + "/" + key] = text;
        }
    }
    return texts;
}

// The desktop's own words, not another system's: no modifier symbols, no key names of the
// stored form, no names of that system's settings.
TEST(ShownWords, NoTableUsesAnotherSystemsWords) {
    // Matched as they are written.
    constexpr std::array<std::string_view, 6> kSymbolsAndKeys{"⌘", "⌥",        "⌃",
                                                              "⇧", "Command-", "Option-"};
    // Matched in any letter case.
    constexpr std::array<std::string_view, 10> kWords{
        "input monitoring", "bundle id", "system settings", "macos",    "rosetta",
        "login items",      "finder",    "输入监控",        "系统设置", "登录项",
    };
    const auto texts = everyShownText();
    ASSERT_GT(texts.size(), 1000u);
    for (const auto& [where, text] : texts) {
        for (const auto symbol : kSymbolsAndKeys) {
            EXPECT_EQ(text.find(symbol), std::string::npos) << where << ": " << text;
        }
        const auto lowered = lowerCased(text);
        for (const auto word : kWords) {
            EXPECT_EQ(lowered.find(word), std::string::npos) << where << ": " << text;
        }
    }
}

// The voice key is the dictation key, named by the key it is: no text calls it fn.
TEST(ShownWords, NoTableNamesTheVoiceKeyFn) {
    for (const auto& [where, text] : everyShownText()) {
        // The picker's toggle of the stored form's function flag, which is not the voice key.
        if (where.ends_with("/shortcut.modifier.function")) {
            continue;
        }
        const auto lowered = lowerCased(text);
        for (auto at = lowered.find("fn"); at != std::string::npos;
             at = lowered.find("fn", at + 1)) {
            const bool wordStart =
                at == 0 || !std::isalpha(static_cast<unsigned char>(lowered[at - 1]));
            const bool wordEnd = at + 2 >= lowered.size() ||
                                 !std::isalpha(static_cast<unsigned char>(lowered[at + 2]));
            EXPECT_FALSE(wordStart && wordEnd) << where << ": " << text;
        }
    }
}

}  // namespace
}  // namespace farvox::macrofarvox
