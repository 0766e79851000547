#pragma once

#include <string>
#include <vector>

#include "platform/core/Json.h"
#include "remote-transports/WebRemoteRelayClient.h"
#include "remote-transports/tests/FakeRemoteOwner.h"

namespace farvox::transports::testing {

// The web client's owner: the shared fake owner with the web's yes/no voice start, whose
// replies the test gives when it chooses (or at once, through autoWebVoiceStart), and the
// session states in the order they were reported.
struct WebRelayOwner {
    FakeRemoteOwner owner;
    std::vector<std::function<void(bool)>> webVoiceReplies;
    std::optional<bool> autoWebVoiceStart;
    std::vector<WebRemoteSessionState> states;

    void attach(WebRemoteTransport& client) {
        owner.useVoiceStartResult = false;
        auto callbacks = owner.callbacks();
        callbacks.onVoiceStart = [this](std::function<void(bool)> reply) {
            owner.events.push_back("voiceStart");
            if (autoWebVoiceStart) {
                reply(*autoWebVoiceStart);
            } else {
                webVoiceReplies.push_back(std::move(reply));
            }
        };
        client.setCallbacks(std::move(callbacks));
        client.setStateHandler(
            [this](const WebRemoteSessionState& state) { states.push_back(state); });
    }

    std::vector<std::string> stateNames() const {
        std::vector<std::string> names;
        for (const auto& state : states) {
            names.emplace_back(webRemoteStateName(state));
        }
        return names;
    }
    std::size_t count(const std::string& event) const {
        return static_cast<std::size_t>(
            std::count(owner.events.begin(), owner.events.end(), event));
    }
};

inline std::string relayText(const std::string& json) {
    return core::toCompactJson(core::parseJsonOrThrow(json));
}

// An audio frame of `count` samples of `value` under the sequence.
inline std::string audioFrameBytes(std::uint32_t sequence, std::int16_t value,
                                   std::size_t count = kWebAudioSamplesPerTick) {
    std::string bytes;
    bytes.push_back('\x01');
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<char>((sequence >> shift) & 0xff));
    }
    for (std::size_t i = 0; i < count; ++i) {
        const auto raw = static_cast<std::uint16_t>(value);
        bytes.push_back(static_cast<char>(raw & 0xff));
        bytes.push_back(static_cast<char>(raw >> 8));
    }
    return bytes;
}

}  // namespace farvox::transports::testing
