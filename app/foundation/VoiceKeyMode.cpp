/*
 * Maps each voice key mode to its title key, key code and key-down flag, and turns changes in the
 * set of current owners into key edges.
 */
#include "app/foundation/VoiceKeyMode.h"

namespace farvox::foundation {

std::string titleKey(VoiceKeyMode mode) {
    return "connection.voice_key.mode." + std::string(rawValue(mode));
}

std::uint16_t keyCode(VoiceKeyMode mode) {
    switch (mode) {
        case VoiceKeyMode::function:
            return 63;
        case VoiceKeyMode::leftCommand:
            return 55;
        case VoiceKeyMode::rightCommand:
            return 54;
    }
    return 63;
}

std::uint64_t keyDownFlags(VoiceKeyMode mode) {
    return mode == VoiceKeyMode::function ? 0x800000 : 0x100000;
}

VoiceFunctionKeyLatch::Edge VoiceFunctionKeyLatch::set(bool held, Owner owner) {
    if (held) {
        // A second hold by the same owner inserts nothing, so it posts no second down edge.
        if (!owners.insert(owner).second) {
            return Edge::none;
        }
        return owners.size() == 1 ? Edge::down : Edge::none;
    }
    // A release without a hold changes nothing.
    if (owners.erase(owner) == 0) {
        return Edge::none;
    }
    return owners.empty() ? Edge::up : Edge::none;
}

}  // namespace farvox::foundation
