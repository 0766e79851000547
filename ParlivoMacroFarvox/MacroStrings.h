#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/XdgPaths.h"

namespace farvox::macrofarvox {

// The engine's own texts. A locale beginning with "zh" (any letter case) looks in "zh-Hans",
// "zh-hans" and "zh", any other in "en"; a text equal to its key counts as missing. Then the
// table of the system language answers (LANGUAGE, LC_MESSAGES, LANG: Chinese or English), and
// a key found nowhere comes back unchanged.
std::string macroLocalizedString(std::string_view key, std::string_view localeIdentifier);
// The same with the system language's table named ("zh-Hans" or "en").
std::string macroLocalizedString(std::string_view key, std::string_view localeIdentifier,
                                 std::string_view systemTable);

// The table of the system language: "zh-Hans" when the first language named by LANGUAGE (its
// first entry), LC_MESSAGES or LANG, the first of them set and not empty, begins with "zh";
// else "en".
std::string systemLanguageTable(const core::XdgPaths::EnvironmentLookup& getenv);

}  // namespace farvox::macrofarvox
