#pragma once

#include <cstdint>

#include "app/foundation/RawValueJson.h"

namespace farvox::voice {

// What kind of device an audio output is, as the diagnostics name it: never a device's own name
// or UID.
enum class VirtualAudioDeviceDiagnosticKind : std::uint8_t {
    halvex2ch,
    blackHole2ch,
    other,
    unavailable,
};

}  // namespace farvox::voice

template <>
struct farvox::core::RawValueTable<farvox::voice::VirtualAudioDeviceDiagnosticKind> {
    using Kind = voice::VirtualAudioDeviceDiagnosticKind;
    static constexpr std::array<std::pair<Kind, std::string_view>, 4> entries{{
        {Kind::halvex2ch, "halvex_2ch"},
        {Kind::blackHole2ch, "blackhole_2ch"},
        {Kind::other, "other"},
        {Kind::unavailable, "unavailable"},
    }};
};
