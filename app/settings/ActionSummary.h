#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/foundation/ButtonMappingStore.h"
#include "app/foundation/LocalizationStore.h"
#include "app/foundation/RemoteButton.h"

namespace farvox::settings {

// What the current mappings make one button do for one press kind, as the short text of the
// mapping boxes and the macro page: "button_mapping.action.not_set" for a disabled action, a
// recorded shortcut's key label (the dictation key names fn), a custom application's name (or
// "custom_application.not_configured"), a symbol for the arrows, delete and volume, otherwise the
// action's title.
std::string actionSummaryText(foundation::RemoteButton button, foundation::ButtonTrigger trigger,
                              const foundation::ButtonMappingStore& mappings,
                              const foundation::LocalizationStore& localization,
                              std::uint16_t dictationKey);

// The same summary as assistive technologies say it: the arrows, delete and volume by their
// action's title, a shortcut's keys in words ("Ctrl+Up Arrow").
std::string spokenActionSummaryText(foundation::RemoteButton button,
                                    foundation::ButtonTrigger trigger,
                                    const foundation::ButtonMappingStore& mappings,
                                    const foundation::LocalizationStore& localization,
                                    std::uint16_t dictationKey);

// The summary for a button and a press kind given as their raw values ("volume_up",
// "longPress"); none when either text is not one of them.
std::optional<std::string> configuredActionTitle(std::string_view buttonRawValue,
                                                 std::string_view triggerRawValue,
                                                 const foundation::ButtonMappingStore& mappings,
                                                 const foundation::LocalizationStore& localization,
                                                 std::uint16_t dictationKey);

}  // namespace farvox::settings
