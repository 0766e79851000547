#pragma once

#include <optional>
#include <string>

#include "app/foundation/CustomKeyboardShortcut.h"
#include "app/foundation/RawValueJson.h"
#include "platform/core/Uuid.h"

namespace farvox::foundation {

// How the focus is put into a custom application's text input after it has been opened.
enum class CustomApplicationFocusStrategy : std::uint8_t {
    none,
    keyboardShortcut,
    recordedAccessibility,
};

}  // namespace farvox::foundation

template <>
struct farvox::core::RawValueTable<farvox::foundation::CustomApplicationFocusStrategy> {
    using CustomApplicationFocusStrategy = foundation::CustomApplicationFocusStrategy;
    static constexpr std::array<std::pair<CustomApplicationFocusStrategy, std::string_view>, 3>
        entries{{
            {CustomApplicationFocusStrategy::none, "none"},
            {CustomApplicationFocusStrategy::keyboardShortcut, "keyboardShortcut"},
            {CustomApplicationFocusStrategy::recordedAccessibility, "recordedAccessibility"},
        }};
};

namespace farvox::foundation {

FARVOX_RAW_VALUE_JSON(CustomApplicationFocusStrategy)

// An element's frame relative to a reference rectangle chosen by the automation that records it.
struct NormalizedAccessibilityFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const NormalizedAccessibilityFrame&,
                           const NormalizedAccessibilityFrame&) = default;
};

// A recorded accessibility element to put the focus into.
struct AccessibilityFocusTarget {
    std::string role;
    std::string identifier;
    std::string title;
    std::string description;
    std::string help;
    std::string placeholder;
    std::string context;
    std::string windowTitle;
    std::optional<NormalizedAccessibilityFrame> normalizedFrame;
    friend bool operator==(const AccessibilityFocusTarget&,
                           const AccessibilityFocusTarget&) = default;
};

// A user-defined application that a button can open. Equality compares every field.
struct CustomApplicationProfile {
    core::Uuid id;
    std::string displayName;
    std::string bundleIdentifier;
    std::string applicationPath;
    CustomApplicationFocusStrategy focusStrategy = CustomApplicationFocusStrategy::none;
    std::optional<CustomKeyboardShortcut> focusShortcut;
    std::optional<AccessibilityFocusTarget> accessibilityTarget;
    friend bool operator==(const CustomApplicationProfile&,
                           const CustomApplicationProfile&) = default;
};

void to_json(core::Json& json, const NormalizedAccessibilityFrame& frame);
void from_json(const core::Json& json, NormalizedAccessibilityFrame& frame);
void to_json(core::Json& json, const AccessibilityFocusTarget& target);
void from_json(const core::Json& json, AccessibilityFocusTarget& target);
void to_json(core::Json& json, const CustomApplicationProfile& profile);
void from_json(const core::Json& json, CustomApplicationProfile& profile);

}  // namespace farvox::foundation
