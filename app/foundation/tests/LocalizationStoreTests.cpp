/*
 * Tests how texts are found and filled in for the chosen language, and that the shipped string
 * tables fit together. The store tests use a small bundle of two tables, a language setting backed
 * by a plain variable or by real settings, and a callback that plays the system's preferred
 * languages. By changing the variable or the callback's answer they follow a choice from the
 * setting to the resolved locale, the signals and the looked-up text. The last tests read the real
 * tables from the source tree.
 */
#include "app/foundation/LocalizationStore.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>

#include <algorithm>

#include "app/foundation/AppLinks.h"
#include "app/foundation/AppSettings.h"
#include "app/foundation/UserDefaults.h"
#include "app/foundation/tests/TestSupport.h"
#include "platform/core/Json.h"
#include "platform/core/ManualScheduler.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::foundation {
namespace {

namespace fs = std::filesystem;

StringTableBundle testBundle(std::optional<fs::path> documents = std::nullopt) {
    // The two tables differ on purpose: "only.en" and "swap" have no Chinese text, and the text of
    // "same" equals its key in both. The optional folder is where localized documents are
    // searched.
    return StringTableBundle(
        {
            {"en",
             {{"greeting", "Hello"},
              {"only.en", "English only"},
              {"same", "same"},
              {"count", "%@ of %@"},
              {"swap", "%2$@ before %1$@"}}},
            {"zh-Hans", {{"greeting", "你好"}, {"same", "same"}, {"count", "%@ / %@"}}},
        },
        std::move(documents));
}

// The persisted language choice with a record of every write.
struct FakeSetting {
    AppLanguage stored = AppLanguage::system;
    std::vector<AppLanguage> writes;
    // The callbacks hold a pointer to this object, so it must outlive the store that is given the
    // binding and must not be moved meanwhile.
    LanguageSetting binding() {
        return {[this] { return stored; },
                [this](AppLanguage language) {
                    stored = language;
                    writes.push_back(language);
                }};
    }
};

TEST(LocalizationStoreTest, LooksUpTheLocaleThenEnglishThenTheKey) {
    const auto bundle = testBundle();
    FakeSetting setting;
    setting.stored = AppLanguage::simplifiedChinese;
    // The system reports no preferred language, so the Chinese locale can come only from the
    // stored choice.
    LocalizationStore store(setting.binding(), bundle, [] { return std::vector<std::string>{}; });
    EXPECT_EQ(store.locale(), "zh-Hans");
    EXPECT_EQ(store.string("greeting"), "你好");
    EXPECT_EQ(store.string("only.en"), "English only");  // missing in Chinese
    EXPECT_EQ(store.string("same"), "same");             // text equal to key counts as missing
    EXPECT_EQ(store.string("nowhere"), "nowhere");

    store.setLanguage(AppLanguage::english);
    EXPECT_EQ(store.string("greeting"), "Hello");
    EXPECT_EQ(store.string("nowhere"), "nowhere");
}

TEST(LocalizationStoreTest, RendersMessagesWithTheirArguments) {
    const auto bundle = testBundle();
    FakeSetting setting;
    setting.stored = AppLanguage::english;
    LocalizationStore store(setting.binding(), bundle);
    // The three calls show where formatting starts: a message without arguments returns its text
    // with the placeholders still in it, while format with one argument for two placeholders fills
    // the second with nothing.
    EXPECT_EQ(store.render({"count", {"3", "5"}}), "3 of 5");
    EXPECT_EQ(store.render({"count", {}}), "%@ of %@");  // no arguments: used unformatted
    EXPECT_EQ(store.render({"swap", {"a", "b"}}), "b before a");
    EXPECT_EQ(store.format("count", {"1"}), "1 of ");
}

TEST(LocalizationStoreTest, FormatFillsOnlyKnownPlaceholders) {
    struct Case {
        std::string format;
        std::vector<std::string> arguments;
        std::string expected;
    };
    // Numbered placeholders do not use up an argument. In "%9$@ missing %@ %@" with the single
    // argument "a", position 9 does not exist and gives nothing, the first "%@" still gets "a",
    // and the second finds none left. Unknown forms such as "%f" and a lone "%" at the end stay as
    // written.
    const std::vector<Case> cases{
        {"%@ and %@", {"a", "b"}, "a and b"},
        {"%d items, %ld left, %lld total", {"1", "2", "3"}, "1 items, 2 left, 3 total"},
        {"100%% sure %@", {"x"}, "100% sure x"},
        {"%3$@%1$@", {"a", "b", "c"}, "ca"},
        {"%9$@ missing %@ %@", {"a"}, " missing a "},
        {"%f %x %", {"a"}, "%f %x %"},
        {"%@ %@", {"%@", "%d"}, "%@ %d"},  // arguments are never formats themselves
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatLocalized(c.format, c.arguments), c.expected) << c.format;
    }
}

TEST(LocalizationStoreTest, SystemChoiceFollowsPreferredLanguages) {
    const std::vector<std::string> available{"en", "zh-Hans"};
    struct Case {
        std::vector<std::string> preferred;
        std::string locale;
    };
    // Entries are tried in order and matched by language, whatever the region, script or encoding:
    // "zh-Hant-TW" still gives the simplified table, as it is the only Chinese one. With "fr_FR"
    // before "zh_SG", the first has no table and the second decides. "C.UTF-8" and "POSIX" name no
    // language and are passed over.
    const std::vector<Case> cases{
        {{"zh_CN.UTF-8"}, "zh-Hans"},
        {{"zh-Hant-TW"}, "zh-Hans"},
        {{"en_GB.UTF-8"}, "en"},
        {{"fr_FR", "zh_SG"}, "zh-Hans"},
        {{"C.UTF-8", "POSIX", "en_US"}, "en"},
        {{"de_DE", "fr"}, "en"},  // nothing fits
        {{}, "en"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> preferred = c.preferred;
        const auto bundle = testBundle();
        EXPECT_EQ(LocalizationStore::resolveLocale(AppLanguage::system, bundle, preferred),
                  c.locale);
    }
    // The matching itself reports that nothing fits; the fall back to English is added by
    // resolveLocale.
    EXPECT_EQ(preferredLocalization(available, {"de"}), std::nullopt);
}

TEST(LocalizationStoreTest, ChangingTheLanguageStoresAndPublishesTheLocale) {
    const auto bundle = testBundle();
    FakeSetting setting;
    std::vector<std::string> preferred{"zh_CN"};
    // The list is captured by reference, so assigning to it later acts as a change of the system's
    // languages. The store learns of it only when it resolves the locale again.
    LocalizationStore store(setting.binding(), bundle, [&] { return preferred; });
    EXPECT_EQ(store.language(), AppLanguage::system);
    EXPECT_EQ(store.locale(), "zh-Hans");
    std::vector<std::string> events;
    auto a = store.languageChanged.connect([&](AppLanguage language) {
        events.push_back("language=" + std::string(rawValue(language)));
    });
    auto b = store.localeChanged.connect(
        [&](const std::string& locale) { events.push_back("locale=" + locale); });

    store.setLanguage(AppLanguage::system);  // already chosen: nothing at all
    EXPECT_TRUE(setting.writes.empty());
    EXPECT_TRUE(events.empty());

    store.setLanguage(AppLanguage::english);
    EXPECT_EQ(setting.writes, std::vector<AppLanguage>{AppLanguage::english});
    // The language is announced before the locale that follows from it, and listeners may rely on
    // that order.
    EXPECT_EQ(events, (std::vector<std::string>{"language=en", "locale=en"}));
    EXPECT_EQ(store.websiteURL(), AppLinks::englishWebsiteURL);

    // A system change does nothing while a fixed language is chosen...
    events.clear();
    preferred = {"en_US"};
    store.handleCurrentLocaleChange();
    EXPECT_TRUE(events.empty());

    // ...and is followed while the choice is "system".
    store.setLanguage(AppLanguage::system);
    EXPECT_EQ(store.locale(), "en");
    preferred = {"zh_TW"};
    // Cleared after the switch to "system", which published events of its own.
    events.clear();
    store.handleCurrentLocaleChange();
    EXPECT_EQ(events, std::vector<std::string>{"locale=zh-Hans"});
    EXPECT_EQ(store.websiteURL(), AppLinks::chineseWebsiteURL);

    // The locale is published even when it comes out the same, so that whatever shows the
    // choice (the language menu) follows a switch to the language "system" resolved to.
    events.clear();
    // The first call gives one locale event. The switch to Chinese then gives a language event and
    // another locale event, although the locale was "zh-Hans" all along.
    store.handleCurrentLocaleChange();
    store.setLanguage(AppLanguage::simplifiedChinese);
    EXPECT_EQ(events,
              (std::vector<std::string>{"locale=zh-Hans", "language=zh-Hans", "locale=zh-Hans"}));
    EXPECT_EQ(setting.writes.back(), AppLanguage::simplifiedChinese);
}

TEST(LocalizationStoreTest, PersistsTheChoiceInTheSettings) {
    const auto bundle = testBundle();
    MemoryUserDefaults defaults;
    core::ManualScheduler clock;
    AppSettings settings(defaults, clock);
    settings.setApplicationLanguage(AppLanguage::simplifiedChinese);
    // This time the store is built on real settings, so its choice goes through them into the
    // defaults.
    LocalizationStore store(settings, bundle, [] { return std::vector<std::string>{"en_US"}; });
    EXPECT_EQ(store.language(), AppLanguage::simplifiedChinese);
    EXPECT_EQ(store.locale(), "zh-Hans");
    store.setLanguage(AppLanguage::system);
    EXPECT_EQ(settings.applicationLanguage(), AppLanguage::system);
    EXPECT_EQ(store.locale(), "en");

    // A second store, as short-lived ones are made, reads the same choice after a restart.
    AppSettings reloaded(defaults, clock);
    // The same stored choice gives English above and Chinese here, because the system languages
    // differ. What is kept is therefore the choice "system" and not the locale it led to.
    LocalizationStore other(reloaded, bundle, [] { return std::vector<std::string>{"zh_CN"}; });
    EXPECT_EQ(other.language(), AppLanguage::system);
    EXPECT_EQ(other.locale(), "zh-Hans");
}

TEST(LocalizationStoreTest, LocalizedDocumentsFallBackToEnglish) {
    testsupport::ScratchFolder dir;
    fs::create_directories(dir / "en");
    fs::create_directories(dir / "zh-Hans");
    // One document exists only in English and one in both languages, so the lookup can be seen to
    // prefer the chosen locale and to fall back only when its file is missing.
    testsupport::writeFile(dir / "en/Guide.md", "en");
    testsupport::writeFile(dir / "en/Both.md", "en");
    testsupport::writeFile(dir / "zh-Hans/Both.md", "zh");
    const auto bundle = testBundle(dir.path());
    FakeSetting setting;
    setting.stored = AppLanguage::simplifiedChinese;
    LocalizationStore store(setting.binding(), bundle);
    EXPECT_EQ(store.localizedResourcePath("Both", "md"), dir / "zh-Hans/Both.md");
    EXPECT_EQ(store.localizedResourcePath("Guide", "md"), dir / "en/Guide.md");
    EXPECT_EQ(store.localizedResourcePath("Missing", "md"), std::nullopt);
    // Taken as a path from the Chinese folder, this would lead to an existing file. It is refused
    // all the same: the name must be a plain document name, not a way out of the folder.
    EXPECT_EQ(store.localizedResourcePath("../en/Guide", "md"), std::nullopt);
}

TEST(AppLanguageTest, RawValuesAndDisplayNames) {
    EXPECT_EQ(fromRawValue<AppLanguage>("zh-Hans"), AppLanguage::simplifiedChinese);
    EXPECT_EQ(fromRawValue<AppLanguage>("en"), AppLanguage::english);
    EXPECT_EQ(fromRawValue<AppLanguage>("system"), AppLanguage::system);
    // Raw values are matched exactly, including upper and lower case.
    EXPECT_EQ(fromRawValue<AppLanguage>("zh-hans"), std::nullopt);
    EXPECT_EQ(fromRawValue<AppLanguage>("fr"), std::nullopt);
    EXPECT_EQ(displayName(AppLanguage::system), "system");
    EXPECT_EQ(displayName(AppLanguage::english), "English");
    EXPECT_EQ(displayName(AppLanguage::simplifiedChinese), "中文（简体）");
    EXPECT_EQ(core::Json(AppLanguage::simplifiedChinese), core::Json("zh-Hans"));
    // From JSON an unknown language is an error, whereas fromRawValue answers the same situation
    // with an empty result.
    EXPECT_THROW(core::Json("de").get<AppLanguage>(), DecodingError);
}

TEST(LocalizedMessageTest, JsonRoundTrip) {
    const LocalizedMessage message{"update.completed.title", {"2.0"}};
    EXPECT_EQ(core::Json(message).get<LocalizedMessage>(), message);
    // A message without an argument list is read as one with no arguments.
    EXPECT_EQ(core::Json::parse(R"({"key":"k"})").get<LocalizedMessage>(),
              (LocalizedMessage{"k", {}}));
}

// Placeholders in the order the callers fill them: %@ counted, positions taken as they are.
std::vector<std::string> placeholders(const std::string& text) {
    std::vector<std::string> found;
    // Stops one short of the end, so the next character can be read without a check; a single "%"
    // at the very end is not a placeholder.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%') {
            continue;
        }
        // An escaped percent sign takes no argument. Both characters are skipped, or the second
        // would be taken for the start of a placeholder.
        if (text[i + 1] == '%') {
            ++i;
            continue;
        }
        // Searching on to the conversion character keeps a position as part of the placeholder, so
        // "%2$@" is noted whole and differs from "%1$@".
        auto end = text.find_first_of("@dislu", i + 1);
        if (end != std::string::npos) {
            found.push_back(text.substr(i, end - i + 1));
            i = end;
        }
    }
    // Sorted because a translation may need another word order: "%2$@ before %1$@" and "%1$@,
    // %2$@" count as the same set.
    std::sort(found.begin(), found.end());
    return found;
}

// The shipped tables: both parse, every Chinese key has an English text, and the two texts of a
// key take the same placeholders.
TEST(StringTablesTest, ShippedTablesAgree) {
    const auto& bundle = StringTableBundle::builtIn();
    EXPECT_EQ(bundle.localizations(), (std::vector<std::string>{"en", "zh-Hans"}));
    const auto* english = bundle.table("en");
    const auto* chinese = bundle.table("zh-Hans");
    ASSERT_NE(english, nullptr);
    ASSERT_NE(chinese, nullptr);
    for (const auto& name : {"en", "zh-Hans"}) {
        // The files are read from the source tree and parsed again, so that the number of texts
        // taken can be held against the number of entries in the raw JSON. A difference means that
        // parseTable left entries out.
        const auto text = testsupport::readFile(fs::path(FARVOX_SOURCE_DIR) / "resources/strings" /
                                                (std::string(name) + ".json"));
        const auto parsed = StringTableBundle::parseTable(text);
        ASSERT_TRUE(parsed.has_value()) << name;
        EXPECT_EQ(parsed->size(), core::Json::parse(text).size()) << name << ": non-text entries";
    }
    EXPECT_EQ(english->at("language.system"), "System Language");
    // Goes only from Chinese to English: an English text without a translation is allowed, since
    // the lookup falls back to it. A Chinese key without an English text stops the test, as the
    // next line would use a missing entry.
    for (const auto& [key, text] : *chinese) {
        const auto found = english->find(key);
        ASSERT_NE(found, english->end()) << key << " has no English text";
        EXPECT_EQ(placeholders(text), placeholders(found->second)) << key;
    }
}

// A key written twice in a table would silently keep only its last text, which happens when two
// changes add the same key; every table under resources/strings names each key once.
TEST(StringTablesTest, EveryTableNamesEachKeyOnce) {
    // The keys are picked from the raw lines because a parsed object no longer shows a repeated
    // key. The pattern is tied to the start of the line and takes one key from it, so the tables
    // need to keep each entry on its own line.
    const std::regex keyLine(R"re(^\s*"([^"]+)"\s*:)re");
    std::size_t tables = 0;
    for (const auto& entry :
         fs::recursive_directory_iterator(fs::path(FARVOX_SOURCE_DIR) / "resources/strings")) {
        if (entry.path().extension() != ".json") {
            continue;
        }
        ++tables;
        std::istringstream lines(testsupport::readFile(entry.path()));
        // A new set for each file: the same key in two tables is normal, as every language has its
        // own text for it.
        std::set<std::string> keys;
        std::string line;
        std::smatch match;
        while (std::getline(lines, line)) {
            if (std::regex_search(line, match, keyLine)) {
                EXPECT_TRUE(keys.insert(match[1].str()).second)
                    << entry.path() << ": " << match[1].str() << " appears twice";
            }
        }
    }
    // Keeps the test from passing without having read anything, for example if the folder were
    // empty.
    EXPECT_GE(tables, 2u);
}

}  // namespace
}  // namespace farvox::foundation
