/*
 * Converts custom application profiles to and from JSON, from the profile down to its optional
 * focus target and that target's optional frame. Each level has its own pair of functions, and a
 * get or an assignment at one level calls the pair of the level below. Absent optional parts are
 * left out of the output, while plain texts are written even when empty. A throw while reading
 * leaves the caller's value unchanged.
 */
#include "app/foundation/CustomApplicationProfile.h"

#include "app/foundation/JsonDecoding.h"
#include "platform/core/Json.h"

namespace farvox::foundation {

void to_json(core::Json& json, const NormalizedAccessibilityFrame& frame) {
    json = {{"x", frame.x}, {"y", frame.y}, {"width", frame.width}, {"height", frame.height}};
}

void from_json(const core::Json& value, NormalizedAccessibilityFrame& frame) {
    json::requireObject(value, "NormalizedAccessibilityFrame");
    // The values are positional and must follow the struct's field order: x, y, width, height. All
    // four are read before the assignment, so a failing read leaves frame untouched.
    frame = {json::readDouble(json::requireMember(value, "x"), "x"),
             json::readDouble(json::requireMember(value, "y"), "y"),
             json::readDouble(json::requireMember(value, "width"), "width"),
             json::readDouble(json::requireMember(value, "height"), "height")};
}

void to_json(core::Json& json, const AccessibilityFocusTarget& target) {
    json = {{"role", target.role},       {"identifier", target.identifier},
            {"title", target.title},     {"description", target.description},
            {"help", target.help},       {"placeholder", target.placeholder},
            {"context", target.context}, {"windowTitle", target.windowTitle}};
    if (target.normalizedFrame) {
        json["normalizedFrame"] = *target.normalizedFrame;
    }
}

void from_json(const core::Json& value, AccessibilityFocusTarget& target) {
    json::requireObject(value, "AccessibilityFocusTarget");
    auto text = [&](std::string_view key) {
        return json::readString(json::requireMember(value, key), key);
    };
    AccessibilityFocusTarget result;
    // Each of the eight texts must be present, even if empty: "title": "" gives an empty title,
    // while a target without the title member is refused as a whole.
    result.role = text("role");
    result.identifier = text("identifier");
    result.title = text("title");
    result.description = text("description");
    result.help = text("help");
    result.placeholder = text("placeholder");
    result.context = text("context");
    result.windowTitle = text("windowTitle");
    if (const auto* frame = json::optionalMember(value, "normalizedFrame")) {
        result.normalizedFrame = frame->get<NormalizedAccessibilityFrame>();
    }
    target = std::move(result);
}

void to_json(core::Json& json, const CustomApplicationProfile& profile) {
    json = {{"id", profile.id.toString()},
            {"displayName", profile.displayName},
            {"bundleIdentifier", profile.bundleIdentifier},
            {"applicationPath", profile.applicationPath},
            {"focusStrategy", profile.focusStrategy}};
    if (profile.focusShortcut) {
        json["focusShortcut"] = *profile.focusShortcut;
    }
    if (profile.accessibilityTarget) {
        json["accessibilityTarget"] = *profile.accessibilityTarget;
    }
}

void from_json(const core::Json& value, CustomApplicationProfile& profile) {
    json::requireObject(value, "CustomApplicationProfile");
    auto text = [&](std::string_view key) {
        return json::readString(json::requireMember(value, key), key);
    };
    CustomApplicationProfile result;
    result.id = json::readUuid(json::requireMember(value, "id"), "id");
    result.displayName = text("displayName");
    result.bundleIdentifier = text("bundleIdentifier");
    result.applicationPath = text("applicationPath");
    // The strategy is stored by name, such as "recordedAccessibility", from the raw value table in
    // the header; changing a string there changes the stored format.
    result.focusStrategy =
        json::requireMember(value, "focusStrategy").get<CustomApplicationFocusStrategy>();
    // Neither optional part is compared with the strategy: a profile with keyboardShortcut and no
    // focusShortcut still decodes, so code acting on the strategy has to expect that.
    if (const auto* shortcut = json::optionalMember(value, "focusShortcut")) {
        result.focusShortcut = shortcut->get<CustomKeyboardShortcut>();
    }
    if (const auto* target = json::optionalMember(value, "accessibilityTarget")) {
        result.accessibilityTarget = target->get<AccessibilityFocusTarget>();
    }
    profile = std::move(result);
}

}  // namespace farvox::foundation
