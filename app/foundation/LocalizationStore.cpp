/*
 * Chooses the localization to show and looks up its texts. The language setting, or for "system"
 * the user's preferred languages, is resolved to a locale; a lookup then tries that locale's
 * table, the English one, and at last gives back the key itself. Tables come ready-made from a
 * caller or embedded as JSON that is parsed on first use. setLanguage and
 * handleCurrentLocaleChange both resolve again and end in setLocale, which tells the observers.
 */
#include "app/foundation/LocalizationStore.h"

#include <sys/stat.h>

#include <cstdlib>

#include "app/foundation/AppLinks.h"
#include "app/foundation/AppSettings.h"
#include "platform/core/Json.h"

namespace farvox::foundation {

namespace fs = std::filesystem;

namespace detail {
struct EmbeddedStringTable {
    const char* localization;
    const char* json;
};
// Generated from resources/strings/*.json (EmbeddedStringTables.cpp in the build folder).
extern const EmbeddedStringTable kEmbeddedStringTables[];
// Needed beside the table because an array declared without its size cannot be measured here.
extern const std::size_t kEmbeddedStringTableCount;
}  // namespace detail

namespace {

// Changes only ASCII letters and, unlike std::tolower, does not depend on the process's C locale,
// so language tags compare the same everywhere.
std::string lowercased(std::string_view text) {
    std::string result(text);
    for (auto& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

StringTableBundle::StringTableBundle(std::map<std::string, Table> tables,
                                     std::optional<fs::path> documentFolder)
    : documentFolder_(std::move(documentFolder)) {
    for (auto& [localization, table] : tables) {
        // The entry is created in place and then filled, because its once_flag can be neither
        // copied nor moved. Its json stays empty, which tells table() that there is nothing to
        // parse.
        tables_[localization].table = std::move(table);
    }
}

// Built on the first call, once even when several threads make it together, and kept until the
// program ends. Only the JSON texts are put in place here; each is parsed when table() first asks
// for it.
const StringTableBundle& StringTableBundle::builtIn() {
    static const StringTableBundle bundle = [] {
        StringTableBundle embedded;
        for (std::size_t i = 0; i < detail::kEmbeddedStringTableCount; ++i) {
            const auto& table = detail::kEmbeddedStringTables[i];
            embedded.tables_[table.localization].json = table.json;
        }
        return embedded;
    }();
    return bundle;
}

// Gives nothing when the text is not a JSON object. Values that are not strings are skipped:
// {"a":"x","b":1} yields a table with "a" alone.
std::optional<StringTableBundle::Table> StringTableBundle::parseTable(std::string_view json) {
    const auto document = core::parseJson(json);
    if (!document || !document->is_object()) {
        return std::nullopt;
    }
    Table table;
    for (const auto& [key, value] : document->items()) {
        if (value.is_string()) {
            table.emplace(key, value.get<std::string>());
        }
    }
    return table;
}

std::vector<std::string> StringTableBundle::localizations() const {
    std::vector<std::string> result;
    for (const auto& [localization, table] : tables_) {
        result.push_back(localization);
    }
    return result;
}

// Null means the localization is unknown. A known one whose JSON cannot be parsed gives an empty
// table instead, so lookups in it simply miss and go on to English.
const StringTableBundle::Table* StringTableBundle::table(std::string_view localization) const {
    const auto found = tables_.find(localization);
    if (found == tables_.end()) {
        return nullptr;
    }
    const Entry& entry = found->second;
    // Threads that ask for the same table at once wait here for a single parse; afterwards the
    // table is only read.
    std::call_once(entry.parsed, [&entry] {
        if (!entry.json.empty()) {
            entry.table = parseTable(entry.json).value_or(Table{});
        }
    });
    return &entry.table;
}

std::optional<fs::path> StringTableBundle::documentPath(std::string_view name,
                                                        std::string_view extension,
                                                        std::string_view localization) const {
    // A slash in any of the three parts, or a name that is empty, "." or "..", is refused before
    // the disk is touched.
    if (!documentFolder_ || name.find('/') != std::string_view::npos ||
        extension.find('/') != std::string_view::npos || name.empty() || name == "." ||
        name == ".." || localization.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    // For "guide", "html" and "en" this is en/guide.html below the document folder.
    auto path = *documentFolder_ / std::string(localization) /
                (std::string(name) + "." + std::string(extension));
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file counts, while a folder or a
    // dangling link does not.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return path;
}

// Both functions hold a reference to settings, which must therefore outlive every copy of the
// result.
LanguageSetting languageSetting(AppSettings& settings) {
    return {[&settings] { return settings.applicationLanguage(); },
            [&settings](AppLanguage language) { settings.setApplicationLanguage(language); }};
}

// Lists the environment's languages in order of preference, unprocessed. LANGUAGE "de::en" with
// LANG "fr_FR.UTF-8" and neither LC variable set gives "de", "en", "fr_FR.UTF-8".
std::vector<std::string> systemPreferredLanguages() {
    std::vector<std::string> result;
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string_view text(list);
        std::size_t start = 0;
        // The bound includes the size itself: after a trailing colon start equals it, and the
        // empty rest is skipped like any other empty entry.
        while (start <= text.size()) {
            const auto end = text.find(':', start);
            const auto entry =
                text.substr(start, end == std::string_view::npos ? end : end - start);
            if (!entry.empty()) {
                result.emplace_back(entry);
            }
            if (end == std::string_view::npos) {
                break;
            }
            start = end + 1;
        }
    }
    // Only the first of these that is set and not empty counts, in the order POSIX gives them.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name); value && *value) {
            result.emplace_back(value);
            break;
        }
    }
    return result;
}

// The user's order decides, not the order of the localizations. The result is the localization in
// its own spelling, ready to be used as a table name.
std::optional<std::string> preferredLocalization(const std::vector<std::string>& localizations,
                                                 const std::vector<std::string>& preferred) {
    // Expects wanted in lower case, as only the other side is converted.
    const auto has = [&](std::string_view wanted) -> std::optional<std::string> {
        for (const auto& localization : localizations) {
            if (lowercased(localization) == wanted) {
                return localization;
            }
        }
        return std::nullopt;
    };
    for (const auto& entry : preferred) {
        // "zh_CN.UTF-8@latin" → "zh-cn"
        auto tag = lowercased(entry.substr(0, entry.find_first_of(".@")));
        for (auto& c : tag) {
            if (c == '_') {
                c = '-';
            }
        }
        // The region is dropped, so "en-gb" looks for "en".
        const auto language = tag.substr(0, tag.find('-'));
        // "C" and "POSIX" name no language, so the next preference is tried.
        if (language.empty() || language == "c" || language == "posix") {
            continue;
        }
        // Every Chinese variant, "zh-tw" included, takes the Simplified Chinese table. Without one
        // the search moves on to the next preference.
        if (language == "zh") {
            if (auto found = has("zh-hans")) {
                return found;
            }
            continue;
        }
        if (auto found = has(language)) {
            return found;
        }
    }
    return std::nullopt;
}

// Fills printf-like placeholders with texts that are already formatted, so the type letter and
// length have no effect on the output. "%2$@ of %1$d" with "10" and "3" gives "3 of 10".
// Placeholders without a position take the arguments in turn, and those with one do not advance
// that turn.
std::string formatLocalized(std::string_view format, const std::vector<std::string>& arguments) {
    std::string result;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A percent sign at the very end has nothing after it and is copied.
        if (format[i] != '%' || i + 1 >= format.size()) {
            result += format[i];
            continue;
        }
        std::size_t j = i + 1;
        if (format[j] == '%') {
            result += '%';
            i = j;
            continue;
        }
        // Optional position "<n>$".
        std::optional<std::size_t> position;
        // k reads ahead while j stays put, so digits not followed by "$" are not consumed: "%5d"
        // is no placeholder here and comes out unchanged.
        std::size_t k = j;
        std::size_t number = 0;
        // Stopping once number reaches 1000 keeps it below 10000, so a long run of digits cannot
        // overflow.
        while (k < format.size() && isDigit(format[k]) && number < 1000) {
            number = number * 10 + static_cast<std::size_t>(format[k] - '0');
            ++k;
        }
        // Position 0 is refused because subtracting 1 from it would wrap around to a huge index.
        if (k > j && k < format.size() && format[k] == '$' && number >= 1) {
            position = number - 1;
            j = k + 1;
        }
        // Optional length "l", "ll", "q", "h".
        while (j < format.size() && (format[j] == 'l' || format[j] == 'q' || format[j] == 'h')) {
            ++j;
        }
        if (j < format.size() && (format[j] == '@' || format[j] == 'd' || format[j] == 'i' ||
                                  format[j] == 'u' || format[j] == 's')) {
            const auto index = position ? *position : next++;
            // A placeholder without an argument disappears from the text; nothing is reported.
            if (index < arguments.size()) {
                result += arguments[index];
            }
            // The loop's own increment then steps past the type letter.
            i = j;
        } else {
            result += format[i];  // not a placeholder we fill: keep the text as it is
        }
    }
    return result;
}

// The setting made from settings refers to it, so settings must outlive the store.
LocalizationStore::LocalizationStore(AppSettings& settings, const StringTableBundle& bundle,
                                     PreferredLanguagesProvider preferredLanguages)
    : LocalizationStore(languageSetting(settings), bundle, std::move(preferredLanguages)) {}

// The locale is resolved from the language, the bundle and the provider, so those members must be
// declared before locale_: C++ initialises in declaration order, whatever the order of this list.
// A setting without a getter starts as system, and an empty provider is replaced by the
// environment's languages.
LocalizationStore::LocalizationStore(LanguageSetting setting, const StringTableBundle& bundle,
                                     PreferredLanguagesProvider preferredLanguages)
    : setting_(std::move(setting)),
      bundle_(bundle),
      preferredLanguages_(preferredLanguages
                              ? std::move(preferredLanguages)
                              : PreferredLanguagesProvider(systemPreferredLanguages)),
      language_(setting_.get ? setting_.get() : AppLanguage::system),
      locale_(resolveLocale(language_, bundle_, preferredLanguages_())) {}

// An explicit language is returned without asking whether the bundle has its table; string() copes
// with a missing one. For system, "en" is the answer when no preference matches.
std::string LocalizationStore::resolveLocale(AppLanguage language, const StringTableBundle& bundle,
                                             const std::vector<std::string>& preferredLanguages) {
    switch (language) {
        case AppLanguage::simplifiedChinese:
            return "zh-Hans";
        case AppLanguage::english:
            return "en";
        case AppLanguage::system:
            break;
    }
    return preferredLocalization(bundle.localizations(), preferredLanguages).value_or("en");
}

std::string LocalizationStore::string(std::string_view key) const {
    if (const auto* table = bundle_.table(locale_)) {
        // A text equal to its key counts as untranslated, so that English gets its turn. The
        // English lookup needs no such test, since the key is the last resort anyway.
        if (const auto found = table->find(key); found != table->end() && found->second != key) {
            return found->second;
        }
    }
    if (locale_ != "en") {
        if (const auto* english = bundle_.table("en")) {
            if (const auto found = english->find(key); found != english->end()) {
                return found->second;
            }
        }
    }
    return std::string(key);
}

std::string LocalizationStore::render(const LocalizedMessage& message) const {
    const auto text = string(message.key);
    // Without arguments the text is not scanned, so "%%" stays doubled here, while format() always
    // scans and turns it into "%".
    return message.arguments.empty() ? text : formatLocalized(text, message.arguments);
}

std::string LocalizationStore::format(std::string_view key,
                                      const std::vector<std::string>& arguments) const {
    return formatLocalized(string(key), arguments);
}

std::optional<fs::path> LocalizationStore::localizedResourcePath(std::string_view name,
                                                                 std::string_view extension) const {
    if (auto path = bundle_.documentPath(name, extension, locale_)) {
        return path;
    }
    // English was already tried when it is the current locale.
    if (locale_ != "en") {
        return bundle_.documentPath(name, extension, "en");
    }
    return std::nullopt;
}

std::string_view LocalizationStore::websiteURL() const {
    return websiteURLForLocale(locale_);
}

// Choosing the current language again neither stores nor notifies. Otherwise the choice is stored
// first, and observers of languageChanged run while locale_ still holds the old locale; whatever
// needs the new texts has to wait for localeChanged.
void LocalizationStore::setLanguage(AppLanguage language) {
    if (language == language_) {
        return;
    }
    // Without a setter the choice lasts only as long as this store.
    if (setting_.set) {
        setting_.set(language);
    }
    language_ = language;
    languageChanged.notify(language_);
    setLocale(resolveLocale(language_, bundle_, preferredLanguages_()));
}

// Asks the provider afresh, which matters only while the language follows the system; an explicit
// choice does not depend on it.
void LocalizationStore::handleCurrentLocaleChange() {
    if (language_ != AppLanguage::system) {
        return;
    }
    setLocale(resolveLocale(language_, bundle_, preferredLanguages_()));
}

void LocalizationStore::setLocale(std::string locale) {
    // Published also when the value stays the same: observers rebuild what shows the language
    // choice (a switch from "system" to the language it resolves to keeps the locale).
    locale_ = std::move(locale);
    localeChanged.notify(locale_);
}

}  // namespace farvox::foundation
