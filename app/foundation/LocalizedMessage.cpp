/*
 * Converts a LocalizedMessage to and from a JSON object; reading overwrites both members, so
 * nothing of the target's earlier content remains.
 */
#include "app/foundation/LocalizedMessage.h"

#include "platform/core/Json.h"

namespace farvox::foundation {

void to_json(core::Json& json, const LocalizedMessage& message) {
    json = core::Json{{"key", message.key}, {"arguments", message.arguments}};
}

void from_json(const core::Json& json, LocalizedMessage& message) {
    // A missing key throws before the target is touched.
    message.key = json.at("key").get<std::string>();
    message.arguments = json.contains("arguments")
                            ? json.at("arguments").get<std::vector<std::string>>()
                            : std::vector<std::string>{};
}

}  // namespace farvox::foundation
