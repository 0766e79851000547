#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/AppLanguage.h"
#include "app/foundation/LocalizedMessage.h"
#include "platform/core/Signal.h"

namespace farvox::foundation {

class AppSettings;

// The string tables of the user interface, one per localisation ("en", "zh-Hans"), and the
// folder of localised documents (<folder>/<localization>/<name>.<extension>).
class StringTableBundle {
  public:
    using Table = std::map<std::string, std::string, std::less<>>;

    explicit StringTableBundle(std::map<std::string, Table> tables,
                               std::optional<std::filesystem::path> documentFolder = std::nullopt);
    StringTableBundle(StringTableBundle&&) = default;

    // The tables compiled into the program from resources/strings/<localization>.json.
    static const StringTableBundle& builtIn();
    // Parses one table: a JSON object of key → text. Members that are not text are skipped;
    // a text that is not a JSON object gives nullopt.
    static std::optional<Table> parseTable(std::string_view json);

    // Localisations, in name order.
    std::vector<std::string> localizations() const;
    const Table* table(std::string_view localization) const;
    // The document <name>.<extension> of the localisation, when it exists as a regular file.
    std::optional<std::filesystem::path> documentPath(std::string_view name,
                                                      std::string_view extension,
                                                      std::string_view localization) const;

  private:
    // A table and, for a compiled-in one, its JSON text, parsed when the table is first asked
    // for: a program shown in one language never builds the others'.
    struct Entry {
        std::string_view json;
        mutable std::once_flag parsed;
        mutable Table table;
    };
    StringTableBundle() = default;

    std::map<std::string, Entry, std::less<>> tables_;
    std::optional<std::filesystem::path> documentFolder_;
};

// Where the chosen language is kept (the settings' applicationLanguage).
struct LanguageSetting {
    std::function<AppLanguage()> get;
    std::function<void(AppLanguage)> set;
};

// The settings' applicationLanguage as the store's language setting. The settings must outlive
// every store that uses it.
LanguageSetting languageSetting(AppSettings& settings);

// The user's preferred languages, most preferred first ("zh_CN.UTF-8", "en-US", ...).
using PreferredLanguagesProvider = std::function<std::vector<std::string>()>;

// From the environment: the entries of $LANGUAGE (colon-separated), then the first set of
// $LC_ALL, $LC_MESSAGES and $LANG.
std::vector<std::string> systemPreferredLanguages();

// The best of the localisations for the preferred languages: the first preferred language whose
// language subtag one of them has ("en_GB" → "en"; every Chinese → "zh-Hans"); "C", "POSIX"
// and unknown languages are passed over; nullopt when none matches.
std::optional<std::string> preferredLocalization(const std::vector<std::string>& localizations,
                                                 const std::vector<std::string>& preferred);

// Fills a table text's placeholders: "%@" (also %d, %ld, %lld, %u, %lu, %s) takes the next
// argument, "%2$@" the second, "%%" is "%". A placeholder without an argument becomes empty;
// anything else after "%" is copied as it is. Never reads beyond `arguments`.
std::string formatLocalized(std::string_view format, const std::vector<std::string>& arguments);

// Turns localisation keys into texts for the chosen language (or the system's), with English as
// the fallback and the key itself as the last resort. Lives on the main thread.
class LocalizationStore {
  public:
    // Over the settings' applicationLanguage, as the application uses it.
    explicit LocalizationStore(
        AppSettings& settings, const StringTableBundle& bundle = StringTableBundle::builtIn(),
        PreferredLanguagesProvider preferredLanguages = systemPreferredLanguages);
    explicit LocalizationStore(
        LanguageSetting setting, const StringTableBundle& bundle = StringTableBundle::builtIn(),
        PreferredLanguagesProvider preferredLanguages = systemPreferredLanguages);

    // "en" or "zh-Hans" for a fixed language; for the system choice the best localisation for
    // the user's preferred languages, "en" when none fits.
    static std::string resolveLocale(AppLanguage language, const StringTableBundle& bundle,
                                     const std::vector<std::string>& preferredLanguages);

    AppLanguage language() const { return language_; }
    const std::string& locale() const { return locale_; }

    // The text of the key in the current locale; a missing entry, or one whose text is the key
    // itself, falls back to English, then to the key.
    std::string string(std::string_view key) const;
    // The key's text with the message's arguments filled in (unformatted when it has none).
    std::string render(const LocalizedMessage& message) const;
    // The key's text used as a format for the arguments.
    std::string format(std::string_view key, const std::vector<std::string>& arguments) const;
    // A localised document for the current locale, else the English one.
    std::optional<std::filesystem::path> localizedResourcePath(std::string_view name,
                                                               std::string_view extension) const;
    // The product web site page for the current locale.
    std::string_view websiteURL() const;

    // Stores the choice and resolves the locale again; choosing the current language does
    // nothing at all.
    void setLanguage(AppLanguage language);
    // The system's preferred languages changed: re-resolve while the choice is "system".
    void handleCurrentLocaleChange();

    // After each change of language() (a new choice).
    core::Signal<AppLanguage> languageChanged;
    // Each time the locale is resolved after creation (every new choice, every system change
    // while the choice is "system"), also when it comes out the same.
    core::Signal<const std::string&> localeChanged;

  private:
    void setLocale(std::string locale);

    LanguageSetting setting_;
    const StringTableBundle& bundle_;
    PreferredLanguagesProvider preferredLanguages_;
    AppLanguage language_;
    std::string locale_;
};

}  // namespace farvox::foundation
