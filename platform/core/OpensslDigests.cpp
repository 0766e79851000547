// SHA-256 and SHA-1 go through OpenSSL's own implementations directly rather than through fetched
// digests: the first fetch sets up the provider machinery and reads the system's OpenSSL
// configuration, which costs a short-lived program (the agent server hashes one token per start)
// milliseconds. The direct functions are marked deprecated in OpenSSL 3 but remain. Nothing here
// reaches OpenSSL's providers, so a program that only hashes links little of the library (key
// agreement, ciphers and signatures are in OpensslKeys.cpp).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <stdexcept>

#include "platform/core/CryptoFunctions.h"

namespace farvox::core::openssl {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(what);
}

struct Sha256State {
    SHA256_CTX context{};

    Sha256State() { reset(); }

    void reset() {
        if (SHA256_Init(&context) != 1) {
            fail("SHA-256: cannot start a digest");
        }
    }
};

void* sha256Begin() {
    return new Sha256State;
}

void sha256Update(void* state, std::string_view data) {
    if (!data.empty() &&
        SHA256_Update(&static_cast<Sha256State*>(state)->context, data.data(), data.size()) != 1) {
        fail("SHA-256: digest update failed");
    }
}

std::array<std::uint8_t, 32> sha256Finish(void* state) {
    auto* sha = static_cast<Sha256State*>(state);
    std::array<std::uint8_t, 32> digest{};
    if (SHA256_Final(digest.data(), &sha->context) != 1) {
        fail("SHA-256: digest finish failed");
    }
    sha->reset();
    return digest;
}

void sha256End(void* state) {
    delete static_cast<Sha256State*>(state);
}

std::array<std::uint8_t, 32> sha256(std::string_view data) {
    std::array<std::uint8_t, 32> digest{};
    SHA256_CTX state{};
    if (SHA256_Init(&state) != 1 ||
        (!data.empty() && SHA256_Update(&state, data.data(), data.size()) != 1) ||
        SHA256_Final(digest.data(), &state) != 1) {
        fail("SHA-256: digest failed");
    }
    return digest;
}

std::array<std::uint8_t, 20> sha1(std::string_view data) {
    std::array<std::uint8_t, 20> digest{};
    SHA_CTX state{};
    if (SHA1_Init(&state) != 1 || SHA1_Update(&state, data.data(), data.size()) != 1 ||
        SHA1_Final(digest.data(), &state) != 1) {
        fail("SHA-1: digest failed");
    }
    return digest;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    if (a.empty()) {
        return true;
    }
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

const DigestFunctions& digestFunctions() {
    static constexpr DigestFunctions functions{
        .sha256 = &sha256,
        .sha256Begin = &sha256Begin,
        .sha256Update = &sha256Update,
        .sha256Finish = &sha256Finish,
        .sha256End = &sha256End,
        .sha1 = &sha1,
        .constantTimeEquals = &constantTimeEquals,
    };
    return functions;
}

}  // namespace farvox::core::openssl
