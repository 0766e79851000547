/*
 * Supplies the remote's GATT UUIDs, parses its capabilities answer and builds the command bytes.
 * The parsed version and codec decide the form of the microphone open and close commands. Each
 * UUID is built on first use and then shared by reference.
 */
#include "app/remote/AtvvProtocol.h"

namespace farvox::remote::atvv {

namespace {
// The result is dereferenced untested, so the text must be a literal that parses.
core::Uuid fixed(const char* text) {
    return *core::Uuid::parse(text);
}
}  // namespace

const core::Uuid& serviceUuid() {
    static const core::Uuid uuid = fixed("AB5E0001-5A21-4F05-BC7D-AF01F617B664");
    return uuid;
}
const core::Uuid& transmitUuid() {
    static const core::Uuid uuid = fixed("AB5E0002-5A21-4F05-BC7D-AF01F617B664");
    return uuid;
}
const core::Uuid& audioUuid() {
    static const core::Uuid uuid = fixed("AB5E0003-5A21-4F05-BC7D-AF01F617B664");
    return uuid;
}
const core::Uuid& controlUuid() {
    static const core::Uuid uuid = fixed("AB5E0004-5A21-4F05-BC7D-AF01F617B664");
    return uuid;
}
const core::Uuid& batteryServiceUuid() {
    static const core::Uuid uuid = bluetoothUuid16(0x180F);
    return uuid;
}
const core::Uuid& batteryLevelUuid() {
    static const core::Uuid uuid = bluetoothUuid16(0x2A19);
    return uuid;
}
const core::Uuid& batteryLevelStatusUuid() {
    static const core::Uuid uuid = bluetoothUuid16(0x2BED);
    return uuid;
}
const core::Uuid& deviceInformationServiceUuid() {
    static const core::Uuid uuid = bluetoothUuid16(0x180A);
    return uuid;
}
const core::Uuid& modelNumberUuid() {
    static const core::Uuid uuid = bluetoothUuid16(0x2A24);
    return uuid;
}

}  // namespace farvox::remote::atvv

namespace farvox::remote {

std::optional<ATVVCapabilities> parseATVVCapabilities(std::span<const std::uint8_t> b) {
    // The size test comes first, so an empty value is never indexed; seven bytes cover every index
    // read below.
    if (b.size() < 7 || b[0] != atvv::kCapabilitiesResponse) {
        return std::nullopt;
    }
    ATVVCapabilities caps;
    caps.version = static_cast<std::uint16_t>(b[1] * 256 + b[2]);
    if (b[1] != 0) {
        // Byte 3 normally holds the codecs. If it is 0 in an answer of nine bytes or more, byte 4
        // is tried instead: 0x00, 0x02 gives codecs 2 and interaction 3.
        if (b[3] != 0 || b.size() < 9) {
            caps.codecs = b[3];
            caps.interaction = b[4];
        } else if (b[4] & 0x03) {
            caps.codecs = b[4];
            caps.interaction = 3;
        } else {
            caps.codecs = 0;
            caps.interaction = b[4];
        }
    } else {
        if (b.size() < 9) {
            return std::nullopt;
        }
        caps.codecs = b[4];
        caps.interaction = 0;
    }
    // High byte first: 0x00, 0x78 gives 120.
    caps.frameSize = b[5] * 256 + b[6];
    if (caps.frameSize == 0) {
        caps.frameSize = 120;
    }
    // Codec 2 wins when both bits are set, so 0x03 selects 2 at 16000. Anything without that bit,
    // even 0, falls back to codec 1 at 8000.
    caps.selectedCodec = (caps.codecs & 0x02) ? 2 : 1;
    caps.sampleRate = caps.selectedCodec == 2 ? 16000 : 8000;
    return caps;
}

Bytes atvvGetCapsCommand() {
    return {0x0A, 0x01, 0x00, 0x00, 0x03, 0x03};
}

Bytes atvvMicOpenCommand(const ATVVCapabilities& capabilities) {
    // From version 0x0100 on, the codec byte is left out.
    if (capabilities.usesVersion1Commands()) {
        return {0x0C, 0x00};
    }
    return {0x0C, 0x00, capabilities.selectedCodec};
}

Bytes atvvMicCloseCommand(const ATVVCapabilities& capabilities, std::uint8_t sessionID) {
    // Below version 0x0100 the session ID is ignored.
    if (capabilities.usesVersion1Commands()) {
        return {0x0D, sessionID};
    }
    return {0x0D};
}

Bytes atvvMicExtendCommand(std::uint8_t sessionID) {
    return {0x0E, sessionID};
}

}  // namespace farvox::remote
