/*
 * Loads the crypto plugin, fetches its two function tables and calls their entries with fixed
 * inputs, comparing most answers with the functions linked into this program. Fixed keys and
 * nonces make the sealed bytes repeatable, so they can be compared directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Crypto.h"
#include "platform/core/CryptoFunctions.h"
#include "platform/core/ProgramPlugin.h"

namespace farvox::core {
namespace {

// The crypto plugin gives the tables that this test program links (whose answers CryptoTests
// checks against the published vectors): every entry answers as the linked function does.
TEST(CryptoPlugin, EveryEntryAnswersAsTheLinkedFunction) {
    const auto entry =
        reinterpret_cast<CryptoPluginEntry>(pluginSymbol(FARVOX_CRYPTO_PLUGIN, kCryptoPluginEntry));
    const CryptoFunctions* plugin = entry();
    ASSERT_NE(plugin, nullptr);
    ASSERT_NE(plugin->digests, nullptr);
    ASSERT_NE(plugin->keys, nullptr);
    // The tables must lie at other addresses than the linked ones; otherwise the checks below
    // would compare the linked functions with themselves.
    EXPECT_NE(plugin->digests, &digestFunctions());
    EXPECT_NE(plugin->keys, &keyFunctions());
    const DigestFunctions& digests = *plugin->digests;
    const KeyFunctions& keys = *plugin->keys;

    const std::string key(32, '\x42');
    const std::string nonce(12, '\x24');
    const std::string privateKey(32, '\x07');
    const std::string peerPrivateKey(32, '\x09');
    const std::string peerPublicKey = x25519PublicKey(peerPrivateKey).value();
    const std::string chachaSealed = chaChaPolySeal(key, nonce, "text", "header");
    const std::string aesSealed = aesGcmSeal(key, nonce, "text", "header");

    // The handle carries the state between calls. Finishing returns the digest and starts over, so
    // a second finish with no update in between gives the digest of no data. Ending the handle
    // comes last, after its final use.
    void* sha = digests.sha256Begin();
    digests.sha256Update(sha, "ab");
    digests.sha256Update(sha, "c");
    const auto incremental = digests.sha256Finish(sha);
    const auto startedOver = digests.sha256Finish(sha);
    digests.sha256End(sha);
    EXPECT_EQ(incremental, sha256("abc"));
    EXPECT_EQ(startedOver, sha256(""));
    EXPECT_EQ(digests.sha256("abc"), sha256("abc"));
    const auto sha1 = digests.sha1("abc");
    EXPECT_EQ(hexEncode(std::string(sha1.begin(), sha1.end())),
              "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_TRUE(digests.constantTimeEquals("secret", "secret"));
    EXPECT_FALSE(digests.constantTimeEquals("secret", "secreT"));

    EXPECT_EQ(keys.x25519PublicKey(privateKey), x25519PublicKey(privateKey));
    EXPECT_EQ(keys.x25519SharedSecret(privateKey, peerPublicKey),
              x25519SharedSecret(privateKey, peerPublicKey));
    EXPECT_EQ(keys.hkdfSha256("key", "salt", "info", 42), hkdfSha256("key", "salt", "info", 42));
    EXPECT_EQ(keys.chaChaPolySeal(key, nonce, "text", "header"), chachaSealed);
    EXPECT_EQ(keys.chaChaPolyOpen(key, nonce, chachaSealed, "header"), "text");
    EXPECT_EQ(keys.aesGcmSeal(key, nonce, "text", "header"), aesSealed);
    EXPECT_EQ(keys.aesGcmOpen(key, nonce, aesSealed, "header"), "text");
    // Key, nonce and header all match, but the text was sealed by the other cipher, so
    // authentication must fail.
    EXPECT_FALSE(keys.aesGcmOpen(key, nonce, chachaSealed, "header"));
    // Both arguments have the expected 64 bytes, so the refusal has to come from their contents
    // and not from a length check.
    EXPECT_FALSE(
        keys.p256VerifyRawSignature(std::string(64, '\x01'), "message", std::string(64, '\x01')));
}

}  // namespace
}  // namespace farvox::core
