// The cryptography as bin/Farvox has it (FARVOX_CRYPTO_PLUGIN, see platform/core/CMakeLists.txt),
// in a program with no crypto plugin beside it: what needs OpenSSL fails with the plugin's name,
// what does not still works.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/Crypto.h"
#include "platform/core/Uuid.h"

namespace farvox::core {
namespace {

TEST(CryptoFront, WithoutThePluginEveryOpensslCallSaysSo) {
    const std::string key(32, 'k');
    const std::string nonce(12, 'n');
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"sha256", [] { sha256("abc"); }},
        {"Sha256", [] { Sha256().update("abc"); }},
        {"constantTimeEquals", [] { constantTimeEquals("a", "a"); }},
        {"name-based UUID", [] { Uuid::nameBased(Uuid::random(), "name"); }},
        {"x25519GenerateKeyPair", [] { x25519GenerateKeyPair(); }},
        {"chaChaPolySeal", [&] { chaChaPolySeal(key, nonce, "text"); }},
        {"p256VerifyRawSignature",
         [] { p256VerifyRawSignature(std::string(64, 'p'), "m", std::string(64, 's')); }},
    };
    for (const auto& [name, call] : calls) {
        // Twice: a failed opening is not remembered as a success.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                call();
                ADD_FAILURE() << name << " ran without the crypto plugin";
            } catch (const std::runtime_error& error) {
                EXPECT_NE(std::string(error.what()).find("farvox-crypto.so"), std::string::npos)
                    << name << ": " << error.what();
            }
        }
    }
}

TEST(CryptoFront, RandomBytesAndHexNeedNoPlugin) {
    EXPECT_EQ(randomBytes(16).size(), 16u);
    EXPECT_EQ(Uuid::random().toString().size(), 36u);
    EXPECT_EQ(hexEncode("\x01\xab"), "01ab");
}

}  // namespace
}  // namespace farvox::core
