/*
 * Converts Bluetooth identifiers and errors into the forms the link and its log lines use, and
 * looks up characteristics in a discovery result. Short and full UUIDs meet in one shared tail,
 * which one function writes and another compares.
 */
#include "app/remote/BluetoothCentral.h"

#include <cstdio>

#include "app/foundation/AppLogger.h"

namespace farvox::remote {

namespace {
constexpr std::array<std::uint8_t, 12> kBaseTail{0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
}

core::Uuid bluetoothUuid16(std::uint16_t shortUuid) {
    core::Uuid uuid;
    // High byte first: 0x2A19 puts 0x2A in byte 2 and 0x19 in byte 3.
    uuid.bytes[2] = static_cast<std::uint8_t>(shortUuid >> 8);
    uuid.bytes[3] = static_cast<std::uint8_t>(shortUuid & 0xFF);
    std::copy(kBaseTail.begin(), kBaseTail.end(), uuid.bytes.begin() + 4);
    return uuid;
}

std::string gattUuidText(const core::Uuid& uuid) {
    // Bytes 2 and 3 are left out of the test because they hold the short number.
    const bool onBase = uuid.bytes[0] == 0 && uuid.bytes[1] == 0 &&
                        std::equal(kBaseTail.begin(), kBaseTail.end(), uuid.bytes.begin() + 4);
    if (!onBase) {
        return uuid.toString();
    }
    char text[5];
    std::snprintf(text, sizeof text, "%02X%02X", uuid.bytes[2], uuid.bytes[3]);
    return text;
}

std::string bluetoothErrorLogFields(const OptionalError& error) {
    if (!error) {
        return "error_domain=none error_code=0";
    }
    return core::errorLogFields(error->domain, error->code, "error");
}

std::optional<GattCharacteristic> findCharacteristic(
    const std::optional<std::vector<GattCharacteristic>>& characteristics, const core::Uuid& uuid) {
    // A missing list is treated like one without a match.
    if (!characteristics) {
        return std::nullopt;
    }
    for (const auto& c : *characteristics) {
        if (c.uuid == uuid) {
            return c;
        }
    }
    return std::nullopt;
}

}  // namespace farvox::remote
