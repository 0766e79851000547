#include "app/foundation/AppLanguage.h"

#include <string_view>

namespace farvox::foundation {

namespace {

struct LanguageName {
    std::string_view raw;
    std::string_view name;
};

// The fixed languages' own names as ICU's locale data gives them, written at build time by
// tools/WriteLanguageNames.cpp, so that the program never loads that data for them.
constexpr LanguageName kLanguageNames[] = {
#include "farvox/LanguageNames.inc"
};

}  // namespace

std::string displayName(AppLanguage language) {
    const std::string_view raw = rawValue(language);
    if (language != AppLanguage::system) {
        for (const auto& entry : kLanguageNames) {
            if (entry.raw == raw && !entry.name.empty()) {
                return std::string(entry.name);
            }
        }
    }
    return std::string(raw);
}

}  // namespace farvox::foundation
