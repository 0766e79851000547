#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/Clock.h"
#include "remote-transports/RemoteTransport.h"

// What the web remote's two ends agree on: the JSON text message that both send, the session
// state the application shows, the binary audio frame from the phone page and the jitter buffer
// that turns received frames into a steady 20 ms stream. Plain values and pure functions.

namespace farvox::transports {

inline constexpr std::int64_t kWebRemoteProtocolVersion = 1;

// One text frame, either way. Absent fields are left out when written; when read, a field may
// be missing or null, but one present with the wrong JSON type makes the frame unreadable.
// `sessionID` is written and read under the key "sessionId".
struct WebRemoteWireMessage {
    std::string type;
    std::int64_t protocolVersion = kWebRemoteProtocolVersion;
    std::optional<std::string> sessionID;
    std::optional<std::string> joinURL;
    std::optional<std::string> pairingCode;
    std::optional<std::string> expiresAt;
    std::optional<std::string> macName;
    std::optional<std::string> deviceName;
    std::optional<std::string> appVersion;
    std::optional<ButtonTitles> buttonTitles;
    std::optional<std::string> command;
    std::optional<double> timestamp;
    std::optional<std::string> code;
    std::optional<std::string> detail;
    std::optional<bool> recoverable;
    std::optional<std::string> reason;
    std::optional<std::vector<std::string>> capabilities;
    std::optional<std::string> buttonPhase;
    friend bool operator==(const WebRemoteWireMessage&, const WebRemoteWireMessage&) = default;
};

// Compact JSON, absent fields left out.
std::string encodeWebRemoteWireMessage(const WebRemoteWireMessage& message);
// The message of a text frame; nullopt when it is not readable as one (any protocol version:
// the caller drops versions other than 1).
std::optional<WebRemoteWireMessage> decodeWebRemoteWireMessage(std::string_view text);

// Message types.
namespace web_message {
// From this computer.
inline constexpr std::string_view sessionCreate = "sessionCreate";
inline constexpr std::string_view sessionApprove = "sessionApprove";
inline constexpr std::string_view sessionDeny = "sessionDeny";
inline constexpr std::string_view buttonTitles = "buttonTitles";
inline constexpr std::string_view voiceReady = "voiceReady";
inline constexpr std::string_view heartbeat = "heartbeat";
inline constexpr std::string_view error = "error";
inline constexpr std::string_view sessionClose = "sessionClose";
// From the relay.
inline constexpr std::string_view sessionCreated = "sessionCreated";
inline constexpr std::string_view sessionPendingApproval = "sessionPendingApproval";
inline constexpr std::string_view sessionReady = "sessionReady";
inline constexpr std::string_view command = "command";
inline constexpr std::string_view buttonEvent = "buttonEvent";
inline constexpr std::string_view voiceStart = "voiceStart";
inline constexpr std::string_view voiceStop = "voiceStop";
}  // namespace web_message

// The four refusals this computer sends (always recoverable), with their fixed texts.
struct WebRemoteErrorCode {
    std::string_view code;
    std::string_view detail;
};
namespace web_error {
inline constexpr WebRemoteErrorCode invalidCommand{"invalid_command", "网页发送了不支持的按键"};
inline constexpr WebRemoteErrorCode invalidButtonEvent{"invalid_button_event",
                                                       "网页发送了不支持的按键事件"};
inline constexpr WebRemoteErrorCode commandUnavailable{"command_unavailable",
                                                       "Mac 需要辅助功能权限，或该按键当前不可用"};
inline constexpr WebRemoteErrorCode voiceUnavailable{"voice_unavailable",
                                                     "Mac 的语音输出当前不可用"};
}  // namespace web_error

// The web remote session as the application shows it.
struct WebRemoteSessionState {
    struct WaitingForPhone {
        std::string joinURL;
        std::string pairingCode;
        std::optional<core::WallTime> expiresAt;
        friend bool operator==(const WaitingForPhone&, const WaitingForPhone&) = default;
    };
    struct AwaitingApproval {
        std::string joinURL;
        std::string pairingCode;
        std::string deviceName;
        friend bool operator==(const AwaitingApproval&, const AwaitingApproval&) = default;
    };
    struct Connected {
        std::string deviceName;
        friend bool operator==(const Connected&, const Connected&) = default;
    };
    struct Failed {
        std::string message;  // a text for the user, shown as it is
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Disabled {
        friend bool operator==(const Disabled&, const Disabled&) = default;
    };
    struct Unavailable {
        friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };
    struct Connecting {
        friend bool operator==(const Connecting&, const Connecting&) = default;
    };
    using Value = std::variant<WaitingForPhone, AwaitingApproval, Connected, Failed, Disabled,
                               Unavailable, Connecting>;

    Value value = Disabled{};

    WebRemoteSessionState() = default;
    template <typename Case>
    requires std::is_constructible_v<Value, Case&&> WebRemoteSessionState(Case&& state)
        : value(std::forward<Case>(state)) {}  // NOLINT

    template <typename Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }
    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }

    // False for failed, disabled and unavailable.
    bool isEnabled() const;
    // Present while waiting for a phone or awaiting approval.
    std::optional<std::string> joinURL() const;
    std::optional<std::string> pairingCode() const;

    friend bool operator==(const WebRemoteSessionState&, const WebRemoteSessionState&) = default;
};

// Short name of the case ("waitingForPhone", ...), for tests and diagnostics.
std::string_view webRemoteStateName(const WebRemoteSessionState& state);

// One binary message from the relay: version byte 1, a big-endian 32-bit sequence, then
// little-endian signed 16-bit samples; 7 to 4101 bytes, odd length.
inline constexpr std::size_t kWebAudioFrameMinimumBytes = 7;
inline constexpr std::size_t kWebAudioFrameMaximumBytes = 4101;
// The phone's voice is played one frame per tick, a tick's worth of samples each.
inline constexpr core::Duration kWebAudioTick = std::chrono::milliseconds{20};
inline constexpr std::size_t kWebAudioSamplesPerTick =
    kAudioSamplesPerSecond * kWebAudioTick / std::chrono::seconds{1};

struct WebRemoteAudioFrame {
    std::uint32_t sequence = 0;
    AudioSamples samples;
    friend bool operator==(const WebRemoteAudioFrame&, const WebRemoteAudioFrame&) = default;
};
std::optional<WebRemoteAudioFrame> parseWebRemoteAudioFrame(std::string_view bytes);

// Received frames by sequence, played one per 20 ms tick after a pre-buffer of 12 frames, at
// most 40 held; a frame more than 80 ahead restarts the stream.
struct WebRemoteAudioJitterBuffer {
    std::map<std::uint32_t, AudioSamples> frames;
    std::optional<std::uint32_t> expectedSequence;
    bool started = false;
    std::size_t startFrameCount = 12;
    std::size_t maximumFrameCount = 40;

    void insert(AudioSamples samples, std::uint32_t sequence);
    void trimToCapacity();
    // The frame of this tick: the expected one, 320 zero samples for a gap, or none (not yet
    // started, or nothing held). `flush`: the phone stopped talking, play what is held.
    std::optional<AudioSamples> nextFrame(bool flush);
    void reset();

    friend bool operator==(const WebRemoteAudioJitterBuffer&,
                           const WebRemoteAudioJitterBuffer&) = default;
};

}  // namespace farvox::transports
