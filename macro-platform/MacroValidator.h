#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "macro-platform/MacroModel.h"

namespace farvox::macro {

struct MacroValidationIssue {
    enum class Severity { error, warning };

    std::string path;
    std::string message;
    Severity severity = Severity::error;

    friend bool operator==(const MacroValidationIssue&, const MacroValidationIssue&) = default;

    // "error: steps[0].stepID: 步骤 ID 不能重复"
    std::string description() const;
};

}  // namespace farvox::macro

template <>
struct farvox::core::RawValueTable<farvox::macro::MacroValidationIssue::Severity> {
    using Severity = macro::MacroValidationIssue::Severity;
    static constexpr std::array<std::pair<Severity, std::string_view>, 2> entries{{
        {Severity::error, "error"},
        {Severity::warning, "warning"},
    }};
};

namespace farvox::macro {

void to_json(nlohmann::json& json, MacroValidationIssue::Severity severity);
void from_json(const nlohmann::json& json, MacroValidationIssue::Severity& severity);
void to_json(nlohmann::json& json, const MacroValidationIssue& issue);
void from_json(const nlohmann::json& json, MacroValidationIssue& issue);

struct MacroValidationReport {
    std::vector<MacroValidationIssue> issues;
    friend bool operator==(const MacroValidationReport&, const MacroValidationReport&) = default;
    // True when no issue is an error.
    bool isValid() const;
};

// Whole-value identifier rules of the macro format, shared with the stores.
bool isStableIdentifier(std::string_view text);
bool isLocalKey(std::string_view text);
bool isBundleIdentifier(std::string_view text);
bool isSemanticVersion(std::string_view text);
bool isStepIdentifier(std::string_view text);
// An absolute http or https address without a user name or password.
bool isSafeWebAddress(std::string_view text);

// A pure function of the document: every finding, in rule order. Never fails.
class MacroValidator {
  public:
    MacroValidationReport validate(const MacroDefinition& definition) const;
};

}  // namespace farvox::macro
