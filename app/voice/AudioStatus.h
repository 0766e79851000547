#pragma once

#include <cstdint>
#include <string>

#include "app/foundation/LocalizedMessage.h"

namespace farvox::voice {

// What the virtual audio output says of itself. Decisions are made on the kind; the message,
// with its localisation key, is only shown and logged.
struct AudioOutputStatus {
    enum class Kind : std::uint8_t {
        noneSelected,
        // The selected device is not listed, or its stream would not play.
        selectedUnavailable,
        // Plays on the device named `detail`.
        playing,
        noServer,
        // Binding the stream to the device failed; `detail` is the code.
        selectFailed,
        // The stream did not start; `detail` says why.
        startFailed,
    };

    Kind kind = Kind::noneSelected;
    std::string detail;

    // Says no more than the device list says of the selected device, so a new list may restate
    // it; a failure stays until the next configuration.
    bool followsDeviceList() const;
    // The status line; its key is also the word the log gives it.
    foundation::LocalizedMessage message() const;

    friend bool operator==(const AudioOutputStatus&, const AudioOutputStatus&) = default;
};

enum class TestToneStatus : std::uint8_t {
    noneSelected,
    ready,
    unavailable,
    blockedVoiceActive,
    alreadyPlaying,
    deviceNotReady,
    playing,
    completed,
    cancelled,
    cancelledDeviceChanged,
    stopped,
};

// Only whether the tone could play, which the device list decides while nothing plays.
bool isReadiness(TestToneStatus status);
foundation::LocalizedMessage message(TestToneStatus status);

}  // namespace farvox::voice
