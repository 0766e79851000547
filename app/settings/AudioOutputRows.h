#pragma once

#include <string>
#include <vector>

#include "app/foundation/LocalizationStore.h"
#include "app/settings/ConnectionRows.h"

namespace farvox::settings {

// One voice output device as the picker lists it.
struct VoiceOutputDevice {
    std::string uid;
    std::string name;

    friend bool operator==(const VoiceOutputDevice&, const VoiceOutputDevice&) = default;
};

// The picker's rows: "audio.output.disabled" with the empty identifier, then every device under
// its own name, in list order.
std::vector<VoiceOutputDevice> voiceOutputPickerRows(
    const std::vector<VoiceOutputDevice>& devices,
    const foundation::LocalizationStore& localization);

// The slider's value text: the gain's whole decibels (the fraction dropped) and " dB".
std::string gainValueText(double gainDB);

// Green while the product's own virtual microphone is listed, orange otherwise.
StatusTint compatibilityTint(bool ownVirtualDeviceListed);

}  // namespace farvox::settings
