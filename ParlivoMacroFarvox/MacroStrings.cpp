/*
 * Looks up texts by key in tables that are parsed from embedded JSON on first use and then shared
 * by every lookup. The longer macroLocalizedString holds the fallback order, with lookUp reporting
 * a miss for each table tried. The shorter one supplies the system language's table from the
 * environment.
 */
#include "ParlivoMacroFarvox/MacroStrings.h"

#include <cstdlib>
#include <map>

#include "platform/core/Json.h"
#include "platform/core/Text.h"

namespace farvox::macrofarvox {

const std::map<std::string, std::string>& embeddedMacroStringTables();

namespace {

using Table = std::map<std::string, std::string, std::less<>>;

const std::map<std::string, Table, std::less<>>& tables() {
    // A local static is initialised once, even when several threads arrive together.
    static const auto parsed = [] {
        std::map<std::string, Table, std::less<>> out;
        for (const auto& [name, text] : embeddedMacroStringTables()) {
            const auto document = core::parseJson(text);
            if (document && document->is_object()) {
                for (const auto& [key, value] : document->items()) {
                    if (value.is_string()) {
                        // The table is created with its first text, so a document that does not
                        // parse, is no object or holds no texts leaves no table at all.
                        out[name][key] = value.get<std::string>();
                    }
                }
            }
        }
        return out;
    }();
    return parsed;
}

std::optional<std::string> lookUp(std::string_view table, std::string_view key) {
    const auto found = tables().find(table);
    if (found == tables().end()) {
        return std::nullopt;
    }
    const auto text = found->second.find(key);
    if (text == found->second.end() || text->second == key) {
        return std::nullopt;
    }
    return text->second;
}

}  // namespace

std::string systemLanguageTable(const core::XdgPaths::EnvironmentLookup& getenv) {
    for (const char* name : {"LANGUAGE", "LC_MESSAGES", "LANG"}) {
        auto value = getenv(name);
        if (!value || value->empty()) {
            continue;
        }
        // Without a colon, find returns npos and substr takes the whole value. "zh_CN:en" gives
        // "zh-Hans", while "de:zh_CN" gives "en" because later entries are not read.
        const auto first = value->substr(0, value->find(':'));
        return core::lowercase(first).rfind("zh", 0) == 0 ? "zh-Hans" : "en";
    }
    return "en";
}

std::string macroLocalizedString(std::string_view key, std::string_view localeIdentifier,
                                 std::string_view systemTable) {
    const bool chinese = core::lowercase(localeIdentifier).rfind("zh", 0) == 0;
    if (chinese) {
        for (const auto* candidate : {"zh-Hans", "zh-hans", "zh"}) {
            if (auto text = lookUp(candidate, key)) {
                return *text;
            }
        }
    } else if (auto text = lookUp("en", key)) {
        return *text;
    }
    if (auto text = lookUp(systemTable, key)) {
        return *text;
    }
    return std::string(key);
}

std::string macroLocalizedString(std::string_view key, std::string_view localeIdentifier) {
    // Worked out once per process, so later changes to the environment have no effect.
    static const std::string systemTable =
        systemLanguageTable([](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        });
    return macroLocalizedString(key, localeIdentifier, systemTable);
}

}  // namespace farvox::macrofarvox
