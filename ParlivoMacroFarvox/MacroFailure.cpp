/*
 * Turns failures and validation findings into localized sentences for the macro page.
 * macroFailureText rethrows the stored exception to learn its type and hands it to the text
 * function for that type. Findings go through macroIssueText, which splits the path into a step
 * and a field, picks a key for the field and looks up the step in the draft. macroStatusDetail
 * uses the same route after validating the draft again. The draft may be null in each of these,
 * and the sentences then say less about the step.
 */
#include "ParlivoMacroFarvox/MacroFailure.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "ParlivoMacroFarvox/ButtonProfileDocument.h"
#include "ParlivoMacroFarvox/MacroStrings.h"
#include "app/foundation/LocalizationStore.h"
#include "macro-platform/AccessibilityFocusController.h"
#include "macro-platform/LocalAutomationProfileStore.h"
#include "macro-platform/MacroLibraryStore.h"
#include "platform/core/PrivateFiles.h"

namespace farvox::macrofarvox {

namespace {

using macro::MacroAction;

// "steps[3].parameters.key" → step 3 and the rest after it ("parameters.key").
struct StepPath {
    std::size_t index = 0;
    // Points into the string given to stepPath, so it must not outlive that string.
    std::string_view rest;
};

// Gives none for a path that does not name a step by number, and macroIssueText then treats the
// finding as one on the whole macro. The plain path "steps" is such a case, as it lacks the
// bracket.
std::optional<StepPath> stepPath(std::string_view path) {
    constexpr std::string_view prefix = "steps[";
    if (!path.starts_with(prefix)) {
        return std::nullopt;
    }
    path.remove_prefix(prefix.size());
    const auto close = path.find(']');
    // A bracket that never closes, or one with nothing in it ("steps[]"), names no step.
    if (close == std::string_view::npos || close == 0) {
        return std::nullopt;
    }
    StepPath step;
    const auto [end, error] = std::from_chars(path.data(), path.data() + close, step.index);
    // from_chars stops without an error at the first character that is not a digit, so the end is
    // checked too: "steps[3x]" parses 3 but ends before the bracket and is refused. A number too
    // large for the index comes back as an error.
    if (error != std::errc{} || end != path.data() + close) {
        return std::nullopt;
    }
    step.rest = path.substr(close + 1);
    // The dot is optional: "steps[3]" alone gives step 3 with an empty rest, which later gets the
    // general step sentence.
    if (step.rest.starts_with('.')) {
        step.rest.remove_prefix(1);
    }
    return step;
}

// The key of what is wrong with a step, by the field the finding names.
std::string_view stepFindingKey(std::string_view field, MacroAction action) {
    // Fields are compared whole, so the order of the rows does not matter and a deeper path below
    // a listed field does not match it. Several fields may share one key, as the identifier and
    // the name of a shortcut do.
    static constexpr std::pair<std::string_view, std::string_view> kFields[] = {
        {"parameters.bundleIdentifier", "macro.error.step.application"},
        {"parameters.urlString", "macro.error.step.link"},
        {"parameters.state", "macro.error.step.wait_state"},
        {"parameters.localProfileKey", "macro.error.step.focus_target"},
        {"parameters.key", "macro.error.step.key"},
        {"parameters.modifiers", "macro.error.step.modifiers"},
        {"parameters.shortcutProfileKey", "macro.error.step.recorded_shortcut"},
        {"parameters.shortcutIdentifier", "macro.error.step.system_shortcut"},
        {"parameters.shortcutName", "macro.error.step.system_shortcut"},
        {"parameters.nestedMacroID", "macro.error.step.nested_macro"},
        {"parameters.nestedMacroName", "macro.error.step.nested_macro"},
        {"parameters.builtInAction", "macro.error.step.system_action"},
        {"stepID", "macro.error.step.identifier"},
        {"action", "macro.error.step.format"},
        {"timeoutMilliseconds", "macro.error.step.timeout"},
    };
    for (const auto& [name, key] : kFields) {
        if (field == name) {
            return key;
        }
    }
    if (field == "parameters") {
        // The shortcut step takes either a recorded shortcut or keys of its own; any other
        // finding on the whole parameters is a setting the step's kind does not take.
        return action == MacroAction::sendKeyboardShortcut ? "macro.error.step.shortcut_form"
                                                           : "macro.error.step.extra_settings";
    }
    // Reached by a field missing from the table and by an empty one, so a new field still gets a
    // sentence until it has a row of its own.
    return "macro.error.step.other";
}

// The key of what is wrong with the macro as a whole, by the field the finding names.
std::string_view macroFindingKey(std::string_view field) {
    // Only the exact path "steps" means the step count. A step path that stepPath refused, such as
    // "steps[x]", matches no row and gets the stored-form sentence.
    static constexpr std::pair<std::string_view, std::string_view> kFields[] = {
        {"name", "macro.error.name"},
        {"summary", "macro.error.summary"},
        {"steps", "macro.error.step_count"},
        {"scope.bundleIdentifiers", "macro.error.scope"},
        {"definitions", "macro.error.duplicate_version"},
    };
    for (const auto& [name, key] : kFields) {
        if (field == name) {
            return key;
        }
    }
    return "macro.error.stored_form";
}

// Puts the localized separator between the sentences, none before the first or after the last. No
// sentences give an empty text.
std::string joined(const std::vector<std::string>& sentences, std::string_view localeIdentifier) {
    const auto separator = macroLocalizedString("macro.error.separator", localeIdentifier);
    std::string text;
    for (const auto& sentence : sentences) {
        if (!text.empty()) {
            // A lookup that hands back the key itself is taken to mean that the language has no
            // separator, and a space is used so that the key never shows up in the text.
            text += separator == "macro.error.separator" ? " " : separator;
        }
        text += sentence;
    }
    return text;
}

// The draft is used only for an invalid library, where it lets the findings name the kind of step
// they are about; the other kinds fill their sentence from the error alone.
std::string libraryErrorText(const macro::MacroLibraryStoreError& error,
                             const macro::MacroDefinition* draft,
                             std::string_view localeIdentifier) {
    using Kind = macro::MacroLibraryStoreError::Kind;
    const auto text = [&](std::string_view key, std::vector<std::string> arguments = {}) {
        return foundation::formatLocalized(macroLocalizedString(key, localeIdentifier), arguments);
    };
    switch (error.kind()) {
        case Kind::libraryTooLarge:
            return text("macro.error.library.too_large", {std::to_string(error.number())});
        case Kind::unsafeStoragePath:
            return text("macro.error.library.unsafe_path", {error.text()});
        case Kind::unsupportedFormatVersion:
            return text("macro.error.library.unsupported_format", {std::to_string(error.number())});
        case Kind::immutableVersionConflict:
            return text("macro.error.library.version_conflict", {error.reference().version});
        case Kind::macroNotFound:
            return text("macro.error.library.not_found");
        case Kind::invalidLibrary: {
            std::vector<std::string> sentences;
            for (const auto& issue : error.issues()) {
                auto sentence = macroIssueText(issue, draft, localeIdentifier);
                // Different findings can end in the same sentence:
                // "steps[1].parameters.shortcutIdentifier" and "steps[1].parameters.shortcutName"
                // share a key and a step. Each sentence is kept once, in the order of its first
                // finding.
                if (std::find(sentences.begin(), sentences.end(), sentence) == sentences.end()) {
                    sentences.push_back(std::move(sentence));
                }
            }
            return joined(sentences, localeIdentifier);
        }
        case Kind::storageFailure:
        case Kind::invalidSnapshotReason:
            return text("macro.error.library.storage");
    }
    // The switch has no default, so a compiler that checks enum switches can point out a kind
    // without a case. This return covers a value outside the listed kinds.
    return text("macro.error.library.storage");
}

std::string profileErrorText(const macro::LocalAutomationProfileStoreError& error,
                             std::string_view localeIdentifier) {
    using Kind = macro::LocalAutomationProfileStoreError::Kind;
    const auto text = [&](std::string_view key) {
        return macroLocalizedString(key, localeIdentifier);
    };
    // Only the two missing-profile kinds have sentences of their own; the rest share the general
    // storage one.
    switch (error.kind()) {
        case Kind::focusProfileNotFound:
            return text("macro.error.profiles.focus_not_found");
        case Kind::keyboardShortcutNotFound:
            return text("macro.error.profiles.shortcut_not_found");
        case Kind::unsupportedFormatVersion:
        case Kind::unsafeStoragePath:
        case Kind::storageFailure:
        case Kind::invalidProfileID:
            return text("macro.error.profiles.storage");
    }
    return text("macro.error.profiles.storage");
}

// A file error of the button-profile document: the stores of macros and recorded profiles wrap
// their own, so a bare one comes from the document's folder, file or snapshots.
std::string buttonProfileFileErrorText(const core::FileError& error,
                                       std::string_view localeIdentifier) {
    using Kind = core::FileError::Kind;
    const auto text = [&](std::string_view key, std::vector<std::string> arguments = {}) {
        return foundation::formatLocalized(macroLocalizedString(key, localeIdentifier), arguments);
    };
    switch (error.kind()) {
        case Kind::symbolicLink:
            return text("macro.error.button_profiles.unsafe_path", {error.path().string()});
        case Kind::tooLarge:
            // The number shown is the document's size limit in bytes, not the size of the file
            // that was refused.
            return text("macro.error.button_profiles.too_large",
                        {std::to_string(ButtonProfileFiles::maximumDocumentBytes)});
        case Kind::permission:
            return text("macro.error.button_profiles.permission");
        case Kind::notFound:
        case Kind::notRegularFile:
        case Kind::io:
            return text("macro.error.button_profiles.storage");
    }
    return text("macro.error.button_profiles.storage");
}

std::string focusLearningErrorText(const macro::FocusLearningError& error,
                                   std::string_view localeIdentifier) {
    using Kind = macro::FocusLearningError::Kind;
    // Called on the spot, so that the switch only picks a key and the lookup below is written
    // once.
    const auto key = [&]() -> std::string_view {
        switch (error.kind()) {
            case Kind::applicationMismatch:
                return "macro.error.focus.other_application";
            case Kind::unsupportedFocusedRole:
                return "macro.error.focus.not_text_field";
            case Kind::accessibilityPermissionDenied:
                return "macro.error.focus.permission";
            case Kind::noFocusedElement:
                return "macro.error.focus.nothing_focused";
            case Kind::disabledElement:
                return "macro.error.focus.disabled";
            case Kind::sensitiveTargetRejected:
                return "macro.error.focus.sensitive";
        }
        // Needed because a value outside the listed kinds would otherwise leave the lambda without
        // a return value.
        return "macro.error.focus.nothing_focused";
    }();
    return macroLocalizedString(key, localeIdentifier);
}

std::string controllerErrorText(const FarvoxMacroControllerError& error,
                                std::string_view localeIdentifier) {
    switch (error.kind()) {
        case FarvoxMacroControllerError::Kind::versionExhausted:
            return foundation::formatLocalized(
                macroLocalizedString("macro.error.version_exhausted", localeIdentifier),
                {error.text()});
        case FarvoxMacroControllerError::Kind::accessibilityUnavailable:
            // Leaves the switch for the return below, which also serves a kind that is not listed.
            break;
    }
    return macroLocalizedString("macro.error.accessibility_unavailable", localeIdentifier);
}

}  // namespace

// The title names the kind of step, and macroIssueText puts it beside the step's number. A new
// action needs a case here, or its findings carry the title for opening an application.
std::string_view macroStepTitleKey(MacroAction action) {
    switch (action) {
        case MacroAction::openApplication:
            return "macro.step.open_app";
        case MacroAction::openURL:
            return "macro.step.open_url";
        case MacroAction::waitForApplication:
            return "macro.step.wait_app";
        case MacroAction::focusLearnedTarget:
            return "macro.step.focus";
        case MacroAction::sendKeyboardShortcut:
            return "macro.step.shortcut";
        case MacroAction::runShortcut:
            return "macro.step.run_shortcut";
        case MacroAction::runMacro:
            return "macro.step.run_routine";
        case MacroAction::builtInAction:
            return "macro.step.system";
    }
    return "macro.step.open_app";
}

// The path's index counts from zero and the shown number from one, so "steps[0].action" is
// reported as step 1. The returned text is a whole sentence, ready to be joined with others.
std::string macroIssueText(const macro::MacroValidationIssue& issue,
                           const macro::MacroDefinition* draft, std::string_view localeIdentifier) {
    const auto text = [&](std::string_view key) {
        return macroLocalizedString(key, localeIdentifier);
    };
    const auto step = stepPath(issue.path);
    if (!step) {
        return text(macroFindingKey(issue.path));
    }
    // The step as the editor heads it ("Step 2").
    const auto number =
        foundation::formatLocalized(text("macro.step.number"), {std::to_string(step->index + 1)});
    // Without the step itself its action is unknown, so neither its title nor the wording that
    // depends on the action can be chosen. The test also guards the indexing below: with two steps
    // in the draft, index 2 stops here.
    if (draft == nullptr || step->index >= draft->steps.size()) {
        return foundation::formatLocalized(text("macro.error.step_unknown_format"),
                                           {number, text("macro.error.step.other")});
    }
    const auto& shown = draft->steps[step->index];
    auto finding = text(stepFindingKey(step->rest, shown.action));
    // The timeout sentence has a place for a number, which must be filled before the finding goes
    // into the outer sentence. Steps that run a shortcut or another macro show 60, all others 10.
    // Both are written here and not read from the validator, so a change to its timeout rule has
    // to be repeated here.
    if (step->rest == "timeoutMilliseconds") {
        const bool longer =
            shown.action == MacroAction::runShortcut || shown.action == MacroAction::runMacro;
        finding = foundation::formatLocalized(finding, {longer ? "60" : "10"});
    }
    return foundation::formatLocalized(text("macro.error.step_format"),
                                       {number, text(macroStepTitleKey(shown.action)), finding});
}

// Passes the detail of any status outside the execution group through unchanged. Within that
// group, an invalid macro is explained by its own findings where possible, and otherwise the
// language decides whether the detail is shown.
std::optional<std::string> macroStatusDetail(std::string_view statusKey,
                                             const std::optional<std::string>& detail,
                                             const macro::MacroDefinition* draft,
                                             std::string_view localeIdentifier) {
    constexpr std::string_view execution = "macro.status.execution.";
    if (!statusKey.starts_with(execution)) {
        return detail;
    }
    // The prefix was checked above, so cutting it off leaves the bare result name:
    // "macro.status.execution.invalidMacro" becomes "invalidMacro".
    if (statusKey.substr(execution.size()) == "invalidMacro" && draft != nullptr) {
        std::vector<std::string> sentences;
        for (const auto& issue : macro::MacroValidator().validate(*draft).issues) {
            // Findings of a lower severity are left out, as they do not make the macro invalid.
            if (issue.severity != macro::MacroValidationIssue::Severity::error) {
                continue;
            }
            auto sentence = macroIssueText(issue, draft, localeIdentifier);
            if (std::find(sentences.begin(), sentences.end(), sentence) == sentences.end()) {
                sentences.push_back(std::move(sentence));
            }
        }
        // If validation now finds no error, there is nothing to explain and the language rule
        // below applies.
        if (!sentences.empty()) {
            return joined(sentences, localeIdentifier);
        }
    }
    // Looks at the first two letters only, in either case, so "zh", "zh-Hans" and "ZH-TW" all
    // count. The length test comes first because a shorter identifier has no second letter to
    // read. Other languages get no detail for an execution status.
    const bool chinese = localeIdentifier.size() >= 2 &&
                         (localeIdentifier[0] == 'z' || localeIdentifier[0] == 'Z') &&
                         (localeIdentifier[1] == 'h' || localeIdentifier[1] == 'H');
    return chinese ? detail : std::nullopt;
}

std::string macroFailureText(const MacroFailure& failure, const macro::MacroDefinition* draft,
                             std::string_view localeIdentifier) {
    // Rethrowing a null exception pointer is undefined, so a failure without an exception goes
    // straight to its description.
    if (failure.error) {
        try {
            // Rethrowing is how the type of a stored exception is found. The first handler that
            // fits wins, so a type derived from another one listed here must stand before its
            // base.
            std::rethrow_exception(failure.error);
        } catch (const macro::MacroLibraryStoreError& error) {
            return libraryErrorText(error, draft, localeIdentifier);
        } catch (const macro::LocalAutomationProfileStoreError& error) {
            return profileErrorText(error, localeIdentifier);
        } catch (const FarvoxButtonProfilePersistenceError& error) {
            return foundation::formatLocalized(
                macroLocalizedString("macro.error.button_profiles.unsupported_format",
                                     localeIdentifier),
                {std::to_string(error.version())});
        } catch (const ButtonProfileDecodingError&) {
            return macroLocalizedString("macro.error.button_profiles.unreadable", localeIdentifier);
        } catch (const core::FileError& error) {
            return buttonProfileFileErrorText(error, localeIdentifier);
        } catch (const macro::FocusLearningError& error) {
            return focusLearningErrorText(error, localeIdentifier);
        } catch (const FarvoxMacroControllerError& error) {
            return controllerErrorText(error, localeIdentifier);
        } catch (...) {
        }
    }
    // Used for a failure without an exception and for an exception of a type not listed above. An
    // exception thrown while a handler builds its text does not arrive here: it leaves the
    // function, since handlers of the same try block do not catch it.
    return failure.description;
}

}  // namespace farvox::macrofarvox
