#pragma once

// The OpenSSL side of Crypto.h and Uuid.h, as two tables of functions. The public functions in
// Crypto.cpp hand every call that needs OpenSSL to these tables; the rest (random bytes from the
// kernel, hexadecimal text) needs no table.
//
// Which tables a program gets is chosen when it is linked (platform/core/CMakeLists.txt): every
// program links OpenSSL and the tables directly, except bin/Farvox, which opens them from the
// crypto plugin (farvox-crypto.so beside it, see core::ProgramPlugin) on first use, so that the
// resting program does not map OpenSSL at all.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace farvox::core {

// The digests and the comparison of secrets: OpenSSL's own implementations, called directly,
// which reach none of its providers. A program that only hashes links little of the library,
// which is why they have a table of their own.
struct DigestFunctions {
    std::array<std::uint8_t, 32> (*sha256)(std::string_view data);
    // Incremental SHA-256 over an opaque state: begin() makes one, finish() returns the digest
    // and starts it over empty, end() frees it.
    void* (*sha256Begin)();
    void (*sha256Update)(void* state, std::string_view data);
    std::array<std::uint8_t, 32> (*sha256Finish)(void* state);
    void (*sha256End)(void* state);
    // For name-based UUIDs.
    std::array<std::uint8_t, 20> (*sha1)(std::string_view data);
    bool (*constantTimeEquals)(std::string_view a, std::string_view b);
};

// Key agreement, key derivation, authenticated encryption and signature checks, through
// OpenSSL's fetched algorithms. Each has the contract of its namesake in Crypto.h.
struct KeyFunctions {
    std::optional<std::string> (*x25519PublicKey)(std::string_view privateKey);
    std::optional<std::string> (*x25519SharedSecret)(std::string_view privateKey,
                                                     std::string_view peerPublicKey);
    std::string (*hkdfSha256)(std::string_view inputKey, std::string_view salt,
                              std::string_view info, std::size_t length);
    std::string (*chaChaPolySeal)(std::string_view key, std::string_view nonce,
                                  std::string_view plaintext, std::string_view additionalData);
    std::optional<std::string> (*chaChaPolyOpen)(std::string_view key, std::string_view nonce,
                                                 std::string_view ciphertextAndTag,
                                                 std::string_view additionalData);
    std::string (*aesGcmSeal)(std::string_view key, std::string_view nonce,
                              std::string_view plaintext, std::string_view additionalData);
    std::optional<std::string> (*aesGcmOpen)(std::string_view key, std::string_view nonce,
                                             std::string_view ciphertextAndTag,
                                             std::string_view additionalData);
    bool (*p256VerifyRawSignature)(std::string_view publicKey, std::string_view message,
                                   std::string_view signature);
};

// The tables of this program. In bin/Farvox the first call opens the crypto plugin; when it
// cannot be opened, the call throws PluginError (a std::runtime_error) naming the plugin, and a
// later call tries again.
const DigestFunctions& digestFunctions();
const KeyFunctions& keyFunctions();

// The crypto plugin's one entry point gives both tables.
struct CryptoFunctions {
    const DigestFunctions* digests;
    const KeyFunctions* keys;
};
inline constexpr const char* kCryptoPluginFile = "farvox-crypto.so";
inline constexpr const char* kCryptoPluginEntry = "farvox_crypto_functions";
using CryptoPluginEntry = const CryptoFunctions* (*)();

// The implementations over OpenSSL (OpensslDigests.cpp, OpensslKeys.cpp), linked into the
// programs and built into the plugin alike. Their own namespace keeps the plugin's calls among
// them from ever binding to the program's functions of the same names.
namespace openssl {
const DigestFunctions& digestFunctions();
const KeyFunctions& keyFunctions();
}  // namespace openssl

}  // namespace farvox::core
