#include "app/settings/AudioOutputRows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace farvox::settings {

std::vector<VoiceOutputDevice> voiceOutputPickerRows(
    const std::vector<VoiceOutputDevice>& devices,
    const foundation::LocalizationStore& localization) {
    std::vector<VoiceOutputDevice> rows;
    rows.reserve(devices.size() + 1);
    rows.push_back({"", localization.string("audio.output.disabled")});
    rows.insert(rows.end(), devices.begin(), devices.end());
    return rows;
}

std::string gainValueText(double gainDB) {
    // A stored gain comes from the slider or a checked import; anything else still prints a
    // number rather than overflowing.
    constexpr double limit = 1e15;
    const double whole = std::isfinite(gainDB) ? std::trunc(std::clamp(gainDB, -limit, limit)) : 0;
    return std::to_string(static_cast<std::int64_t>(whole)) + " dB";
}

StatusTint compatibilityTint(bool ownVirtualDeviceListed) {
    return ownVirtualDeviceListed ? StatusTint::green : StatusTint::orange;
}

}  // namespace farvox::settings
