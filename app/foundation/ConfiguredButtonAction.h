#pragma once

#include <optional>

#include "app/foundation/ButtonAction.h"
#include "app/foundation/CustomKeyboardShortcut.h"
#include "platform/core/Uuid.h"

namespace farvox::foundation {

// What one button does for one press kind: an action, the shortcut a customShortcut action
// posts, and the custom application an openCustomApplication action opens.
struct ConfiguredButtonAction {
    ButtonAction action = ButtonAction::disabled;
    std::optional<CustomKeyboardShortcut> shortcut;
    std::optional<core::Uuid> applicationProfileID;

    // {action disabled, no shortcut, no application profile}.
    static const ConfiguredButtonAction& disabled();

    friend bool operator==(const ConfiguredButtonAction&, const ConfiguredButtonAction&) = default;
};

// Members "action" (required), "shortcut" and "applicationProfileID" (left out when absent;
// missing or null reads as absent).
void to_json(core::Json& json, const ConfiguredButtonAction& action);
void from_json(const core::Json& json, ConfiguredButtonAction& action);

}  // namespace farvox::foundation
