#include "app/foundation/AppLanguage.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace farvox::foundation {

std::string_view rawValue(AppLanguage language) {
    switch (language) {
        case AppLanguage::system:
            return "system";
        case AppLanguage::simplifiedChinese:
            return "zh-Hans";
        case AppLanguage::english:
            return "en";
    }
    return "system";
}

std::optional<AppLanguage> appLanguageFromRawValue(std::string_view text) {
    for (auto language :
         {AppLanguage::system, AppLanguage::simplifiedChinese, AppLanguage::english}) {
        if (rawValue(language) == text) {
            return language;
        }
    }
    return std::nullopt;
}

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

void to_json(core::Json& json, AppLanguage language) {
    json = std::string(rawValue(language));
}

void from_json(const core::Json& json, AppLanguage& language) {
    const auto& text = json.get_ref<const std::string&>();
    const auto value = appLanguageFromRawValue(text);
    if (!value) {
        throw core::Json::out_of_range::create(401, "unknown AppLanguage \"" + text + "\"", &json);
    }
    language = *value;
}

}  // namespace farvox::foundation
