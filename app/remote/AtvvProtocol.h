#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "app/remote/BluetoothCentral.h"

namespace farvox::remote {

// The GATT layout of the voice remote.
namespace atvv {
const core::Uuid& serviceUuid();
const core::Uuid& transmitUuid();
const core::Uuid& audioUuid();
const core::Uuid& controlUuid();
const core::Uuid& batteryServiceUuid();
const core::Uuid& batteryLevelUuid();
const core::Uuid& batteryLevelStatusUuid();
const core::Uuid& deviceInformationServiceUuid();
const core::Uuid& modelNumberUuid();

// Control notification types (first byte).
constexpr std::uint8_t kAudioStop = 0x00;
constexpr std::uint8_t kAudioStart = 0x04;
constexpr std::uint8_t kStartSearch = 0x08;
constexpr std::uint8_t kAudioSync = 0x0A;
constexpr std::uint8_t kCapabilitiesResponse = 0x0B;
}  // namespace atvv

// What the remote said it can do; defaults until its answer arrives.
struct ATVVCapabilities {
    std::uint16_t version = 0x0100;
    std::uint8_t codecs = 0x02;
    std::uint8_t interaction = 3;
    std::int64_t frameSize = 120;
    std::uint8_t selectedCodec = 2;
    double sampleRate = 16000;

    // Major version 1 or more: the 1.x command forms.
    bool usesVersion1Commands() const { return version > 0x00FF; }
    friend bool operator==(const ATVVCapabilities&, const ATVVCapabilities&) = default;
};

// The GET_CAPS response; none when it is not a valid one.
std::optional<ATVVCapabilities> parseATVVCapabilities(std::span<const std::uint8_t> value);

// Commands written to the remote's TX characteristic.
Bytes atvvGetCapsCommand();
Bytes atvvMicOpenCommand(const ATVVCapabilities& capabilities);
Bytes atvvMicCloseCommand(const ATVVCapabilities& capabilities, std::uint8_t sessionID);
Bytes atvvMicExtendCommand(std::uint8_t sessionID);

}  // namespace farvox::remote
