#pragma once

#include "platform/desktop/KeyEventPoster.h"

namespace farvox::foundation {
class AppSettings;
}

namespace farvox::voice {

// Posts the taps of the tap session: fn down or up through the key table, which makes it the
// dictation key the settings name at the moment of the post.
class VoiceFnTapKeyPoster {
  public:
    VoiceFnTapKeyPoster(desktop::KeyEventPoster& poster, const foundation::AppSettings& settings)
        : poster_(poster), settings_(settings) {}

    // Whether the event was posted.
    bool setPressed(bool pressed);

  private:
    desktop::KeyEventPoster& poster_;
    const foundation::AppSettings& settings_;
};

}  // namespace farvox::voice
