/*
 * Turns buttons, actions and voice key modes into display text: each lookup goes to the
 * localization store passed in and nothing is cached, so a later call follows whatever that store
 * then holds.
 */
#include "app/foundation/ButtonTexts.h"

namespace farvox::foundation {

std::string fullName(RemoteButton button, const LocalizationStore& localization) {
    return localization.string(fullNameKey(button));
}

std::string titleText(ButtonAction action, const LocalizationStore& localization) {
    const auto t = title(action);
    return t.isLocalizationKey ? localization.string(t.text) : std::string(t.text);
}

std::string titleText(VoiceKeyMode mode, const LocalizationStore& localization,
                      const std::string& dictationKeyName) {
    return localization.format(titleKey(mode), {dictationKeyName});
}

}  // namespace farvox::foundation
