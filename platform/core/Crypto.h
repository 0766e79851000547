#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Over OpenSSL. In bin/Farvox, OpenSSL comes with the crypto plugin, opened by the first call that
// needs it (all but randomBytes and hexEncode); when the plugin cannot be opened, that call throws
// std::runtime_error naming it (CryptoFunctions.h).

namespace farvox::core {

// SHA-256 digest of `data`.
std::array<std::uint8_t, 32> sha256(std::string_view data);

// SHA-256 digest of `data` as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);

// Incremental SHA-256 for data that arrives in chunks (a large file read in blocks).
// finish()/finishHex() end the computation; the object then starts over empty.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view data);
    std::array<std::uint8_t, 32> finish();
    std::string finishHex();

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// `count` bytes from the cryptographic random source (the kernel's getrandom). Throws
// std::runtime_error when it cannot deliver.
std::string randomBytes(std::size_t count);

// Compares two secrets without an early exit on the first differing byte. Texts of different
// lengths are unequal (the length itself is not secret).
bool constantTimeEquals(std::string_view a, std::string_view b);

// Lower-case hexadecimal text of the bytes of `data`.
std::string hexEncode(std::string_view data);

// X25519 key agreement (RFC 7748). Keys are the 32 raw bytes of each side.
struct X25519KeyPair {
    std::string privateKey;
    std::string publicKey;
};
// A fresh key pair from the cryptographic random source; throws std::runtime_error when none
// can be made.
X25519KeyPair x25519GenerateKeyPair();
// The public key of a 32-byte private key; nullopt for a key of another length.
std::optional<std::string> x25519PublicKey(std::string_view privateKey);
// The 32-byte shared secret of our private key and the peer's public key; nullopt when either
// key is not 32 bytes or the result is the all-zero value of a small-order peer key.
std::optional<std::string> x25519SharedSecret(std::string_view privateKey,
                                              std::string_view peerPublicKey);

// HKDF with SHA-256 (RFC 5869): `length` bytes (at most 255 * 32) from the input keying material,
// salt and info. Throws std::invalid_argument for a length out of range.
std::string hkdfSha256(std::string_view inputKey, std::string_view salt, std::string_view info,
                       std::size_t length);

// ChaCha20-Poly1305 (RFC 8439) with a 32-byte key and a 12-byte nonce. seal() returns the
// ciphertext followed by the 16-byte tag; open() takes that form and returns the plaintext, or
// nullopt when the key or nonce has the wrong length, the input is shorter than a tag or the
// authentication fails.
inline constexpr std::size_t kChaChaPolyKeySize = 32;
inline constexpr std::size_t kChaChaPolyNonceSize = 12;
inline constexpr std::size_t kChaChaPolyTagSize = 16;
std::string chaChaPolySeal(std::string_view key, std::string_view nonce, std::string_view plaintext,
                           std::string_view additionalData = {});
std::optional<std::string> chaChaPolyOpen(std::string_view key, std::string_view nonce,
                                          std::string_view ciphertextAndTag,
                                          std::string_view additionalData = {});

// AES-256-GCM with a 32-byte key, a 12-byte nonce and a 16-byte tag, in the same form and with
// the same failures as the ChaCha20-Poly1305 pair above.
std::string aesGcmSeal(std::string_view key, std::string_view nonce, std::string_view plaintext,
                       std::string_view additionalData = {});
std::optional<std::string> aesGcmOpen(std::string_view key, std::string_view nonce,
                                      std::string_view ciphertextAndTag,
                                      std::string_view additionalData = {});

// Whether `signature` (64 bytes: r then s, each 32 bytes big-endian) is a valid ECDSA P-256
// signature with SHA-256 of `message` for the public key `publicKey` (64 bytes: X then Y, each
// 32 bytes big-endian, no leading format byte). False for every malformed input, a point that is
// not on the curve included.
bool p256VerifyRawSignature(std::string_view publicKey, std::string_view message,
                            std::string_view signature);

}  // namespace farvox::core
