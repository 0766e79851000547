/*
 * Converts one button's configured action to and from JSON and supplies the shared empty setting.
 * The optional parts are written and read whatever the action is, so their pairing with it is not
 * checked here.
 */
#include "app/foundation/ConfiguredButtonAction.h"

#include "app/foundation/JsonDecoding.h"
#include "platform/core/Json.h"

namespace farvox::foundation {

const ConfiguredButtonAction& ConfiguredButtonAction::disabled() {
    static const ConfiguredButtonAction value{};
    return value;
}

void to_json(core::Json& json, const ConfiguredButtonAction& action) {
    json = core::Json::object();
    json["action"] = action.action;
    if (action.shortcut) {
        json["shortcut"] = *action.shortcut;
    }
    if (action.applicationProfileID) {
        json["applicationProfileID"] = action.applicationProfileID->toString();
    }
}

void from_json(const core::Json& value, ConfiguredButtonAction& action) {
    json::requireObject(value, "ConfiguredButtonAction");
    // Decoding fills a local value that is assigned only at the end, so a throw on a bad member
    // leaves the caller's action as it was.
    ConfiguredButtonAction result;
    result.action = json::requireMember(value, "action").get<ButtonAction>();
    if (const auto* shortcut = json::optionalMember(value, "shortcut")) {
        result.shortcut = shortcut->get<CustomKeyboardShortcut>();
    }
    if (const auto* id = json::optionalMember(value, "applicationProfileID")) {
        result.applicationProfileID = json::readUuid(*id, "applicationProfileID");
    }
    action = std::move(result);
}

}  // namespace farvox::foundation
