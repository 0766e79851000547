#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "app/foundation/RawValueJson.h"

namespace farvox::foundation {

// The key that starts the user's dictation tool.
enum class VoiceKeyMode : std::uint8_t { function, leftCommand, rightCommand };

}  // namespace farvox::foundation

template <>
struct farvox::core::RawValueTable<farvox::foundation::VoiceKeyMode> {
    using VoiceKeyMode = foundation::VoiceKeyMode;
    static constexpr std::array<std::pair<VoiceKeyMode, std::string_view>, 3> entries{{
        {VoiceKeyMode::function, "fn"},
        {VoiceKeyMode::leftCommand, "left_command"},
        {VoiceKeyMode::rightCommand, "right_command"},
    }};
};

namespace farvox::foundation {

FARVOX_RAW_VALUE_JSON(VoiceKeyMode)

// "connection.voice_key.mode." followed by the raw value.
std::string titleKey(VoiceKeyMode mode);
// The virtual key code of the mode's key (fn 63, left command 55, right command 54) and the
// modifier flag its key-down carries (fn 0x800000, command 0x100000).
std::uint16_t keyCode(VoiceKeyMode mode);
std::uint64_t keyDownFlags(VoiceKeyMode mode);

// Lets several voice sources share the one voice key: it goes down with the first owner and up
// with the last.
struct VoiceFunctionKeyLatch {
    enum class Owner : std::uint8_t { bluetooth, mobile };
    enum class Edge : std::uint8_t { none, down, up };

    std::set<Owner> owners;

    // The key edge that must now be posted.
    Edge set(bool held, Owner owner);

    friend bool operator==(const VoiceFunctionKeyLatch&, const VoiceFunctionKeyLatch&) = default;
};

}  // namespace farvox::foundation
