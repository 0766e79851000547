#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/core/RawValueTable.h"

namespace farvox::voice {

// Which virtual device an audio device is, as the diagnostics name it.
enum class VirtualAudioDeviceDiagnosticKind : std::uint8_t {
    halvex2ch,     // our own virtual device
    blackHole2ch,  // the public two-channel loopback device
    other,
    unavailable,  // no device at all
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
