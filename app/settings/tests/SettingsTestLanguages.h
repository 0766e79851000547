#pragma once

#include <memory>
#include <string_view>

#include "app/foundation/LocalizationStore.h"

namespace farvox::settings::testing {

// The built-in string tables in one fixed language ("en" or "zh-Hans").
inline std::unique_ptr<foundation::LocalizationStore> localizationFor(std::string_view locale) {
    const auto language = locale == "zh-Hans" ? foundation::AppLanguage::simplifiedChinese
                                              : foundation::AppLanguage::english;
    return std::make_unique<foundation::LocalizationStore>(foundation::LanguageSetting{
        [language] { return language; }, [](foundation::AppLanguage) {}});
}

}  // namespace farvox::settings::testing
