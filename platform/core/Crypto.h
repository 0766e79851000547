#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

// `count` bytes from the cryptographic random source (OpenSSL's DRBG). Throws
// std::runtime_error when it cannot deliver.
std::string randomBytes(std::size_t count);

// Compares two secrets without an early exit on the first differing byte. Texts of different
// lengths are unequal (the length itself is not secret).
bool constantTimeEquals(std::string_view a, std::string_view b);

// Lower-case hexadecimal text of the bytes of `data`.
std::string hexEncode(std::string_view data);

}  // namespace farvox::core
