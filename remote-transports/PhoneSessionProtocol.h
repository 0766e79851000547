#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "remote-transports/RemoteTransport.h"

// The phone remote's wire protocol: newline-delimited compact JSON over one TCP connection, a
// session key from X25519 and HKDF-SHA256, an optional P-256 identity, a two-digit pairing code
// and ChaCha20-Poly1305 sealed inner messages. The companion phone app speaks the same; every
// value here binds it.

namespace farvox::transports::phone {

// The two fixed labels both ends use (ASCII; the identity label ends in one zero byte).
inline constexpr std::string_view kSessionSaltLabel = "Farvox phone session v1.";
inline constexpr std::string_view kIdentityLabel{"Farvox phone identity v1 sig\0", 29};
static_assert(kSessionSaltLabel.size() == 24);
static_assert(kIdentityLabel.size() == 29 && kIdentityLabel.back() == '\0');

// The detail texts of the sealed "error" messages.
inline constexpr std::string_view kCommandFailureDetail =
    "Mac 需要辅助功能权限，或该按键当前不可用。";
inline constexpr std::string_view kVoiceBusyDetail = "voice_busy";
inline constexpr std::string_view kVoiceUnavailableDetail = "voice_output_unavailable";

inline constexpr std::size_t kReceiveChunkLimit = 65'536;
inline constexpr std::size_t kReceiveBufferLimit = 2'097'152;
// What a connection may send before it is approved: a hello, a "pairingReady" and some slack. A
// peer that sends more bytes or lines than this before the approval is asked for is dropped, so
// nobody can make this computer hold or work on what an unpaired peer sends.
inline constexpr std::size_t kUnapprovedByteLimit = 16'384;
inline constexpr std::size_t kUnapprovedLineLimit = 16;
inline constexpr std::size_t kDeviceNameGraphemeLimit = 80;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kSealedBoxMinimumSize = 28;

// One line of the protocol, or the plaintext of a sealed box. Only "type" is required; absent
// members are left out when written.
struct WireMessage {
    std::string type;
    std::optional<std::string> deviceName;
    std::optional<std::string> command;
    std::optional<std::string> samples;
    std::optional<std::string> detail;
    std::optional<std::string> publicKey;
    std::optional<std::string> identityPublicKey;
    std::optional<std::string> identitySignature;
    std::optional<ButtonTitles> buttonTitles;
    std::optional<std::string> appVersion;
    std::optional<std::string> payload;
    std::optional<std::vector<std::string>> capabilities;
    std::optional<std::string> buttonPhase;
    std::optional<std::string> listenerID;
    std::optional<std::string> invitationID;
    std::optional<std::string> invitationToken;

    friend bool operator==(const WireMessage&, const WireMessage&) = default;
};

// Reads one line (CR and other JSON white space allowed around the object). None when it is not
// a JSON object, "type" is missing or not a string, or a known key holds another JSON type
// (null counts as absent; unknown keys are ignored).
std::optional<WireMessage> decodeWireMessage(std::string_view text);
// Compact JSON without a line feed.
std::string encodeWireMessage(const WireMessage& message);

// Splits the received byte stream into lines. Lines are cut by index and the buffer is compacted
// once per receive, so a chunk of many short lines costs time linear in its size.
class LineFramer {
  public:
    // Appends the bytes. False when the buffer then holds more than kReceiveBufferLimit bytes:
    // nothing of it is handed out, and the connection is to be dropped. Otherwise every complete
    // non-empty line (without its line feed) goes to `onLine`, in order; the rest waits.
    bool consume(std::string_view bytes, const std::function<void(std::string_view)>& onLine);
    std::size_t bufferedSize() const { return buffer_.size(); }

  private:
    std::string buffer_;
};

// The session key of a shared X25519 secret.
std::string deriveSessionKey(std::string_view sharedSecret);
// Two decimal digits: the first four key bytes as a big-endian number, modulo 100.
std::string pairingCode(std::string_view sessionKey);

// nonce ‖ ciphertext ‖ tag with the given 12-byte nonce.
std::string sealBox(std::string_view sessionKey, std::string_view nonce,
                    std::string_view plaintext);
// The plaintext of a combined box; none when shorter than 28 bytes or not authentic.
std::optional<std::string> openBox(std::string_view sessionKey, std::string_view box);

// Lower-case hexadecimal text of a digest.
std::string hexFingerprint(std::string_view digest);

// The result of checking a hello's identity proof.
struct NoIdentity {
    friend bool operator==(const NoIdentity&, const NoIdentity&) = default;
};
struct InvalidIdentity {
    friend bool operator==(const InvalidIdentity&, const InvalidIdentity&) = default;
};
struct VerifiedIdentity {
    std::string fingerprint;
    friend bool operator==(const VerifiedIdentity&, const VerifiedIdentity&) = default;
};
using IdentityCheck = std::variant<NoIdentity, VerifiedIdentity, InvalidIdentity>;
IdentityCheck verifyPhoneIdentity(const std::optional<std::string>& identityPublicKey,
                                  const std::optional<std::string>& identitySignature,
                                  std::string_view sessionPublicKey);

// Signed 16-bit little-endian samples of an even number of bytes.
AudioSamples pcm16Samples(std::string_view bytes);

// The device name shown with an approval request: trimmed, cut to 80 graphemes, "iPhone" when
// absent or empty.
std::string displayName(const std::optional<std::string>& deviceName);

// Remembers the nonce of every box a session accepted, so a box sent again is refused. About
// 12 bytes per box (an open-addressing table of the nonces).
class ReplayGuard {
  public:
    ReplayGuard();
    // True when the nonce is new (and now remembered); false for a repeat.
    bool accept(std::string_view nonce);
    std::size_t size() const { return count_; }
    std::size_t memoryBytes() const;

  private:
    void grow();
    bool insert(std::uint64_t head, std::uint32_t tail);
    std::vector<std::uint64_t> heads_;
    std::vector<std::uint32_t> tails_;
    std::vector<bool> used_;
    std::size_t count_ = 0;
    std::uint64_t seed_;
};

}  // namespace farvox::transports::phone
