// Key agreement, key derivation, authenticated encryption and signature checks, through
// OpenSSL's fetched algorithms (the key table of CryptoFunctions.h).
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>

#include "platform/core/Crypto.h"
#include "platform/core/CryptoFunctions.h"

namespace farvox::core::openssl {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(what);
}

// Gives the pointer alone; the size has to travel beside it, as the viewed bytes need not end in a
// NUL.
const unsigned char* bytesOf(std::string_view data) {
    return reinterpret_cast<const unsigned char*>(data.data());
}

// OpenSSL frees each kind of object with its own function. These deleters let the unique_ptr
// aliases below release them on every early return and throw.
struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct MdContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, PkeyContextDeleter>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextDeleter>;

// Private keys, public keys and shared secrets all have this size in X25519.
constexpr std::size_t kX25519KeySize = 32;

std::optional<std::string> rawPublicKey(EVP_PKEY* key) {
    std::string publicKey(kX25519KeySize, '\0');
    std::size_t length = publicKey.size();
    // length goes in as the buffer's capacity and comes back as the number of bytes written. Any
    // other count than 32 is a failure, so a partly filled key is never returned.
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(publicKey.data()),
                                    &length) != 1 ||
        length != kX25519KeySize) {
        return std::nullopt;
    }
    return publicKey;
}

// Importing a raw private key makes OpenSSL compute the matching public key, which rawPublicKey
// then reads back. Nullopt when the private key is not exactly 32 bytes.
std::optional<std::string> x25519PublicKey(std::string_view privateKey) {
    if (privateKey.size() != kX25519KeySize) {
        return std::nullopt;
    }
    const Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytesOf(privateKey),
                                                privateKey.size()));
    if (!key) {
        return std::nullopt;
    }
    return rawPublicKey(key.get());
}

// Gives the raw X25519 output with no key derivation applied. Nullopt covers wrong sizes, keys
// that OpenSSL refuses to import and a failed derivation alike.
std::optional<std::string> x25519SharedSecret(std::string_view privateKey,
                                              std::string_view peerPublicKey) {
    if (privateKey.size() != kX25519KeySize || peerPublicKey.size() != kX25519KeySize) {
        return std::nullopt;
    }
    const Pkey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytesOf(privateKey),
                                                privateKey.size()));
    const Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytesOf(peerPublicKey),
                                                peerPublicKey.size()));
    if (!own || !peer) {
        return std::nullopt;
    }
    const PkeyContext context(EVP_PKEY_CTX_new(own.get(), nullptr));
    // The context must be initialised for derivation before it accepts a peer key.
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 ||
        EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1) {
        return std::nullopt;
    }
    std::string secret(kX25519KeySize, '\0');
    std::size_t length = secret.size();
    // OpenSSL refuses the all-zero result of a small-order peer key here.
    if (EVP_PKEY_derive(context.get(), reinterpret_cast<unsigned char*>(secret.data()), &length) !=
            1 ||
        length != kX25519KeySize) {
        return std::nullopt;
    }
    return secret;
}

std::string hkdfSha256(std::string_view inputKey, std::string_view salt, std::string_view info,
                       std::size_t length) {
    // HKDF numbers its output blocks with a single byte, so SHA-256 yields at most 255 blocks of
    // 32 bytes: 8160 is accepted, while 8161 and 0 throw.
    if (length == 0 || length > 255 * 32) {
        throw std::invalid_argument("HKDF-SHA256: output length out of range");
    }
    // With no mode set, OpenSSL's HKDF runs extract and expand in one derivation.
    const PkeyContext context(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_hkdf_md(context.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set1_hkdf_key(context.get(), bytesOf(inputKey),
                                   static_cast<int>(inputKey.size())) != 1) {
        fail("HKDF-SHA256: cannot set up");
    }
    // No salt is the same as a salt of zeros (RFC 5869 section 2.2), which OpenSSL uses itself.
    if (!salt.empty() && EVP_PKEY_CTX_set1_hkdf_salt(context.get(), bytesOf(salt),
                                                     static_cast<int>(salt.size())) != 1) {
        fail("HKDF-SHA256: cannot set the salt");
    }
    // Leaving info unset gives the same output as an empty info, so the call is skipped.
    if (!info.empty() && EVP_PKEY_CTX_add1_hkdf_info(context.get(), bytesOf(info),
                                                     static_cast<int>(info.size())) != 1) {
        fail("HKDF-SHA256: cannot set the info");
    }
    std::string output(length, '\0');
    std::size_t outputLength = length;
    if (EVP_PKEY_derive(context.get(), reinterpret_cast<unsigned char*>(output.data()),
                        &outputLength) != 1 ||
        outputLength != length) {
        fail("HKDF-SHA256: derivation failed");
    }
    return output;
}

// ChaCha20-Poly1305 and AES-256-GCM share key, nonce and tag sizes.
CipherContext aeadContext(const EVP_CIPHER* cipher, std::string_view key, std::string_view nonce,
                          bool encrypt) {
    // OpenSSL takes key and nonce as bare pointers without sizes, so this check has to come first:
    // a short key would be read past its end.
    if (key.size() != kChaChaPolyKeySize || nonce.size() != kChaChaPolyNonceSize) {
        return nullptr;
    }
    CipherContext context(EVP_CIPHER_CTX_new());
    // Set up in two passes: the first picks only the cipher, so that the nonce length can be set
    // before the second loads key and nonce. The null cipher in the second pass keeps the one
    // already chosen.
    if (!context ||
        EVP_CipherInit_ex(context.get(), cipher, nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_IVLEN,
                            static_cast<int>(kChaChaPolyNonceSize), nullptr) != 1 ||
        EVP_CipherInit_ex(context.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce),
                          encrypt ? 1 : 0) != 1) {
        return nullptr;
    }
    return context;
}

// EVP_CipherUpdate takes its length as an int, so the input goes in chunks of at most INT_MAX / 2
// = 1073741823 bytes; 2500000000 bytes take three calls. A null out marks the input as additional
// data, which yields no output. Otherwise output lands at the input's own offset, which works
// because both ciphers write as many bytes as they read. Empty input makes no call and succeeds.
bool cipherUpdate(EVP_CIPHER_CTX* context, unsigned char* out, std::string_view in) {
    std::size_t done = 0;
    while (done < in.size()) {
        const int chunk = static_cast<int>(std::min<std::size_t>(in.size() - done, INT_MAX / 2));
        int written = 0;
        if (EVP_CipherUpdate(context, out == nullptr ? nullptr : out + done, &written,
                             bytesOf(in) + done, chunk) != 1) {
            return false;
        }
        done += static_cast<std::size_t>(chunk);
    }
    return true;
}

// Returns the ciphertext with the tag appended, so n bytes of plaintext give n +
// kChaChaPolyTagSize. The caller must supply a nonce not yet used with this key; nothing here
// keeps track of them.
std::string aeadSeal(const EVP_CIPHER* cipher, const char* name, std::string_view key,
                     std::string_view nonce, std::string_view plaintext,
                     std::string_view additionalData) {
    const CipherContext context = aeadContext(cipher, key, nonce, true);
    if (!context) {
        throw std::invalid_argument(std::string(name) + ": key or nonce of the wrong length");
    }
    std::string sealed(plaintext.size() + kChaChaPolyTagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    int finalLength = 0;
    // The order is fixed: additional data before the text, and the tag only after the final call.
    // That call writes no bytes for these ciphers, so it may point at the tag's place and
    // finalLength goes unread.
    if (!cipherUpdate(context.get(), nullptr, additionalData) ||
        !cipherUpdate(context.get(), out, plaintext) ||
        EVP_CipherFinal_ex(context.get(), out + plaintext.size(), &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG,
                            static_cast<int>(kChaChaPolyTagSize), out + plaintext.size()) != 1) {
        // The temporary string lives until fail has thrown, and std::runtime_error keeps its own
        // copy of the text.
        fail((std::string(name) + ": sealing failed").c_str());
    }
    return sealed;
}

// Reverses aeadSeal. A short input, a wrong key or nonce length and a tag mismatch all give
// nullopt, so callers cannot tell them apart. An input of just a tag can be valid and opens to an
// empty string.
std::optional<std::string> aeadOpen(const EVP_CIPHER* cipher, std::string_view key,
                                    std::string_view nonce, std::string_view ciphertextAndTag,
                                    std::string_view additionalData) {
    // Without this check the subtraction for textSize would wrap around to a huge size.
    if (ciphertextAndTag.size() < kChaChaPolyTagSize) {
        return std::nullopt;
    }
    const CipherContext context = aeadContext(cipher, key, nonce, false);
    if (!context) {
        return std::nullopt;
    }
    const std::size_t textSize = ciphertextAndTag.size() - kChaChaPolyTagSize;
    // The control call takes a non-const pointer, so it gets a copy of the tag rather than the
    // read-only view.
    std::string tag(ciphertextAndTag.substr(textSize));
    std::string plaintext(textSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
    int finalLength = 0;
    // The expected tag must be set before the final call, which compares it. By then plaintext
    // already holds decrypted but unauthenticated bytes, so it is returned only once that call has
    // succeeded.
    if (!cipherUpdate(context.get(), nullptr, additionalData) ||
        !cipherUpdate(context.get(), out, ciphertextAndTag.substr(0, textSize)) ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG,
                            static_cast<int>(kChaChaPolyTagSize), tag.data()) != 1 ||
        EVP_CipherFinal_ex(context.get(), out + textSize, &finalLength) != 1) {
        return std::nullopt;
    }
    return plaintext;
}

// A wrong key or nonce length throws here, whereas chaChaPolyOpen answers it with nullopt.
std::string chaChaPolySeal(std::string_view key, std::string_view nonce, std::string_view plaintext,
                           std::string_view additionalData) {
    return aeadSeal(EVP_chacha20_poly1305(), "ChaCha20-Poly1305", key, nonce, plaintext,
                    additionalData);
}

std::optional<std::string> chaChaPolyOpen(std::string_view key, std::string_view nonce,
                                          std::string_view ciphertextAndTag,
                                          std::string_view additionalData) {
    return aeadOpen(EVP_chacha20_poly1305(), key, nonce, ciphertextAndTag, additionalData);
}

// Same layout and sizes as chaChaPolySeal, but text sealed with one cipher does not open with the
// other, so both sides must agree on it.
std::string aesGcmSeal(std::string_view key, std::string_view nonce, std::string_view plaintext,
                       std::string_view additionalData) {
    return aeadSeal(EVP_aes_256_gcm(), "AES-256-GCM", key, nonce, plaintext, additionalData);
}

std::optional<std::string> aesGcmOpen(std::string_view key, std::string_view nonce,
                                      std::string_view ciphertextAndTag,
                                      std::string_view additionalData) {
    return aeadOpen(EVP_aes_256_gcm(), key, nonce, ciphertextAndTag, additionalData);
}

// The key is x then y and the signature r then s, each number 32 bytes, big-endian. The message
// comes in unhashed, as SHA-256 is applied during verification. Malformed input and OpenSSL
// failures return false, just like a signature that does not match.
bool p256VerifyRawSignature(std::string_view publicKey, std::string_view message,
                            std::string_view signature) {
    if (publicKey.size() != 64 || signature.size() != 64) {
        return false;
    }
    // The leading 0x04 marks an uncompressed point, making 65 bytes: the marker, x and y.
    std::string encodedPoint = "\x04";
    encodedPoint.append(publicKey);
    char groupName[] = "prime256v1";
    // These entries hold pointers to groupName and encodedPoint, so both must stay alive and
    // unchanged until EVP_PKEY_fromdata has run. A size of 0 lets OpenSSL measure the name itself.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, groupName, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, encodedPoint.data(),
                                          encodedPoint.size()),
        OSSL_PARAM_construct_end(),
    };
    const PkeyContext fromData(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* rawKey = nullptr;
    if (!fromData || EVP_PKEY_fromdata_init(fromData.get()) != 1 ||
        EVP_PKEY_fromdata(fromData.get(), &rawKey, EVP_PKEY_PUBLIC_KEY,
                          const_cast<OSSL_PARAM*>(params)) != 1) {
        return false;
    }
    const Pkey key(rawKey);
    const PkeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    // Refuses coordinates that do not form a valid point on the curve before the key is used.
    if (!check || EVP_PKEY_public_check(check.get()) != 1) {
        return false;
    }
    // OpenSSL verifies DER signatures: r and s go into an ECDSA_SIG and are encoded.
    ECDSA_SIG* sig = ECDSA_SIG_new();
    if (sig == nullptr) {
        return false;
    }
    BIGNUM* r = BN_bin2bn(bytesOf(signature), 32, nullptr);
    BIGNUM* s = BN_bin2bn(bytesOf(signature) + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes over r and s only when it succeeds. On failure they are still owned
    // here and freed one by one, where BN_free accepts null; after success ECDSA_SIG_free releases
    // them with sig.
    if (r == nullptr || s == nullptr || ECDSA_SIG_set0(sig, r, s) != 1) {
        BN_free(r);
        BN_free(s);
        ECDSA_SIG_free(sig);
        return false;
    }
    // A null pointer makes i2d_ECDSA_SIG allocate the buffer. Its length varies, since DER drops
    // leading zero bytes and adds one when the top bit is set.
    unsigned char* der = nullptr;
    const int derLength = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    if (derLength <= 0) {
        return false;
    }
    const MdContext md(EVP_MD_CTX_new());
    // Only 1 means a match; OpenSSL reports a wrong signature or an error with other values. The
    // result is held in a variable so that der is freed on either outcome.
    const bool valid =
        md && EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
        EVP_DigestVerify(md.get(), der, static_cast<std::size_t>(derLength), bytesOf(message),
                         message.size()) == 1;
    OPENSSL_free(der);
    return valid;
}

}  // namespace

// The table is a compile-time constant with static storage, so the reference stays valid for the
// whole program and needs no set-up at run time.
const KeyFunctions& keyFunctions() {
    static constexpr KeyFunctions functions{
        .x25519PublicKey = &x25519PublicKey,
        .x25519SharedSecret = &x25519SharedSecret,
        .hkdfSha256 = &hkdfSha256,
        .chaChaPolySeal = &chaChaPolySeal,
        .chaChaPolyOpen = &chaChaPolyOpen,
        .aesGcmSeal = &aesGcmSeal,
        .aesGcmOpen = &aesGcmOpen,
        .p256VerifyRawSignature = &p256VerifyRawSignature,
    };
    return functions;
}

}  // namespace farvox::core::openssl
