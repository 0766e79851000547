// The road's phone peer speaks the application's protocol: its own crypto, written against
// OpenSSL, agrees with the host's session key, pairing code, sealed boxes and identity check.
#include <gtest/gtest.h>

#include "app/shell/tests/road/RoadPhonePeer.h"
#include "remote-transports/PhoneSessionProtocol.h"

namespace farvox::road {
namespace {

namespace host = transports::phone;

// One set of keys runs through the whole test: the shared secret becomes the session key, which
// gives the pairing code and seals the boxes, and the phone's public key returns as part of what
// the identity signs.
TEST(RoadPhonePeer, CryptoAgreesWithTheHost) {
    const auto phone = phonecrypto::x25519Key();
    const auto other = phonecrypto::x25519Key();
    const auto shared =
        phonecrypto::x25519Shared(phone.get(), phonecrypto::x25519Public(other.get()));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared,
              phonecrypto::x25519Shared(other.get(), phonecrypto::x25519Public(phone.get())));

    const auto key = phonecrypto::sessionKey(*shared);
    // Asserted, since every box below is sealed or opened with this key.
    ASSERT_EQ(key, host::deriveSessionKey(*shared));
    EXPECT_EQ(phonecrypto::pairingCode(key), host::pairingCode(key));

    const std::string message = R"({"type":"voiceStart"})";
    const auto nonce = phonecrypto::random(12);
    // Sealing is compared byte for byte, which works only because both sides get the same nonce.
    EXPECT_EQ(phonecrypto::seal(key, nonce, message), host::sealBox(key, nonce, message));
    EXPECT_EQ(host::openBox(key, phonecrypto::seal(key, nonce, message)), message);
    EXPECT_EQ(phonecrypto::open(key, host::sealBox(key, nonce, message)), message);
    auto forged = host::sealBox(key, nonce, message);
    // One flipped bit must make opening fail outright, not yield altered text.
    forged[20] ^= 1;
    EXPECT_EQ(phonecrypto::open(key, forged), std::nullopt);

    const phonecrypto::Identity identity;
    const auto sessionPublic = phonecrypto::x25519Public(phone.get());
    // The signature covers the label followed by the raw session key, which ties the identity to
    // this session.
    std::string signedBytes(phonecrypto::kIdentityLabel);
    signedBytes += sessionPublic;
    const auto check =
        host::verifyPhoneIdentity(core::base64Encode(identity.publicKey()),
                                  core::base64Encode(identity.sign(signedBytes)), sessionPublic);
    EXPECT_EQ(check, host::IdentityCheck(host::VerifiedIdentity{identity.fingerprint()}));
}

}  // namespace
}  // namespace farvox::road
