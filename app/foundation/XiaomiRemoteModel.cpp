/*
 * Interprets two values read from a remote, the model number text and the battery status bytes,
 * and names the resulting power state for the log. The functions share no state.
 */
#include "app/foundation/XiaomiRemoteModel.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <string>

namespace farvox::foundation {

std::optional<XiaomiRemoteModel> xiaomiRemoteModel(std::string_view modelNumber) {
    auto text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(modelNumber.data(), static_cast<std::int32_t>(modelNumber.size())));
    // White space and new lines off both ends, then upper case.
    std::int32_t start = 0;
    std::int32_t end = text.length();
    while (start < end && u_isUWhiteSpace(text.char32At(start))) {
        start = text.moveIndex32(start, 1);
    }
    // Stepping back with moveIndex32 lands on whole code points, so a surrogate pair is not cut in
    // half.
    while (end > start && u_isUWhiteSpace(text.char32At(text.moveIndex32(end, -1)))) {
        end = text.moveIndex32(end, -1);
    }
    icu::UnicodeString trimmed(text, start, end - start);
    trimmed.toUpper(icu::Locale::getRoot());
    std::string upper;
    trimmed.toUTF8String(upper);
    if (upper == "RC001") {
        return XiaomiRemoteModel::rc001;
    }
    if (upper == "RC003") {
        return XiaomiRemoteModel::rc003;
    }
    // This text may stand anywhere in the model number, while the two names above must match
    // whole.
    if (upper.find("ARN9") != std::string::npos) {
        return XiaomiRemoteModel::rc003;
    }
    return std::nullopt;
}

std::optional<RemotePowerState> remotePowerState(std::string_view value) {
    if (value.size() < 3) {
        return std::nullopt;
    }
    // Little-endian, with byte 0 skipped: bytes 00 23 00 give 0x23, so bit 0 is set, wired is 1,
    // wireless 0 and charge 1, which is charging.
    const unsigned power =
        static_cast<unsigned char>(value[1]) + 256u * static_cast<unsigned char>(value[2]);
    if ((power & 0x1) == 0) {
        return RemotePowerState::unknown;
    }
    const unsigned wired = (power >> 1) & 0x3;
    const unsigned wireless = (power >> 3) & 0x3;
    const unsigned charge = (power >> 5) & 0x3;
    // Tested before the external sources, since 0x23 also has wired at 1 and would otherwise read
    // as external power.
    if (charge == 1) {
        return RemotePowerState::charging;
    }
    if (wired == 1 || wireless == 1) {
        return RemotePowerState::externalPower;
    }
    // A source field of 2 or 3 proves neither power nor its absence: 0x05 has wired at 2 and gives
    // unknown.
    if (wired != 0 || wireless != 0) {
        return RemotePowerState::unknown;
    }
    return RemotePowerState::onBattery;
}

std::string_view remotePowerStateLogName(RemotePowerState state) {
    switch (state) {
        case RemotePowerState::onBattery:
            return "on_battery";
        case RemotePowerState::externalPower:
            return "external_power";
        case RemotePowerState::charging:
            return "charging";
        case RemotePowerState::unknown:
            break;
    }
    return "unknown";
}

}  // namespace farvox::foundation
