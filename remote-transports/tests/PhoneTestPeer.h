/*
 * Plays the phone's part in a session in-process, so a test can talk to the server code without a
 * device. One type holds a P-256 signing identity. The other builds the hello, turns the server's
 * reply into a session key, then seals and opens messages with it. The order matters: the hello
 * may go out at any time, but sealing and the pairing code need a server key to have been accepted
 * first.
 */
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/core/Base64.h"
#include "platform/core/Crypto.h"
#include "remote-transports/PhoneSessionProtocol.h"

namespace farvox::transports::testing {

// A phone's long-term P-256 identity, made and used with OpenSSL directly (the application
// itself only verifies).
class PhoneIdentity {
  public:
    PhoneIdentity() : key_(EVP_EC_gen("P-256"), EVP_PKEY_free) {
        if (!key_) {
            throw std::runtime_error("no P-256 key");
        }
    }
    // X ‖ Y, 64 bytes.
    std::string rawPublicKey() const {
        unsigned char point[65];
        std::size_t length = 0;
        EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point,
                                        &length);
        // OpenSSL writes the uncompressed point: the byte 0x04, then X and Y, 1 + 32 + 32 = 65
        // bytes. Skipping the first byte leaves the bare 64.
        return std::string(reinterpret_cast<char*>(point) + 1, 64);
    }
    // r ‖ s over SHA-256 of `message`.
    std::string sign(std::string_view message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(),
                                                                   EVP_MD_CTX_free);
        std::size_t length = 0;
        EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key_.get());
        // With no output buffer, this call only reports the largest size the DER signature can
        // take. The second call signs and lowers `length` to the real size, which is what the
        // parser below is given.
        EVP_DigestSign(md.get(), nullptr, &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        std::string der(length, '\0');
        EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(der.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
        ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length));
        std::string raw(64, '\0');
        // DER integers vary in length, so each number is left-padded with zeros to 32 bytes.
        // Without padding, an r that fits in 31 bytes would shift s away from offset 32.
        BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(raw.data()), 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
        ECDSA_SIG_free(sig);
        return raw;
    }
    std::string fingerprint() const { return core::sha256Hex(rawPublicKey()); }

  private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

// The phone's side of one session, written from the companion app's description: its hello,
// the key it derives from "serverKey", and sealed messages both ways.
class PhoneTestPeer {
  public:
    core::X25519KeyPair keys = core::x25519GenerateKeyPair();
    // Empty until `takeServerKey` succeeds. Before that `code` and the sealing methods throw
    // `std::bad_optional_access`, while `open` returns nothing.
    std::optional<std::string> sessionKey;

    phone::WireMessage hello(const std::optional<std::string>& name = "Test Phone",
                             const PhoneIdentity* identity = nullptr) const {
        phone::WireMessage message{.type = "hello"};
        message.publicKey = core::base64Encode(keys.publicKey);
        message.deviceName = name;
        if (identity != nullptr) {
            message.identityPublicKey = core::base64Encode(identity->rawPublicKey());
            // The signature covers the label followed by the raw session public key, not its
            // base64 form, which ties the identity to this session's key pair.
            message.identitySignature = core::base64Encode(
                identity->sign(std::string(phone::kIdentityLabel) + keys.publicKey));
        }
        return message;
    }
    static std::string line(const phone::WireMessage& message) {
        return phone::encodeWireMessage(message) + "\n";
    }
    // Derives the session key from the server's "serverKey".
    bool takeServerKey(const phone::WireMessage& serverKey) {
        const auto serverPublic = core::base64Decode(serverKey.publicKey.value_or(""));
        if (serverKey.type != "serverKey" || !serverPublic) {
            return false;
        }
        const auto shared = core::x25519SharedSecret(keys.privateKey, *serverPublic);
        if (!shared) {
            return false;
        }
        sessionKey = phone::deriveSessionKey(*shared);
        return true;
    }
    std::string code() const { return phone::pairingCode(sessionKey.value()); }
    phone::WireMessage seal(const phone::WireMessage& inner) const {
        return sealRaw(phone::encodeWireMessage(inner));
    }
    // Takes arbitrary text, so a test can also seal something that is not a valid message. Every
    // call draws a new nonce, so sealing the same text twice gives different payloads.
    phone::WireMessage sealRaw(std::string_view plaintext) const {
        phone::WireMessage outer{.type = "secure"};
        outer.payload = core::base64Encode(
            phone::sealBox(sessionKey.value(), core::randomBytes(phone::kNonceSize), plaintext));
        return outer;
    }
    // A wrong type, a missing payload or key, bad base64 and a box that does not open all end in
    // the same empty result.
    std::optional<phone::WireMessage> open(const phone::WireMessage& outer) const {
        if (outer.type != "secure" || !outer.payload || !sessionKey) {
            return std::nullopt;
        }
        const auto box = core::base64Decode(*outer.payload);
        if (!box) {
            return std::nullopt;
        }
        const auto plaintext = phone::openBox(*sessionKey, *box);
        return plaintext ? phone::decodeWireMessage(*plaintext) : std::nullopt;
    }
};

}  // namespace farvox::transports::testing
