#include "platform/core/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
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
    EVP_MD_CTX* md = nullptr;

    Context() {
        md = EVP_MD_CTX_new();
        if (md == nullptr) {
            fail("SHA-256: cannot allocate a digest context");
        }
        reset();
    }
    ~Context() { EVP_MD_CTX_free(md); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void reset() {
        if (EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1) {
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
    if (!data.empty() && EVP_DigestUpdate(context_->md, data.data(), data.size()) != 1) {
        fail("SHA-256: digest update failed");
    }
}

std::array<std::uint8_t, 32> Sha256::finish() {
    if (!context_) {
        context_ = std::make_unique<Context>();
    }
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->md, digest.data(), &length) != 1 || length != digest.size()) {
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
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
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
        const std::size_t chunk = std::min<std::size_t>(count - done, INT_MAX);
        if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data() + done),
                       static_cast<int>(chunk)) != 1) {
            fail("no random bytes available");
        }
        done += chunk;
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
