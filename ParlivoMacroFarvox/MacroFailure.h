#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "macro-platform/MacroModel.h"
#include "macro-platform/MacroValidator.h"

namespace farvox::macrofarvox {

// Why a macro store call failed: the engine's own text (kept as it stands: it is what the stores
// write and the log keeps) and, where one was thrown, the error itself, so a page can say it in
// its own language.
struct MacroFailure {
    MacroFailure(std::string description, std::exception_ptr error = nullptr)
        : description(std::move(description)), error(std::move(error)) {}

    std::string description;
    std::exception_ptr error;

    // The failure being handled in a catch block.
    static MacroFailure current(const std::exception& caught) {
        return {caught.what(), std::current_exception()};
    }
    // A failure found without a throw.
    template <typename Error>
    static MacroFailure of(Error error) {
        std::string description = error.what();
        return {std::move(description), std::make_exception_ptr(std::move(error))};
    }
};

// A failure the macro controller finds itself, before any store call: its kind for the page, its
// English text for the log.
class FarvoxMacroControllerError : public std::runtime_error {
  public:
    enum class Kind { versionExhausted, accessibilityUnavailable };

    // No later version than `version` can be written.
    static FarvoxMacroControllerError versionExhausted(const std::string& version) {
        return {Kind::versionExhausted, version,
                "The version " + version + " cannot be raised any further."};
    }
    static FarvoxMacroControllerError accessibilityUnavailable() {
        return {Kind::accessibilityUnavailable, "",
                "The desktop's accessibility is not available."};
    }

    Kind kind() const { return kind_; }
    // The version of versionExhausted.
    const std::string& text() const { return text_; }

  private:
    FarvoxMacroControllerError(Kind kind, std::string text, const std::string& description)
        : std::runtime_error(description), kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

// The title key of a step kind as the macro editor shows it ("macro.step.open_app").
std::string_view macroStepTitleKey(macro::MacroAction action);

// One finding of the macro validator in the page's language: a step's finding names the step by
// its number and kind as the editor shows them ("Step 1 (Open application): no application is
// chosen."), when `draft` holds that step.
std::string macroIssueText(const macro::MacroValidationIssue& issue,
                           const macro::MacroDefinition* draft, std::string_view localeIdentifier);

// `failure` in the page's language: the library's, the local profiles', the button-profile
// document's, the focus learning's and the controller's own errors by their kind (a refused macro
// by its findings), any other failure by its own text.
std::string macroFailureText(const MacroFailure& failure, const macro::MacroDefinition* draft,
                             std::string_view localeIdentifier);

// The detail a page shows beside the status of a macro run ("macro.status.execution.…"): the
// runtime's own detail is Chinese text, kept on a Chinese page and left out on any other (the
// status says what happened); a run refused as invalid names the draft's findings instead, when
// the draft has any. Any other status keeps its detail.
std::optional<std::string> macroStatusDetail(std::string_view statusKey,
                                             const std::optional<std::string>& detail,
                                             const macro::MacroDefinition* draft,
                                             std::string_view localeIdentifier);

}  // namespace farvox::macrofarvox
