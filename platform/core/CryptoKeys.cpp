// Key agreement, key derivation, authenticated encryption and signature checks: the key table of
// CryptoFunctions.h (in bin/Farvox, the crypto plugin).
#include <stdexcept>

#include "platform/core/Crypto.h"
#include "platform/core/CryptoFunctions.h"

namespace farvox::core {

namespace {

// Raw private key length; a key of another size would make x25519PublicKey return nullopt.
constexpr std::size_t kX25519KeySize = 32;

}  // namespace

X25519KeyPair x25519GenerateKeyPair() {
    // Any 32 random bytes will do, because X25519 clamps the scalar when it uses it; hence no
    // check or retry loop.
    std::string privateKey = randomBytes(kX25519KeySize);
    auto publicKey = x25519PublicKey(privateKey);
    // The length is right by construction, so nullopt here means the derivation itself failed.
    // Throwing keeps a pair without its public half from reaching the caller.
    if (!publicKey) {
        throw std::runtime_error("X25519: cannot make a key pair");
    }
    return {std::move(privateKey), std::move(*publicKey)};
}

std::optional<std::string> x25519PublicKey(std::string_view privateKey) {
    // The table is fetched before the key is looked at, so in bin/Farvox a plugin that cannot be
    // opened throws even for a key of the wrong length.
    return keyFunctions().x25519PublicKey(privateKey);
}

std::optional<std::string> x25519SharedSecret(std::string_view privateKey,
                                              std::string_view peerPublicKey) {
    return keyFunctions().x25519SharedSecret(privateKey, peerPublicKey);
}

std::string hkdfSha256(std::string_view inputKey, std::string_view salt, std::string_view info,
                       std::size_t length) {
    // The longest output is 255 * 32 = 8160 bytes.
    return keyFunctions().hkdfSha256(inputKey, salt, info, length);
}

std::string chaChaPolySeal(std::string_view key, std::string_view nonce, std::string_view plaintext,
                           std::string_view additionalData) {
    // The caller supplies the nonce and must not repeat one under the same key: two messages
    // sealed that way reveal the XOR of their plaintexts.
    return keyFunctions().chaChaPolySeal(key, nonce, plaintext, additionalData);
}

std::optional<std::string> chaChaPolyOpen(std::string_view key, std::string_view nonce,
                                          std::string_view ciphertextAndTag,
                                          std::string_view additionalData) {
    // additionalData must be the same bytes that were given to the seal, since the tag covers them
    // too.
    return keyFunctions().chaChaPolyOpen(key, nonce, ciphertextAndTag, additionalData);
}

std::string aesGcmSeal(std::string_view key, std::string_view nonce, std::string_view plaintext,
                       std::string_view additionalData) {
    return keyFunctions().aesGcmSeal(key, nonce, plaintext, additionalData);
}

std::optional<std::string> aesGcmOpen(std::string_view key, std::string_view nonce,
                                      std::string_view ciphertextAndTag,
                                      std::string_view additionalData) {
    return keyFunctions().aesGcmOpen(key, nonce, ciphertextAndTag, additionalData);
}

bool p256VerifyRawSignature(std::string_view publicKey, std::string_view message,
                            std::string_view signature) {
    return keyFunctions().p256VerifyRawSignature(publicKey, message, signature);
}

}  // namespace farvox::core
