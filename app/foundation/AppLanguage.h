#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Json.h"

namespace farvox::foundation {

// The user's language choice: follow the system, or a fixed language.
enum class AppLanguage { system, simplifiedChinese, english };

// "system", "zh-Hans", "en".
std::string_view rawValue(AppLanguage language);
// The case whose raw value equals the text exactly; nullopt for any other text.
std::optional<AppLanguage> appLanguageFromRawValue(std::string_view text);

// "system" for the system choice (menus show the text of "language.system" instead); for a
// fixed language its name in that language ("English", "中文（简体）"), or the raw value when
// no name is known.
std::string displayName(AppLanguage language);

void to_json(core::Json& json, AppLanguage language);
// Throws nlohmann::json::type_error / out_of_range for anything but one of the raw values.
void from_json(const core::Json& json, AppLanguage& language);

}  // namespace farvox::foundation
