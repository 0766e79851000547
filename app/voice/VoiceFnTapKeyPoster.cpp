/*
 * Translates a press or release through the key table into one posted key event, and reports false
 * when no plain key results.
 */
#include "app/voice/VoiceFnTapKeyPoster.h"

#include "app/automation/KeyTable.h"
#include "app/foundation/AppSettings.h"
#include "app/foundation/VoiceKeyMode.h"

namespace farvox::voice {

bool VoiceFnTapKeyPoster::setPressed(bool pressed) {
    using foundation::VoiceKeyMode;
    const automation::KeyTable table(settings_.dictationKey());
    const auto combination =
        table.combination(foundation::keyCode(VoiceKeyMode::function),
                          pressed ? foundation::keyDownFlags(VoiceKeyMode::function) : 0);
    // A single event carries one key, so a combination with modifiers is refused.
    if (!combination || combination->showsDesktop || !combination->modifiers.empty()) {
        return false;
    }
    const desktop::KeyEvent event{combination->key, pressed};
    return poster_.postKeys({&event, 1});
}

}  // namespace farvox::voice
