#pragma once

#include <cstdint>
#include <string>

#include "app/foundation/RawValueJson.h"

namespace farvox::foundation {

// The user's language choice: follow the system, or a fixed language.
enum class AppLanguage : std::uint8_t { system, simplifiedChinese, english };

}  // namespace farvox::foundation

template <>
struct farvox::core::RawValueTable<farvox::foundation::AppLanguage> {
    using AppLanguage = foundation::AppLanguage;
    static constexpr std::array<std::pair<AppLanguage, std::string_view>, 3> entries{{
        {AppLanguage::system, "system"},
        {AppLanguage::simplifiedChinese, "zh-Hans"},
        {AppLanguage::english, "en"},
    }};
};

namespace farvox::foundation {

FARVOX_RAW_VALUE_JSON(AppLanguage)

// "system" for the system choice (menus show the text of "language.system" instead); for a
// fixed language its name in that language ("English", "中文（简体）"), or the raw value when
// no name is known.
std::string displayName(AppLanguage language);

}  // namespace farvox::foundation
