#include "platform/core/Crypto.h"

// SHA-256 goes through OpenSSL's own implementation directly rather than through a fetched
// digest: the first fetch sets up the provider machinery and reads the system's OpenSSL
// configuration, which costs a short-lived program (the agent server hashes one token per start)
// milliseconds. The direct functions are marked deprecated in OpenSSL 3 but remain. Random bytes
// come from the kernel. Nothing here reaches OpenSSL's providers, so a program that only hashes
// and draws random bytes links little of the library (key agreement, ciphers and signatures are
// in CryptoKeys.cpp).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace farvox::core {

namespace {

std::string hexOf(const std::uint8_t* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        text[2 * i] = kDigits[data[i] >> 4];
        text[2 * i + 1] = kDigits[data[i] & 0x0f];
    }
    return text;
}

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(what);
}

}  // namespace

struct Sha256::Context {
    SHA256_CTX state{};

    Context() { reset(); }

    void reset() {
        if (SHA256_Init(&state) != 1) {
            fail("SHA-256: cannot start a digest");
        }
    }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view data) {
    if (!context_) {
        context_ = std::make_unique<Context>();
    }
    if (!data.empty() && SHA256_Update(&context_->state, data.data(), data.size()) != 1) {
        fail("SHA-256: digest update failed");
    }
}

std::array<std::uint8_t, 32> Sha256::finish() {
    if (!context_) {
        context_ = std::make_unique<Context>();
    }
    std::array<std::uint8_t, 32> digest{};
    if (SHA256_Final(digest.data(), &context_->state) != 1) {
        fail("SHA-256: digest finish failed");
    }
    context_->reset();
    return digest;
}

std::string Sha256::finishHex() {
    const auto digest = finish();
    return hexOf(digest.data(), digest.size());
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

std::string sha256Hex(std::string_view data) {
    const auto digest = sha256(data);
    return hexOf(digest.data(), digest.size());
}

std::string randomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::getrandom(bytes.data() + done, count - done, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("no random bytes available");
        }
        done += static_cast<std::size_t>(got);
    }
    return bytes;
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

std::string hexEncode(std::string_view data) {
    return hexOf(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

}  // namespace farvox::core
