#include "app/foundation/AppLanguage.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace farvox::foundation {

std::string displayName(AppLanguage language) {
    const std::string raw(rawValue(language));
    if (language == AppLanguage::system) {
        return raw;
    }
    UErrorCode status = U_ZERO_ERROR;
    const auto locale = icu::Locale::forLanguageTag(raw, status);
    if (U_FAILURE(status) || locale.isBogus()) {
        return raw;
    }
    icu::UnicodeString name;
    locale.getDisplayName(locale, name);
    std::string result;
    name.toUTF8String(result);
    return result.empty() ? raw : result;
}

}  // namespace farvox::foundation
