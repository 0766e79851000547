#include "platform/core/Crypto.h"

// What needs OpenSSL goes through the digest table of CryptoFunctions.h (in bin/Farvox, the
// crypto plugin); random bytes come from the kernel and hexadecimal text needs nothing, so neither
// opens the plugin. The key functions are in CryptoKeys.cpp, so that a program that only hashes
// does not link the key table (see CryptoLinkedDigests.cpp).
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

#include "platform/core/CryptoFunctions.h"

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

}  // namespace

struct Sha256::Context {
    const DigestFunctions& functions = digestFunctions();
    void* state = functions.sha256Begin();

    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context() { functions.sha256End(state); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view data) {
    if (!context_) {
        context_ = std::make_unique<Context>();
    }
    context_->functions.sha256Update(context_->state, data);
}

std::array<std::uint8_t, 32> Sha256::finish() {
    if (!context_) {
        context_ = std::make_unique<Context>();
    }
    return context_->functions.sha256Finish(context_->state);
}

std::string Sha256::finishHex() {
    const auto digest = finish();
    return hexOf(digest.data(), digest.size());
}

std::array<std::uint8_t, 32> sha256(std::string_view data) {
    return digestFunctions().sha256(data);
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
            throw std::runtime_error("no random bytes available");
        }
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    return digestFunctions().constantTimeEquals(a, b);
}

std::string hexEncode(std::string_view data) {
    return hexOf(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

}  // namespace farvox::core
