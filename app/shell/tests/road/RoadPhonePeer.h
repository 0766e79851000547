#pragma once

// The road's phone: the test's own implementation of the phone remote's side of the wire
// protocol, written from the protocol's description rather than from the application's code
// (its crypto goes straight to OpenSSL). One TCP connection of newline-delimited compact JSON:
// "hello" with an X25519 key and a P-256 identity proof, the host's "serverKey", then sealed
// ChaCha20-Poly1305 boxes ("secure") keyed by HKDF-SHA256 of the shared secret: "pairingReady",
// the host's "ready", "voiceStart", "audio" (base64 PCM16 little-endian, 16 kHz mono) and
// "voiceStop". The host's user approves the pairing after comparing its two-digit code; a host
// that trusts the identity's fingerprint approves it by itself.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Base64.h"

namespace farvox::road {

namespace phonecrypto {

inline constexpr std::string_view kSessionSalt = "Farvox phone session v1.";
inline constexpr std::string_view kIdentityLabel{"Farvox phone identity v1 sig\0", 29};

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

inline std::string bytesOf(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}
inline const unsigned char* bytePointer(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

inline Key x25519Key() {
    return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
}

inline std::string x25519Public(EVP_PKEY* key) {
    unsigned char out[32];
    std::size_t size = sizeof out;
    EVP_PKEY_get_raw_public_key(key, out, &size);
    return bytesOf(out, size);
}

inline std::optional<std::string> x25519Shared(EVP_PKEY* own, std::string_view peer) {
    Key peerKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytePointer(peer), peer.size()));
    if (!peerKey) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new(own, nullptr), EVP_PKEY_CTX_free);
    unsigned char secret[32];
    std::size_t size = sizeof secret;
    if (EVP_PKEY_derive_init(context.get()) != 1 ||
        EVP_PKEY_derive_set_peer(context.get(), peerKey.get()) != 1 ||
        EVP_PKEY_derive(context.get(), secret, &size) != 1) {
        return std::nullopt;
    }
    return bytesOf(secret, size);
}

inline std::string sessionKey(std::string_view sharedSecret) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), EVP_PKEY_CTX_free);
    unsigned char key[32];
    std::size_t size = sizeof key;
    EVP_PKEY_derive_init(context.get());
    EVP_PKEY_CTX_set_hkdf_md(context.get(), EVP_sha256());
    EVP_PKEY_CTX_set1_hkdf_salt(context.get(), bytePointer(kSessionSalt),
                                static_cast<int>(kSessionSalt.size()));
    EVP_PKEY_CTX_set1_hkdf_key(context.get(), bytePointer(sharedSecret),
                               static_cast<int>(sharedSecret.size()));
    EVP_PKEY_derive(context.get(), key, &size);
    return bytesOf(key, size);
}

// Two decimal digits: the key's first four bytes, big-endian, modulo 100.
inline std::string pairingCode(std::string_view key) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<std::uint8_t>(key[i]);
    }
    return {static_cast<char>('0' + value % 100 / 10), static_cast<char>('0' + value % 10)};
}

// nonce ‖ ciphertext ‖ tag (16 bytes), without associated data.
inline std::string seal(std::string_view key, std::string_view nonce, std::string_view plaintext) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
    std::string out(plaintext.size() + 16, '\0');
    int length = 0;
    EVP_EncryptInit_ex(context.get(), EVP_chacha20_poly1305(), nullptr, bytePointer(key),
                       bytePointer(nonce));
    EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                      bytePointer(plaintext), static_cast<int>(plaintext.size()));
    int tail = 0;
    EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()) + length,
                        &tail);
    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, 16, out.data() + plaintext.size());
    return std::string(nonce) + out;
}

inline std::optional<std::string> open(std::string_view key, std::string_view box) {
    if (box.size() < 28) {
        return std::nullopt;
    }
    const auto nonce = box.substr(0, 12);
    const auto cipher = box.substr(12, box.size() - 28);
    std::string tag(box.substr(box.size() - 16));
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
    std::string out(cipher.size(), '\0');
    int length = 0;
    int tail = 0;
    EVP_DecryptInit_ex(context.get(), EVP_chacha20_poly1305(), nullptr, bytePointer(key),
                       bytePointer(nonce));
    EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                      bytePointer(cipher), static_cast<int>(cipher.size()));
    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, 16, tag.data());
    if (EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()) + length,
                            &tail) != 1) {
        return std::nullopt;
    }
    return out;
}

inline std::string random(std::size_t count) {
    std::string bytes(count, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count));
    return bytes;
}

// The phone's long-lived P-256 identity: its raw public key (X ‖ Y), raw signatures (r ‖ s)
// of SHA-256 digests, and its fingerprint (lower-case hex SHA-256 of the raw key).
class Identity {
  public:
    Identity() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")) {}

    std::string publicKey() const {
        unsigned char point[65];
        std::size_t size = 0;
        EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point,
                                        &size);
        return bytesOf(point + 1, 64);  // without the 0x04 of the uncompressed form
    }

    std::string fingerprint() const {
        const auto key = publicKey();
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(bytePointer(key), key.size(), digest);
        static constexpr char kHex[] = "0123456789abcdef";
        std::string text;
        for (const unsigned char byte : digest) {
            text += kHex[byte >> 4];
            text += kHex[byte & 15];
        }
        return text;
    }

    std::string sign(std::string_view message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        EVP_MD_CTX_free);
        EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get());
        std::size_t size = 0;
        EVP_DigestSign(context.get(), nullptr, &size, bytePointer(message), message.size());
        std::string der(size, '\0');
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(der.data()), &size,
                       bytePointer(message), message.size());
        const unsigned char* cursor = bytePointer(der);
        ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(size));
        unsigned char raw[64];
        BN_bn2binpad(ECDSA_SIG_get0_r(signature), raw, 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(signature), raw + 32, 32);
        ECDSA_SIG_free(signature);
        return bytesOf(raw, 64);
    }

  private:
    Key key_;
};

}  // namespace phonecrypto

// What a phone reads from the code the program shows: the link's port, the listener, the
// invitation with its one-use token and the computer's addresses.
struct RoadInvitation {
    std::uint16_t port = 0;
    std::string listenerID;
    std::string invitationID;
    std::string token;
    std::vector<std::string> hosts;

    // The invitation of a link "parlivo://connect?v=1&port=…&listener=…&invite=…&token=…&host=…";
    // none when it is not one.
    static std::optional<RoadInvitation> parse(const std::string& link) {
        const std::string prefix = "parlivo://connect?";
        if (!link.starts_with(prefix)) {
            return std::nullopt;
        }
        RoadInvitation invitation;
        std::istringstream items(link.substr(prefix.size()));
        for (std::string item; std::getline(items, item, '&');) {
            const auto equals = item.find('=');
            if (equals == std::string::npos) {
                continue;
            }
            const auto name = item.substr(0, equals);
            const auto value = decoded(item.substr(equals + 1));
            if (name == "port") {
                invitation.port = static_cast<std::uint16_t>(std::atoi(value.c_str()));
            } else if (name == "listener") {
                invitation.listenerID = value;
            } else if (name == "invite") {
                invitation.invitationID = value;
            } else if (name == "token") {
                invitation.token = value;
            } else if (name == "host") {
                invitation.hosts.push_back(value);
            }
        }
        if (invitation.port == 0 || invitation.token.empty() || invitation.hosts.empty()) {
            return std::nullopt;
        }
        return invitation;
    }

  private:
    static std::string decoded(const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }
};

class RoadPhonePeer {
  public:
    explicit RoadPhonePeer(std::string deviceName = "Road phone")
        : deviceName_(std::move(deviceName)) {}
    ~RoadPhonePeer() {
        if (socket_ >= 0) {
            ::close(socket_);
        }
    }
    RoadPhonePeer(const RoadPhonePeer&) = delete;
    RoadPhonePeer& operator=(const RoadPhonePeer&) = delete;

    const phonecrypto::Identity& identity() const { return identity_; }
    const std::string& pairingCode() const { return pairingCode_; }

    // Connects to the host on this computer and pairs; what went wrong, or empty.
    std::string pair(std::uint16_t port) {
        if (auto error = beginPairing(port); !error.empty()) {
            return error;
        }
        return finishPairing();
    }

    // The pairing's first half: connects, agrees on the session key (pairingCode() is known from
    // then on) and asks to be let in; what went wrong, or empty. The host may now ask its user.
    std::string beginPairing(std::uint16_t port) { return beginPairing(port, "127.0.0.1", {}); }

    // The same as a phone that scanned the program's code does it: to the first of the
    // computer's addresses in the invitation that answers, showing the invitation in its hello.
    std::string beginPairing(const RoadInvitation& invitation) {
        std::string error = "no address in the invitation";
        for (const auto& host : invitation.hosts) {
            error = beginPairing(invitation.port, host, invitation);
            if (error.empty() || socket_ >= 0) {
                return error;
            }
        }
        return error;
    }

    // A hostile host's knock: hello, the sealed "pairingReady" that makes the host ask its user,
    // and gone at once. What went wrong, or empty.
    std::string knock(std::uint16_t port) {
        auto error = beginPairing(port);
        if (socket_ >= 0) {
            ::close(socket_);
            socket_ = -1;
        }
        buffer_.clear();
        return error;
    }

    // Presses and lets go of the phone's `button` ("ok", "up", "down", "home", ...).
    void press(const std::string& button) {
        sendSecure({{"type", "command"}, {"command", button}});
    }

  private:
    std::string beginPairing(std::uint16_t port, const std::string& host,
                             const std::optional<RoadInvitation>& invitation) {
        // A numeric address of either family, with its zone ("fe80::1%eth0").
        addrinfo hints{};
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
            return "not an address: " + host;
        }
        socket_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected = ::connect(socket_, found->ai_addr, found->ai_addrlen) == 0;
        ::freeaddrinfo(found);
        if (!connected) {
            ::close(socket_);
            socket_ = -1;
            return "cannot connect to " + host + " port " + std::to_string(port);
        }
        const auto own = phonecrypto::x25519Key();
        const auto ownPublic = phonecrypto::x25519Public(own.get());
        std::string signedBytes(phonecrypto::kIdentityLabel);
        signedBytes += ownPublic;
        nlohmann::json hello{
            {"type", "hello"},
            {"publicKey", core::base64Encode(ownPublic)},
            {"deviceName", deviceName_},
            {"identityPublicKey", core::base64Encode(identity_.publicKey())},
            {"identitySignature", core::base64Encode(identity_.sign(signedBytes))}};
        if (invitation) {
            hello["listenerID"] = invitation->listenerID;
            hello["invitationID"] = invitation->invitationID;
            hello["invitationToken"] = invitation->token;
        }
        sendLine(hello);
        const auto serverKey = receive("serverKey", false);
        if (!serverKey.is_object()) {
            return "no serverKey from the host";
        }
        const auto hostKey = core::base64Decode(serverKey.value("publicKey", ""));
        if (!hostKey) {
            return "no serverKey from the host";
        }
        const auto shared = phonecrypto::x25519Shared(own.get(), *hostKey);
        if (!shared) {
            return "the host's key is not an X25519 key";
        }
        key_ = phonecrypto::sessionKey(*shared);
        pairingCode_ = phonecrypto::pairingCode(key_);
        sendSecure({{"type", "pairingReady"}});
        return {};
    }

  public:
    // The pairing's second half: waits until the host lets the phone in; what went wrong, or
    // empty.
    std::string finishPairing() {
        if (receive("ready", true).is_null()) {
            return "the host did not approve the pairing";
        }
        return {};
    }

    // Holds the voice button while `samples` play in real time (20 ms per message), then lets
    // it go. The phrase comes after `leadIn` samples of silence (500 ms unless given); after
    // `stopAfter` samples the phone drops the connection. The host's "error" detail, or empty.
    std::string speak(const std::vector<std::int16_t>& samples,
                      std::optional<std::size_t> stopAfter = std::nullopt,
                      std::size_t leadIn = 8000) {
        sendSecure({{"type", "voiceStart"}});
        constexpr std::size_t kChunk = 320;
        std::vector<std::int16_t> stream(leadIn, 0);
        stream.insert(stream.end(), samples.begin(), samples.end());
        const auto start = std::chrono::steady_clock::now();
        const std::size_t end =
            leadIn + std::min(samples.size(), stopAfter.value_or(samples.size()));
        for (std::size_t offset = 0; offset < end; offset += kChunk) {
            const auto due = start + std::chrono::milliseconds(offset / 16);
            if (const auto error = waitUntil(due); !error.empty()) {
                return error;
            }
            const auto count = std::min(kChunk, end - offset);
            const std::string bytes(reinterpret_cast<const char*>(stream.data() + offset),
                                    count * 2);
            sendSecure({{"type", "audio"}, {"samples", core::base64Encode(bytes)}});
        }
        if (stopAfter) {
            ::shutdown(socket_, SHUT_RDWR);
            return {};
        }
        sendSecure({{"type", "voiceStop"}});
        return {};
    }

  private:
    void sendLine(const nlohmann::json& message) {
        const std::string line = message.dump() + "\n";
        std::size_t sent = 0;
        while (sent < line.size()) {
            const auto count =
                ::send(socket_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (count <= 0) {
                return;
            }
            sent += static_cast<std::size_t>(count);
        }
    }

    void sendSecure(const nlohmann::json& inner) {
        const auto box = phonecrypto::seal(key_, phonecrypto::random(12), inner.dump());
        sendLine({{"type", "secure"}, {"payload", core::base64Encode(box)}});
    }

    // The next message of `type` (opened when `secure`); null after 20 s or at the end.
    nlohmann::json receive(const std::string& type, bool secure) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (true) {
            if (auto message = takeBuffered(type, secure); !message.is_null()) {
                return message;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) {
                return nullptr;
            }
        }
    }

    // Goes through the complete lines received so far up to the first message of `type`, which
    // it answers (null when there is none); notes the detail of every "error" on the way.
    nlohmann::json takeBuffered(const std::string& type, bool secure) {
        for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
            auto message = nlohmann::json::parse(buffer_.substr(0, end), nullptr, false);
            buffer_.erase(0, end + 1);
            if (secure && message.is_object() && message.value("type", "") == "secure") {
                const auto box = core::base64Decode(message.value("payload", ""));
                const auto plain = box ? phonecrypto::open(key_, *box) : std::nullopt;
                message = plain ? nlohmann::json::parse(*plain, nullptr, false) : nlohmann::json();
                if (message.is_object() && message.value("type", "") == "error") {
                    lastError_ = message.value("detail", "");
                }
            }
            if (message.is_object() && message.value("type", "") == type) {
                return message;
            }
        }
        return nullptr;
    }

    // Reads what the host sends until `due`; the detail of an "error" it sent, or empty.
    std::string waitUntil(std::chrono::steady_clock::time_point due) {
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                due - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            readSome(static_cast<int>(left.count()));
        }
        takeBuffered({}, true);
        return lastError_;
    }

    bool readSome(int timeoutMs) {
        pollfd fd{socket_, POLLIN, 0};
        if (::poll(&fd, 1, timeoutMs) <= 0) {
            return false;
        }
        char chunk[4096];
        const auto count = ::recv(socket_, chunk, sizeof chunk, 0);
        if (count <= 0) {
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(count));
        return true;
    }

    std::string deviceName_;
    phonecrypto::Identity identity_;
    int socket_ = -1;
    std::string key_;
    std::string pairingCode_;
    std::string buffer_;
    std::string lastError_;
};

}  // namespace farvox::road
