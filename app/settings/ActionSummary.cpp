/*
 * Turns what a button does for one kind of press into text, once for display and once for speech.
 * Each call reads the binding afresh from the mapping store and keeps nothing. The spoken form
 * handles the symbol actions itself and otherwise starts from the displayed text, so a new kind of
 * action usually needs a change only in actionSummaryText(). The form taking raw values checks
 * both and then hands over to the displayed form.
 */
#include "app/settings/ActionSummary.h"

#include "app/automation/KeyLabels.h"
#include "app/automation/SpokenKeyLabel.h"
#include "app/foundation/ButtonTexts.h"
#include "platform/core/RawValueTable.h"

namespace farvox::settings {

namespace {

// The actions shown as a symbol instead of their title.
std::optional<std::string_view> actionSymbol(foundation::ButtonAction action) {
    using foundation::ButtonAction;
    // The views point to string literals, so they stay valid after the return. "Mute" is a word
    // but counts as a symbol here: it is shown untranslated, and speech replaces it with the
    // localized title.
    switch (action) {
        case ButtonAction::arrowUp:
            return "\u2191";
        case ButtonAction::arrowDown:
            return "\u2193";
        case ButtonAction::arrowLeft:
            return "\u2190";
        case ButtonAction::arrowRight:
            return "\u2192";
        case ButtonAction::deleteBackward:
            return "\u232B";
        case ButtonAction::volumeUp:
            return "+";
        case ButtonAction::volumeDown:
            return "\u2212";
        case ButtonAction::volumeMute:
            return "Mute";
        default:
            return std::nullopt;
    }
}

}  // namespace

std::string actionSummaryText(foundation::RemoteButton button, foundation::ButtonTrigger trigger,
                              const foundation::ButtonMappingStore& mappings,
                              const foundation::LocalizationStore& localization,
                              std::uint16_t dictationKey) {
    using foundation::ButtonAction;
    const auto configured = mappings.secondaryButtonBinding(button, trigger);
    switch (configured.action) {
        case ButtonAction::disabled:
            return localization.string("button_mapping.action.not_set");
        case ButtonAction::customShortcut:
            if (configured.shortcut) {
                return automation::keyCombinationLabel(*configured.shortcut, localization,
                                                       dictationKey);
            }
            // With no shortcut recorded yet, falls through to the action's own title below.
            break;
        case ButtonAction::openCustomApplication:
            // The binding holds only the profile's identifier, so the name is looked up each time;
            // an identifier with no profile gives the "not configured" text.
            if (const auto profile =
                    mappings.customApplicationProfile(configured.applicationProfileID)) {
                return profile->displayName;
            }
            return localization.string("custom_application.not_configured");
        default:
            if (const auto symbol = actionSymbol(configured.action)) {
                return std::string(*symbol);
            }
            break;
    }
    return foundation::titleText(configured.action, localization);
}

std::string spokenActionSummaryText(foundation::RemoteButton button,
                                    foundation::ButtonTrigger trigger,
                                    const foundation::ButtonMappingStore& mappings,
                                    const foundation::LocalizationStore& localization,
                                    std::uint16_t dictationKey) {
    const auto configured = mappings.secondaryButtonBinding(button, trigger);
    // Tested before the summary is made, because a bare arrow or plus sign says little when read
    // aloud.
    if (actionSymbol(configured.action)) {
        return foundation::titleText(configured.action, localization);
    }
    const auto shown = actionSummaryText(button, trigger, mappings, localization, dictationKey);
    // Only a recorded key label is put into words. An application's name passes unchanged, even if
    // it contains a plus sign.
    if (configured.action == foundation::ButtonAction::customShortcut && configured.shortcut) {
        return automation::spokenKeyLabel(shown, localization);
    }
    return shown;
}

std::optional<std::string> configuredActionTitle(std::string_view buttonRawValue,
                                                 std::string_view triggerRawValue,
                                                 const foundation::ButtonMappingStore& mappings,
                                                 const foundation::LocalizationStore& localization,
                                                 std::uint16_t dictationKey) {
    const auto button = core::fromRawValue<foundation::RemoteButton>(buttonRawValue);
    const auto trigger = core::fromRawValue<foundation::ButtonTrigger>(triggerRawValue);
    // Both texts must be known; one unknown value gives none before the mappings are read.
    if (!button || !trigger) {
        return std::nullopt;
    }
    return actionSummaryText(*button, *trigger, mappings, localization, dictationKey);
}

}  // namespace farvox::settings
