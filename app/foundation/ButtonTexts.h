#pragma once

#include <string>

#include "app/foundation/ButtonAction.h"
#include "app/foundation/LocalizationStore.h"
#include "app/foundation/RemoteButton.h"
#include "app/foundation/VoiceKeyMode.h"

namespace farvox::foundation {

// The texts shown for buttons and actions in the current language.

// The button's full name ("remote.button.full.<raw value>").
std::string fullName(RemoteButton button, const LocalizationStore& localization);
// The action's title: its fixed text, or the text of its localisation key.
std::string titleText(ButtonAction action, const LocalizationStore& localization);
// The voice key mode's title; the dictation key's mode names the key ("Dictation key (F18)").
std::string titleText(VoiceKeyMode mode, const LocalizationStore& localization,
                      const std::string& dictationKeyName);

}  // namespace farvox::foundation
