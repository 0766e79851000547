/*
 * Turns the phone protocol's bytes into values and back: JSON messages, newline framing, session
 * key and pairing code, sealed boxes, identity proofs and audio samples. Incoming data passes
 * through LineFramer, then decodeWireMessage; a sealed payload is opened with openBox and its
 * plaintext is decoded the same way. Most functions keep no state and report bad input through an
 * empty or invalid result. LineFramer keeps the unfinished line between chunks, and ReplayGuard
 * keeps the nonces it has seen for as long as it lives.
 */
#include "remote-transports/PhoneSessionProtocol.h"

#include <cstring>

#include "platform/core/Base64.h"
#include "platform/core/Crypto.h"
#include "platform/core/Json.h"
#include "platform/core/Text.h"

namespace farvox::transports::phone {

namespace {

using core::Json;

// Thrown by the member readers when a value has the wrong type and caught in decodeWireMessage, so
// one bad member rejects the whole message.
struct Unreadable {};

// A missing member and an explicit null both give nullopt; any other value that is not a string
// throws.
std::optional<std::string> stringMember(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        throw Unreadable{};
    }
    return found->get<std::string>();
}

std::optional<ButtonTitles> titlesMember(const Json& object) {
    const auto found = object.find("buttonTitles");
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_object()) {
        throw Unreadable{};
    }
    ButtonTitles titles;
    // One title that is not a string rejects the whole message; no partial map is returned.
    for (const auto& [key, value] : found->items()) {
        if (!value.is_string()) {
            throw Unreadable{};
        }
        titles.emplace(key, value.get<std::string>());
    }
    return titles;
}

std::optional<std::vector<std::string>> listMember(const Json& object) {
    const auto found = object.find("capabilities");
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_array()) {
        throw Unreadable{};
    }
    std::vector<std::string> list;
    for (const auto& value : *found) {
        if (!value.is_string()) {
            throw Unreadable{};
        }
        list.push_back(value.get<std::string>());
    }
    return list;
}

void put(Json& object, const char* key, const std::optional<std::string>& value) {
    if (value) {
        object[key] = *value;
    }
}

}  // namespace

// Only "type" is required. Members not read here are ignored, so a phone may send additional ones,
// but a known member of the wrong type gives nullopt.
std::optional<WireMessage> decodeWireMessage(std::string_view text) {
    const auto json = core::parseJson(text);
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    try {
        WireMessage message;
        auto type = stringMember(*json, "type");
        if (!type) {
            return std::nullopt;
        }
        message.type = std::move(*type);
        message.deviceName = stringMember(*json, "deviceName");
        message.command = stringMember(*json, "command");
        message.samples = stringMember(*json, "samples");
        message.detail = stringMember(*json, "detail");
        message.publicKey = stringMember(*json, "publicKey");
        message.identityPublicKey = stringMember(*json, "identityPublicKey");
        message.identitySignature = stringMember(*json, "identitySignature");
        message.buttonTitles = titlesMember(*json);
        message.appVersion = stringMember(*json, "appVersion");
        message.payload = stringMember(*json, "payload");
        message.capabilities = listMember(*json);
        message.buttonPhase = stringMember(*json, "buttonPhase");
        message.listenerID = stringMember(*json, "listenerID");
        message.invitationID = stringMember(*json, "invitationID");
        message.invitationToken = stringMember(*json, "invitationToken");
        return message;
    } catch (const Unreadable&) {
        return std::nullopt;
    }
}

// Absent members are left out instead of being written as null. An empty but present string, map
// or list is still written, so the two stay distinct.
std::string encodeWireMessage(const WireMessage& message) {
    Json object = Json::object();
    object["type"] = message.type;
    put(object, "deviceName", message.deviceName);
    put(object, "command", message.command);
    put(object, "samples", message.samples);
    put(object, "detail", message.detail);
    put(object, "publicKey", message.publicKey);
    put(object, "identityPublicKey", message.identityPublicKey);
    put(object, "identitySignature", message.identitySignature);
    if (message.buttonTitles) {
        object["buttonTitles"] = Json(*message.buttonTitles);
    }
    put(object, "appVersion", message.appVersion);
    put(object, "payload", message.payload);
    if (message.capabilities) {
        object["capabilities"] = Json(*message.capabilities);
    }
    put(object, "buttonPhase", message.buttonPhase);
    put(object, "listenerID", message.listenerID);
    put(object, "invitationID", message.invitationID);
    put(object, "invitationToken", message.invitationToken);
    return core::toCompactJson(object);
}

// Cuts the buffer at each line break and keeps what follows the last one for the next call. From
// "ab\n\ncd" it hands on "ab", skips the empty line and keeps "cd".
bool LineFramer::consume(std::string_view bytes,
                         const std::function<void(std::string_view)>& onLine) {
    buffer_.append(bytes);
    // The limit covers the kept remainder plus the new chunk and is checked before cutting, so a
    // chunk that exceeds it is refused even if it holds complete lines.
    if (buffer_.size() > kReceiveBufferLimit) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const auto end = buffer_.find('\n', start);
        if (end == std::string::npos) {
            break;
        }
        if (end > start) {
            // The view points into buffer_ and is valid only during the call. onLine must not feed
            // this framer, since changing the buffer would invalidate the view.
            onLine(std::string_view(buffer_).substr(start, end - start));
        }
        start = end + 1;
    }
    // Erasing once after the loop avoids moving the remainder for every line, and keeps the
    // offsets valid while lines are being handed out.
    buffer_.erase(0, start);
    return true;
}

std::string deriveSessionKey(std::string_view sharedSecret) {
    // The 32 bytes are the key size ChaCha20-Poly1305 needs; the phone must use the same salt and
    // empty info to reach the same key.
    return core::hkdfSha256(sharedSecret, kSessionSaltLabel, {}, 32);
}

// Reads the first four key bytes as a big-endian number and keeps its last two decimal digits.
// Bytes 00 00 01 02 give 258 and so "58"; 00 00 00 07 gives "07", with the zero kept.
std::string pairingCode(std::string_view sessionKey) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && i < sessionKey.size(); ++i) {
        value = (value << 8) | static_cast<std::uint8_t>(sessionKey[i]);
    }
    const unsigned code = value % 100;
    return {static_cast<char>('0' + code / 10), static_cast<char>('0' + code % 10)};
}

// The nonce travels in front of the ciphertext, where openBox and the replay check look for it. It
// must not be used twice with one key, so callers pass a fresh one for each box.
std::string sealBox(std::string_view sessionKey, std::string_view nonce,
                    std::string_view plaintext) {
    std::string box(nonce);
    box += core::chaChaPolySeal(sessionKey, nonce, plaintext);
    return box;
}

std::optional<std::string> openBox(std::string_view sessionKey, std::string_view box) {
    // The size check also keeps both substr calls below within the box.
    if (box.size() < kSealedBoxMinimumSize) {
        return std::nullopt;
    }
    return core::chaChaPolyOpen(sessionKey, box.substr(0, kNonceSize), box.substr(kNonceSize));
}

std::string hexFingerprint(std::string_view digest) {
    return core::hexEncode(digest);
}

// Neither field means a phone without an identity, which is allowed; only one of them, or anything
// malformed, is invalid. The two cases stay apart so that a broken proof is not treated as no
// proof.
IdentityCheck verifyPhoneIdentity(const std::optional<std::string>& identityPublicKey,
                                  const std::optional<std::string>& identitySignature,
                                  std::string_view sessionPublicKey) {
    if (!identityPublicKey && !identitySignature) {
        return NoIdentity{};
    }
    if (!identityPublicKey || !identitySignature) {
        return InvalidIdentity{};
    }
    const auto key = core::base64Decode(*identityPublicKey);
    const auto signature = core::base64Decode(*identitySignature);
    // Both are raw P-256 values of two 32-byte numbers: the point's coordinates for the key, r and
    // s for the signature.
    if (!key || !signature || key->size() != 64 || signature->size() != 64) {
        return InvalidIdentity{};
    }
    // The signature covers the label followed by the session public key, so a proof made for one
    // session key does not verify with another.
    std::string signedBytes(kIdentityLabel);
    signedBytes.append(sessionPublicKey);
    if (!core::p256VerifyRawSignature(*key, signedBytes, *signature)) {
        return InvalidIdentity{};
    }
    // The fingerprint is the hash of the identity key alone, so it stays the same across
    // connections while the session keys change.
    const auto digest = core::sha256(*key);
    return VerifiedIdentity{
        hexFingerprint(std::string_view(reinterpret_cast<const char*>(digest.data()), 32))};
}

// Samples are little-endian: 34 12 becomes 0x1234, and FF FF becomes -1. The casts to unsigned
// bytes prevent sign extension from spoiling the high half. A trailing odd byte would be ignored.
AudioSamples pcm16Samples(std::string_view bytes) {
    AudioSamples samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto low = static_cast<std::uint8_t>(bytes[2 * i]);
        const auto high = static_cast<std::uint8_t>(bytes[2 * i + 1]);
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    }
    return samples;
}

std::string displayName(const std::optional<std::string>& deviceName) {
    if (!deviceName) {
        return "iPhone";
    }
    // Trimming comes first, so a name made only of white space gets the default and leading spaces
    // do not use up the length limit. Cutting by graphemes avoids splitting a visible character.
    const std::string trimmed = core::trimWhiteSpace(*deviceName);
    if (trimmed.empty()) {
        return "iPhone";
    }
    return core::truncateGraphemes(trimmed, kDeviceNameGraphemeLimit);
}

// The table size must be a power of two, because insert uses size - 1 as a bit mask. Setting the
// lowest bit keeps the seed from being zero.
ReplayGuard::ReplayGuard()
    : heads_(1024), tails_(1024), used_(1024, false), seed_([] {
          std::uint64_t seed = 0;
          const std::string bytes = core::randomBytes(sizeof seed);
          std::memcpy(&seed, bytes.data(), sizeof seed);
          return seed | 1;
      }()) {}

// Returns true for a new nonce and false for a repeated one. A shorter nonce is padded with zeros
// and a longer one cut, so the copies read a full 12 bytes.
bool ReplayGuard::accept(std::string_view nonce) {
    std::uint64_t head = 0;
    std::uint32_t tail = 0;
    std::string padded(nonce.substr(0, kNonceSize));
    padded.resize(kNonceSize, '\0');
    std::memcpy(&head, padded.data(), sizeof head);
    std::memcpy(&tail, padded.data() + sizeof head, sizeof tail);
    // Keeps the table at most three quarters full, so insert finds a free slot and its search
    // ends. With 1024 slots, 768 nonces fit; the next call doubles the table first.
    if ((count_ + 1) * 4 > heads_.size() * 3) {
        grow();
    }
    return insert(head, tail);
}

std::size_t ReplayGuard::memoryBytes() const {
    // The flags are stored as single bits in a vector<bool>, hence the division by 8.
    return heads_.capacity() * sizeof(std::uint64_t) + tails_.capacity() * sizeof(std::uint32_t) +
           used_.capacity() / 8;
}

bool ReplayGuard::insert(std::uint64_t head, std::uint32_t tail) {
    const std::size_t mask = heads_.size() - 1;
    // The peer chooses its nonces; the seeded mix keeps it from aiming at one bucket.
    std::uint64_t hash = (head ^ seed_) * 0x9E3779B97F4A7C15ull;
    hash ^= (static_cast<std::uint64_t>(tail) + seed_) * 0xC2B2AE3D27D4EB4Full;
    hash ^= hash >> 29;
    // Linear probing, wrapping round at the end of the table. Entries are not removed, so the
    // first free slot proves that the nonce is new.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        if (!used_[i]) {
            used_[i] = true;
            heads_[i] = head;
            tails_[i] = tail;
            ++count_;
            return true;
        }
        // The full 12 bytes are compared, so two nonces with the same hash are not mistaken for a
        // replay.
        if (heads_[i] == head && tails_[i] == tail) {
            return false;
        }
    }
}

void ReplayGuard::grow() {
    auto heads = std::move(heads_);
    auto tails = std::move(tails_);
    auto used = std::move(used_);
    heads_.assign(heads.size() * 2, 0);
    tails_.assign(tails.size() * 2, 0);
    used_.assign(used.size() * 2, false);
    // insert counts each entry again, so the count must start from zero. Entries are inserted
    // afresh because the wider mask can give them another slot.
    count_ = 0;
    for (std::size_t i = 0; i < heads.size(); ++i) {
        // The flag marks a filled slot; the stored values cannot, since a nonce of all zeros looks
        // like an empty one.
        if (used[i]) {
            insert(heads[i], tails[i]);
        }
    }
}

}  // namespace farvox::transports::phone
