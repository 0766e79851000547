#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/Clock.h"
#include "platform/core/RawValueTable.h"

// A learned text input of one application and the pure matching that finds it again.
namespace farvox::macro {

// The field's rectangle relative to its window's rectangle.
struct NormalizedFocusFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const NormalizedFocusFrame&, const NormalizedFocusFrame&) = default;
};

// A field as the accessibility interface describes it; texts are kept exactly as read.
struct FocusTargetFingerprint {
    std::string role;
    std::string identifier;
    std::string title;
    std::string elementDescription;
    std::string help;
    std::string placeholder;
    std::string context;
    std::string windowTitle;
    std::optional<NormalizedFocusFrame> normalizedFrame;
    friend bool operator==(const FocusTargetFingerprint&, const FocusTargetFingerprint&) = default;
};

enum class FocusProfileTestStatus { succeeded, invalidated };

enum class FocusProfileInvalidationReason {
    accessibilityPermissionDenied,
    applicationNotRunning,
    applicationMismatch,
    noEditableElementFocused,
    sensitiveTargetRejected,
    noCandidateMatched,
    ambiguousCandidates,
    focusCouldNotBeConfirmed,
};

}  // namespace farvox::macro

template <>
struct farvox::core::RawValueTable<farvox::macro::FocusProfileTestStatus> {
    using FocusProfileTestStatus = macro::FocusProfileTestStatus;
    static constexpr std::array<std::pair<FocusProfileTestStatus, std::string_view>, 2> entries{{
        {FocusProfileTestStatus::succeeded, "succeeded"},
        {FocusProfileTestStatus::invalidated, "invalidated"},
    }};
};

template <>
struct farvox::core::RawValueTable<farvox::macro::FocusProfileInvalidationReason> {
    using FocusProfileInvalidationReason = macro::FocusProfileInvalidationReason;
    static constexpr std::array<std::pair<FocusProfileInvalidationReason, std::string_view>, 8>
        entries{{
            {FocusProfileInvalidationReason::accessibilityPermissionDenied,
             "accessibilityPermissionDenied"},
            {FocusProfileInvalidationReason::applicationNotRunning, "applicationNotRunning"},
            {FocusProfileInvalidationReason::applicationMismatch, "applicationMismatch"},
            {FocusProfileInvalidationReason::noEditableElementFocused, "noEditableElementFocused"},
            {FocusProfileInvalidationReason::sensitiveTargetRejected, "sensitiveTargetRejected"},
            {FocusProfileInvalidationReason::noCandidateMatched, "noCandidateMatched"},
            {FocusProfileInvalidationReason::ambiguousCandidates, "ambiguousCandidates"},
            {FocusProfileInvalidationReason::focusCouldNotBeConfirmed, "focusCouldNotBeConfirmed"},
        }};
};

namespace farvox::macro {

// fromRawValue under the names the stored profile's readers use.
inline std::optional<FocusProfileTestStatus> focusProfileTestStatusFromRawValue(
    std::string_view text) {
    return core::fromRawValue<FocusProfileTestStatus>(text);
}
inline std::optional<FocusProfileInvalidationReason> focusProfileInvalidationReasonFromRawValue(
    std::string_view text) {
    return core::fromRawValue<FocusProfileInvalidationReason>(text);
}

struct FocusProfileTestRecord {
    core::WallTime testedAt;
    FocusProfileTestStatus status = FocusProfileTestStatus::succeeded;
    std::optional<FocusProfileInvalidationReason> reason;
    std::optional<std::int64_t> bestScore;
    friend bool operator==(const FocusProfileTestRecord&, const FocusProfileTestRecord&) = default;
};

struct LearnedFocusProfile {
    std::string id;
    std::string displayName;
    std::string bundleIdentifier;
    std::int64_t revision = 1;
    core::WallTime createdAt;
    core::WallTime updatedAt;
    FocusTargetFingerprint target;
    std::optional<FocusProfileTestRecord> lastTest;
    friend bool operator==(const LearnedFocusProfile&, const LearnedFocusProfile&) = default;
};

// A field found on screen, as the matcher sees it. Never stored.
struct FocusCandidateSnapshot {
    FocusTargetFingerprint fingerprint;
    bool isEnabled = true;
};

// Dates of the stored records: ISO-8601 in UTC with whole seconds. Reading refuses fractions.
std::string formatStoredDate(core::WallTime time);
std::optional<core::WallTime> parseStoredDate(std::string_view text);

// JSON forms; reading throws std::exception subclasses on a missing key, a wrong type, an
// unknown status or reason, or a date in another form.
void to_json(nlohmann::json& json, const NormalizedFocusFrame& value);
void from_json(const nlohmann::json& json, NormalizedFocusFrame& value);
void to_json(nlohmann::json& json, const FocusTargetFingerprint& value);
void from_json(const nlohmann::json& json, FocusTargetFingerprint& value);
void to_json(nlohmann::json& json, const FocusProfileTestRecord& value);
void from_json(const nlohmann::json& json, FocusProfileTestRecord& value);
void to_json(nlohmann::json& json, const LearnedFocusProfile& value);
void from_json(const nlohmann::json& json, LearnedFocusProfile& value);

// Scores a candidate field against a learned one, and decides which fields may be learned.
struct FocusProfileMatcher {
    static const std::vector<std::string>& sensitiveTerms();

    // No value when the candidate must not be chosen.
    static std::optional<std::int64_t> score(const FocusCandidateSnapshot& candidate,
                                             const FocusTargetFingerprint& target);
    static bool containsSensitiveTerms(std::string_view text);
    static bool isSafeToLearn(const FocusTargetFingerprint& fingerprint);

    static std::string searchableText(const FocusTargetFingerprint& fingerprint);
    static bool fieldsMatch(std::string_view candidate, std::string_view target);
    static std::set<std::string> contextTokens(std::string_view text);
    static double contextSimilarity(std::string_view a, std::string_view b);
};

}  // namespace farvox::macro
